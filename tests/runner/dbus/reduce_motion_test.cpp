// Runs inside dbus-run-session: a fake settings portal on the private session bus stands in for the
// desktop's.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTemporaryDir>

#include "core/platform/native_channels.h"
#include "host_channels.h"
#include "run_task.h"

using Groups = QMap<QString, QVariantMap>;

namespace talemo::runner {
namespace {

using platform::ChannelReply;
using platform::NativeChannels;
using test::runTask;
using test::spinUntil;

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

// The Settings interface of a portal, on a bus connection of its own: ReadAll answers the asked groups of
// `settings`, and `change` sends SettingChanged as the portal does.
class FakePortal : public QDBusVirtualObject {
public:
    explicit FakePortal(Groups settings)
        : settings_(std::move(settings)),
          bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"))) {
        qDBusRegisterMetaType<Groups>();
        EXPECT_TRUE(bus_.isConnected());
        EXPECT_TRUE(bus_.registerVirtualObject(kPath, this));
        EXPECT_TRUE(bus_.registerService(kService));
    }
    ~FakePortal() override {
        bus_.unregisterService(kService);
        bus_.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

    void change(const QString& group, const QString& key, const QVariant& value) {
        settings_[group][key] = value;
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        bus_.send(signal);
    }
    int reads() const { return reads_; }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != kInterface || message.member() != QLatin1String("ReadAll")) return false;
        ++reads_;
        Groups answer;
        for (const QString& group : message.arguments().value(0).toStringList()) {
            if (settings_.contains(group)) answer.insert(group, settings_.value(group));
        }
        connection.send(message.createReply(QVariant::fromValue(answer)));
        return true;
    }

private:
    Groups settings_;
    QDBusConnection bus_;
    int reads_ = 0;
};

const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kGnome = QStringLiteral("org.gnome.desktop.interface");

bool askHost() {
    const ChannelReply reply = runTask(NativeChannels::instance().call("talemo/reduce_motion", "get"));
    EXPECT_TRUE(reply.isValue());
    return reply.value().toBool();
}

TEST(ReduceMotionPortal, TheDesktopChoiceIsAnsweredFromThePortal) {
    struct Case {
        const char* name;
        Groups settings;
        bool reduce;
    };
    const Case cases[] = {
        {"reduced", {{kAppearance, {{"reduced-motion", 1u}, {"color-scheme", 1u}}}}, true},
        {"no preference", {{kAppearance, {{"reduced-motion", 0u}}}}, false},
        {"GNOME animations off", {{kGnome, {{"enable-animations", false}}}}, true},
        {"GNOME animations on", {{kGnome, {{"enable-animations", true}}}}, false},
        {"the appearance key decides",
         {{kAppearance, {{"reduced-motion", 0u}}}, {kGnome, {{"enable-animations", false}}}},
         false},
        {"a key of another type", {{kAppearance, {{"reduced-motion", QStringLiteral("1")}}}}, false},
        {"neither key", {{kAppearance, {{"color-scheme", 1u}}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePortal portal(c.settings);
        QTemporaryDir dir;
        HostChannels channels(
            {.dataFolder = dir.path(), .pulseServer = QStringLiteral("unix:/nonexistent/native")});
        EXPECT_EQ(askHost(), c.reduce);
        EXPECT_EQ(portal.reads(), 1);
    }
}

TEST(ReduceMotionPortal, WithoutAPortalMotionIsNotReduced) {
    QTemporaryDir dir;
    HostChannels channels(
        {.dataFolder = dir.path(), .pulseServer = QStringLiteral("unix:/nonexistent/native")});
    EXPECT_FALSE(askHost());
}

TEST(ReduceMotionPortal, ChangesReachTheApplicationExceptDuringANativeDialog) {
    FakePortal portal({{kAppearance, {{"reduced-motion", 0u}}}});
    QTemporaryDir dir;
    HostChannels channels(
        {.dataFolder = dir.path(), .pulseServer = QStringLiteral("unix:/nonexistent/native")});
    std::vector<QVariant> changes;
    auto handler = NativeChannels::instance().setAppHandler(
        "talemo/reduce_motion", {}, [&](const platform::ChannelCall& call, platform::ChannelResponder reply) {
            if (call.method == "changed") changes.push_back(call.arguments);
            reply.success();
        });
    EXPECT_FALSE(askHost());

    portal.change(kAppearance, "reduced-motion", 1u);
    ASSERT_TRUE(spinUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(changes, std::vector<QVariant>{QVariant(true)});
    EXPECT_TRUE(askHost());

    portal.change(kGnome, "enable-animations", true);  // the appearance key still decides: no change
    runTask(NativeChannels::instance().call("talemo/native_modal", "begin"));
    portal.change(kAppearance, "reduced-motion", 0u);  // held back while the dialog runs
    test::spinFor(std::chrono::milliseconds(300));
    runTask(NativeChannels::instance().call("talemo/native_modal", "end"));
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_FALSE(askHost());  // what the application asks after the dialog
}

}  // namespace
}  // namespace talemo::runner
