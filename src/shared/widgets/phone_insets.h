#pragma once

// The insets of the phone layout: the on-screen keyboard's height over the bottom edge and the system's
// safe area under the content. A window that shows the phone layout carries one PhoneKeyboardScope; its
// screens read the insets from there and are told when they change.

#include <QObject>

class QWidget;

namespace talemo::ui {

struct PhoneInsets {
    qreal keyboard = 0;    // the keyboard's inset from the bottom edge (0 while it is down)
    qreal safeBottom = 0;  // the safe-area inset at the bottom
    bool operator==(const PhoneInsets&) const = default;
};

// The insets of one window and the keyboard flag derived from them (up above 1 unit).
class PhoneKeyboardScope : public QObject {
    Q_OBJECT
public:
    explicit PhoneKeyboardScope(QWidget* window);
    const PhoneInsets& insets() const { return insets_; }
    void setInsets(PhoneInsets insets);
    bool keyboardUp() const { return insets_.keyboard > 1; }

Q_SIGNALS:
    void insetsChanged();
    // Only when the keyboard flag itself changes.
    void keyboardChanged(bool up);

private:
    PhoneInsets insets_;
};

// Gives the window its scope (or returns the one it has).
PhoneKeyboardScope& installPhoneKeyboardScope(QWidget* window);
// The scope of the widget's window, or none.
PhoneKeyboardScope* findPhoneKeyboardScope(const QWidget* widget);

// The insets of the widget's window: its scope's, else what the system's input method reports.
PhoneInsets phoneInsetsOf(const QWidget* widget);
// Whether the on-screen keyboard is up for the widget's window.
bool phoneKeyboardUp(const QWidget* widget);

// The space under a dock: keyboard up, the larger of p - 4 and 8; down, the larger of p - 4 and 12.
qreal phoneDockBottom(const PhoneInsets& insets);
// The room under the tab bar: the larger of p - 4 and 12, and while the keyboard is up at least k + 6.
qreal panelBottom(qreal keyboard, qreal safeBottom);
// The room under a sheet's last part: 16 with the keyboard up, else 32 up to a safe area of 34, else p.
qreal phoneSheetBottomRoom(const PhoneInsets& insets);

}  // namespace talemo::ui
