// Runs inside dbus-run-session: a fake GlobalShortcuts portal on the private session bus stands in for the
// Wayland desktop's.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "core/platform/native_channels.h"
#include "global_shortcuts.h"
#include "host_channels.h"
#include "run_task.h"

namespace talemo::runner {
namespace {

using platform::ChannelEvent;
using platform::NativeChannels;
using test::spinUntil;

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// The GlobalShortcuts interface of a portal, on a bus connection of its own: CreateSession and BindShortcuts
// answer with a request object whose Response follows, as the portal does; `activate` and `deactivate` send
// the signals of a shortcut going down and up.
class FakeShortcutsPortal : public QDBusVirtualObject {
public:
    FakeShortcutsPortal() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kName)) {
        EXPECT_TRUE(bus_.isConnected());
        EXPECT_TRUE(bus_.registerVirtualObject(kPath, this));
        EXPECT_TRUE(bus_.registerService(kService));
    }
    ~FakeShortcutsPortal() override {
        bus_.unregisterService(kService);
        bus_.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(kName);
    }

    struct Bound {
        QString id;
        QVariantMap properties;
    };
    std::vector<Bound> bound;
    QString session;
    int sessions = 0;

    void send(const char* member, const QString& id) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QString::fromLatin1(member));
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1) << QVariantMap{};
        bus_.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != kInterface) return false;
        QString sender = message.service();
        sender.remove(0, 1).replace(u'.', u'_');
        if (message.member() == QLatin1String("CreateSession")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(0));
            ++sessions;
            session = kPath + QStringLiteral("/session/") + sender + u'/' +
                      options.value(QStringLiteral("session_handle_token")).toString();
            answer(message, connection, sender, options, {{QStringLiteral("session_handle"), session}});
            return true;
        }
        if (message.member() == QLatin1String("BindShortcuts")) {
            bound.clear();
            const auto list = message.arguments().value(1).value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                Bound b;
                list.beginStructure();
                list >> b.id >> b.properties;
                list.endStructure();
                bound.push_back(b);
            }
            list.endArray();
            answer(message, connection, sender, qdbus_cast<QVariantMap>(message.arguments().value(3)), {});
            return true;
        }
        return false;
    }

private:
    static inline const QString kName = QStringLiteral("fake-shortcuts-portal");
    void answer(const QDBusMessage& message, const QDBusConnection& connection, const QString& sender,
                const QVariantMap& options, const QVariantMap& results) {
        const QString request = kPath + QStringLiteral("/request/") + sender + u'/' +
                                options.value(QStringLiteral("handle_token")).toString();
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << 0u << results;
        bus_.send(response);
    }
    QDBusConnection bus_;
};

struct Heard {
    QString code;
    bool down;
    bool operator==(const Heard&) const = default;
};

class GlobalShortcutsPortalTest : public ::testing::Test {
protected:
    void listen(const QVariantList& shortcuts) {
        subscription = NativeChannels::instance().listen(
            "talemo/keyboard_hook", QVariantMap{{"shortcuts", shortcuts}}, {}, [this](const ChannelEvent& e) {
                if (e.kind == ChannelEvent::Kind::Error) {
                    errors.push_back(e.error.details.toMap().value("reason").toString());
                } else if (e.kind == ChannelEvent::Kind::Data) {
                    const QVariantMap map = e.data.toMap();
                    heard.push_back({map.value("webCode").toString(), map.value("down").toBool()});
                }
            });
    }

    QTemporaryDir dir;
    HostChannels channels{{.dataFolder = dir.path(),
                           .pulseServer = QStringLiteral("unix:/nonexistent/native"),
                           .waylandSession = true}};
    platform::StreamSubscription subscription;
    std::vector<Heard> heard;
    std::vector<QString> errors;
};

const QVariantMap kTalk{{"id", "ptt"},
                        {"description", "Push to talk"},
                        {"trigger", "CTRL+m"},
                        {"keys", QStringList{"ControlLeft", "KeyM"}}};

TEST(WaylandSession, IsToldByTheSessionTypeOrTheWaylandDisplay) {
    QProcessEnvironment environment;
    EXPECT_FALSE(isWaylandSession(environment));
    environment.insert("XDG_SESSION_TYPE", "x11");
    EXPECT_FALSE(isWaylandSession(environment));
    environment.insert("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_TRUE(isWaylandSession(environment));
    QProcessEnvironment plain;
    plain.insert("XDG_SESSION_TYPE", "wayland");
    EXPECT_TRUE(isWaylandSession(plain));
}

TEST_F(GlobalShortcutsPortalTest, AHeldShortcutIsReportedAsItsKeysGoingDownAndUp) {
    FakeShortcutsPortal portal;
    listen({kTalk});
    ASSERT_TRUE(spinUntil([&] { return !portal.bound.empty(); }));
    ASSERT_EQ(portal.bound.size(), 1u);
    EXPECT_EQ(portal.bound[0].id, "ptt");
    EXPECT_EQ(portal.bound[0].properties.value("description").toString(), "Push to talk");
    EXPECT_EQ(portal.bound[0].properties.value("preferred_trigger").toString(), "CTRL+m");

    // The binding's own answer is in once the session has it; a shortcut held then is heard.
    portal.send("Activated", "ptt");
    ASSERT_TRUE(spinUntil([&] { return heard.size() >= 2; }));
    portal.send("Deactivated", "ptt");
    ASSERT_TRUE(spinUntil([&] { return heard.size() >= 4; }));
    EXPECT_EQ(heard, (std::vector<Heard>{
                         {"ControlLeft", true}, {"KeyM", true}, {"KeyM", false}, {"ControlLeft", false}}));
    EXPECT_TRUE(errors.empty());

    // Changed bindings are bound in a session of their own.
    listen({QVariantMap{
        {"id", "mute"}, {"description", "Mute"}, {"trigger", "F8"}, {"keys", QStringList{"F8"}}}});
    ASSERT_TRUE(spinUntil(
        [&] { return portal.sessions == 2 && !portal.bound.empty() && portal.bound[0].id == "mute"; }));
    EXPECT_EQ(portal.bound[0].properties.value("preferred_trigger").toString(), "F8");
}

TEST_F(GlobalShortcutsPortalTest, WithoutAPortalTheKeysSayWhyTheyCannotHear) {
    listen({kTalk});
    ASSERT_TRUE(spinUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors[0], "wayland");
    std::vector<ChannelEvent> mouse;
    auto buttons = NativeChannels::instance().listen(
        "talemo/mouse_hook", {}, {}, [&](const ChannelEvent& event) { mouse.push_back(event); });
    ASSERT_TRUE(spinUntil([&] { return !mouse.empty(); }));
    EXPECT_EQ(mouse[0].kind, ChannelEvent::Kind::Error);
    EXPECT_EQ(mouse[0].error.details.toMap().value("reason").toString(), "wayland");
}

}  // namespace
}  // namespace talemo::runner
