#include "features/expressions/packs/custom_emoji_card.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/expressions/emoji/custom_emoji.h"
#include "features/expressions/expression_pictures.h"
#include "features/expressions/expressions_metrics.h"
#include "features/expressions/pack_opener.h"
#include "features/expressions/packs/pack_window.h"
#include "features/expressions/stickers/sticker_links.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/popover_card.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::expressions {

using contracts::ResolvedEmoji;
using contracts::StickerPackPayload;
using contracts::StickerPayload;

namespace {

constexpr int kCardPadding = CustomEmojiCardMetrics::padding;
constexpr int kCardRadius = CustomEmojiCardMetrics::radius;
constexpr int kEmojiEdge = CustomEmojiCardMetrics::emoji;
constexpr int kPreviewMax = CustomEmojiCardMetrics::previewMax;

// One sticker drawn by the sticker view at a fixed edge.
class CardSticker : public QWidget {
public:
    CardSticker(StickerPayload sticker, int edge, state::AliveToken alive, QWidget* parent)
        : QWidget(parent), sticker_(std::move(sticker)), alive_(std::move(alive)) {
        setFixedSize(edge, edge);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        paintSticker(p, QRectF(rect()), sticker_, ExpressionEnv{ui::envOf(this).container(), alive_},
                     std::nullopt, this);
    }

private:
    StickerPayload sticker_;
    state::AliveToken alive_;
};

std::optional<QString> signedInId(state::ProviderContainer* c) {
    if (!c) return std::nullopt;
    const auto& user = c->read(accounts::authControllerProvider).user;
    if (!user) return std::nullopt;
    return user->id;
}

// The height a widget wants at `width`.
int wantedHeight(QWidget& widget, int width) {
    QLayout* layout = widget.layout();
    if (layout && layout->hasHeightForWidth()) return layout->heightForWidth(width);
    return widget.sizeHint().height();
}

// The card below the emoji (above it when there is no room below), aligned with its start edge, on a
// transparent barrier.
class CustomEmojiCardLayer : public ui::PopoverCard {
public:
    explicit CustomEmojiCardLayer(QRectF anchor)
        : ui::PopoverCard(QStringLiteral("custom-emoji-card-route")), anchor_(anchor) {
        setCardLook(kCardRadius, CardFill::none);
    }
    // The card fades in over 200 ms (at once under reduced motion); the effect goes when it is opaque.
    void showCard(QWidget* card) {
        followLayoutOf(card);
        setCard(card);
        auto* fade = new QGraphicsOpacityEffect(card);
        fade->setOpacity(0);
        card->setGraphicsEffect(fade);
        QPointer<QWidget> shown(card);
        appear_ = std::make_unique<ui::Tween>([this, shown](double value) {
            opacity_ = value;
            update();
            if (!shown) return;
            if (value >= 1) {
                shown->setGraphicsEffect(nullptr);
            } else if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(shown->graphicsEffect())) {
                effect->setOpacity(value);
            }
        });
        appear_->start(0, 1, std::chrono::milliseconds(200));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!card()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(opacity_);
        paintCardLook(p);
    }
    QRect placeCard(QWidget& card) override {
        const ui::AnchoredPopupLayout layout = ui::AnchoredPopupLayout::below(
            ui::AnchoredAlign::start, ui::overlayRect(this, anchor_), CustomEmojiCard::kWidth);
        const QSizeF room(width(), height());
        const QSizeF most = layout.maxSize(room);
        const int w = int(most.width());
        const int h = std::min(wantedHeight(card, w), int(most.height()));
        return QRect(layout.position(QSizeF(w, h), room).toPoint(), QSize(w, h));
    }

private:
    QRectF anchor_;
    std::unique_ptr<ui::Tween> appear_;
    double opacity_ = 1;
};

// The phone form: the body in a sheet at the bottom edge over a dimmed barrier; a tap on the barrier
// dismisses it.
class CustomEmojiSheetLayer : public ui::PopoverCard {
public:
    CustomEmojiSheetLayer() : ui::PopoverCard(QStringLiteral("custom-emoji-sheet-route")) {}
    void setBody(QWidget* body) {
        auto* sheet = new QWidget(this);
        sheet->setObjectName(QStringLiteral("custom-emoji-sheet"));
        auto* column = new QVBoxLayout(sheet);
        column->setContentsMargins(CustomEmojiCardMetrics::sheetSide, 0, CustomEmojiCardMetrics::sheetSide,
                                   CustomEmojiCardMetrics::sheetSide);
        column->setSpacing(CustomEmojiCardMetrics::sheetSpacing);
        column->addWidget(new ui::SheetGrabHandle(sheet), 0, Qt::AlignHCenter);
        body->setParent(sheet);
        column->addWidget(body);
        followLayoutOf(sheet);
        setCard(sheet);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0, 0, 0, int(255 * 0.62 * 0.54)));
        if (!card()) return;
        QPainterPath path;
        path.addRoundedRect(QRectF(card()->geometry()).adjusted(0, 0, 0, kCardRadius), kCardRadius,
                            kCardRadius);
        p.fillPath(path, ui::tokensOf(this).surface);
    }
    QRect placeCard(QWidget& sheet) override {
        const int h = std::min(wantedHeight(sheet, width()), height());
        return QRect(0, height() - h, width(), h);
    }
};

}  // namespace

QString customEmojiCopyToken(const ResolvedEmoji& emoji, const QString& format) {
    return QStringLiteral("<:") + emoji.mediaId + QLatin1Char(':') + format + QLatin1Char('>');
}

std::optional<StickerPackPayload> loadedPackOf(state::ProviderContainer& container, const QString& packId) {
    const StickersState& s = container.read(stickersControllerProvider);
    for (const StickerPackPayload& pack : s.packs)
        if (pack.id == packId) return pack;
    for (const contracts::ServerExpressionsPayload& server : s.serverPacks) {
        for (const StickerPackPayload& pack : server.emoji)
            if (pack.id == packId) return pack;
        for (const StickerPackPayload& pack : server.stickers)
            if (pack.id == packId) return pack;
    }
    return std::nullopt;
}

CustomEmojiCardBody::CustomEmojiCardBody(ResolvedEmoji emoji, QString format, StickerPackPayload pack,
                                         CustomEmojiCardActions actions, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("custom-emoji-card-body"));
    state::ProviderContainer* c = ui::envOf(parent ? parent : this).container();
    const i18n::Translator tr = c ? c->read(i18n::translatorProvider) : i18n::Translator();
    const state::AliveToken alive = lifetime_.token();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(CustomEmojiCardMetrics::spacing);

    auto* head = new QHBoxLayout;
    head->setSpacing(CustomEmojiCardMetrics::headSpacing);
    head->addWidget(new CardSticker(customEmojiPayload(emoji.mediaId, format), kEmojiEdge, alive, this), 0,
                    Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(CustomEmojiCardMetrics::lineSpacing);
    auto* title = new ui::TextBox(
        tr.t("stickers.emojiCard.title", {{"title", pack.title}}),
        ui::TextStyle::of(CustomEmojiCardMetrics::titleText, CustomEmojiCardMetrics::titleWeight,
                          CustomEmojiCardMetrics::titleLine)
            .lines(2)
            .ink(ui::Ink::n100),
        this);
    title->setObjectName(QStringLiteral("custom-emoji-card-title"));
    lines->addWidget(title);
    auto* line = new ui::TextBox(
        stickerPackLineText(tr, pack, signedInId(c)),
        ui::TextStyle::of(CustomEmojiCardMetrics::lineText).lines(1).ink(ui::Ink::n400), this);
    line->setObjectName(QStringLiteral("custom-emoji-card-line"));
    lines->addWidget(line);
    lines->addStretch(1);
    head->addLayout(lines, 1);
    column->addLayout(head);

    if (!pack.stickers.empty()) {
        auto* strip = new QWidget(this);
        strip->setObjectName(QStringLiteral("custom-emoji-card-stickers"));
        auto* row = new QHBoxLayout(strip);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(CustomEmojiCardMetrics::previewSpacing);
        for (const StickerPayload& sticker : pack.stickers) {
            if (previewCount_ == kPreviewMax) break;
            row->addWidget(new CardSticker(sticker, CustomEmojiCardMetrics::preview, alive, strip));
            ++previewCount_;
        }
        row->addStretch(1);
        column->addWidget(strip);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(CustomEmojiCardMetrics::buttonSpacing);
    ui::AppButton::Options outline;
    outline.kind = ui::AppButtonKind::outline;
    outline.size = ui::AppButtonSize::field;
    ui::AppButton::Options primary;
    primary.size = ui::AppButtonSize::field;
    auto* copy = new ui::AppButton(tr.t("message.cm.copySticker"), actions.copy, outline, this);
    copy->setObjectName(QStringLiteral("custom-emoji-card-copy"));
    auto* open = new ui::AppButton(tr.t("stickers.openPack"), actions.open, primary, this);
    open->setObjectName(QStringLiteral("custom-emoji-card-open"));
    open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Two halves of equal width: the copy button at the left of its half, the open button filling its own.
    auto* left = new QWidget(this);
    auto* leftRow = new QHBoxLayout(left);
    leftRow->setContentsMargins(0, 0, 0, 0);
    leftRow->addWidget(copy);
    leftRow->addStretch(1);
    buttons->addWidget(left, 1);
    buttons->addWidget(open, 1);
    column->addLayout(buttons);
}

CustomEmojiCard::CustomEmojiCard(ResolvedEmoji emoji, QString format, StickerPackPayload pack,
                                 CustomEmojiCardActions actions, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("custom-emoji-card"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    column->addWidget(new CustomEmojiCardBody(std::move(emoji), std::move(format), std::move(pack),
                                              std::move(actions), this));
}

void CustomEmojiCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    ui::paintRoundedBox(p, box, kCardRadius, t.surface, t.divider);
}

namespace {

// The card's two actions for one opening: each closes the layer first.
CustomEmojiCardActions cardActions(QPointer<ui::Layer> layer, QPointer<QWidget> context, ResolvedEmoji emoji,
                                   QString format, QString packId,
                                   std::function<void(const QString&, const QString&)> copy) {
    CustomEmojiCardActions actions;
    actions.copy = [layer, context, emoji, format, copy] {
        if (layer) layer->close();
        if (copy) copy(emoji.emoji.value_or(QString()), customEmojiCopyToken(emoji, format));
        if (!context) return;
        auto* c = ui::envOf(context).container();
        ui::ToastOptions options;
        options.kind = ui::StatusToastKind::success;
        if (platform::isMobileShell(context)) options.lifetime = std::chrono::seconds(2);
        ui::showStatusToast(context, c ? c->read(i18n::translatorProvider).t("copied") : QString(), options);
    };
    actions.open = [layer, context, packId] {
        if (layer) layer->close();
        if (context) openPackWindow(context, {.packId = packId, .shortName = std::nullopt});
    };
    return actions;
}

}  // namespace

QCoro::Task<> showCustomEmojiCard(QWidget* context, ResolvedEmoji emoji, QString format, QRectF anchor,
                                  std::function<void(const QString& readable, const QString& wire)> copy) {
    if (!context || !emoji.packId || emoji.packId->isEmpty()) co_return;
    QPointer<QWidget> guard(context);
    state::ProviderContainer* c = ui::envOf(context).container();
    if (!c) co_return;
    const QString packId = *emoji.packId;
    std::optional<StickerPackPayload> pack = loadedPackOf(*c, packId);
    if (!pack) {
        try {
            auto fetch = c->read(stickersControllerProvider.notifier()).getPack(packId);
            pack = co_await std::move(fetch);
        } catch (...) {
            logging::AppLogger::root().warning(QStringLiteral("emoji card.pack.failed pack=") + packId +
                                               QStringLiteral(": ") +
                                               stickerRefusalCode(std::current_exception()));
            co_return;
        }
        // The pressed emoji went while the pack was fetched: no card.
        if (!guard || !guard->isVisible()) co_return;
    }
    ui::Env& env = ui::envOf(guard);
    ui::Layer* layer = nullptr;
    if (platform::isMobileShell(guard)) {
        auto* sheet = new CustomEmojiSheetLayer;
        env.layers().push(sheet);
        sheet->setBody(new CustomEmojiCardBody(
            emoji, format, *pack, cardActions(sheet, guard, emoji, format, packId, copy), sheet));
        layer = sheet;
    } else {
        auto* popup = new CustomEmojiCardLayer(anchor);
        env.layers().push(popup);
        popup->showCard(new CustomEmojiCard(emoji, format, *pack,
                                            cardActions(popup, guard, emoji, format, packId, copy), popup));
        layer = popup;
    }
    auto outcome = layer->result<bool>();
    co_await outcome;
}

namespace {

// The card of a pressed emoji: known from the loaded packs or the resolver's answers; before the packs have
// loaded (nothing in the list asked for them yet) they are loaded first.
QCoro::Task<> openCardTask(QPointer<QWidget> from, CustomEmojiTap tap) {
    if (!from) co_return;
    auto* c = ui::envOf(from).container();
    if (!c) co_return;
    std::optional<ResolvedEmoji> info = knownCustomEmoji(*c, tap.mediaId);
    if (!info) {
        try {
            auto load = c->read(stickersControllerProvider.notifier()).ensureLoaded();
            co_await std::move(load);
        } catch (...) {
            co_return;
        }
        if (!from) co_return;
        c = ui::envOf(from).container();
        if (!c) co_return;
        info = knownCustomEmoji(*c, tap.mediaId);
    }
    // Only an emoji whose pack is known opens a card.
    if (!info || !info->packId) co_return;
    auto shown = showCustomEmojiCard(from, *info, tap.format, tap.anchor, tap.copy);
    co_await std::move(shown);
}

}  // namespace

void registerCustomEmojiCard() {
    customEmojiCardOpener.set([](QWidget* from, const CustomEmojiTap& tap) {
        state::spawnFor(from)(openCardTask(QPointer<QWidget>(from), tap),
                              QStringLiteral("custom emoji card"));
    });
}

}  // namespace talemo::expressions
