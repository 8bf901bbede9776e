#pragma once

// A panel dropped from an opener (a title-bar plaque, a composer button) over the whole window: a layer that
// covers its window and follows its size, with a card the panel places itself. While it is open it holds an
// Escape claim and watches the application's key presses, so that Escape closes it wherever the keyboard
// focus is; a press on the layer outside the card closes it too, and a title-bar plaque that opened it shows
// as active.

#include <QPointer>

#include "shared/widgets/kit/screen.h"

namespace talemo::ui {

class TitleBarPanel : public Screen {
public:
    ~TitleBarPanel() override;

    // Shown and taking Escape.
    bool isOpen() const { return open_; }
    // Closed for good (deleted later).
    bool closing() const { return closing_; }

protected:
    // Covers `window` (not shown until opened) for the opener `anchor`.
    TitleBarPanel(QWidget* window, QWidget* anchor);

    QWidget* anchor() const { return anchor_.data(); }
    // Another opener: the plaque of the former one is no longer active.
    void setAnchor(QWidget* anchor);
    // Shows the panel over the window, on top, and takes Escape.
    void openPanel();
    // Hides the panel and gives Escape back; it stays for the next opening.
    void hidePanel();
    // Hides the panel for good and deletes it later; false when it was closed already.
    bool closePanel();

    // What Escape and a press outside the card do.
    virtual void dismiss() = 0;
    // Places the card in the layer.
    virtual void place() = 0;
    // Whether an Escape press sent to `watched` is the panel's; every one by default.
    virtual bool takesEscapeFrom(QObject* watched) const;
    // The window changed size; the layer already covers it again.
    virtual void windowResized() {}

    void resizeEvent(QResizeEvent*) override;
    // A press on the layer itself: outside the card (the card takes its own presses).
    void mousePressEvent(QMouseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setPlaqueActive(bool active);

    QPointer<QWidget> anchor_;
    bool open_ = false;
    bool closing_ = false;
};

}  // namespace talemo::ui
