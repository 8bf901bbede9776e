#pragma once

// What the root application shows, under the window's own 32-pixel title bar, with edge grips that resize
// the frameless window. The title bar is shown unless a simulated safe area is configured or the shell is in
// phone mode.

#include <QPointer>
#include <QWidget>
#include <memory>

namespace talemo::shell {

class AppTitleBar;
class WindowControls;

// Where status toasts sit: 52 below the title bar, or below the top edge without one.
int chromeToastTop(bool titleBarShown, int topInset = 0);

class DesktopWindowChrome : public QWidget {
public:
    // `child` becomes the chrome's content.
    explicit DesktopWindowChrome(QWidget* child, QWidget* parent = nullptr);
    ~DesktopWindowChrome() override;

    bool showsTitleBar() const { return showTitleBar_; }
    QWidget* titleBarSlot() const { return slot_; }
    AppTitleBar* titleBar() const { return titleBar_; }
    QWidget* content() const { return content_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach();
    void place();
    void showGrips(bool shown);

    QWidget* content_;
    QWidget* slot_;
    AppTitleBar* titleBar_ = nullptr;  // a child of the slot, made once
    std::vector<QWidget*> grips_;
    bool showTitleBar_ = true;
    bool attached_ = false;
    bool watchingEnv_ = false;
};

}  // namespace talemo::shell
