#include "core/platform/window_state.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStringList>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <memory>

#include "core/logging/app_logger.h"
#include "core/platform/broadcast.h"
#include "core/platform/channel_client.h"
#include "core/platform/native_modal.h"
#include "core/state/spawn.h"

namespace talemo::platform {
namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}
// Turns the tracked window's events into the names of the window-management service.
class WindowEventFilter : public QObject {
public:
    Broadcast<QString> events;
    QPointer<QWidget> window;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window) return false;
        switch (event->type()) {
            case QEvent::Hide:
                events.add(QStringLiteral("hide"));
                break;
            case QEvent::Show:
                events.add(QStringLiteral("show"));
                break;
            case QEvent::WindowActivate:
                events.add(QStringLiteral("focus"));
                break;
            case QEvent::WindowStateChange: {
                const auto* change = static_cast<QWindowStateChangeEvent*>(event);
                const bool minimized = window->windowState() & Qt::WindowMinimized;
                if (minimized) {
                    events.add(QStringLiteral("minimize"));
                } else if (change->oldState() & Qt::WindowMinimized) {
                    events.add(QStringLiteral("restore"));
                }
                break;
            }
            default:
                break;
        }
        return false;
    }
};

WindowEventFilter& windowEvents() {
    static auto* filter = new WindowEventFilter;
    return *filter;
}

// Ends a broadcast subscription with the provider's build.
template <class T>
void endWithBuild(const state::Ref& ref, typename Broadcast<T>::Subscription subscription) {
    auto held = std::make_shared<typename Broadcast<T>::Subscription>(std::move(subscription));
    ref.onDispose([held] { held->reset(); });
}

}  // namespace

// --- Visibility, focus

bool WindowVisibility::build() {
    endWithBuild<QString>(ref(), windowEvents().events.listen([this, alive = aliveToken()](const QString& e) {
        if (alive) apply(e);
    }));
    return true;
}

void WindowVisibility::track(QWidget* window) {
    auto& filter = windowEvents();
    if (filter.window) filter.window->removeEventFilter(&filter);
    filter.window = window;
    if (window) window->installEventFilter(&filter);
}

void WindowVisibility::apply(const QString& event) {
    std::optional<bool> next;
    if (event == QLatin1String("hide") || event == QLatin1String("minimize")) next = false;
    if (event == QLatin1String("show") || event == QLatin1String("restore") ||
        event == QLatin1String("focus")) {
        next = true;
    }
    if (!next || *next == state()) return;
    log().info(QStringLiteral("window.visibility -> ") + boolText(*next) + QStringLiteral(" (") + event +
               u')');
    setState(*next);
}

const state::NotifierProvider<WindowVisibility> windowVisibilityProvider("windowVisibilityProvider");
const state::NotifierProvider<WindowFocus> windowFocusProvider("windowFocusProvider");

bool windowIsAlive(quintptr windowId) {
    if (windowId == 0) return false;
    for (const QWindow* window : QGuiApplication::allWindows()) {
        if (window->handle() && window->winId() == windowId) return true;
    }
    return false;
}

// --- Shell mode

namespace {
constexpr const char* kShellModeProperty = "talemoShellMode";
}

void setShellModeScope(QWidget* root, ShellMode mode) {
    if (root) root->setProperty(kShellModeProperty, static_cast<int>(mode));
}

ShellMode shellModeOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant mode = w->property(kShellModeProperty);
        if (mode.isValid()) return static_cast<ShellMode>(mode.toInt());
    }
    return ShellMode::desktop;
}

// --- Safe area, screen edges

std::optional<QMarginsF> parseSimulatedSafeArea(const QString& text) {
    const QStringList parts = text.split(u',');
    if (parts.size() != 4) return std::nullopt;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].trimmed().toDouble(&ok);
        if (!ok || !(values[i] >= 0)) return std::nullopt;
    }
    return QMarginsF(values[0], values[1], values[2], values[3]);
}

std::optional<QMarginsF> simulatedSafeArea() {
    static const auto area = parseSimulatedSafeArea(QString());
    return area;
}

QCoro::Task<CutoutSide> ScreenEdges::cutoutSide() {
    auto call = invokeChannel(QStringLiteral("talemo/screen_edges"), QStringLiteral("interfaceOrientation"),
                              {}, QString());
    const auto answer = co_await std::move(call);
    const QString orientation = answer ? channelText(*answer).value_or(QString()) : QString();
    if (orientation == QLatin1String("landscapeLeft")) co_return CutoutSide::right;
    if (orientation == QLatin1String("landscapeRight")) co_return CutoutSide::left;
    co_return CutoutSide::unknown;
}

// --- System theme colours

namespace {
QString controlsText(const QList<CaptionControl>& controls) {
    QStringList names;
    for (auto c : controls) {
        names << (c == CaptionControl::minimize   ? QStringLiteral("minimize")
                  : c == CaptionControl::maximize ? QStringLiteral("maximize")
                                                  : QStringLiteral("close"));
    }
    return u'[' + names.join(QStringLiteral(", ")) + u']';
}
QString colorText(const std::optional<QColor>& c) {
    return c ? c->name(QColor::HexArgb) : QStringLiteral("null");
}
}  // namespace

QString SystemThemeColors::toString() const {
    return QStringLiteral("SystemThemeColors(available: ") + boolText(available) + QStringLiteral(", kde: ") +
           boolText(kde) + QStringLiteral(", light: ") + boolText(light) + QStringLiteral(", bg: ") +
           colorText(bg) + QStringLiteral(", text: ") + colorText(text) + QStringLiteral(", accent: ") +
           colorText(accent) + QStringLiteral(", danger: ") + colorText(danger) +
           QStringLiteral(", radius: ") + QString::number(radius, 'f', 1) +
           QStringLiteral(", buttonsLeft: ") + controlsText(buttonsLeft) +
           QStringLiteral(", buttonsRight: ") + controlsText(buttonsRight) + u')';
}

const state::NotifierProvider<SystemThemeColorsNotifier> systemThemeColorsProvider(
    "systemThemeColorsProvider");

// --- Reduce motion

bool SystemReduceMotion::build() {
    auto registration = std::make_shared<ChannelRegistration>(NativeChannels::instance().setAppHandler(
        QStringLiteral("talemo/reduce_motion"), ref().ownerToken(),
        [this, alive = aliveToken()](const ChannelCall& call, ChannelResponder reply) {
            reply.success();
            if (!alive || call.method != QLatin1String("changed")) return;
            if (auto value = channelFlag(call.arguments)) applyValue(*value, QStringLiteral("changed"));
        }));
    ref().onDispose([registration] { registration->reset(); });
    endWithBuild<int>(ref(), NativeModal::closed().listen([this, alive = aliveToken()](const int&) {
        if (alive) state::spawn(query(QStringLiteral("nativeModal")), QStringLiteral("reduceMotion"));
    }));
    state::spawn(query(QStringLiteral("get")), QStringLiteral("reduceMotion"));
    return false;
}

QCoro::Task<> SystemReduceMotion::query(QString reason) {
    auto alive = aliveToken();
    auto call = invokeChannel(QStringLiteral("talemo/reduce_motion"), QStringLiteral("get"), {},
                              QStringLiteral("reduceMotion.error: "), /*messageOnly=*/true);
    const auto answer = co_await std::move(call);
    if (!alive || !answer) co_return;
    const auto value = channelFlag(*answer);
    if (!value) co_return;
    // After a dialog only a change is worth a line: the host held back what happened meanwhile.
    if (reason == QLatin1String("nativeModal") && *value == state()) co_return;
    applyValue(*value, reason);
}

void SystemReduceMotion::applyValue(bool value, const QString& reason) {
    if (!mounted()) return;
    log().info(QStringLiteral("reduceMotion.system=") + boolText(value) + QStringLiteral(" (") + reason +
               u')');
    setState(value);
}

const state::NotifierProvider<SystemReduceMotion> systemReduceMotionProvider("systemReduceMotionProvider");

}  // namespace talemo::platform
