#include "features/chat/media/attachment_tiles.h"

#include <QAbstractScrollArea>
#include <QBuffer>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>
#include <algorithm>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/record_helpers/links.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "core/state/worker.h"
#include "features/chat/list/rows/row_blocks.h"
#include "features/chat/media/attachment_actions.h"
#include "features/chat/media/gif_video_player.h"
#include "features/chat/media/inline_video.h"
#include "features/chat/media/media_flight.h"
#include "features/chat/media/media_metrics.h"
#include "features/chat/media/media_pictures.h"
#include "features/chat/media/media_viewer.h"
#include "features/chat/media/viewer_items.h"
#include "features/conversations/outbox/outbox_files.h"
#include "features/expressions/expression_pictures.h"
#include "features/expressions/gifs/gif_attachment_view.h"
#include "features/members/profile/profile_parts.h"
#include "features/safes/safe_crypto.h"
#include "features/safes/safe_keyring.h"
#include "features/safes/safe_media_store.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/shapes.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::chat {

namespace {

QPainterPath tileClip(const QRectF& r, const double radii[4]) {
    return ui::roundedRectPath(r, radii[0], radii[1], radii[2], radii[3]);
}

QWidget* widgetOf(QPainter& painter) {
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Widget) return nullptr;
    return static_cast<QWidget*>(device);
}

std::shared_ptr<MediaPictures> picturesOf(const MediaEnv& env) {
    if (!env.usable()) return nullptr;
    try {
        return env.container->read(mediaPicturesProvider);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// A block of another feature (a GIF) that the phone viewer's picture flies out of and back into: it
// answers the flight's tag and radius and draws nothing while its media is airborne; the rest is the
// inner block's.
class FlightWrapBlock final : public ui::RowBlock, public FlightTile {
public:
    FlightWrapBlock(std::shared_ptr<ui::RowBlock> inner, QString tag, double radius, MediaEnv env)
        : inner_(std::move(inner)), tag_(std::move(tag)), radius_(radius), env_(std::move(env)) {}
    QSize sizeFor(int width) const override { return inner_->sizeFor(width); }
    void paintStatic(QPainter& painter, const QRect& rect, const ui::Tokens& tokens) const override {
        if (!tileAirborne(env_, tag_)) inner_->paintStatic(painter, rect, tokens);
    }
    ui::ItemHit hitTest(QPoint local) const override { return inner_->hitTest(local); }
    QString liveKind() const override { return inner_->liveKind(); }
    QWidget* createLive(QWidget* parent) const override { return inner_->createLive(parent); }
    void bindLive(QWidget* widget) const override { inner_->bindLive(widget); }
    void unbindLive(QWidget* widget) const override { inner_->unbindLive(widget); }
    bool rebindsLive() const override { return inner_->rebindsLive(); }
    QString flightTag() const override { return tag_; }
    double flightRadius() const override { return radius_; }

private:
    std::shared_ptr<ui::RowBlock> inner_;
    QString tag_;
    double radius_;
    MediaEnv env_;
};

// A picture tile of an attachment: the attachment's box, its flight tag and corner, and its ground clipped to
// the bubble's corners; nothing while its media is airborne.
class AttachmentTile : public ui::RowBlock, public FlightTile {
public:
    AttachmentTile(const chat::RowBlockSpec& spec, MediaEnv env) : spec_(spec), env_(std::move(env)) {}
    QSize sizeFor(int width) const override {
        return chat::PlaceholderBlock::attachmentBoxSize(spec_.width, spec_.height, width);
    }
    QString flightTag() const override {
        return spec_.attachment ? mediaIdentity(*spec_.attachment) : QString();
    }
    double flightRadius() const override { return spec_.radii[0]; }
    void paintStatic(QPainter& painter, const QRect& rect, const ui::Tokens& tokens) const final {
        if (tileAirborne(env_, flightTag())) return;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect);
        painter.setClipPath(tileClip(box, spec_.radii), Qt::IntersectClip);
        painter.fillRect(box, tokens.step(800));
        paintTile(painter, box, tokens);
        painter.restore();
    }

protected:
    // The picture over the ground, the painter clipped and saved.
    virtual void paintTile(QPainter& painter, const QRectF& box, const ui::Tokens& tokens) const = 0;
    chat::RowBlockSpec spec_;
    MediaEnv env_;
};

class AttachmentImageBlock final : public AttachmentTile {
public:
    using AttachmentTile::AttachmentTile;

protected:
    void paintTile(QPainter& painter, const QRectF& box, const ui::Tokens& tokens) const override {
        if (spec_.attachment && spec_.attachment->sealed) {
            // A sealed picture of a safe: opened on this device while its safe is open; else (or when it
            // does not open) its dark fill and the unreadable plate, with no retry.
            QWidget* target = widgetOf(painter);
            if (env_.usable() && !isUnreadableSafeFile(*env_.container, *spec_.attachment)) {
                const qreal dpr =
                    target ? target->devicePixelRatioF() : painter.device()->devicePixelRatioF();
                const auto store = env_.container->read(safes::safeMediaStoreProvider);
                const auto picture =
                    store ? store->picture(*spec_.attachment, pictureCover(box.size(), dpr), target)
                          : safes::SafeMediaStore::Picture{};
                if (picture.status == safes::SafeMediaStore::Picture::Status::ready) {
                    drawCoveringImage(painter, box, picture.decoded->frames.front());
                    return;
                }
                if (picture.status == safes::SafeMediaStore::Picture::Status::loading) {
                    ui::paintAppIcon(painter, box, ui::AppIconName::image,
                                     AttachmentTileMetrics::placeholderIcon, tokens.step(400));
                    return;
                }
            }
            painter.fillRect(box, QColor(0x0E, 0x0F, 0x13));
            QString text = QStringLiteral("Could not decrypt this file");
            if (env_.usable())
                text = env_.container->read(i18n::translatorProvider).t(i18n::trKey("safe.file.unreadable"));
            paintAttachmentUnreadablePlate(painter, box, text, tokens);
            return;
        }
        const auto pictures = picturesOf(env_);
        // The address is made once per tile, not on every paint.
        if (pictures && spec_.attachment && url_.isNull())
            url_ = pictures->absoluteUrl(spec_.attachment->url);
        const QString& url = url_;
        // The tile decodes its picture at the size it is shown at, not whole.
        QWidget* target = widgetOf(painter);
        const qreal dpr = target ? target->devicePixelRatioF() : painter.device()->devicePixelRatioF();
        const MediaPicture picture = pictures
                                         ? pictures->thumbnail(url, pictureCover(box.size(), dpr), target)
                                         : MediaPicture{MediaPicture::Status::failed, {}};
        if (picture.status == MediaPicture::Status::ready) {
            drawCoveringImage(painter, box, picture.decoded->frames.front());
        } else if (picture.status == MediaPicture::Status::failed) {
            QString retry = QStringLiteral("Retry");
            if (env_.usable())
                retry = env_.container->read(i18n::translatorProvider).t(i18n::trKey("attachment.retry"));
            paintAttachmentErrorPlate(painter, box,
                                      spec_.attachment ? QString(spec_.attachment->filename) : QString(),
                                      retry, tokens);
        } else {
            ui::paintAppIcon(painter, box, ui::AppIconName::image, AttachmentTileMetrics::placeholderIcon,
                             tokens.step(400));
        }
    }

public:
    ui::ItemHit hitTest(QPoint) const override {
        ui::ItemHit hit;
        hit.cursor = Qt::PointingHandCursor;
        // A failed tile too small for its retry button shows the button's text as its tooltip.
        const QSize box = sizeFor(550);
        const auto pictures = picturesOf(env_);
        if (pictures && !url_.isNull() && pictures->hasFailed(url_) &&
            (box.width() < 96 || box.height() < 108))
            hit.toolTip = env_.container->read(i18n::translatorProvider).t(i18n::trKey("attachment.retry"));
        return hit;
    }

private:
    mutable QString url_;  // the attachment's absolute address, once known
};

// The picture of the user's own message while it is being sent: the bytes the composer handed over, decoded
// on a worker at the tile's size, covering the attachment's box (the ground shows until the first picture is
// ready; a new size keeps the last picture until its own is). It takes no presses (the row's pending key
// opens nothing) and flies like the tile it becomes.
class LocalAttachmentBlock final : public AttachmentTile {
public:
    LocalAttachmentBlock(const chat::RowBlockSpec& spec, QByteArray bytes, MediaEnv env)
        : AttachmentTile(spec, std::move(env)), bytes_(std::move(bytes)) {}

protected:
    void paintTile(QPainter& painter, const QRectF& box, const ui::Tokens&) const override {
        QWidget* target = widgetOf(painter);
        const qreal dpr = target ? target->devicePixelRatioF() : painter.device()->devicePixelRatioF();
        const QSize want = pictureCover(box.size(), dpr);
        if (decoded_->size != want && decoded_->pending != want) {
            decoded_->pending = want;
            state::spawnFor(target)(decode(decoded_, bytes_, want, QPointer<QWidget>(target)),
                                    QStringLiteral("attachment.localPicture"));
        }
        if (!decoded_->image.isNull()) drawCoveringImage(painter, box, decoded_->image);
    }

private:
    struct Decoded {
        QImage image;  // at `size`
        QSize size;
        QSize pending;  // the size being decoded
    };
    static QCoro::Task<> decode(std::weak_ptr<Decoded> into, QByteArray bytes, QSize want,
                                QPointer<QWidget> target) {
        auto decoding = state::runInWorker([bytes, want] {
            QBuffer in;
            in.setData(bytes);
            in.open(QIODevice::ReadOnly);
            QImageReader reader(&in);
            reader.setAutoTransform(true);
            reader.setAllocationLimit(256);
            const QSize natural = reader.size();
            if (natural.isValid() && !want.isEmpty() &&
                (natural.width() > want.width() || natural.height() > want.height()))
                reader.setScaledSize(natural.scaled(want, Qt::KeepAspectRatioByExpanding));
            return reader.read();
        });
        QImage image = co_await std::move(decoding);
        const auto decoded = into.lock();
        if (!decoded || decoded->pending != want) co_return;
        decoded->image = std::move(image);
        decoded->size = want;
        decoded->pending = QSize();
        if (target) target->update();
    }

    QByteArray bytes_;
    std::shared_ptr<Decoded> decoded_ = std::make_shared<Decoded>();
};

// A blur of about sigma 8 over `image`: three box passes along each axis.
QImage blurredCover(const QImage& source, QSize box) {
    QImage image = source.scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    constexpr int radius = 4;
    const int w = image.width(), h = image.height();
    std::vector<QRgb> line(std::size_t(std::max(w, h)));
    const auto pass = [&](auto at, int count) {
        for (int i = 0; i < count; ++i) line[std::size_t(i)] = *at(i);
        int sum[4] = {0, 0, 0, 0};
        const auto add = [&](QRgb c, int sign) {
            sum[0] += sign * qAlpha(c);
            sum[1] += sign * qRed(c);
            sum[2] += sign * qGreen(c);
            sum[3] += sign * qBlue(c);
        };
        const auto clampAt = [&](int i) { return line[std::size_t(std::clamp(i, 0, count - 1))]; };
        for (int i = -radius; i <= radius; ++i) add(clampAt(i), 1);
        constexpr int n = 2 * radius + 1;
        for (int i = 0; i < count; ++i) {
            *at(i) = qRgba(sum[1] / n, sum[2] / n, sum[3] / n, sum[0] / n);
            add(clampAt(i - radius), -1);
            add(clampAt(i + radius + 1), 1);
        }
    };
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            pass([row](int i) { return row + i; }, w);
        }
        for (int x = 0; x < w; ++x)
            pass([&image, x](int i) { return reinterpret_cast<QRgb*>(image.scanLine(i)) + x; }, h);
    }
    return image;
}

// A sealed picture or video of a message still being sent: its preview from the safe's note, blurred over
// a muted fill, and an icon of what it is. The preview is decoded and blurred on a worker at the tile's size.
class SafePendingTile final : public AttachmentTile {
public:
    SafePendingTile(const chat::RowBlockSpec& spec, std::optional<QByteArray> preview, MediaEnv env)
        : AttachmentTile(spec, std::move(env)), fill_(std::move(preview)) {}

protected:
    void paintTile(QPainter& painter, const QRectF& box, const ui::Tokens& tokens) const override {
        fill_.paint(painter, box, tokens, widgetOf(painter));
        const bool video = spec_.attachment && spec_.attachment->type.startsWith(QStringLiteral("video/"));
        constexpr int icon = 22;
        QColor ink(Qt::white);
        ink.setAlphaF(0.85);
        ui::paintAppIcon(painter,
                         QRectF(box.center().x() - icon / 2.0, box.center().y() - icon / 2.0, icon, icon),
                         video ? ui::AppIconName::videoCamera : ui::AppIconName::image, icon, ink);
    }

private:
    SafePreviewFill fill_;
};

// Opens the viewer on the message's pages, or retries a picture that failed to load.
bool openMessageMedia(const MediaEnv& env, QWidget* from, const conversations::UiMessage& message,
                      const QString& identity) {
    if (!env.usable() || !from) return false;
    const auto pictures = picturesOf(env);
    for (const auto& a : message.attachments) {
        if (mediaIdentity(a) != identity || !a.type.startsWith(QStringLiteral("image/")) || a.gif) continue;
        if (!pictures) break;
        const QString url = pictures->absoluteUrl(a.url);
        if (pictures->hasFailed(url)) {
            // The tile shows its failure plate: a press is its retry (its next paint loads it again).
            pictures->forget(url);
            from->update();
            if (auto* area = qobject_cast<QAbstractScrollArea*>(from)) area->viewport()->update();
            return true;
        }
    }
    const std::vector<MediaViewerItem> items = mediaViewerItemsOf(message);
    if (items.empty()) return false;
    if (platform::isMobileShell(from)) registerListFlights(env, from);
    showMediaViewer(from, mediaViewerIndexOf(items, identity), items);
    return true;
}

}  // namespace

bool tileAirborne(const MediaEnv& env, const QString& tag) {
    if (!env.usable() || tag.isEmpty() || !env.container->exists(mediaFlightRegistryProvider)) return false;
    const auto registry = env.container->read(mediaFlightRegistryProvider);
    return registry && registry->airborne() == tag;
}

void registerListFlights(const MediaEnv& env, QWidget* from) {
    if (!env.usable() || !from) return;
    const auto registry = env.container->read(mediaFlightRegistryProvider);
    if (!registry || registry->hasFinder(from)) return;
    auto* list = dynamic_cast<ui::VirtualList*>(from);
    if (!list) list = from->findChild<ui::VirtualList*>();
    if (!list) return;
    QPointer<ui::VirtualList> guard(list);
    registry->addFinder(from, [guard](const QString& tag) -> std::optional<MediaFlightRegistry::Found> {
        if (!guard) return std::nullopt;
        for (const QString& key : guard->visibleKeys()) {
            const ui::ListItem* item = guard->visibleItem(key);
            if (!item) continue;
            const QRect row = guard->itemRect(key);
            for (int i = 0; i < item->blockCount(); ++i) {
                const auto* holder = dynamic_cast<const chat::PlaceholderBlock*>(item->block(i));
                const auto* tile = holder ? dynamic_cast<const FlightTile*>(holder->view()) : nullptr;
                if (!tile || tile->flightTag() != tag) continue;
                const QRect local = item->blockRect(i).translated(row.topLeft());
                const QPoint global = guard->viewport()->mapToGlobal(local.topLeft());
                return MediaFlightRegistry::Found{QRectF(QPointF(global), QSizeF(local.size())),
                                                  tile->flightRadius()};
            }
        }
        return std::nullopt;
    });
    QObject::connect(registry.get(), &MediaFlightRegistry::airborneChanged, list, [guard] {
        if (guard) guard->viewport()->update();
    });
}

std::shared_ptr<ui::RowBlock> makeAttachmentImageBlock(const chat::RowBlockSpec& spec, MediaEnv env) {
    if (!spec.attachment) return nullptr;
    return std::make_shared<AttachmentImageBlock>(spec, std::move(env));
}

void paintAttachmentErrorPlate(QPainter& painter, const QRectF& box, const QString& filename,
                               const QString& retryLabel, const ui::Tokens& tokens) {
    painter.save();
    painter.fillRect(box, ui::tint(tokens.step(700), 0.6));
    const QColor ink = tokens.step(300);
    using M = AttachmentTileMetrics;
    if (box.width() >= M::plateMinWidth && box.height() >= M::plateMinHeight) {
        QFont font = painter.font();
        font.setPixelSize(M::plateText);
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        const QRectF inner = box.adjusted(M::plateInset, M::plateInset, -M::plateInset, -M::plateInset);
        const double buttonH = M::retryHeight, gap = M::plateGap;
        const double total = M::plateIcon + gap + metrics.height() + gap + buttonH;
        double y = inner.center().y() - total / 2;
        ui::paintAppIcon(painter,
                         QRectF(inner.center().x() - M::plateIcon / 2.0, y, M::plateIcon, M::plateIcon),
                         ui::AppIconName::image, M::plateIcon, ink);
        y += M::plateIcon + gap;
        painter.setPen(ink);
        painter.drawText(QRectF(inner.left(), y, inner.width(), metrics.height()), Qt::AlignCenter,
                         metrics.elidedText(filename, Qt::ElideRight, inner.width()));
        y += metrics.height() + gap;
        const double buttonW =
            std::min(inner.width(), metrics.horizontalAdvance(retryLabel) + M::retryPadding);
        const QRectF button(inner.center().x() - buttonW / 2, y, buttonW, buttonH);
        QPainterPath pill;
        pill.addRoundedRect(button, M::retryRadius, M::retryRadius);
        painter.fillPath(pill, tokens.step(600));
        painter.setPen(tokens.text);
        painter.drawText(button, Qt::AlignCenter,
                         metrics.elidedText(retryLabel, Qt::ElideRight, buttonW - M::retryTextInset));
    } else {
        const QRectF button(box.center().x() - M::smallRetry / 2, box.center().y() - M::smallRetry / 2,
                            M::smallRetry, M::smallRetry);
        QPainterPath round;
        round.addRoundedRect(button, M::smallRetryRadius, M::smallRetryRadius);
        painter.fillPath(round, tokens.step(600));
        ui::paintAppIcon(painter, button, ui::AppIconName::arrowClockwise, M::smallRetryIcon, ink);
    }
    painter.restore();
}

void paintAttachmentUnreadablePlate(QPainter& painter, const QRectF& box, const QString& text,
                                    const ui::Tokens& tokens) {
    painter.save();
    const QColor ink = tokens.step(300);
    using M = AttachmentTileMetrics;
    QFont font = painter.font();
    font.setPixelSize(M::plateText);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const QRectF inner = box.adjusted(M::plateInset, M::plateInset, -M::plateInset, -M::plateInset);
    const bool roomy = box.width() >= M::plateMinWidth && box.height() >= M::unreadableMinHeight;
    const double top = roomy ? inner.center().y() - (M::plateIcon + M::plateGap + metrics.height()) / 2
                             : box.center().y() - M::plateIcon / 2.0;
    ui::paintAppIcon(painter,
                     QRectF(inner.center().x() - M::plateIcon / 2.0, top, M::plateIcon, M::plateIcon),
                     ui::AppIconName::lock, M::plateIcon, ink);
    if (roomy) {
        painter.setPen(ink);
        painter.drawText(QRectF(inner.left(), top + M::unreadableTextTop, inner.width(), metrics.height()),
                         Qt::AlignCenter, metrics.elidedText(text, Qt::ElideRight, inner.width()));
    }
    painter.restore();
}

void installMediaViews(MediaEnv env) {
    // Files shared by an earlier run are no longer needed by whoever they were shared with.
    static const bool swept = [] {
        sweepShareFolder();
        return true;
    }();
    (void)swept;
    // Profile avatars open their full-size picture in the viewer.
    members::avatarFullSizeOpener.set(&showAvatarFullSize);
    using Kind = chat::PlaceholderBlock::Kind;
    chat::rowBlockMakers.set(Kind::image,
                             [env](const chat::RowBlockSpec& spec) -> std::shared_ptr<ui::RowBlock> {
                                 if (!env.usable()) return nullptr;
                                 return makeAttachmentImageBlock(spec, env);
                             });
    chat::rowBlockMakers.set(Kind::video,
                             [env](const chat::RowBlockSpec& spec) -> std::shared_ptr<ui::RowBlock> {
                                 if (!env.usable()) return nullptr;
                                 return makeInlineVideoBlock(spec, env);
                             });
    // A picture of a message being sent shows from the bytes it is sent with; a sealed picture or video
    // without them shows its safe's preview; other pending files keep their plate.
    chat::rowBlockMakers.set(
        Kind::pending, [env](const chat::RowBlockSpec& spec) -> std::shared_ptr<ui::RowBlock> {
            if (!env.usable() || !spec.attachment) return nullptr;
            const auto& a = *spec.attachment;
            const bool picture = a.type.startsWith(QStringLiteral("image/"));
            if (picture) {
                const auto previews = env.container->read(conversations::outboxPreviewsProvider);
                const auto bytes = previews ? previews->bytesFor(a) : std::nullopt;
                if (bytes && !bytes->isEmpty())
                    return std::make_shared<LocalAttachmentBlock>(spec, *bytes, env);
            }
            if (!a.sealed || !isViewableMedia(a)) return nullptr;
            // The safe's note describes the file: its size sets the box, its preview the fill.
            const auto file = env.container->read(safes::safeKeyringProvider.notifier()).fileOf(a.id);
            chat::RowBlockSpec sized = spec;
            if (file && !sized.width && file->w && file->h) {
                sized.width = double(*file->w);
                sized.height = double(*file->h);
            }
            return std::make_shared<SafePendingTile>(sized, file ? file->preview : std::nullopt, env);
        });
    chat::rowBlockMakers.set(Kind::videoNote,
                             [env](const chat::RowBlockSpec& spec) -> std::shared_ptr<ui::RowBlock> {
                                 if (!env.usable()) return nullptr;
                                 return makeVideoNoteBlock(spec, env);
                             });
    const expressions::ExpressionEnv expr{env.container, env.alive};
    chat::rowBlockMakers.set(
        Kind::gif, [expr, env](const chat::RowBlockSpec& spec) -> std::shared_ptr<ui::RowBlock> {
            if (!expr.usable() || !spec.attachment) return nullptr;
            const auto& a = *spec.attachment;
            // A GIF whose addresses are all refused (a local file, another scheme) can show nothing of its
            // own: it is the picture tile in its failed state, as any picture that cannot be loaded.
            if (media::hasForeignScheme(a.url) &&
                (!a.videoUrl || a.videoUrl->isEmpty() || media::hasForeignScheme(*a.videoUrl)))
                return makeAttachmentImageBlock(spec, env);
            expressions::GifBlockSpec gif;
            gif.attachmentId = a.id.value_or(QString());
            gif.conversationId = spec.conversationId;
            gif.messageId = spec.messageId;
            gif.url = a.url;
            gif.videoUrl = a.videoUrl.value_or(QString());
            gif.thumbUrl = a.thumbUrl.value_or(QString());
            gif.width = a.width ? std::optional<int>(int(*a.width)) : std::nullopt;
            gif.height = a.height ? std::optional<int>(int(*a.height)) : std::nullopt;
            gif.radius = spec.radii[0];
            gif.makeVideo = gifVideoMaker(expr.container, a);
            auto block = expressions::makeGifBlock(std::move(gif), expr);
            // The GIF flies into the phone viewer like a picture.
            if (!block) return nullptr;
            return std::make_shared<FlightWrapBlock>(std::move(block), mediaIdentity(a), spec.radii[0], env);
        });
    chat::rowBlockMakers.set(
        Kind::gifCard, [expr](const chat::RowBlockSpec& spec) -> std::shared_ptr<ui::RowBlock> {
            return expressions::makeGifCardBlock(spec.conversationId, spec.messageId, expr);
        });
    chat::rowBlockMakers.set(Kind::sticker,
                             [expr](const chat::RowBlockSpec& spec) -> std::shared_ptr<ui::RowBlock> {
                                 if (!expr.usable() || !spec.sticker) return nullptr;
                                 return expressions::makeStickerBlock(*spec.sticker, expr);
                             });
    chat::mediaOpener.set(
        [env](QWidget* from, const conversations::UiMessage& message, const QString& identity) {
            return openMessageMedia(env, from, message, identity);
        });
    // The rows' menus copy and save pictures (GIF stills, stickers) the way attachments are copied and saved.
    chat::setAttachmentDeeds({.copyImage =
                                  [](QWidget* from, contracts::AttachmentPayload attachment) {
                                      state::spawnFor(from)(copyAttachmentImage(from, std::move(attachment)),
                                                            QStringLiteral("media copyImage"));
                                  },
                              .saveAs =
                                  [](QWidget* from, contracts::AttachmentPayload attachment) {
                                      state::spawnFor(from)(saveAttachmentAs(from, std::move(attachment)),
                                                            QStringLiteral("media saveAs"));
                                  },
                              .share =
                                  [](QWidget* from, contracts::AttachmentPayload attachment) {
                                      state::spawnFor(from)(
                                          shareAttachmentFromBelow(from, std::move(attachment)),
                                          QStringLiteral("media share"));
                                  },
                              .menu =
                                  [](QWidget* from, contracts::AttachmentPayload attachment, QPoint globalPos,
                                     std::function<void()> onOpen) {
                                      showAttachmentContextMenu(from, attachment, std::nullopt,
                                                                QPointF(globalPos), std::move(onOpen));
                                  },
                              .openSealed =
                                  [](QWidget* from, contracts::AttachmentPayload attachment) {
                                      state::spawnFor(from)(openSafeFileWith(from, std::move(attachment)),
                                                            QStringLiteral("safe file open"));
                                  }});
}

struct SafePreviewFill::Blurred {
    QImage image;  // at `size`
    QSize size;
    QSize pending;
};

namespace {

QCoro::Task<> blurPreview(std::weak_ptr<SafePreviewFill::Blurred> into, QByteArray png, QSize want,
                          QPointer<QWidget> target) {
    auto blurring = state::runInWorker([png, want] {
        const QImage small = QImage::fromData(png, "PNG");
        if (small.isNull() || small.width() > 64 || small.height() > 64) return QImage();
        return blurredCover(small, want);
    });
    QImage image = co_await std::move(blurring);
    const auto fill = into.lock();
    if (!fill || fill->pending != want) co_return;
    fill->image = std::move(image);
    fill->size = want;
    fill->pending = QSize();
    if (target) target->update();
}

}  // namespace

SafePreviewFill::SafePreviewFill(std::optional<QByteArray> preview)
    : preview_(std::move(preview)), blurred_(std::make_shared<Blurred>()) {}

void SafePreviewFill::paint(QPainter& painter, const QRectF& box, const ui::Tokens& tokens,
                            QWidget* target) const {
    painter.fillRect(box, tokens.step(700));
    const qreal dpr = target ? target->devicePixelRatioF() : painter.device()->devicePixelRatioF();
    const QSize want = (box.size() * dpr).toSize();
    if (hasPreview() && blurred_->size != want && blurred_->pending != want) {
        blurred_->pending = want;
        state::spawnFor(target)(blurPreview(blurred_, *preview_, want, QPointer<QWidget>(target)),
                                QStringLiteral("attachment.safePreview"));
    }
    if (!blurred_->image.isNull()) {
        const QSizeF shown = QSizeF(blurred_->image.size()) / dpr;
        painter.drawImage(QRectF(box.center() - QPointF(shown.width() / 2, shown.height() / 2), shown),
                          blurred_->image);
    }
}

std::optional<QByteArray> safePreviewOf(const MediaEnv& env, const std::optional<QString>& attachmentId) {
    if (!env.usable()) return std::nullopt;
    auto file = env.container->read(safes::safeKeyringProvider.notifier()).fileOf(attachmentId);
    if (!file) return std::nullopt;
    safes::zeroBytes(file->key);
    return file->preview;
}

}  // namespace talemo::chat
