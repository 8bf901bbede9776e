#pragma once

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QMarginsF>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "core/state/notifier.h"

class QWidget;

namespace talemo::platform {

// Small pieces of state about the main window and the system. UI thread only.

// True while the main window is shown and not minimised; starts true. The application's desktop shell
// hands its main window to `WindowVisibility::track` once; every container's notifier follows it.
class WindowVisibility : public state::Notifier<bool> {
public:
    bool build() override;
    // Follows `window`'s show, hide, minimise, restore and focus events (a null window: none).
    static void track(QWidget* window);
    // Applies one event as the window-management service reports it: "hide", "show", "minimize",
    // "restore", "focus"; others change nothing. Logs "window.visibility -> <value> (<reason>)" on a change.
    void apply(const QString& event);
};
extern const state::NotifierProvider<WindowVisibility> windowVisibilityProvider;

// True while the main window has the keyboard focus; starts true. The desktop shell sets it.
class WindowFocus : public state::Notifier<bool> {
public:
    bool build() override { return true; }
    void set(bool focused) { setState(focused); }
};
extern const state::NotifierProvider<WindowFocus> windowFocusProvider;

// Whether a native window of this process with that id still exists (the screen-share source watch).
bool windowIsAlive(quintptr windowId);

enum class ShellMode { desktop, mobile };
// The form factor of this build.
inline constexpr ShellMode kShellMode = ShellMode::desktop;

// The shell mode carried down a widget tree: the root application places `desktop` on its root widget;
// a widget reads the mode of its nearest ancestor (itself included) that carries one, `desktop` when none
// does. Phone screens built by tests place `mobile` on their root.
void setShellModeScope(QWidget* root, ShellMode mode);
ShellMode shellModeOf(const QWidget* widget);
inline bool isMobileShell(const QWidget* widget) {
    return shellModeOf(widget) == ShellMode::mobile;
}
inline bool isTouchInput(const QWidget* widget) {
    return isMobileShell(widget);
}

// Insets "left, top, right, bottom" (four numbers, none below 0); none otherwise.
std::optional<QMarginsF> parseSimulatedSafeArea(const QString& text);
// The build's simulated safe area: none in this build.
std::optional<QMarginsF> simulatedSafeArea();

enum class CutoutSide { left, right, unknown };
class ScreenEdges {
public:
    // "interfaceOrientation" on "talemo/screen_edges", which no desktop host answers: unknown here.
    static QCoro::Task<CutoutSide> cutoutSide();
};

enum class CaptionControl { minimize, maximize, close };

struct SystemThemeColors {
    bool available = false;
    bool kde = false;
    bool light = false;
    std::optional<QColor> bg, text, accent, danger;
    double radius = 0.0;
    QList<CaptionControl> buttonsLeft, buttonsRight;

    static SystemThemeColors unavailable() { return {}; }
    // "SystemThemeColors(available: false, kde: false, ...)" in the order of the fields.
    QString toString() const;
    friend bool operator==(const SystemThemeColors&, const SystemThemeColors&) = default;
};

// The system's colours: this platform offers none.
class SystemThemeColorsNotifier : public state::Notifier<SystemThemeColors> {
public:
    SystemThemeColors build() override { return SystemThemeColors::unavailable(); }
};
extern const state::NotifierProvider<SystemThemeColorsNotifier> systemThemeColorsProvider;

// True when the system asks for reduced motion ("talemo/reduce_motion"): asked with "get" when built,
// then told by the host's "changed" calls; asked again after a native dialog closed, since the host does
// not pass on setting changes while one is open. Starts false.
class SystemReduceMotion : public state::Notifier<bool> {
public:
    bool build() override;

private:
    QCoro::Task<> query(QString reason);
    void applyValue(bool value, const QString& reason);
};
extern const state::NotifierProvider<SystemReduceMotion> systemReduceMotionProvider;

}  // namespace talemo::platform
