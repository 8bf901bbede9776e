// Window geometry: the visibility and launch tables, reading the stored record, and saving and restoring a
// real window (the maximised first run included).
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWidget>
#include <cmath>
#include <limits>
#include <memory>

#include "core/platform/preferences.h"
#include "core/platform/prefs_store.h"
#include "core/platform/window_geometry.h"
#include "log_capture.h"

using talemo::platform::MonitorInfo;
using talemo::platform::Preferences;
using talemo::platform::PrefsFileStore;
using talemo::platform::WindowGeometry;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

MonitorInfo monitor(double x, double y, double w, double h, bool primary = true) {
    return MonitorInfo{QPointF(x, y), QSizeF(w, h), QSizeF(w, h + 40), primary};
}

// A preferences front on a file of its own for the test's life.
class GeometryPrefs {
public:
    GeometryPrefs() {
        Preferences::instance().useStore(
            std::make_shared<PrefsFileStore>(dir_.path() + QStringLiteral("/preferences.json")));
    }
    ~GeometryPrefs() { Preferences::instance().useStore(nullptr); }
    void store(const QString& text) { Preferences::instance().setText("talemo_window_geometry", text); }
    QString stored() const {
        return Preferences::instance().text("talemo_window_geometry").value_or("<none>");
    }

private:
    QTemporaryDir dir_;
};

}  // namespace

TEST(WindowGeometry, VisibleOnNeedsAnOverlapOfAHundredByAHundred) {
    struct Case {
        const char* name;
        std::vector<MonitorInfo> monitors;
        QRectF rect;
        bool visible;
    };
    const std::vector<Case> cases = {
        {"inside", {monitor(0, 0, 1920, 1080)}, QRectF(100, 100, 800, 600), true},
        {"overlap 100 at the right", {monitor(0, 0, 1920, 1080)}, QRectF(1820, 100, 800, 600), true},
        {"overlap 99 at the right", {monitor(0, 0, 1920, 1080)}, QRectF(1821, 100, 800, 600), false},
        {"overlap 99 at the bottom", {monitor(0, 0, 1920, 1080)}, QRectF(0, 981, 800, 600), false},
        {"monitor unplugged", {monitor(0, 0, 1920, 1080)}, QRectF(2500, 100, 800, 600), false},
        {"second monitor",
         {monitor(0, 0, 1920, 1080), monitor(1920, 0, 1280, 1024, false)},
         QRectF(2500, 100, 600, 600),
         true},
        {"no visible position",
         {MonitorInfo{std::nullopt, QSizeF(1920, 1080), QSizeF(1920, 1080), true}},
         QRectF(100, 100, 800, 600),
         false},
        {"zero-sized monitor", {monitor(0, 0, 0, 1080)}, QRectF(100, 100, 800, 600), false},
        {"full size when no visible size",
         {MonitorInfo{QPointF(0, 0), std::nullopt, QSizeF(500, 500), true}},
         QRectF(300, 300, 800, 600),
         true},
        {"width not a number", {monitor(0, 0, 1920, 1080)}, QRectF(100, 100, kNaN, 600), false},
        {"no monitors", {}, QRectF(0, 0, 800, 600), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowGeometry::visibleOn(c.monitors, c.rect), c.visible);
    }
}

TEST(WindowGeometry, LaunchBoundsCutToTheAreaButNotBelowTheMinimumAndCentre) {
    struct Case {
        const char* name;
        QRectF area;
        QSizeF size;
        QRectF expected;
    };
    const std::vector<Case> cases = {
        {"default on full HD", QRectF(0, 0, 1920, 1040), QSizeF(1400, 900), QRectF(260, 70, 1400, 900)},
        {"small area", QRectF(0, 0, 800, 600), QSizeF(1400, 900), QRectF(0, 0, 940, 600)},
        {"offset area, odd free space", QRectF(1920, 30, 1281, 1001), QSizeF(1000, 800),
         QRectF(2060, 130, 1000, 800)},
        {"exact fit", QRectF(10, 20, 1400, 900), QSizeF(1400, 900), QRectF(10, 20, 1400, 900)},
        {"small size is not enlarged", QRectF(0, 0, 1920, 1080), QSizeF(300, 250),
         QRectF(810, 415, 300, 250)},
        {"size not a number", QRectF(0, 0, 1600, 900), QSizeF(kNaN, kNaN), QRectF(0, 0, 1600, 900)},
        {"tiny area, not a number", QRectF(0, 0, 500, 400), QSizeF(kNaN, 300), QRectF(0, 50, 940, 300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowGeometry::launchBounds(c.area, c.size), c.expected);
    }
}

TEST(WindowGeometry, LoadRefusesWhatCannotBeAWindow) {
    struct Case {
        const char* name;
        QString stored;  // empty: nothing stored
        std::optional<WindowGeometry> expected;
        bool warns = false;
    };
    const std::vector<Case> cases = {
        {"nothing stored", {}, std::nullopt},
        {"normal", R"({"x":10.0,"y":20.0,"w":800.0,"h":600.0,"max":false})",
         WindowGeometry{QRectF(10, 20, 800, 600), false}},
        {"maximised, integers", R"({"x":-5,"y":0,"w":1400,"h":900,"max":true})",
         WindowGeometry{QRectF(-5, 0, 1400, 900), true}},
        {"max not a bool", R"({"x":0,"y":0,"w":300,"h":300,"max":1})",
         WindowGeometry{QRectF(0, 0, 300, 300), false}},
        {"width below 200", R"({"x":0,"y":0,"w":150,"h":900,"max":false})", std::nullopt},
        {"height below 200", R"({"x":0,"y":0,"w":900,"h":199.5})", std::nullopt},
        {"only max (first run maximised)", R"({"max":true})", std::nullopt},
        {"x a text", R"({"x":"0","y":0,"w":900,"h":900})", std::nullopt},
        {"not an object", R"([1,2])", std::nullopt},
        {"not JSON", "{x", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GeometryPrefs prefs;
        if (!c.stored.isEmpty()) prefs.store(c.stored);
        talemo::test::LogCapture logs;
        EXPECT_EQ(WindowGeometry::load(), c.expected);
        EXPECT_EQ(logs.contains("windowGeometry.load.failed: "), c.warns);
    }
    {
        // A width that is not a number passes the load and is never visible.
        GeometryPrefs prefs;
        prefs.store(R"({"x":0,"y":0,"h":900})");
        const auto record = WindowGeometry::load();
        ASSERT_TRUE(record.has_value());
        EXPECT_FALSE(WindowGeometry::visibleOn({monitor(0, 0, 1920, 1080)}, record->bounds));
    }
}

TEST(WindowGeometry, SaveWritesTheNormalRectangleAndKeepsItWhenMaximised) {
    GeometryPrefs prefs;
    QWidget window;
    window.setGeometry(100, 120, 1000, 700);
    window.show();
    WindowGeometry::save(window);
    EXPECT_EQ(prefs.stored(), R"({"x":100.0,"y":120.0,"w":1000.0,"h":700.0,"max":false})");

    // Maximised with a record stored: the stored rectangle stays, only "max" changes.
    prefs.store(R"({"x":1.0,"y":2.0,"w":300.0,"h":400.0,"max":false,"extra":1})");
    window.showMaximized();
    WindowGeometry::save(window);
    EXPECT_EQ(prefs.stored(), R"({"x":1.0,"y":2.0,"w":300.0,"h":400.0,"max":true,"extra":1})");
}

TEST(WindowGeometry, AWindowMaximisedOnItsFirstRunIsRestoredMaximisedOverItsNormalRectangle) {
    GeometryPrefs prefs;
    {
        QWidget first;
        first.setGeometry(50, 60, 700, 500);
        first.showMaximized();
        ASSERT_TRUE(first.isMaximized());
        WindowGeometry::save(first);  // nothing stored before
    }
    EXPECT_EQ(prefs.stored(), R"({"x":50.0,"y":60.0,"w":700.0,"h":500.0,"max":true})");

    const auto record = WindowGeometry::load();
    ASSERT_TRUE(record.has_value());
    QWidget next;
    WindowGeometry::restore(next, record, {monitor(0, 0, 1920, 1080)});
    EXPECT_TRUE(next.isMaximized());
    EXPECT_EQ(next.normalGeometry(), QRect(50, 60, 700, 500));
}

TEST(WindowGeometry, RestoreUsesAVisibleRecordOrCentresOnThePrimaryMonitor) {
    talemo::test::LogCapture logs;
    const std::vector<MonitorInfo> monitors = {monitor(-1280, 0, 1280, 1024, false),
                                               monitor(0, 0, 1920, 1040)};
    {
        QWidget window;
        WindowGeometry::restore(window, WindowGeometry{QRectF(-1000, 100, 800, 600), false}, monitors);
        EXPECT_EQ(window.geometry(), QRect(-1000, 100, 800, 600));
        EXPECT_FALSE(logs.contains("windowGeometry.launch"));
    }
    {
        // Stored on a monitor that is gone: centred with the stored size, cut to the area.
        QWidget window;
        WindowGeometry::restore(window, WindowGeometry{QRectF(4000, 100, 2500, 600), false}, monitors);
        EXPECT_EQ(window.geometry(), QRect(0, 220, 1920, 600));
        EXPECT_TRUE(logs.has("windowGeometry.launch area=1920x1040 window=1920x600 at=0,220 stored=true"));
    }
    {
        QWidget window;
        WindowGeometry::restore(window, std::nullopt, monitors);
        EXPECT_EQ(window.geometry(), QRect(260, 70, 1400, 900));
        EXPECT_TRUE(logs.has("windowGeometry.launch area=1920x1040 window=1400x900 at=260,70 stored=false"));
        EXPECT_FALSE(window.isMaximized());
    }
    {
        // No primary work area: the window stays as it is.
        QWidget window;
        window.setGeometry(5, 6, 700, 500);
        WindowGeometry::restore(window, std::nullopt, {monitor(0, 0, 1920, 1040, false)});
        EXPECT_EQ(window.geometry(), QRect(5, 6, 700, 500));
    }
}
