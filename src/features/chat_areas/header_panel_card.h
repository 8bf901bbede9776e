#pragma once

// What the title bar's panels of the open conversation (pins, message search) share: the card they are
// drawn on, and the key of the open conversation whose change closes them.

#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>

class QScrollArea;

namespace talemo::view {
struct ViewState;
}

namespace talemo::chat_areas {

// "chat:<channel>" or "dm:<direct chat>" for the conversation the view shows, none elsewhere.
std::optional<QString> openConversationViewKey(const view::ViewState& v);

// The height a header panel's content wants at the card's inner width: the rows of `list` while it shows,
// else the hint of `empty` (either may be absent).
int headerPanelContentHeight(QScrollArea* list, QWidget* empty, int inner);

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

}  // namespace talemo::chat_areas
