#pragma once

// What the title bar's panels of the open conversation (pins, message search) share: the card they are
// drawn on, the conversation they open for, the author part of their message rows, and the key of the open
// conversation whose change closes them.

#include <QRectF>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "shared/widgets/kit/text.h"

class QBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace talemo::ui {
class KeyedRows;
struct AvatarSpec;
}  // namespace talemo::ui

namespace talemo::view {
struct ViewState;
}

namespace talemo::conversations {
struct MessagesState;
}

namespace talemo::chat {

// "chat:<channel>" or "dm:<direct chat>" for the conversation the view shows, none elsewhere.
std::optional<QString> openConversationViewKey(const view::ViewState& v);

// The conversation a header panel opens for: the open channel's, or the open direct chat's (the chat's own
// id until its conversation is known); none where the view shows neither or the channel's is not known.
struct PanelConversation {
    QString id;
    bool directChat = false;
};
std::optional<PanelConversation> panelConversationOf(const view::ViewState& v,
                                                     const conversations::MessagesState& m);

// The height a header panel's content wants at the card's inner width: the rows of `list` while it shows,
// else the hint of `empty` (either may be absent).
int headerPanelContentHeight(QScrollArea* list, QWidget* empty, int inner);

// The body of a header panel, put into `into`: the empty face (`emptyText` inside `emptyPadding` on every
// side) and the list of rows keyed `listKey`, which scrolls with the kit's thin bar and leaves its rows on
// the card's own colour. The caller shows one of the two.
struct HeaderPanelBody {
    QWidget* emptyWrap = nullptr;
    QScrollArea* scroll = nullptr;
    std::unique_ptr<ui::KeyedRows> rows;
};
HeaderPanelBody makeHeaderPanelBody(QWidget* card, QVBoxLayout* into, QWidget* emptyText, int emptyPadding,
                                    const QString& listKey, int listStretch);

// The author part of a header panel's message row, laid into `line` of `row`: the author's avatar at the top
// left, then a column whose first line holds the author's name (semi-bold; the accent for the user's own
// message, else `otherInk`) and the time. The caller adds the message under that line. `nameFills`: the
// name takes the line's room (and is cut) with the time at its end; else both sit at the line's start.
struct PanelRowHeadLook {
    int avatar = 0;
    int lineGap = 0;  // from the first line to what follows it
    int topGap = 0;   // between the name and the time
    double nameText = 0;
    double timeText = 0;
    ui::Ink otherInk = ui::Ink::text;
    bool nameFills = false;
};
struct PanelRowHead {
    QVBoxLayout* column = nullptr;
    ui::TextBox* name = nullptr;
    ui::TextBox* time = nullptr;
};
// `author` is the avatar's look, its name the name shown; its size is taken from `look`.
PanelRowHead addPanelRowHead(QWidget* row, QBoxLayout* line, ui::AvatarSpec author, const QString& time,
                             bool own, const PanelRowHeadLook& look);

// Places a header panel's card on its window-wide layer: as wide as the header panels' layout gives,
// `wanted` high but at most `maxHeight`, right-aligned with the anchor (global rectangle) 10 below it, and
// kept 8 inside the window's sides. Answers the card's width.
int placeHeaderPanelCard(QWidget* layer, QWidget* card, const QRectF& anchorGlobal, int wanted,
                         qreal maxHeight);

// The card of a header panel: the panel colour inside a 1 px border, rounded by 12, with the theme's ring
// shadow around it (painted on the panel's layer behind the card).
class HeaderPanelCard : public QWidget {
public:
    explicit HeaderPanelCard(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateShadow(const QRect& around);
};

}  // namespace talemo::chat
