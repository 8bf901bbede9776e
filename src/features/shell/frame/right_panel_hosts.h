#pragma once

// The two hosts of the right panel: the docked column and the overlay over the content.

#include <QPointer>
#include <QWidget>

#include "features/shell/frame/shell_layout.h"

namespace talemo::shell {

// The panel of a kind (from the shell's slots); an empty box for `none`.
QWidget* makeRightPanelContent(RightPanelKind kind, QWidget* parent);

// A box keyed "right-panel:column", the panel surface with a line on its left edge, holding the panel.
class RightPanelHost : public QWidget {
public:
    RightPanelHost(RightPanelKind kind, QWidget* parent = nullptr);
    RightPanelKind kind() const { return kind_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    RightPanelKind kind_;
    QWidget* content_;
};

// The panel over the right edge of the content ("right-panel:overlay"), with the ring shadow. Escape inside
// it or a tap outside it (not on the title bar toggles of the "rightPanel" tap group, not while a dialog lies
// above the shell) closes it; focus moves into it once shown and back to where it was when it closes.
class RightPanelOverlay : public QWidget {
public:
    RightPanelOverlay(RightPanelKind kind, QWidget* parent = nullptr);
    ~RightPanelOverlay() override;
    RightPanelKind kind() const { return kind_; }
    QWidget* box() const { return box_; }
    // The box's place within the overlay (the overlay leaves room for the shadow on its left).
    static constexpr int kShadowRoom = 24;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closeOverlay();

    RightPanelKind kind_;
    QWidget* box_;
    QPointer<QWidget> returnTo_;
    bool hadFocus_ = false;
};

}  // namespace talemo::shell
