#include "host_channels.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include "core/platform/native_channels.h"
#include "core/platform/taskbar.h"
#include "run_task.h"
#include "window_icons.h"

namespace talemo::runner {
namespace {

using platform::ChannelEvent;
using platform::ChannelReply;
using platform::NativeChannels;
using test::runTask;
using test::spinUntil;

class HostChannelsTest : public ::testing::Test {
protected:
    ChannelReply call(const QString& channel, const QString& method, QVariant arguments = {}) {
        return runTask(NativeChannels::instance().call(channel, method, std::move(arguments)));
    }
    QFileDialog* openDialog() {
        QFileDialog* found = nullptr;
        spinUntil([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == QLatin1String("host-file-picker") && widget->isVisible()) {
                    found = qobject_cast<QFileDialog*>(widget);
                }
            }
            return found != nullptr;
        });
        return found;
    }

    QTemporaryDir dir;
    HostChannels channels{
        {.dataFolder = dir.path(), .pulseServer = QStringLiteral("unix:/nonexistent/native")}};
};

TEST_F(HostChannelsTest, SpellCheckAnswersIssuesInUtf16Units) {
    const ChannelReply languages = call("talemo/spellcheck", "languages");
    EXPECT_EQ(languages.value().toStringList(), (QStringList{"ru-RU", "en-US"}));
    const QVariantList issues =
        call("talemo/spellcheck", "check", QVariantMap{{"text", "😀 helllo"}}).value().toList();
    ASSERT_EQ(issues.size(), 1);
    const QVariantMap issue = issues[0].toMap();
    EXPECT_EQ(issue.value("start"), QVariant(3));
    EXPECT_EQ(issue.value("length"), QVariant(6));
    // Suggestions come only when asked for.
    EXPECT_TRUE(issue.value("suggestions").toList().isEmpty());
    EXPECT_TRUE(call("talemo/spellcheck", "suggest", QVariantMap{{"word", "helllo"}})
                    .value()
                    .toStringList()
                    .contains("hello"));
    EXPECT_TRUE(call("talemo/spellcheck", "check", QVariantMap{{"text", 5}}).value().toList().isEmpty());
    EXPECT_TRUE(call("talemo/spellcheck", "other").isNotImplemented());
}

TEST_F(HostChannelsTest, ALaterSpellCheckOfTheFieldSupersedesTheEarlierOne) {
    auto first = NativeChannels::instance().call("talemo/spellcheck", "check",
                                                 QVariantMap{{"text", "wrlod"}, {"field", "composer:1"}});
    auto other = NativeChannels::instance().call("talemo/spellcheck", "check",
                                                 QVariantMap{{"text", "wrlod"}, {"field", "composer:2"}});
    auto second = NativeChannels::instance().call(
        "talemo/spellcheck", "check", QVariantMap{{"text", "helllo wrlod"}, {"field", "composer:1"}});
    const ChannelReply dropped = runTask(std::move(first));
    ASSERT_TRUE(dropped.isError());
    EXPECT_EQ(dropped.error().code, "superseded");
    EXPECT_EQ(runTask(std::move(second)).value().toList().size(), 2);
    // Another field's check is its own.
    EXPECT_EQ(runTask(std::move(other)).value().toList().size(), 1);
    EXPECT_TRUE(call("talemo/spellcheck", "cancel", QVariantMap{{"field", "composer:1"}}).isValue());
}

TEST_F(HostChannelsTest, NativeModalNestsAndReportsItsCycle) {
    EXPECT_TRUE(call("talemo/native_modal", "begin").isValue());
    EXPECT_TRUE(call("talemo/native_modal", "begin").isValue());
    call("talemo/native_modal", "end");
    EXPECT_TRUE(channels.nativeModalActive());
    const QVariantMap counters = call("talemo/native_modal", "end").value().toMap();
    EXPECT_FALSE(channels.nativeModalActive());
    EXPECT_EQ(
        counters,
        (QVariantMap{
            {"droppedInput", 0}, {"mutedTicks", 0}, {"suspendTimedOut", false}, {"ghostRecoveries", 0}}));
    call("talemo/native_modal", "end");  // without a begin: nothing changes
    EXPECT_FALSE(channels.nativeModalActive());
}

TEST_F(HostChannelsTest, GlobalInputWithoutX11ReportsItselfUnavailable) {
    std::vector<ChannelEvent> events;
    auto subscription = NativeChannels::instance().listen(
        "talemo/keyboard_hook", {}, {}, [&](const ChannelEvent& event) { events.push_back(event); });
    ASSERT_TRUE(spinUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events[0].kind, ChannelEvent::Kind::Error);
    EXPECT_EQ(events[0].error.code, "unavailable");
    EXPECT_EQ(events[0].error.details.toMap().value("reason").toString(), "noDisplay");
}

TEST_F(HostChannelsTest, TheMonitorNeedsARunningMeterAndAMissingServerIsOneError) {
    const ChannelReply early = call("talemo/mic_monitor", "start", QVariantMap{{"denoise", true}});
    EXPECT_EQ(early.error().code, "no-meter");
    EXPECT_EQ(early.error().message, "The level meter is not running");
    EXPECT_EQ(call("talemo/mic_monitor", "stop").value(), QVariant(true));
    EXPECT_TRUE(call("talemo/audio_defaults", "query").value().toMap().isEmpty());
    std::vector<ChannelEvent> events;
    auto subscription =
        NativeChannels::instance().listen("talemo/mic_level", QVariantMap{{"deviceId", 5}}, {},
                                          [&](const ChannelEvent& event) { events.push_back(event); });
    ASSERT_TRUE(spinUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events[0].kind, ChannelEvent::Kind::Error);
    EXPECT_EQ(events[0].error.code, "no-server");
}

TEST_F(HostChannelsTest, HandOversWaitForTheDeepLinkListener) {
    channels.deliverHandOver({"talemo://one"});
    std::vector<QStringList> links;
    auto subscription = NativeChannels::instance().listen(
        "talemo/deep_links", {}, {},
        [&](const ChannelEvent& event) { links.push_back(event.data.toStringList()); });
    channels.deliverHandOver({"talemo://two", "--x"});
    ASSERT_TRUE(spinUntil([&] { return links.size() == 2; }));
    EXPECT_EQ(links, (std::vector<QStringList>{{"talemo://one"}, {"talemo://two", "--x"}}));
}

TEST_F(HostChannelsTest, ShowingTheMainWindowResyncsItsSize) {
    std::vector<QVariant> resyncs;
    auto handler = NativeChannels::instance().setAppHandler(
        "talemo/window_metrics", {},
        [&](const platform::ChannelCall& call, platform::ChannelResponder reply) {
            if (call.method == "resync") resyncs.push_back(call.arguments);
            reply.success();
        });
    QWidget window;
    window.resize(320, 200);
    window.show();
    ASSERT_TRUE(spinUntil([&] { return !resyncs.empty(); }));
    const qreal ratio = window.devicePixelRatioF();
    EXPECT_EQ(resyncs[0], QVariant(QVariantMap{{"width", qRound(window.width() * ratio)},
                                               {"height", qRound(window.height() * ratio)}}));
    window.hide();
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(resyncs.size(), 1u);  // hiding sends nothing
}

TEST(WindowIconsTest, TheBadgeIsARedDiscWithACountOrADot) {
    const QColor red(237, 66, 69);
    const QImage dot = WindowIcons::badge(0, true, 16);
    EXPECT_EQ(dot.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(dot.pixelColor(2, 8), red);
    EXPECT_EQ(dot.pixelColor(8, 8), QColor(Qt::white));
    const QImage none = WindowIcons::badge(0, false, 16);
    EXPECT_EQ(none.pixelColor(8, 8).alpha(), 0);
    // The count's text is white over the disc: some pixels are white, the rim stays red.
    for (int count : {3, 250}) {
        const QImage badge = WindowIcons::badge(count, false, 64);
        int white = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) white += badge.pixelColor(x, y) == QColor(Qt::white);
        }
        EXPECT_GT(white, 10) << count;
        EXPECT_EQ(badge.pixelColor(4, 32), red) << count;
    }
    EXPECT_NE(WindowIcons::badge(3, false, 64), WindowIcons::badge(250, false, 64));
    EXPECT_EQ(WindowIcons::badge(10, false, 64), WindowIcons::badge(250, false, 64));  // both "9+"
}

TEST_F(HostChannelsTest, TheBadgeGoesOnTheWindowIconAndClearRemovesIt) {
    const QColor red(237, 66, 69);
    const auto corner = [] {
        const QImage image = QGuiApplication::windowIcon().pixmap(64).toImage();
        return image.width() == 64 ? image.pixelColor(60, 48) : QColor();
    };
    EXPECT_TRUE(call("talemo/taskbar_badge", "set", QVariantMap{{"count", 3}, {"dot", false}}).isValue());
    EXPECT_EQ(corner(), red);
    call("talemo/taskbar_badge", "set", QVariantMap{{"count", "3"}});  // not a number: 0, no dot
    EXPECT_NE(corner(), red);
    call("talemo/taskbar_badge", "set", QVariantMap{{"dot", true}});
    EXPECT_EQ(corner(), red);
    call("talemo/taskbar_badge", "clear");
    EXPECT_NE(corner(), red);
}

// The scheme's icon becomes the base the badge is drawn over: a badge change or a clear puts the scheme's
// icon back on the application and its windows, not the icon the program started with.
TEST_F(HostChannelsTest, TheSchemesIconStaysUnderTheBadge) {
    QWindow shown;
    shown.create();
    QImage green(64, 64, QImage::Format_ARGB32);
    green.fill(Qt::green);
    platform::WindowIconBase::set(QIcon(QPixmap::fromImage(green)));
    const auto at = [](const QIcon& icon, QPoint where) {
        const QImage image = icon.pixmap(64).toImage();
        return image.width() == 64 ? image.pixelColor(where) : QColor();
    };
    EXPECT_EQ(at(shown.icon(), {4, 4}), QColor(Qt::green));
    call("talemo/taskbar_badge", "set", QVariantMap{{"count", 2}, {"dot", false}});
    EXPECT_EQ(at(QGuiApplication::windowIcon(), {4, 4}), QColor(Qt::green));
    EXPECT_EQ(at(shown.icon(), {60, 48}), QColor(237, 66, 69));
    call("talemo/taskbar_badge", "clear");
    EXPECT_EQ(at(QGuiApplication::windowIcon(), {60, 48}), QColor(Qt::green));
    EXPECT_EQ(at(shown.icon(), {4, 4}), QColor(Qt::green));
}

// What the launcher hears: every Update signal of the launcher API on the session bus.
class LauncherListener : public QObject {
    Q_OBJECT
public:
    struct Heard {
        QString appUri;
        QVariantMap properties;
    };
    // Only this process's own updates: other tests on the same session bus run the app, whose badge goes
    // to the launcher too.
    bool listen() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.connect(bus.baseService(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                           QStringLiteral("Update"), this, SLOT(update(QString, QVariantMap)));
    }
    std::vector<Heard> heard;

public Q_SLOTS:
    void update(const QString& appUri, const QVariantMap& properties) {
        heard.push_back({appUri, properties});
    }
};

TEST_F(HostChannelsTest, TheBadgeReachesTheLauncherOnTheSessionBus) {
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run inside dbus-run-session)";
    LauncherListener listener;
    ASSERT_TRUE(listener.listen());
    auto waitHeard = [&](std::size_t n) {
        return test::spinUntil([&] { return listener.heard.size() >= n; });
    };
    ASSERT_TRUE(call("talemo/taskbar_badge", "set", QVariantMap{{"count", 4}, {"dot", false}}).isValue());
    ASSERT_TRUE(waitHeard(1));
    EXPECT_EQ(listener.heard[0].appUri, "application://talemo.desktop");
    EXPECT_EQ(listener.heard[0].properties.value("count").toLongLong(), 4);
    EXPECT_EQ(listener.heard[0].properties.value("count-visible").toBool(), true);
    EXPECT_EQ(listener.heard[0].properties.value("urgent").toBool(), false);
    // The same count again says nothing new. The dot alone hides the count and asks for no attention:
    // docks would highlight an "urgent" icon until everything is read.
    call("talemo/taskbar_badge", "set", QVariantMap{{"count", 4}, {"dot", false}});
    call("talemo/taskbar_badge", "set", QVariantMap{{"dot", true}});
    ASSERT_TRUE(waitHeard(2));
    EXPECT_EQ(listener.heard[1].properties.value("count").toLongLong(), 0);
    EXPECT_EQ(listener.heard[1].properties.value("count-visible").toBool(), false);
    EXPECT_EQ(listener.heard[1].properties.value("urgent").toBool(), false);
    // Clearing after the dot changes nothing on the launcher; the next count is the third signal.
    call("talemo/taskbar_badge", "clear");
    call("talemo/taskbar_badge", "set", QVariantMap{{"count", 2}, {"dot", true}});
    ASSERT_TRUE(waitHeard(3));
    EXPECT_EQ(listener.heard[2].properties.value("count").toLongLong(), 2);
    EXPECT_EQ(listener.heard[2].properties.value("count-visible").toBool(), true);
    EXPECT_EQ(listener.heard[2].properties.value("urgent").toBool(), false);
    call("talemo/taskbar_badge", "clear");
    ASSERT_TRUE(waitHeard(4));
    EXPECT_EQ(listener.heard[3].properties.value("count-visible").toBool(), false);
    EXPECT_EQ(listener.heard.size(), 4u);
}

TEST_F(HostChannelsTest, SchemeIconChecksItsKeyAndKeepsTheInstallerValues) {
    EXPECT_EQ(call("talemo/scheme_icon", "nothing", QVariantMap{}).error().message, "appKey");
    EXPECT_EQ(
        call("talemo/scheme_icon", "writeKey", QVariantMap{{"appKey", "../x"}, {"values", QVariantMap{}}})
            .error()
            .code,
        "args");
    EXPECT_EQ(call("talemo/scheme_icon", "writeKey", QVariantMap{{"appKey", "talemo"}}).error().message,
              "values");
    const QVariantMap values{{"Light", 1}, {"Scheme", "graphite"}, {"List", QVariantList{1}}};
    EXPECT_TRUE(call("talemo/scheme_icon", "writeKey", QVariantMap{{"appKey", "talemo"}, {"values", values}})
                    .isValue());
    QFile stored(dir.filePath("installer-window-talemo.json"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(stored.readAll()).object(),
              (QJsonObject{{"Light", 1}, {"Scheme", "graphite"}}));

    EXPECT_EQ(call("talemo/scheme_icon", "applyIcon", QVariantMap{{"appKey", "talemo"}, {"icon", dir.path()}})
                  .error()
                  .code,
              "icon");
    QImage green(32, 32, QImage::Format_ARGB32);
    green.fill(Qt::green);
    const QString png = dir.filePath("scheme.png");
    ASSERT_TRUE(green.save(png));
    const QVariantMap applied =
        call("talemo/scheme_icon", "applyIcon", QVariantMap{{"appKey", "talemo"}, {"icon", png}})
            .value()
            .toMap();
    EXPECT_EQ(applied.value("window"), QVariant(true));
    EXPECT_EQ(QGuiApplication::windowIcon().pixmap(32).toImage().pixelColor(4, 4), QColor(Qt::green));
}

TEST_F(HostChannelsTest, FileDialogsAnswerWhenTheyCloseWhileTheEventLoopRuns) {
    QFile file(dir.filePath("a.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    auto open = NativeChannels::instance().call(
        "talemo/file_picker", "open",
        QVariantMap{{"label", "Images"}, {"extensions", QVariantList{"png", "jpg"}}});
    bool ticked = false;
    QTimer::singleShot(10, [&] { ticked = true; });
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(spinUntil([&] { return ticked; }));  // the loop ran while the dialog was open
    EXPECT_EQ(dialog->nameFilters(), QStringList{"Images (*.png *.jpg)"});
    dialog->setDirectory(dir.path());
    // As a user types the name into the dialog's field.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("a.png"));
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, as the dialog's button runs it
    EXPECT_EQ(runTask(std::move(open)).value().toStringList(), QStringList{file.fileName()});

    auto save = NativeChannels::instance().call("talemo/file_picker", "save",
                                                QVariantMap{{"suggestedName", "b.txt"}});
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    const ChannelReply cancelled = runTask(std::move(save));
    EXPECT_TRUE(cancelled.isValue());
    EXPECT_TRUE(cancelled.value().isNull());
}

}  // namespace
}  // namespace talemo::runner

#include "host_channels_test.moc"
