#include "shared/widgets/title_bar_panel.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>

#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/kit/escape_claims.h"

namespace talemo::ui {

TitleBarPanel::TitleBarPanel(QWidget* window, QWidget* anchor) : Screen(window), anchor_(anchor) {
    setGeometry(window->rect());
    window->installEventFilter(this);
}

TitleBarPanel::~TitleBarPanel() {
    EscapeClaims::drop(this);
    qApp->removeEventFilter(this);
    setPlaqueActive(false);
}

void TitleBarPanel::setPlaqueActive(bool active) {
    if (auto* plaque = dynamic_cast<TitleBarPlaque*>(anchor_.data())) plaque->setPlaqueActive(active);
}

void TitleBarPanel::setAnchor(QWidget* anchor) {
    if (anchor == anchor_) return;
    setPlaqueActive(false);
    anchor_ = anchor;
}

void TitleBarPanel::openPanel() {
    if (open_ || closing_) return;
    open_ = true;
    EscapeClaims::hold(this);
    qApp->installEventFilter(this);
    setPlaqueActive(true);
    if (parentWidget()) setGeometry(parentWidget()->rect());
    raise();
    show();
}

void TitleBarPanel::hidePanel() {
    if (!open_) return;
    open_ = false;
    hide();
    EscapeClaims::drop(this);
    qApp->removeEventFilter(this);
    setPlaqueActive(false);
}

bool TitleBarPanel::closePanel() {
    if (closing_) return false;
    hidePanel();
    closing_ = true;
    hide();
    deleteLater();
    return true;
}

bool TitleBarPanel::takesEscapeFrom(QObject*) const {
    return true;
}

void TitleBarPanel::resizeEvent(QResizeEvent*) {
    place();
}

void TitleBarPanel::mousePressEvent(QMouseEvent*) {
    if (open_) dismiss();
}

bool TitleBarPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        windowResized();
        return false;
    }
    if (open_ && event->type() == QEvent::KeyPress && isEscapeDown(*static_cast<QKeyEvent*>(event)) &&
        takesEscapeFrom(watched)) {
        dismiss();
        return true;
    }
    return Screen::eventFilter(watched, event);
}

}  // namespace talemo::ui
