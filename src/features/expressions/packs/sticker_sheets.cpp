#include "features/expressions/packs/sticker_sheets.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "features/expressions/expression_pictures.h"
#include "features/expressions/expressions_metrics.h"
#include "features/preferences/settings_controller.h"
#include "shared/media_image/media_image.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/phone_insets.h"
#include "shared/widgets/phone_menu.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/popover_card.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::expressions {

using contracts::StickerPayload;

namespace {

constexpr qreal kBarrierOpacity = 0.62;
constexpr int kHeldCardWidth = StickerSheetMetrics::heldCardWidth;

QColor barrierColour() {
    return ui::tint(ui::phoneScrimBase(), kBarrierOpacity);
}

// The window's height taken by nothing but the sheet's layer (the layer covers the window).
qreal topSafePadding(const QWidget*) {
    // This build has no system bars above the content.
    return 0;
}

// A general dialog over the dimmed window; a press anywhere closes it, on the shown sticker too (the held
// menu's card takes its own presses first). `placeWith` places the dialog's widgets and answers where its
// card goes.
class StickerDialogLayer : public ui::PopoverCard {
public:
    explicit StickerDialogLayer(QString route) : PopoverCard(std::move(route)) {
        setBackdrop(barrierColour());
    }
    std::function<QRect(QWidget& card)> placeWith;

    // Fades the dialog in (at once under reduced motion).
    void appear(std::chrono::milliseconds duration) {
        auto* fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(0);
        setGraphicsEffect(fade);
        appear_ = std::make_unique<ui::Tween>([this](double value) {
            if (value >= 1) {
                setGraphicsEffect(nullptr);
                return;
            }
            if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect()))
                effect->setOpacity(value);
        });
        appear_->start(0, 1, duration);
    }

    using PopoverCard::setCard;

protected:
    QRect placeCard(QWidget& card) override { return placeWith ? placeWith(card) : card.geometry(); }
    bool pressCloses(QPoint) const override { return true; }

private:
    std::unique_ptr<ui::Tween> appear_;
};

}  // namespace

qreal stickerSheetHeight(qreal wanted, qreal screenHeight, qreal keyboard, qreal topPadding) {
    return std::min(wanted, screenHeight - keyboard - topPadding - StickerSheetMetrics::topRoom);
}

qreal stickerSheetBottomInset(qreal keyboard, qreal safeBottom) {
    if (keyboard > 1) return StickerSheetMetrics::keyboardBottom;
    return std::max<qreal>(StickerSheetMetrics::bottom, safeBottom);
}

qreal stickerSheetBottomInset(const QWidget* context) {
    const ui::PhoneInsets insets = ui::phoneInsetsOf(context);
    return stickerSheetBottomInset(insets.keyboard, insets.safeBottom);
}

StickerHeldPlacement stickerHeldLayout(QSizeF page, QMarginsF padding, QSizeF preview, QSizeF card) {
    constexpr qreal gap = StickerSheetMetrics::heldGap;
    qreal top = (page.height() - preview.height()) / 2;
    const qreal overflow =
        top + preview.height() + gap + card.height() - (page.height() - padding.bottom() - gap);
    if (overflow > 0) top = std::max(top - overflow, padding.top() + gap);
    return {QPointF((page.width() - preview.width()) / 2, top),
            QPointF((page.width() - card.width()) / 2, top + preview.height() + gap)};
}

// ---- the sheet

StickerSheet::StickerSheet(qreal height, QWidget* child, QWidget* parent)
    : QWidget(parent), wanted_(height), child_(child) {
    setObjectName(QStringLiteral("sticker-sheet"));
    auto* column = new QVBoxLayout(this);
    // The handle is painted: 8 above it, 4 of handle, 6 under it.
    using M = StickerSheetMetrics;
    column->setContentsMargins(0, int(M::handleTop + M::handleHeight) + M::handleBelow, 0, 0);
    column->setSpacing(0);
    child_->setParent(this);
    column->addWidget(child_, 1);
}

void StickerSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    ui::paintPhoneSheetGround(p, QRectF(rect()), ui::tokensOf(this));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::tokensOf(this).step(700));
    using M = StickerSheetMetrics;
    p.drawRoundedRect(QRectF((width() - M::handleWidth) / 2.0, M::handleTop, M::handleWidth, M::handleHeight),
                      M::handleRadius, M::handleRadius);
}

// ---- the head

ui::ChromeButton* makeStickerCloseButton(int box, int icon, const QString& key, QWidget* parent) {
    auto* button = new ui::ChromeButton(parent);
    button->setObjectName(key);
    button->setFixedSize(box, box);
    button->setRadius(StickerSheetMetrics::closeRadius);
    auto* x = new ui::AppIcon(ui::AppIconName::x, icon, std::nullopt, button);
    x->setInk(ui::Ink::n400);
    x->setGeometry((box - icon) / 2, (box - icon) / 2, icon, icon);
    x->setAttribute(Qt::WA_TransparentForMouseEvents);
    button->setOnState([x](const ui::ChromeState& state) {
        x->setInk(state.hovered || state.pressed ? ui::Ink::n100 : ui::Ink::n400);
    });
    return button;
}

StickerSheetHead::StickerSheetHead(const QString& title, QWidget* line, QWidget* trailing,
                                   std::function<void()> onClose, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("sticker-sheet-head"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(StickerSheetMetrics::headInset, 0, StickerSheetMetrics::headInset, 0);
    row->setSpacing(0);
    close_ = makeStickerCloseButton(StickerSheetMetrics::close, StickerSheetMetrics::closeIcon,
                                    QStringLiteral("sticker-sheet-close"), this);
    close_->setOnTap([this, onClose = std::move(onClose)] {
        if (onClose) {
            onClose();
            return;
        }
        // The sheet this head sits in.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* layer = qobject_cast<ui::Layer*>(w)) {
                layer->close();
                return;
            }
    });
    row->addWidget(close_, 0, Qt::AlignTop);
    auto* middle = new QVBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(StickerSheetMetrics::titleSpacing);
    title_ =
        new ui::TextBox(title,
                        ui::TextStyle::of(StickerSheetMetrics::titleText, StickerSheetMetrics::titleWeight,
                                          StickerSheetMetrics::titleLine)
                            .lines(1)
                            .aligned(Qt::AlignHCenter)
                            .ink(ui::Ink::text),
                        this);
    title_->setObjectName(QStringLiteral("sticker-sheet-title"));
    middle->addWidget(title_);
    if (line) {
        line->setParent(this);
        middle->addWidget(line);
    }
    row->addLayout(middle, 1);
    if (trailing) {
        trailing->setParent(this);
        row->addWidget(trailing, 0, Qt::AlignTop);
    } else {
        auto* room = new QWidget(this);
        room->setFixedSize(StickerSheetMetrics::close, StickerSheetMetrics::close);
        row->addWidget(room, 0, Qt::AlignTop);
    }
}

void StickerSheetHead::setTitle(const QString& title) {
    title_->setText(title);
}

void StickerSheetBar::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(0, 0, width(), 1, ui::tokensOf(this).divider);
}

// ---- the preview column

StickerPreviewColumn::StickerPreviewColumn(StickerPayload sticker, QWidget* parent)
    : QWidget(parent), sticker_(std::move(sticker)) {
    QStringList emoji;
    for (const QString& e : sticker_.emojiList()) emoji << e;
    emoji_ = emoji.join(QLatin1Char(' '));
    setFixedSize(sizeHint());
}

QSize StickerPreviewColumn::sizeHint() const {
    return QSize(StickerSheetMetrics::preview,
                 StickerSheetMetrics::preview +
                     (emoji_.isEmpty()
                          ? 0
                          : StickerSheetMetrics::previewEmojiGap + StickerSheetMetrics::previewEmojiHeight));
}

bool StickerPreviewColumn::event(QEvent* event) {
    if (event->type() == QEvent::Polish || event->type() == QEvent::Show) makePicture();
    return QWidget::event(event);
}

void StickerPreviewColumn::makePicture() {
    if (pictureTried_) return;
    const bool vector = sticker_.format == QLatin1String("tgs") || sticker_.format == QLatin1String("webm");
    if (vector || sticker_.pending) {
        pictureTried_ = true;
        return;
    }
    state::ProviderContainer* container = ui::envOf(this).container();
    if (!container) return;
    pictureTried_ = true;
    const ExpressionEnv env{container, lifetime_.token()};
    const std::optional<QString> url = stickerPictureUrl(sticker_, env);
    if (!url) return;
    // An animated picture loops only with "stickersLoop" on; otherwise it plays once each time it is shown.
    bool loop = true;
    try {
        loop = container->read(preferences::settingsControllerProvider).stickersLoop;
    } catch (...) {
    }
    auto* image = new media::MediaImage(
        {.url = *url,
         .fit = media::MediaFit::contain,
         .animate = true,
         .once = !loop,
         .fade = true,
         .paintError = [](QPainter& p, const QRectF& box) { paintStickerError(p, box); }});
    image->setObjectName(QStringLiteral("sticker-preview-picture"));
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    image->setParent(this);
    image->setGeometry(0, 0, StickerSheetMetrics::preview, StickerSheetMetrics::preview);
    image->show();
    picture_ = image;
}

void StickerPreviewColumn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, StickerSheetMetrics::preview, StickerSheetMetrics::preview);
    if (!picture_) {
        paintSticker(p, box, sticker_, ExpressionEnv{ui::envOf(this).container(), lifetime_.token()},
                     std::nullopt, this);
    }
    if (emoji_.isEmpty()) return;
    using M = StickerSheetMetrics;
    const ui::TextStyle style =
        ui::TextStyle::of(M::previewEmojiText, 400, M::previewEmojiLine).aligned(Qt::AlignHCenter).lines(1);
    ui::paintText(p, QRectF(0, box.bottom() + M::previewEmojiGap, width(), M::previewEmojiHeight), emoji_,
                  style, QColor(255, 255, 255));
}

// ---- opening

ui::Layer* openStickerSheet(QWidget* context, const StickerSheetBody& body, qreal height,
                            const QString& routeName) {
    ui::LayerHost& host = ui::envOf(context).layers();
    auto* layer = new ui::BottomSheetPage(routeName);
    host.push(layer);  // first, so that screens in the body find the window
    auto* sheet = new StickerSheet(height, body(*layer), layer);
    // Messages raised inside the sheet show in the sheet, under its handle.
    if (auto* container = ui::envOf(context).container())
        ui::installToastScope(sheet, *container, StickerSheetMetrics::toastInset);
    // `above` is the room over the keyboard, the screen height less the keyboard.
    layer->heightFor = [layer, height](qreal above) {
        return static_cast<int>(
            std::round(std::max<qreal>(0, stickerSheetHeight(height, above, 0, topSafePadding(layer)))));
    };
    layer->setSheet(sheet);
    sheet->show();
    layer->place();
    return layer;
}

QCoro::Task<> showStickerPreview(QWidget* context, StickerPayload sticker) {
    if (!context) co_return;
    auto* layer = new StickerDialogLayer(QStringLiteral("sticker-preview-route"));
    layer->setObjectName(QStringLiteral("sticker-preview"));
    ui::envOf(context).layers().push(layer);
    auto* column = new StickerPreviewColumn(std::move(sticker), layer);
    // The sticker takes no press of its own: a tap on it closes the preview too.
    column->setAttribute(Qt::WA_TransparentForMouseEvents);
    layer->placeWith = [layer](QWidget& shown) {
        return QRect(QPoint((layer->width() - shown.width()) / 2, (layer->height() - shown.height()) / 2),
                     shown.size());
    };
    layer->setCard(column);
    layer->appear(std::chrono::milliseconds(120));
    auto outcome = layer->result<bool>();
    co_await outcome;
}

QCoro::Task<> showStickerHeldMenu(QWidget* context, StickerHeldRows rows, StickerPayload sticker) {
    if (!context) co_return;
    auto* layer = new StickerDialogLayer(QStringLiteral("sticker-held-menu"));
    layer->setObjectName(QStringLiteral("sticker-held"));
    ui::envOf(context).layers().push(layer);
    auto* preview = new StickerPreviewColumn(std::move(sticker), layer);
    preview->setObjectName(QStringLiteral("sticker-held-preview"));
    // Taps on the held sticker reach the barrier, which closes the menu.
    preview->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* card = new ui::PhoneMenuCard(ui::makePhoneMenuColumn(rows(*layer)), kHeldCardWidth, layer);
    card->setObjectName(QStringLiteral("sticker-held-menu"));
    const QPointer<QWidget> from(context);
    // One computation places the sticker and the menu's card under it.
    layer->placeWith = [layer, preview, card, from](QWidget&) {
        const ui::PhoneInsets insets = ui::phoneInsetsOf(from ? from.data() : layer);
        const QSize cardSize(kHeldCardWidth, card->wantedHeight());
        const StickerHeldPlacement at = stickerHeldLayout(
            QSizeF(layer->size()), QMarginsF(0, topSafePadding(layer), 0, insets.safeBottom),
            QSizeF(preview->size()), QSizeF(cardSize));
        preview->move(at.preview.toPoint());
        return QRect(at.card.toPoint(), cardSize);
    };
    preview->show();
    layer->setCard(card);
    auto wait = [](ui::Layer* shown) -> QCoro::Task<bool> {
        auto outcome = shown->result<bool>();
        co_await outcome;
        co_return true;
    };
    co_await ui::trackPhoneMenu(wait(layer));
}

}  // namespace talemo::expressions
