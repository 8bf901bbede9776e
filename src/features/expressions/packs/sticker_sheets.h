#pragma once

// What the sticker screens of the phone layout share: the sticker sheet (a bottom sheet of a wanted height
// with its grab handle) and its head row, the tap preview of one sticker, and the held menu (a held sticker
// with its menu card under it). The sheet and both dialogs dim the window with the scrim at 62 %.
//
//   std::optional<PackWindowExit> exit = co_await showStickerSheet<PackWindowExit>(
//       this, [](ui::Layer& sheet) { return new StickerPackWindow(...); }, 640, "sticker-pack-sheet");

#include <QCoroTask>
#include <QMarginsF>
#include <QPointF>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "core/contracts/sticker.gen.h"
#include "core/state/alive_token.h"
#include "shared/widgets/kit/layers.h"

namespace talemo::ui {
class TextBox;
class ChromeButton;
}  // namespace talemo::ui

namespace talemo::expressions {

// The sheet's height: the wanted height, at most the screen less the keyboard, the top safe area and 8.
qreal stickerSheetHeight(qreal wanted, qreal screenHeight, qreal keyboard, qreal topPadding);
// The bottom padding of a sheet's content: 16 while the keyboard is up (over 1 unit), else the larger of 30
// and the bottom safe area.
qreal stickerSheetBottomInset(qreal keyboard, qreal safeBottom);
// The same for the window of `context`.
qreal stickerSheetBottomInset(const QWidget* context);

// Where the held menu puts its two parts on a page of `page` with the safe area `padding`: the preview
// centred, moved up until the card (8 under it) ends 8 above the bottom safe area, never above the top
// safe area + 8.
struct StickerHeldPlacement {
    QPointF preview;
    QPointF card;
    bool operator==(const StickerHeldPlacement&) const = default;
};
StickerHeldPlacement stickerHeldLayout(QSizeF page, QMarginsF padding, QSizeF preview, QSizeF card);

// The sheet's body frame ("sticker-sheet"): the panel colour with a top line, top corners of 16, the grab
// handle (36 × 4, 8 under the top edge, 6 above the content), then the child filling the rest. Its page
// (the phone sheets' page) lets it be dragged away.
class StickerSheet : public QWidget {
public:
    StickerSheet(qreal height, QWidget* child, QWidget* parent = nullptr);
    qreal wantedHeight() const { return wanted_; }
    QWidget* child() const { return child_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal wanted_;
    QWidget* child_;
};

// A close button of the sticker screens: an X of `icon` centred in a `box` square (radius 8), muted at rest
// and in the title colour under the pointer or pressed.
ui::ChromeButton* makeStickerCloseButton(int box, int icon, const QString& key, QWidget* parent = nullptr);

// The head row of a sticker sheet: 6 of room each side, the close button ("sticker-sheet-close", 44 × 44,
// an X of 20), the centred title ("sticker-sheet-title", 17, medium, one line) with the optional line 4
// under it, and the trailing element or an empty 44-wide box. Without `onClose` the close button closes
// the sheet the head sits in.
class StickerSheetHead : public QWidget {
public:
    StickerSheetHead(const QString& title, QWidget* line = nullptr, QWidget* trailing = nullptr,
                     std::function<void()> onClose = {}, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    ui::TextBox* title() const { return title_; }
    ui::ChromeButton* closeButton() const { return close_; }

private:
    ui::TextBox* title_;
    ui::ChromeButton* close_;
};

// The bar of buttons under a sheet's scrolling part: a 1-pixel line of the divider colour along its top.
class StickerSheetBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

// The large sticker (240) with its emoji line (20, line height 1.2) 12 under it, as tall as its content.
class StickerPreviewColumn : public QWidget {
public:
    explicit StickerPreviewColumn(contracts::StickerPayload sticker, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QString emojiLine() const { return emoji_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    contracts::StickerPayload sticker_;
    QString emoji_;
    // A picture sticker (neither vector nor video) is the shared picture view, made once the column is
    // placed in a window with an account.
    QWidget* picture_ = nullptr;
    bool pictureTried_ = false;
    state::Lifetime lifetime_;
    bool event(QEvent* event) override;
    void makePicture();
};

using StickerSheetBody = std::function<QWidget*(ui::Layer& sheet)>;

// Opens a sticker sheet of the wanted height on the window's layer stack; the layer's name is the route
// name. A tap on the barrier or dragging the sheet down dismisses it.
ui::Layer* openStickerSheet(QWidget* context, const StickerSheetBody& body, qreal height,
                            const QString& routeName);

template <class T>
QCoro::Task<std::optional<T>> showStickerSheet(QWidget* context, StickerSheetBody body, qreal height,
                                               QString routeName) {
    ui::Layer* layer = openStickerSheet(context, body, height, routeName);
    auto outcome = layer->result<T>();
    co_return co_await outcome;
}

// One sticker large over the dimmed window ("sticker-preview"); a tap anywhere closes it. Completes when
// it has closed.
QCoro::Task<> showStickerPreview(QWidget* context, contracts::StickerPayload sticker);

// The menu's rows are made for the open menu's layer: a row closes it before it acts.
using StickerHeldRows = std::function<std::vector<QWidget*>(ui::Layer& menu)>;

// The held sticker ("sticker-held-preview", letting taps through to the barrier) with its menu card
// ("sticker-held-menu", 250 wide) under it, route "sticker-held-menu", counted as an open phone menu while
// shown. A tap on the barrier closes it. Completes when it has closed.
QCoro::Task<> showStickerHeldMenu(QWidget* context, StickerHeldRows rows, contracts::StickerPayload sticker);

}  // namespace talemo::expressions
