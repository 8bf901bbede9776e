#pragma once

// The window's own title bar, 32 high: the logo, the product name, the version (or the connection line
// while a desktop shell is on screen), the drag area, the title bar actions and the window buttons.

#include <QPointer>
#include <memory>
#include <optional>

#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/screen.h"

class QHBoxLayout;

namespace talemo::shell {

class WindowControls;

enum class WindowButtonKind { minimize, maximize, restore, close };

// A 46 × 32 caption button: minimise, maximise or restore (a drawn glyph), close (danger ground on hover).
class WindowButton : public ui::ChromeButton {
public:
    WindowButton(WindowButtonKind kind, std::function<void()> action, QWidget* parent = nullptr);
    void setKind(WindowButtonKind kind);
    WindowButtonKind kind() const { return kind_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    WindowButtonKind kind_;
};

// The drag area: dragging moves the window, a double click toggles maximise.
class TitleBarDragArea : public QWidget {
public:
    TitleBarDragArea(WindowControls& controls, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    WindowControls& controls_;
    std::optional<QPoint> pressedAt_;
};

// The plaques at the right end of the title bar; inert while the curtain is up, an incoming call covers the
// header or a menu or dialog is on top.
class TitleBarActions : public ui::Screen {
public:
    explicit TitleBarActions(QWidget* parent = nullptr);
    bool inert() const { return inert_; }

protected:
    void refresh() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The plaques' tooltips in the current language, the members toggle's state and action.
    void updatePlaques();
    // The width the shell lays its columns out in (the window's).
    int windowWidth() const;

    QWidget* plaques_ = nullptr;
    bool inert_ = false;
    int builtFor_ = -1;  // the row's form: 0 none, 1 guest, 2 account; -1 not built
    bool settingsOpen_ = false;
};

class AppTitleBar : public ui::Screen {
public:
    // The bar works the window through `controls` (kept by the bar).
    explicit AppTitleBar(std::unique_ptr<WindowControls> controls, QWidget* parent = nullptr);
    ~AppTitleBar() override;

    bool maximized() const { return maximized_; }
    WindowControls& controls() const { return *controls_; }

protected:
    void refresh() override;
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setMaximized(bool maximized);
    // Keeps Tab traversal out of the bar (it is entered only on purpose, through the title bar controller).
    void keepTraversalOut(QWidget* old, QWidget* now);

    std::unique_ptr<WindowControls> controls_;
    QWidget* version_ = nullptr;  // the version label, or the connection slot around it
    QHBoxLayout* versionBox_ = nullptr;
    bool versionLive_ = false;
    WindowButton* maximize_ = nullptr;
    bool maximized_ = false;
    bool following_ = false;
    Qt::FocusReason lastFocusIn_ = Qt::OtherFocusReason;
};

}  // namespace talemo::shell
