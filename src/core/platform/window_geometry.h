#pragma once

#include <QGuiApplication>
#include <QRectF>
#include <QScreen>
#include <QSizeF>
#include <QString>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "core/state/plug.h"

class QWidget;

namespace talemo::platform {

// One monitor as the geometry sees it: its full rectangle and, when the system reports them, the position
// and size of its visible part (without panels and taskbars).
struct MonitorInfo {
    std::optional<QPointF> visiblePosition;
    std::optional<QSizeF> visibleSize;
    QSizeF size;
    bool primary = false;
};

// The main window's stored position, size and maximised state (preference "talemo_window_geometry", a JSON
// text {"x","y","w","h","max"}), restored at start-up only where the rectangle is still visible on one of
// the current monitors; otherwise the window opens centred on the primary monitor's work area. Every
// operation catches its own errors, logs one warning ("windowGeometry.<operation>.failed: ...") and leaves
// the window unchanged. UI thread only.
struct WindowGeometry {
    QRectF bounds;  // the window's rectangle when not maximised, logical pixels
    bool maximized = false;

    static constexpr double kDefaultWidth = 1400;
    static constexpr double kDefaultHeight = 900;
    static constexpr double kMinLaunchWidth = 940;
    static constexpr double kMinLaunchHeight = 580;
    static constexpr double kMinStoredSize = 200;
    static constexpr double kMinVisibleOverlap = 100;
    static constexpr const char* kPreferenceKey = "talemo_window_geometry";

    // The stored record; none when nothing usable is stored (not an object, x or y not finite, width or
    // height below 200).
    static std::optional<WindowGeometry> load();
    // Stores the window's geometry. Not maximised: its rectangle with "max" false. Maximised: the stored
    // record with "max" set to true; with nothing stored yet, the window's normal rectangle with "max"
    // true, so that the next start restores the normal bounds and maximises over them.
    static void save(const QWidget& window);
    // Called after each save with the window and the record just stored, so that what else keeps the
    // window's place follows it (the start-up's kept look). One listener; none by default.
    static state::Plug<void(const QWidget& window, const WindowGeometry& stored)> savedListener;
    // Puts the window where `record` says when it is visible on `monitors` (the current screens when not
    // given), otherwise at launchBounds of the primary monitor's work area with the record's size (or the
    // default size); then maximises when the record says so.
    static void restore(QWidget& window, const std::optional<WindowGeometry>& record);
    static void restore(QWidget& window, const std::optional<WindowGeometry>& record,
                        const std::vector<MonitorInfo>& monitors);

    // The current screens (Qt's available geometry as the visible part).
    // Inline, as the rest below: the host program places its first window with them before the application
    // library loads.
    static std::vector<MonitorInfo> currentMonitors() {
        std::vector<MonitorInfo> out;
        const QScreen* primary = QGuiApplication::primaryScreen();
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect visible = screen->availableGeometry();
            out.push_back(MonitorInfo{QPointF(visible.topLeft()), QSizeF(visible.size()),
                                      QSizeF(screen->geometry().size()), screen == primary});
        }
        return out;
    }
    // The visible part of a monitor (its full size when no visible size is reported); none without a
    // visible position or when the width or height is not above 0.
    static std::optional<QRectF> workAreaOf(const MonitorInfo& monitor) {
        if (!monitor.visiblePosition) return std::nullopt;
        const QSizeF size = monitor.visibleSize.value_or(monitor.size);
        if (!(size.width() > 0) || !(size.height() > 0)) return std::nullopt;
        return QRectF(*monitor.visiblePosition, size);
    }
    // True when the rectangle overlaps some monitor's work area by at least 100 × 100.
    static bool visibleOn(const std::vector<MonitorInfo>& monitors, const QRectF& rect) {
        for (const auto& m : monitors) {
            const auto area = workAreaOf(m);
            if (!area) continue;
            // Computed by hand: QRectF::intersected treats a rectangle with a NaN side as empty anyway, but
            // the comparison below must fail for NaN too.
            const double w = std::min(rect.right(), area->right()) - std::max(rect.left(), area->left());
            const double h = std::min(rect.bottom(), area->bottom()) - std::max(rect.top(), area->top());
            if (w >= kMinVisibleOverlap && h >= kMinVisibleOverlap) return true;
        }
        return false;
    }
    // The launch rectangle of `size` in `workArea`: each side cut to the area (never below 940 × 580) and
    // centred in the free space (floor of half).
    static QRectF launchBounds(const QRectF& workArea, const QSizeF& size) {
        auto side = [](double wanted, double available, double minimum) {
            double value = wanted;
            if (std::isnan(value) || value > available) value = std::max(available, minimum);
            return value;
        };
        const double w = side(size.width(), workArea.width(), kMinLaunchWidth);
        const double h = side(size.height(), workArea.height(), kMinLaunchHeight);
        const double left =
            workArea.left() + (w < workArea.width() ? std::floor((workArea.width() - w) / 2) : 0);
        const double top =
            workArea.top() + (h < workArea.height() ? std::floor((workArea.height() - h) / 2) : 0);
        return QRectF(left, top, w, h);
    }

    friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

}  // namespace talemo::platform
