#include "core/platform/window_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/json/json_fwd.h"
#include "core/logging/app_logger.h"
#include "core/platform/preferences.h"
#include "core/state/error_text.h"

namespace talemo::platform {
namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

using state::errorText;

double numberOr(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::numeric_limits<double>::quiet_NaN();
    return it->get<double>();
}

std::optional<Json> storedObject() {
    const auto text = Preferences::instance().text(QLatin1String(WindowGeometry::kPreferenceKey));
    if (!text) return std::nullopt;
    Json value = Json::parse(text->toStdString());
    if (!value.is_object()) return std::nullopt;
    return value;
}

// Rounded to the nearest integer, halves away from zero.
QString rounded(double value) {
    return QString::number(static_cast<long long>(std::llround(value)));
}

}  // namespace

std::optional<WindowGeometry> WindowGeometry::load() {
    try {
        const auto object = storedObject();
        if (!object) return std::nullopt;
        const double x = numberOr(*object, "x");
        const double y = numberOr(*object, "y");
        const double w = numberOr(*object, "w");
        const double h = numberOr(*object, "h");
        // A width or height that is not a number passes here and is never visible.
        if (!std::isfinite(x) || !std::isfinite(y) || w < kMinStoredSize || h < kMinStoredSize) {
            return std::nullopt;
        }
        auto max = object->find("max");
        const bool maximized = max != object->end() && max->is_boolean() && max->get<bool>();
        return WindowGeometry{QRectF(QPointF(x, y), QPointF(x + w, y + h)), maximized};
    } catch (...) {
        log().warning(QStringLiteral("windowGeometry.load.failed: ") + errorText(std::current_exception()));
        return std::nullopt;
    }
}

void WindowGeometry::save(const QWidget& window) {
    try {
        Json record = Json::object();
        if (window.isMaximized()) {
            std::optional<Json> stored;
            try {
                stored = storedObject();
            } catch (const Json::exception&) {
                // An unreadable record is replaced.
            }
            if (stored) {
                record = std::move(*stored);
            } else {
                // Nothing stored yet (a window maximised on its first run): keep the normal rectangle as
                // well, so the next start restores it and maximises over it.
                const QRect normal = window.normalGeometry();
                if (normal.isValid()) {
                    record["x"] = double(normal.x());
                    record["y"] = double(normal.y());
                    record["w"] = double(normal.width());
                    record["h"] = double(normal.height());
                }
            }
            record["max"] = true;
        } else {
            const QRect bounds = window.geometry();
            record["x"] = double(bounds.x());
            record["y"] = double(bounds.y());
            record["w"] = double(bounds.width());
            record["h"] = double(bounds.height());
            record["max"] = false;
        }
        Preferences::instance().setText(QLatin1String(kPreferenceKey), QString::fromStdString(record.dump()));
        const double x = numberOr(record, "x"), y = numberOr(record, "y"), w = numberOr(record, "w"),
                     h = numberOr(record, "h");
        if (savedListener && std::isfinite(x) && std::isfinite(y) && w > 0 && h > 0)
            savedListener(window, WindowGeometry{QRectF(x, y, w, h), record.value("max", false)});
    } catch (...) {
        log().warning(QStringLiteral("windowGeometry.save.failed: ") + errorText(std::current_exception()));
    }
}

state::Plug<void(const QWidget& window, const WindowGeometry& stored)> WindowGeometry::savedListener;

void WindowGeometry::restore(QWidget& window, const std::optional<WindowGeometry>& record) {
    restore(window, record, currentMonitors());
}

void WindowGeometry::restore(QWidget& window, const std::optional<WindowGeometry>& record,
                             const std::vector<MonitorInfo>& monitors) {
    try {
        if (record && visibleOn(monitors, record->bounds)) {
            window.setGeometry(record->bounds.toRect());
        } else {
            std::optional<QRectF> area;
            for (const auto& m : monitors) {
                if (m.primary) {
                    area = workAreaOf(m);
                    break;
                }
            }
            if (area) {
                const QSizeF size = record ? record->bounds.size() : QSizeF(kDefaultWidth, kDefaultHeight);
                const QRectF launch = launchBounds(*area, size);
                window.setGeometry(launch.toRect());
                log().info(QStringLiteral("windowGeometry.launch area=") + rounded(area->width()) + u'x' +
                           rounded(area->height()) + QStringLiteral(" window=") + rounded(launch.width()) +
                           u'x' + rounded(launch.height()) + QStringLiteral(" at=") + rounded(launch.left()) +
                           u',' + rounded(launch.top()) + QStringLiteral(" stored=") +
                           (record ? QStringLiteral("true") : QStringLiteral("false")));
            }
        }
        if (record && record->maximized) window.showMaximized();
    } catch (...) {
        log().warning(QStringLiteral("windowGeometry.restore.failed: ") +
                      errorText(std::current_exception()));
    }
}

}  // namespace talemo::platform
