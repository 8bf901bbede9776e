#pragma once

// The composer's chooser of emoji, stickers and GIFs: tab chips over one of three pages, as a floating
// card above the composer. A pick goes to the composer (ExpressionPickTarget): an emoji is inserted, a
// sticker or a GIF is sent at once; every accepted pick closes the panel, and so do Escape and a tap
// outside the card. The same opener shows the stand-alone emoji picker beside a line edit (the channel name
// fields), which inserts the picked emoji at the cursor.

#include <QPointer>
#include <QRectF>
#include <functional>
#include <optional>
#include <vector>

#include "core/contracts/gif.gen.h"
#include "core/contracts/sticker.gen.h"
#include "features/expressions/expression_pick_target.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/title_bar_panel.h"

class QStackedLayout;

namespace talemo::ui {
class ChromeButton;
}

namespace talemo::expressions {

struct ExpressionPanelParams {
    std::function<void(const QString&)> onEmoji{};
    std::function<void(const contracts::StickerPayload&)> onSticker{};
    std::function<void(const contracts::GifPayload&)> onGif{};
    std::function<void()> onSettings{};    // none: no settings button
    std::function<void()> onCreatePack{};  // none: no create tile
    ExpressionOffer offer{};
    ExpressionTab tab = ExpressionTab::emoji;
    std::function<void(ExpressionTab)> onTab{};  // the user chose another tab
    bool phone = false;                          // the panel stands in the phone's bottom sheet
};

class ExpressionPanel : public ui::Screen {
public:
    explicit ExpressionPanel(ExpressionPanelParams params, QWidget* parent = nullptr);

    ExpressionTab tab() const { return tab_; }
    bool offersEmojiOnly() const { return params_.offer.emojiOnly; }
    void setTab(ExpressionTab tab);
    QWidget* page() const { return page_; }

protected:
    void refresh() override;

private:
    void updateChips();

    ExpressionPanelParams params_;
    ExpressionTab tab_;
    QWidget* chips_ = nullptr;
    QStackedLayout* pages_ = nullptr;
    QWidget* page_ = nullptr;
    QWidget* emojiPage_ = nullptr;
    QWidget* stickerPage_ = nullptr;
    QWidget* gifPage_ = nullptr;
};

// Where the floating card stands: above the composer's button (its right edge at the button's), to the
// left of a field's button, or below a field aligned with its start.
enum class PopupPlace { above, beside, below };

// The floating card over the window: placed by `anchor`, closed by Escape, a tap outside or a pick.
class ExpressionPopup : public ui::TitleBarPanel {
public:
    ExpressionPopup(QWidget* anchor, QWidget* window, QSize size, PopupPlace where);
    ~ExpressionPopup() override;

    QWidget* card() const { return card_; }
    void setContent(QWidget* content);
    // A second card 4 below the first, as wide (the pack editor's clear entry).
    void setFooter(QWidget* footer);
    QWidget* footer() const { return footer_; }
    void close();
    // Called once when the popup closes (a pick, Escape, a tap outside, its opener again).
    void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }
    // The open popup of the window, if any.
    static ExpressionPopup* openIn(const QWidget* window);
    // Widgets whose clicks do not count as taps outside the popup (its opener's panel buttons): a click on
    // one reaches it and the popup stays, so the button decides (its own panel closes, another one's tab
    // opens).
    void setTapGroup(std::vector<QPointer<QWidget>> group) { tapGroup_ = std::move(group); }

protected:
    void refresh() override {}
    void dismiss() override { close(); }
    void place() override;
    bool takesEscapeFrom(QObject* watched) const override;
    void windowResized() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    // Places the card again once the window's layouts have settled.
    void placeSoon();

    QRectF anchorRect_;
    bool placeQueued_ = false;
    // The opener and the widgets it sits in: a move or resize of one of them moves the opener.
    std::vector<QPointer<QWidget>> openerChain_;
    QWidget* card_ = nullptr;
    QSize size_;
    PopupPlace place_ = PopupPlace::above;
    QWidget* footer_ = nullptr;
    std::function<void()> onClose_;
    std::vector<QPointer<QWidget>> tapGroup_;
    QPointer<QWidget> pressedInGroup_;  // the group widget a press went to, for its release
};

// Opens the expression panel at `tab` for the composer that `from` belongs to, or the emoji picker beside the
// line edit named by `from`'s "line" property. Asked again for the tab it shows, the panel closes; asked for
// another tab of the same composer, it turns to that tab.
void openExpressionPanel(QWidget* from, ExpressionTab tab = ExpressionTab::emoji);

// The emoji picker beside `from` (in the dialog holding it, if any), with the user's own custom emoji when
// `withCustom`, searching for `query`; the first pick closes it and goes to `onPick`, and `onClose` runs
// when it has closed. Asked again while it is open, it closes.
void openEmojiPicker(QWidget* from, bool withCustom, std::function<void(const QString&)> onPick,
                     const QString& query = {}, std::function<void()> onClose = {});

// The pack editor's emoji chooser of a row: a 380 by 380 emoji panel with the user's own custom emoji
// below `from` and aligned to its start, searching for `query`; with `onClear`, the clear entry in a
// rounded card 4 below it. A pick or the clear entry closes it; `onClose` runs when it has closed.
void openRowEmojiPicker(QWidget* from, std::function<void(const QString&)> onPick, const QString& query,
                        std::function<void()> onClear, std::function<void()> onClose);

// The tab a shell opener's section names: "gif", "stickers", else the emoji tab.
ExpressionTab expressionTabOfSection(const QString& section);

// Registers the shell's emoji panel opener.
void registerExpressionPanel();

}  // namespace talemo::expressions
