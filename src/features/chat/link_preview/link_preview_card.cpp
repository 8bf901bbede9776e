#include "features/chat/link_preview/link_preview_card.h"

#include <QContextMenuEvent>
#include <QHostAddress>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/media/fetch/cached_media_image.h"
#include "core/media/fetch/outside_fetch.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/screens/profile_actions.h"
#include "features/chat/link_preview/link_lightbox.h"
#include "features/chat/link_preview/link_preview_metrics.h"
#include "features/chat/link_preview/youtube_inline_player.h"
#include "features/chat/list/rows/message_row_item.h"
#include "features/chat/list/rows/row_blocks.h"
#include "features/chat/media/media_pictures.h"
#include "features/conversations/controller/messages_controller.h"
#include "shared/markdown/message_tokens.h"
#include "shared/markdown_view/link_context_menu.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::chat {

namespace {

using Card = LinkPreviewCardMetrics;

ui::TextStyle siteStyle() {
    return ui::TextStyle::of(Card::siteText, 400, Card::lineHeight).lines(1);
}
ui::TextStyle titleStyle() {
    return ui::TextStyle::of(Card::titleText, 500, Card::lineHeight).lines(Card::titleLines);
}
ui::TextStyle descriptionStyle() {
    return ui::TextStyle::of(Card::descriptionText, 400, Card::lineHeight).lines(Card::descriptionLines);
}

QString textOf(const std::optional<QString>& value) {
    return value ? value->trimmed() : QString();
}

int measuredHeight(const QString& text, const ui::TextStyle& style, int width) {
    if (text.isEmpty()) return 0;
    return int(std::ceil(ui::measureText(text, style, width).height()));
}

QPainterPath roundedRect(const QRectF& r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

void drawCovering(QPainter& painter, const QRectF& box, const QImage& image) {
    if (image.isNull() || box.isEmpty()) return;
    const double scale = std::max(box.width() / image.width(), box.height() / image.height());
    const QSizeF drawn(image.width() * scale, image.height() * scale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2,
                             drawn.width(), drawn.height()),
                      image);
}

std::shared_ptr<chat::MediaPictures> picturesOf(const LinkPreviewEnv& env) {
    if (!env.usable()) return nullptr;
    try {
        return env.container->read(chat::previewPicturesProvider);
    } catch (const std::exception&) {
        return nullptr;
    }
}

QWidget* widgetOf(QPainter& painter) {
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Widget) return nullptr;
    return static_cast<QWidget*>(device);
}

// Opens a link of a card as the message rows open links: the client's own addresses at once, other web
// and mail links after the user confirms them, anything else never.
QCoro::Task<> openCardLink(QPointer<QWidget> from, LinkPreviewEnv env, QString url) {
    if (!from || !env.usable()) co_return;
    switch (chat::attachmentOpenRoute(url)) {
        case chat::OpenRoute::openNow:
            break;
        case chat::OpenRoute::confirmFirst: {
            const i18n::Translator tr = env.container->read(i18n::translatorProvider);
            auto confirm = accounts::confirmExternalLink(from, tr, url);
            const bool chosen = co_await std::move(confirm);
            if (!chosen || !from) co_return;
            break;
        }
        case chat::OpenRoute::refused:
            logging::AppLogger::root().warning(QStringLiteral("link preview open.refused: ") +
                                               QUrl(url).scheme());
            co_return;
    }
    markdown::openExternalUrl(url);
}

// What the card shows for one embed in an account: the texts, the picture's address and its fate.
struct CardModel {
    contracts::EmbedPayload embed;
    QString description;
    QString pictureUrl;  // absolute; empty without a picture
    bool pictureAllowed = false;
};

CardModel modelOf(const contracts::EmbedPayload& embed, const LinkPreviewEnv& env) {
    CardModel m{embed, {}, {}, false};
    if (env.usable())
        m.description = linkPreviewDescription(embed, env.container->read(i18n::translatorProvider));
    else
        m.description = textOf(embed.description);
    const auto pictures = picturesOf(env);
    QString raw = textOf(embed.imageUrl);
    if (raw.isEmpty() && embed.kind == QStringLiteral("youtube") && embed.videoId) {
        if (auto still = videoStillUrl(*embed.videoId)) raw = *still;
    }
    if (!raw.isEmpty()) {
        m.pictureUrl = pictures ? pictures->absoluteUrl(raw) : raw;
        m.pictureAllowed = previewImageAllowed(m.pictureUrl);
    }
    return m;
}

// The picture's state for views and tests: "none", "refused", "loading", "ready" or "failed".
QString pictureStateOf(const CardModel& m, const LinkPreviewEnv& env, QWidget* requester,
                       chat::MediaPicture* out = nullptr) {
    if (m.pictureUrl.isEmpty()) return QStringLiteral("none");
    if (!m.pictureAllowed) return QStringLiteral("refused");
    const auto pictures = picturesOf(env);
    if (!pictures) return QStringLiteral("failed");
    const chat::MediaPicture p = pictures->picture(m.pictureUrl, requester);
    if (out) *out = p;
    switch (p.status) {
        case chat::MediaPicture::Status::ready:
            return QStringLiteral("ready");
        case chat::MediaPicture::Status::failed:
            return QStringLiteral("failed");
        case chat::MediaPicture::Status::loading:
            break;
    }
    return QStringLiteral("loading");
}

void paintCard(QPainter& painter, const QRect& rect, const ui::Tokens& tokens, const CardModel& m, bool mine,
               const LinkPreviewEnv& env) {
    const LinkPreviewGeometry g = layoutLinkPreview(m.embed, m.description, rect.width());
    if (g.look == LinkPreviewGeometry::Look::none) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    chat::MediaPicture picture;
    const QString state = pictureStateOf(m, env, widgetOf(painter), &picture);
    const bool ready =
        state == QStringLiteral("ready") && picture.decoded && !picture.decoded->frames.empty();

    if (g.look == LinkPreviewGeometry::Look::bareImage) {
        const QRectF box(g.mediaRect);
        if (ready) {
            painter.setClipPath(roundedRect(box, Card::imageRadius));
            drawCovering(painter, box, picture.decoded->frames.front());
        } else if (state == QStringLiteral("loading")) {
            painter.fillPath(roundedRect(box, Card::imageRadius), tokens.step(800));
        }
        painter.restore();
        return;
    }

    const QRectF card(QPointF(0, 0), QSizeF(g.size));
    painter.fillPath(roundedRect(card, Card::radius),
                     mine ? ui::tint(tokens.accent, Card::mineTint) : tokens.step(900));
    const QColor siteInk = mine ? tokens.accent300 : tokens.step(500);
    if (!g.siteRect.isEmpty()) paintText(painter, g.siteRect, textOf(m.embed.siteName), siteStyle(), siteInk);
    if (!g.titleRect.isEmpty())
        paintText(painter, g.titleRect, textOf(m.embed.title), titleStyle(), tokens.accent200);
    if (!g.authorRect.isEmpty())
        paintText(painter, g.authorRect, textOf(m.embed.authorName), siteStyle(), siteInk);
    if (!g.descriptionRect.isEmpty())
        paintText(painter, g.descriptionRect, m.description, descriptionStyle(),
                  mine ? tokens.step(100) : tokens.step(300));

    if (!g.mediaRect.isEmpty()) {
        const QRectF box(g.mediaRect);
        painter.save();
        painter.setClipPath(roundedRect(box, Card::mediaRadius));
        if (m.embed.kind == QStringLiteral("youtube")) {
            // The cover: the picture once it came, else the plain surface box.
            painter.fillRect(box, tokens.surface);
            if (ready) drawCovering(painter, box, picture.decoded->frames.front());
            painter.setClipping(false);
            const QRectF circle(box.center().x() - Card::playDisc / 2, box.center().y() - Card::playDisc / 2,
                                Card::playDisc, Card::playDisc);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, Card::shadeAlpha));
            painter.drawEllipse(circle);
            ui::paintAppIcon(painter, circle, ui::AppIconName::play, Card::playGlyph, QColor(255, 255, 255));
            if (m.embed.startSeconds && *m.embed.startSeconds > 0) {
                const QString label = QStringLiteral("▶ ") + formatTimecode(int(*m.embed.startSeconds));
                const ui::TextStyle style = ui::TextStyle::of(Card::startText).lines(1);
                const QSizeF text = ui::measureText(label, style, 0);
                const QRectF plate(box.left() + Card::plateInset,
                                   box.bottom() - Card::plateInset - (text.height() + 2 * Card::platePadV),
                                   text.width() + 2 * Card::platePadH, text.height() + 2 * Card::platePadV);
                painter.fillPath(roundedRect(plate, Card::plateRadius), QColor(0, 0, 0, Card::shadeAlpha));
                paintText(
                    painter,
                    plate.adjusted(Card::platePadH, Card::platePadV, -Card::platePadH, -Card::platePadV),
                    label, style, QColor(255, 255, 255));
            }
        } else if (ready) {
            drawCovering(painter, box, picture.decoded->frames.front());
        } else if (state == QStringLiteral("loading")) {
            painter.fillRect(box, tokens.step(800));
        }
        painter.restore();
    }
    painter.restore();
}

// The live part of a card: the presses (title, picture, cover, the secondary click) and its keyed parts.
class LinkPreviewCardWidget final : public QWidget {
public:
    explicit LinkPreviewCardWidget(QWidget* parent) : QWidget(parent) {
        setMouseTracking(true);
        setAttribute(Qt::WA_NoSystemBackground);
        for (const char* key : {"link-preview-title", "link-preview-bubble-thumb",
                                "link-preview-bubble-media", "link-preview-play"}) {
            auto* part = new QWidget(this);
            part->setObjectName(QString::fromLatin1(key));
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
            part->hide();
        }
    }

    void bind(CardModel model, QString messageId, bool mine, LinkPreviewEnv env) {
        closePlayer();
        model_ = std::move(model);
        messageId_ = std::move(messageId);
        mine_ = mine;
        env_ = std::move(env);
        ++generation_;
        refreshParts();
        setProperty("url", model_.embed.url);
        setProperty("messageId", messageId_);
        setAccessibleName(model_.embed.title ? *model_.embed.title : model_.embed.url);
        // The picture's fate, for the parts' state: told once when it arrives.
        setProperty("picture", pictureStateOf(model_, env_, parentWidget()));
        if (model_.pictureAllowed && !model_.pictureUrl.isEmpty()) {
            if (const auto pictures = picturesOf(env_)) {
                QPointer<LinkPreviewCardWidget> self(this);
                const int generation = generation_;
                pictures->whenLoaded(
                    model_.pictureUrl, false, [self, generation](const chat::MediaPicture& p) {
                        if (!self || self->generation_ != generation) return;
                        self->setProperty("picture", p.status == chat::MediaPicture::Status::ready
                                                         ? QStringLiteral("ready")
                                                         : QStringLiteral("failed"));
                        if (self->parentWidget()) self->parentWidget()->update();
                    });
            }
        }
    }

    void unbind() {
        ++generation_;
        closePlayer();
        env_ = {};
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        refreshParts();
        if (player_) player_->setGeometry(geometry().mediaRect);
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        setCursor(targetAt(event->position().toPoint()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
        event->ignore();
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton || !targetAt(event->position().toPoint()).isEmpty()) {
            event->accept();
            return;
        }
        event->ignore();
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!env_.usable()) return;
        if (event->button() == Qt::RightButton) {
            openMenu(event->globalPosition());
            return;
        }
        if (event->button() != Qt::LeftButton) return;
        const QString target = targetAt(event->position().toPoint());
        if (target == QStringLiteral("play") && !player_ && inlinePlayable()) {
            state::spawnFor(this)(startPlayer(this, generation_), QStringLiteral("link preview player"));
        } else if (target == QStringLiteral("title") || target == QStringLiteral("play")) {
            state::spawnFor(this)(openCardLink(this, env_, model_.embed.url),
                                  QStringLiteral("link preview open"));
        } else if (target == QStringLiteral("image")) {
            openLinkLightbox(this, model_.pictureUrl, env_);
        } else {
            event->ignore();
        }
    }

    void contextMenuEvent(QContextMenuEvent* event) override { event->accept(); }

private:
    LinkPreviewGeometry geometry() const {
        return layoutLinkPreview(model_.embed, model_.description, width());
    }

    QString targetAt(QPoint p) const {
        const LinkPreviewGeometry g = geometry();
        if (g.look == LinkPreviewGeometry::Look::bareImage)
            return g.mediaRect.contains(p) && model_.pictureAllowed ? QStringLiteral("image") : QString();
        if (g.titleRect.contains(p)) return QStringLiteral("title");
        if (model_.embed.kind == QStringLiteral("youtube") && g.mediaRect.contains(p))
            return QStringLiteral("play");
        return {};
    }

    void openMenu(QPointF global) {
        std::function<void()> remove;
        if (mine_) {
            const LinkPreviewEnv env = env_;
            const QString id = messageId_;
            remove = [env, id] {
                if (!env.usable()) return;
                auto& controller = env.container->read(conversations::messagesControllerProvider.notifier());
                state::spawnFor(controller.aliveToken())(controller.suppressEmbeds(id),
                                                         QStringLiteral("link preview remove"));
            };
        }
        markdown::showLinkContextMenu(this, global, model_.embed.url, std::move(remove));
    }

    // A video-site card plays in place when this build has the web view and the preview was not stuck.
    bool inlinePlayable() const {
        if (model_.embed.kind != QStringLiteral("youtube") || !model_.embed.videoId) return false;
        if (stuckPreviews().contains(stuckKey())) return false;
        try {
            return env_.container->read(inlinePlayerSupportedProvider);
        } catch (const std::exception&) {
            return false;
        }
    }

    QString stuckKey() const { return messageId_ + QLatin1Char(' ') + model_.embed.url; }
    // Previews whose player found no page: their next press opens the link.
    static QSet<QString>& stuckPreviews() {
        static QSet<QString> stuck;
        return stuck;
    }

    static QCoro::Task<> startPlayer(QPointer<LinkPreviewCardWidget> self, int generation) {
        auto probe = inlinePlayerRuntimeAvailable();
        const bool available = co_await std::move(probe);
        if (!self || self->generation_ != generation || !self->env_.usable() || self->player_) co_return;
        if (!available) {
            state::spawnFor(self.data())(openCardLink(self.data(), self->env_, self->model_.embed.url),
                                         QStringLiteral("link preview open"));
            co_return;
        }
        const InlinePlayerBuilder build = self->env_.container->read(inlinePlayerBuilderProvider);
        const auto open = [self, generation](QString url) {
            if (!self || self->generation_ != generation || !self->env_.usable()) return;
            const state::Owner owner(self.data());
            state::spawnFor(owner)(openCardLink(self.data(), self->env_, std::move(url)),
                                   QStringLiteral("link preview open"));
        };
        InlinePlayerArgs args{
            .videoId = *self->model_.embed.videoId,
            .startSeconds = self->model_.embed.startSeconds
                                ? std::optional<int>(int(*self->model_.embed.startSeconds))
                                : std::nullopt,
            .onExternalNavigation = open,
            .onFailed =
                [self, generation, open] {
                    if (!self || self->generation_ != generation) return;
                    self->closePlayer();
                    open(self->model_.embed.url);
                },
            .onStuck =
                [self, generation] {
                    if (!self || self->generation_ != generation) return;
                    stuckPreviews().insert(self->stuckKey());
                    self->closePlayer();
                },
        };
        QWidget* player = build ? build(std::move(args), self.data()) : nullptr;
        if (!player) {
            state::spawnFor(self.data())(openCardLink(self.data(), self->env_, self->model_.embed.url),
                                         QStringLiteral("link preview open"));
            co_return;
        }
        self->player_ = player;
        player->setGeometry(self->geometry().mediaRect);
        player->show();
        player->raise();
    }

    void closePlayer() {
        if (!player_) return;
        player_->hide();
        player_->deleteLater();
        player_ = nullptr;
    }

    void refreshParts() {
        const LinkPreviewGeometry g = geometry();
        const bool youtube = model_.embed.kind == QStringLiteral("youtube");
        setObjectName(g.look == LinkPreviewGeometry::Look::bareImage ? QStringLiteral("link-preview-image")
                                                                     : QStringLiteral("link-preview-bubble"));
        const auto place = [this](const char* key, const QRect& r, bool shown) {
            if (auto* part = findChild<QWidget*>(QString::fromLatin1(key), Qt::FindDirectChildrenOnly)) {
                part->setGeometry(r);
                part->setVisible(shown && !r.isEmpty());
            }
        };
        const bool bubble = g.look == LinkPreviewGeometry::Look::bubble;
        place("link-preview-title", g.titleRect, bubble);
        place("link-preview-bubble-thumb", g.mediaRect, bubble && !youtube);
        place("link-preview-bubble-media", g.mediaRect, bubble && youtube);
        place("link-preview-play", g.mediaRect, bubble && youtube);
    }

    CardModel model_;
    QString messageId_;
    bool mine_ = false;
    LinkPreviewEnv env_;
    int generation_ = 0;
    QPointer<QWidget> player_;
};

class LinkPreviewBlock final : public ui::RowBlock {
public:
    LinkPreviewBlock(CardModel model, QString messageId, bool mine, LinkPreviewEnv env)
        : model_(std::move(model)), messageId_(std::move(messageId)), mine_(mine), env_(std::move(env)) {}

    QSize sizeFor(int width) const override {
        const LinkPreviewGeometry g = layoutLinkPreview(model_.embed, model_.description, width);
        // A picture that cannot be shown takes no room once that is known.
        if (g.look == LinkPreviewGeometry::Look::bareImage && !model_.pictureAllowed) return {0, 0};
        if (g.look == LinkPreviewGeometry::Look::bubble && !g.mediaRect.isEmpty() &&
            model_.embed.kind != QStringLiteral("youtube") && !model_.pictureAllowed) {
            CardModel without = model_;
            without.embed = without.embed.copyWith({.imageUrl = json::clear});
            return layoutLinkPreview(without.embed, without.description, width).size;
        }
        return g.size;
    }

    void paintStatic(QPainter& painter, const QRect& rect, const ui::Tokens& tokens) const override {
        if (!model_.pictureAllowed && !model_.pictureUrl.isEmpty() &&
            model_.embed.kind != QStringLiteral("youtube")) {
            CardModel without = model_;
            without.embed = without.embed.copyWith({.imageUrl = json::clear});
            without.pictureUrl.clear();
            paintCard(painter, rect, tokens, without, mine_, env_);
            return;
        }
        paintCard(painter, rect, tokens, model_, mine_, env_);
    }

    ui::ItemHit hitTest(QPoint) const override { return {}; }
    QString liveKind() const override { return QStringLiteral("link-preview"); }
    QWidget* createLive(QWidget* parent) const override { return new LinkPreviewCardWidget(parent); }
    void bindLive(QWidget* widget) const override {
        if (auto* w = dynamic_cast<LinkPreviewCardWidget*>(widget)) {
            CardModel shown = model_;
            if (!shown.pictureAllowed && shown.embed.kind != QStringLiteral("youtube")) {
                shown.embed = shown.embed.copyWith({.imageUrl = json::clear});
                shown.pictureUrl.clear();
            }
            w->bind(shown, messageId_, mine_, env_);
        }
    }
    void unbindLive(QWidget* widget) const override {
        if (auto* w = dynamic_cast<LinkPreviewCardWidget*>(widget)) w->unbind();
    }

private:
    CardModel model_;
    QString messageId_;
    bool mine_;
    LinkPreviewEnv env_;
};

}  // namespace

QString formatTimecode(int seconds) {
    seconds = std::max(0, seconds);
    const int h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (h == 0) return QString::number(m) + QLatin1Char(':') + two(s);
    return QString::number(h) + QLatin1Char(':') + two(m) + QLatin1Char(':') + two(s);
}

QString linkPreviewDescription(const contracts::EmbedPayload& embed, const i18n::Translator& tr) {
    if (!embed.stickerPack) return textOf(embed.description);
    const auto& pack = *embed.stickerPack;
    const QString count = pack.kind == QStringLiteral("emoji")
                              ? tr.plural("stickers.window.countEmoji", pack.count)
                              : tr.plural("stickers.window.count", pack.count);
    if (pack.anonymous) return tr.t("stickers.window.anonymous") + QStringLiteral(" · ") + count;
    if (pack.author && !pack.author->isEmpty()) return count + QStringLiteral(" · ") + *pack.author;
    return count;
}

bool previewImageAllowed(const QString& absoluteUrl) {
    const QUrl url(absoluteUrl, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (media::isOwnEndpoint(url)) return true;
    if (url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0) return false;
    const QString host = url.host().toLower();
    if (host == QStringLiteral("localhost") || host.endsWith(QStringLiteral(".localhost"))) return false;
    QHostAddress literal;
    if (literal.setAddress(host)) return media::isPublicAddress(literal);
    // A name: the media fetch resolves it and refuses any address that is not public, on every hop.
    return true;
}

std::optional<QString> videoStillUrl(const QString& videoId) {
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{6,20}$"));
    if (!shape.match(videoId).hasMatch()) return std::nullopt;
    return QStringLiteral("https://i.ytimg.com/vi/") + videoId + QStringLiteral("/hqdefault.jpg");
}

LinkPreviewGeometry layoutLinkPreview(const contracts::EmbedPayload& embed, const QString& description,
                                      int width) {
    LinkPreviewGeometry g;
    width = std::max(0, width);
    const int w = embed.imageWidth ? int(*embed.imageWidth) : 0;
    const int h = embed.imageHeight ? int(*embed.imageHeight) : 0;
    const QString image = textOf(embed.imageUrl);
    if (embed.kind == QStringLiteral("image")) {
        if (image.isEmpty()) return g;
        g.look = LinkPreviewGeometry::Look::bareImage;
        const double maxW = std::min(width, Card::imageMaxWidth);
        QSizeF box = w > 0 && h > 0 ? media::mediaBoxSize(double(w), double(h), maxW, Card::imageMaxHeight)
                                    : QSizeF(maxW, std::min(double(Card::imageMaxHeight), maxW * 9 / 16));
        g.mediaRect = QRect(0, 0, int(std::lround(box.width())), int(std::lround(box.height())));
        g.size = g.mediaRect.size();
        return g;
    }
    g.look = LinkPreviewGeometry::Look::bubble;
    // The card fills the width it is offered (the preferred width where none is given).
    const int cardW = width > 0 ? width : Card::preferredWidth;
    const int inner = std::max(0, cardW - 2 * Card::padH);
    const bool youtube = embed.kind == QStringLiteral("youtube");
    int y = Card::padV;
    QRect media;
    bool smallPicture = false;
    if (youtube) {
        media = QRect(Card::padH, 0, inner, int(std::lround(inner * 9.0 / 16.0)));
    } else if (!image.isEmpty()) {
        if (w >= 1 && w <= Card::smallPictureMax) {
            smallPicture = true;
            const double hh = h > 0 ? h : w;
            const double scale = std::min({1.0, Card::smallPictureBox / w, Card::smallPictureBox / hh});
            media = QRect(Card::padH, 0, std::max(1, int(std::lround(w * scale))),
                          std::max(1, int(std::lround(hh * scale))));
        } else {
            const double ratio = (w < 1 || h < 1)
                                     ? 16.0 / 9.0
                                     : std::max(double(w) / h, Card::flattestWidth / Card::flattestHeight);
            media = QRect(Card::padH, 0, inner, int(std::lround(inner / ratio)));
        }
    }
    const QString site = textOf(embed.siteName), title = textOf(embed.title);
    const QString author = youtube ? textOf(embed.authorName) : QString();
    const int siteH = measuredHeight(site, siteStyle(), inner);
    const int titleH = measuredHeight(title, titleStyle(), inner);
    const int authorH = measuredHeight(author, siteStyle(), inner);
    const int descH = measuredHeight(description, descriptionStyle(), inner);
    const bool texts = siteH + titleH + authorH + descH > 0;
    if (youtube) {
        media.moveTop(y);
        y += media.height() + (texts ? Card::gap : 0);
    }
    const auto place = [&](int height) {
        QRect r = height > 0 ? QRect(Card::padH, y, inner, height) : QRect();
        y += height;
        return r;
    };
    g.siteRect = place(siteH);
    g.titleRect = place(titleH);
    g.authorRect = place(authorH);
    g.descriptionRect = place(descH);
    if (!youtube && !media.isEmpty()) {
        y += texts ? Card::gap : 0;
        media.moveTop(y);
        y += media.height();
    }
    g.mediaRect = media;
    g.smallPicture = smallPicture;
    g.size = QSize(cardW, y + Card::padV);
    return g;
}

std::shared_ptr<ui::RowBlock> makeLinkPreviewBlock(contracts::EmbedPayload embed, QString messageId,
                                                   bool mine, LinkPreviewEnv env) {
    CardModel model = modelOf(embed, env);
    return std::make_shared<LinkPreviewBlock>(std::move(model), std::move(messageId), mine, std::move(env));
}

void installLinkPreviewViews(LinkPreviewEnv env) {
    chat::rowBlockMakers.set(chat::PlaceholderBlock::Kind::linkPreview,
                             [env](const chat::RowBlockSpec& spec) -> std::shared_ptr<ui::RowBlock> {
                                 if (!env.usable() || !spec.embed) return nullptr;
                                 return makeLinkPreviewBlock(*spec.embed, spec.messageId, spec.mine, env);
                             });
}

}  // namespace talemo::chat
