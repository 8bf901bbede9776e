#include "features/expressions/gifs/gif_attachment_view.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <cmath>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/expressions/expressions_metrics.h"
#include "features/expressions/gifs/gif_catalog_card.h"
#include "features/expressions/gifs/gifs_controller.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::expressions {

namespace {
const QColor kStarGround(0x0B, 0x0C, 0x0E, 0xB8);
const QColor kStarInk(0xF2, 0xF3, 0xF5);
}  // namespace

class GifStarButton : public ui::ChromeButton {
public:
    explicit GifStarButton(QWidget* parent) : ChromeButton(parent) {
        setFixedSize(int(GifTabMetrics::star), int(GifTabMetrics::star));
        setCircle(true);
        setBackground(kStarGround);
        setBorderColor(QColor(255, 255, 255, 40));
        icon_ =
            new ui::AppIcon(ui::AppIconName::star, GifTabMetrics::star * GifTabMetrics::starGlyph, kStarInk);
        contentLayout()->setContentsMargins(0, 0, 0, 0);
        contentLayout()->addWidget(icon_, 0, Qt::AlignCenter);
    }
    void setSaved(bool saved) {
        saved_ = saved;
        icon_->setIcon(saved ? ui::AppIconName::starFill : ui::AppIconName::star);
    }
    bool saved() const { return saved_; }

private:
    ui::AppIcon* icon_ = nullptr;
    bool saved_ = false;
};

GifAttachmentOverlay::GifAttachmentOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    star_ = new GifStarButton(this);
    star_->hide();
    star_->setOnTap([this] { toggle(); });
}

GifAttachmentOverlay::~GifAttachmentOverlay() = default;

void GifAttachmentOverlay::bind(const GifBlockSpec& spec, ExpressionEnv env) {
    spec_ = spec;
    env_ = std::move(env);
    setObjectName(QStringLiteral("gif-attachment:") + spec_.attachmentId);
    star_->setObjectName(QStringLiteral("gif-attachment-star:") + spec_.attachmentId);
    watch_.close();
    if (env_.usable()) {
        QPointer<GifAttachmentOverlay> self(this);
        try {
            watch_ = env_.container->listen(
                gifsControllerProvider,
                [self](const GifsState*, const GifsState&) {
                    if (self) self->sync();
                },
                false);
        } catch (...) {
            // No GIF state in this container: the star stays hidden.
        }
    }
    hovered_ = underMouse();
    sync();
}

void GifAttachmentOverlay::unbind() {
    watch_.close();
    hovered_ = false;
    env_ = {};
    star_->hide();
}

void GifAttachmentOverlay::enterEvent(QEnterEvent*) {
    hovered_ = true;
    if (env_.usable() && !spec_.attachmentId.isEmpty()) {
        try {
            env_.container->read(gifsControllerProvider.notifier())
                .learn(spec_.attachmentId, spec_.conversationId, spec_.messageId);
        } catch (...) {
        }
    }
    sync();
}

void GifAttachmentOverlay::leaveEvent(QEvent*) {
    hovered_ = false;
    sync();
}

void GifAttachmentOverlay::resizeEvent(QResizeEvent*) {
    star_->move(width() - GifCatalogCardMetrics::starInset - star_->width(),
                GifCatalogCardMetrics::starInset);
}

void GifAttachmentOverlay::mousePressEvent(QMouseEvent* event) {
    QWidget* under = parentWidget();
    if (event->button() != Qt::RightButton || !under) {
        event->ignore();
        return;
    }
    // Sent to the parent itself, so that whoever watches it (the list's menu) sees the click.
    QContextMenuEvent forwarded(QContextMenuEvent::Mouse, mapTo(under, event->position().toPoint()),
                                event->globalPosition().toPoint(), event->modifiers());
    QCoreApplication::sendEvent(under, &forwarded);
    event->accept();
}

void GifAttachmentOverlay::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
}

void GifAttachmentOverlay::sync() {
    bool shown = false;
    bool saved = false;
    QString tip;
    if (env_.usable() && hovered_ && !spec_.attachmentId.isEmpty() && !platform::isMobileShell(this)) {
        try {
            auto& controller = env_.container->read(gifsControllerProvider.notifier());
            shown = controller.served();
            saved = env_.container->read(gifsControllerProvider)
                        .savedIdOf(spec_.conversationId, spec_.messageId, spec_.attachmentId)
                        .has_value();
            const i18n::Translator tr = env_.container->read(i18n::translatorProvider);
            tip = tr.t(saved ? "gifs.unsave" : "gifs.save");
        } catch (...) {
            shown = false;
        }
    }
    star_->setSaved(saved);
    star_->setTooltip(tip);
    star_->setVisible(shown);
    if (shown) star_->raise();
}

void GifAttachmentOverlay::toggle() {
    if (!env_.usable() || spec_.attachmentId.isEmpty()) return;
    auto run = [](QPointer<GifAttachmentOverlay> self, state::ProviderContainer* graph,
                  state::AliveToken alive, GifBlockSpec spec) -> QCoro::Task<> {
        const i18n::Translator tr = graph->read(i18n::translatorProvider);
        QPointer<QWidget> host(self ? self->window() : nullptr);
        try {
            auto task = graph->read(gifsControllerProvider.notifier())
                            .toggleMessageGif(spec.attachmentId, spec.conversationId, spec.messageId);
            const std::optional<QString> evicted = co_await std::move(task);
            if (!self || !alive || !host) co_return;
            if (evicted) {
                ui::ToastOptions notice;
                notice.kind = ui::StatusToastKind::notice;
                ui::showStatusToast(host, tr.t("gifs.evicted"), notice);
            }
        } catch (...) {
            // Shown only while the GIF is still on screen.
            if (self && alive && host) ui::showStatusToast(host, tr.t("gifs.failed"));
        }
    };
    // The star is the account's: it goes on when the GIF leaves the screen.
    state::spawnFor(env_.alive)(run(QPointer<GifAttachmentOverlay>(this), env_.container, env_.alive, spec_),
                                QStringLiteral("gifs star"));
}

namespace {

// What the catalog card will measure for `width`: its texts in their fonts, its chips flowing, its links
// beside the done button.
int gifCardHeightFor(int width, const i18n::Translator& tr, const QStringList& tags) {
    using M = GifCatalogCardMetrics;
    const qreal inner = std::max(1, width - 2 * M::insetX);
    QFont small(QStringLiteral("Inter"));
    small.setPixelSize(M::measureText);
    const QFontMetricsF fm(small);
    const qreal textLines = std::max(1.0, std::ceil(fm.horizontalAdvance(tr.t("gifs.card.text")) / inner));
    qreal x = 0, chips = M::chip;
    const auto place = [&](qreal w) {
        if (x > 0 && x + w > inner) {
            x = 0;
            chips += M::chip + M::chipGap;
        }
        x += w + M::chipGap;
    };
    // A word's chip and the add chip, beside their texts.
    constexpr int wordChip = M::chipLeft + M::chipSpacing + M::cross + M::chipRight;
    constexpr int addChip = M::chipLeft + M::addIcon + M::chipSpacing + M::addRight;
    for (const QString& tag : tags) place(fm.horizontalAdvance(tag) + wordChip);
    if (tags.size() < M::maxWords) place(fm.horizontalAdvance(tr.t("gifs.card.addWord")) + addChip);
    const qreal links = fm.horizontalAdvance(tr.t("gifs.removeFromCatalog")) + M::linkSpacing +
                        fm.horizontalAdvance(tr.t("gifs.card.hideAuthor"));
    const qreal bottom = links + M::bottomSpacing + M::doneRoom <= inner
                             ? M::bottomLine
                             : M::bottomLine + M::bottomWrapGap + M::bottomWrapLine;
    return int(std::ceil(M::insetY + M::headLine + M::spacing + textLines * M::bodyLine + M::spacing + chips +
                         M::spacing + bottom + M::insetY));
}

// Holds the card over the block's whole box.
class GifCardHolder : public QWidget {
public:
    explicit GifCardHolder(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_NoSystemBackground); }
    // `words`: the words the block measures the card by; they follow the card's, and the row is measured
    // again when they change.
    void bind(const contracts::GifCatalogCardPayload& card, std::shared_ptr<QStringList> words) {
        if (!card_)
            card_ = new GifCatalogCard(card, this);
        else
            card_->setCard(card);
        words_ = std::move(words);
        QPointer<GifCardHolder> self(this);
        card_->onTagsChanged = [self](const QStringList& tags) {
            if (self) self->follow(tags);
        };
        follow(card_->tags());
        card_->show();
        place();
    }
    void unbind() {
        // The card keeps its words while the same GIF's card comes back; another card starts over.
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place() {
        if (!card_) return;
        // The block was sized for the card's texts and words: the card takes all of it.
        card_->setGeometry(0, 0, std::min(width(), GifCatalogCardMetrics::maxWidth), height());
    }
    void follow(const QStringList& tags) {
        if (!words_ || *words_ == tags) return;
        *words_ = tags;
        ui::VirtualList::remeasureRowOf(this);
    }
    GifCatalogCard* card_ = nullptr;
    std::shared_ptr<QStringList> words_;
};

class GifCardBlock : public ui::RowBlock {
public:
    GifCardBlock(contracts::GifCatalogCardPayload card, ExpressionEnv env)
        : card_(std::move(card)),
          env_(std::move(env)),
          words_(std::make_shared<QStringList>(card_.tags.begin(), card_.tags.end())) {}
    QSize sizeFor(int width) const override {
        const int w = std::min(std::max(1, width), GifCatalogCardMetrics::maxWidth);
        if (!env_.usable()) return {w, 0};
        const i18n::Translator tr = env_.container->read(i18n::translatorProvider);
        return {w, gifCardHeightFor(w, tr, *words_)};
    }
    void paintStatic(QPainter&, const QRect&, const ui::Tokens&) const override {}
    QString liveKind() const override { return QStringLiteral("gif-catalog-card"); }
    QWidget* createLive(QWidget* parent) const override { return new GifCardHolder(parent); }
    void bindLive(QWidget* widget) const override {
        if (auto* holder = dynamic_cast<GifCardHolder*>(widget)) holder->bind(card_, words_);
    }
    void unbindLive(QWidget* widget) const override {
        if (auto* holder = dynamic_cast<GifCardHolder*>(widget)) holder->unbind();
    }

private:
    contracts::GifCatalogCardPayload card_;
    ExpressionEnv env_;
    // The card's words as the user edits them (the payload's at first).
    std::shared_ptr<QStringList> words_;
};

}  // namespace

std::shared_ptr<ui::RowBlock> makeGifCardBlock(QString conversationId, QString messageId, ExpressionEnv env) {
    if (!env.usable()) return nullptr;
    const auto& cards = env.container->read(gifsControllerProvider).cards;
    const auto it = cards.constFind(messageId);
    if (it == cards.constEnd() || it->conversationId != conversationId) return nullptr;
    return std::make_shared<GifCardBlock>(*it, std::move(env));
}

}  // namespace talemo::expressions
