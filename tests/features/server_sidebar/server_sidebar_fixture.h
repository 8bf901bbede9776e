#pragma once

// The server sidebar in a shown window, signed in as the test user ("100") of the development backend's
// servers world with the big server ("Workshop", 200) open, the kit on the test clock, and the shell's
// openers recorded instead of opening dialogs of other parts. Two backends under the same fixture:
// - in process (the default): the container on the in-process fakes (FakeGateway, FakeRest) on the test
//   clock, answering the first loads from the servers world (tests/support/members_world.json, written by
//   tools/capture_members_world.js) and the changes the sidebar makes as the development backend answers
//   them (`answerChanges`). No Node: the sidebar's screen suites use this one.
// - the development backend (`inProcess` false, ServerSidebarBackendTest): a gateway client connected to
//   it, for the sidebar's end-to-end suite. TALEMO_SCREENS_ON_BACKEND=1 runs the in-process suites there
//   too (to check the servers world and the answers against it).

#include <QApplication>
#include <QDateTime>
#include <QTest>
#include <map>
#include <memory>
#include <set>

#include "../friends/friends_test_support.h"
#include "../shell/shell_fixture.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/conversations/data/conversation_data.h"
#include "features/conversations/data/read_state.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/servers/category_fold.h"
#include "features/servers/servers_controller.h"
#include "features/servers/sidebar/channel_row.h"
#include "features/servers/sidebar/channel_row_item.h"
#include "features/servers/sidebar/server_sidebar.h"
#include "features/servers/sidebar/sidebar_model.h"
#include "features/servers/sidebar/sidebar_parts.h"
#include "features/view/view_controller.h"
#include "servers_world_test.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::test {

inline const QString kServersMe = QStringLiteral("100");

class ReadyConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {
            .connected = true, .wanted = true, .ready = true, .features = {QStringLiteral("controlBlocks")}};
    }
};

struct OpenedShell {
    shell_slots::ShellOpener opener;
    shell_slots::ShellSlotArgs args;
};

class ServerSidebarTest : public ServersWorldTest {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsSet("TALEMO_SCREENS_ON_BACKEND")) inProcess = false;
        std::vector<state::Override> overrides;
        const std::shared_ptr<net::GatewayPort> port = serversWorldPort(overrides);
        if (inProcess) answerChanges();
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        overrides.push_back(net::gatewayPortProvider.overrideWithValue(port));
        overrides.push_back(state::clockProvider.overrideWithValue(&clock));
        overrides.push_back(
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<ReadyConnection>(); }));
        overrides.push_back(i18n::translatorProvider.overrideWithValue(translator));
        overrides.push_back(shell::mobileCoinsPreferencesProvider.overrideWithValue(prefs.prefs.get()));
        overrides.push_back(rail::railPreferencesProvider.overrideWithValue(prefs.prefs.get()));
        container = std::make_unique<state::ProviderContainer>(std::move(overrides));
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{kServersMe}});
        subs.push_back(container->listen(servers::serversControllerProvider, [](auto*, auto&) {}));
        subs.push_back(
            container->listen(ui::statusToastsProvider, [this](auto*, const ui::StatusToastState& s) {
                if (s.toast) toasts.append(s.toast->message);
            }));
        ASSERT_TRUE(runTask(controller().loadServers()));
        runTask(controller().loadServerAndSelect(QStringLiteral("200")));
        ASSERT_TRUE(container->read(servers::activeServerDetailProvider));
        for (auto opener :
             {shell_slots::ShellOpener::createChannel, shell_slots::ShellOpener::renameCategory,
              shell_slots::ShellOpener::deleteCategory, shell_slots::ShellOpener::deleteChannel,
              shell_slots::ShellOpener::channelSettings, shell_slots::ShellOpener::inviteDialog,
              shell_slots::ShellOpener::joinVoiceChannel, shell_slots::ShellOpener::roleSettings,
              shell_slots::ShellOpener::leaveServer, shell_slots::ShellOpener::serverNotifications,
              shell_slots::ShellOpener::serverExpressions}) {
            shell_slots::shellOpeners.set(opener, [this, opener](state::ProviderContainer&, QWidget*,
                                                                 const shell_slots::ShellSlotArgs& args) {
                opened.push_back({opener, args});
            });
        }

        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        window = std::make_unique<QWidget>();
        // A phone test sets `phone` (and the phone's size) before this runs.
        if (phone) platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
        window->resize(width, height);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        env.setTranslator(&translator);
        env.setSelfUserId(kServersMe);
        sidebar = new servers::ServerSidebar(window.get());
        sidebar->setGeometry(0, 0, width, height);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
        // The ready snapshot the connection fetches (or, made after it, the read states' own load) replaces
        // the read states when it comes: a test sets its own only after that (on a loaded machine it comes
        // late).
        ASSERT_TRUE(spinUntil([&] {
            settle();
            const auto phase = container->read(bootstrap::bootstrapControllerProvider).phase;
            return (phase == bootstrap::BootstrapPhase::ready ||
                    phase == bootstrap::BootstrapPhase::fallback) &&
                   container->read(conversations::readStateControllerProvider).synced;
        }));
        settle();
    }
    void TearDown() override {
        if (!container) return;
        ui::closeCurrentMenu();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
        for (int i = 0; i <= static_cast<int>(shell_slots::ShellOpener::controlBlockMenu); ++i)
            shell_slots::shellOpeners.set(static_cast<shell_slots::ShellOpener>(i), {});
        subs.clear();
        container->dispose();
        container.reset();
        stopBackend();
    }

    // In process, the changes the sidebar makes are answered as the development backend answers them on the
    // servers world, each answer made from the call's payload and the world's detail of the server (no state
    // is kept between calls), with the events the backend pushes to the user before its answer.
    void answerChanges() {
        const FakeScript always{.times = 0};
        const auto text = [](const Json& p, const char* key) {
            return p.is_object() && p.contains(key) && p.at(key).is_string() ? p.at(key).get<std::string>()
                                                                             : std::string();
        };
        const std::weak_ptr<FakeGateway> fake = gateway;
        // The backend pushes while it handles the call: the event comes a turn before the answer.
        const auto pushFirst = [fake](QString event, Json data) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [fake, event = std::move(event), data = std::move(data)] {
                    if (const auto g = fake.lock()) g->push(event, data);
                },
                Qt::QueuedConnection);
        };
        const auto channelIn = [](const Json& detail, const std::string& id) -> const Json* {
            for (const Json& c : detail.at("channels")) {
                if (c.at("id") == id) return &c;
            }
            return nullptr;
        };
        const auto mute = [text, pushFirst, this](const Json& p, bool set) {
            const std::string type = text(p, "sourceType");
            const std::string id = text(p, "sourceId");
            Json record = nullptr;
            if (set) {
                const std::string until = text(p, "mutedUntil");
                record = {{"sourceType", type},
                          {"sourceId", id},
                          {"mutedUntil", until.empty() ? Json() : Json(until)},
                          {"createdAt", QDateTime::fromMSecsSinceEpoch(clock.wallNowMs(), Qt::UTC)
                                            .toString(Qt::ISODateWithMs)
                                            .toStdString()}};
            }
            pushFirst(QStringLiteral("mute:updated"),
                      {{"sourceType", type}, {"sourceId", id}, {"mute", record}});
            return set ? record : Json{{"ok", true}};
        };
        gateway->replyBy(
            QStringLiteral("mute:set"), [mute](const Json& p) { return mute(p, true); }, always);
        gateway->replyBy(
            QStringLiteral("mute:clear"), [mute](const Json& p) { return mute(p, false); }, always);

        // The channel operations on the server's detail; a refused one as the backend refuses it.
        const auto refusing = [this, always](const QString& operation, auto answer) {
            gateway->replyWithBy(
                operation,
                [answer](const Json& p) {
                    try {
                        const std::string serverId =
                            p.is_object() ? p.value("serverId", std::string()) : std::string();
                        const Json detail = worldDetail(QString::fromStdString(serverId));
                        return Json{{"ok", true}, {"data", answer(p, detail)}};
                    } catch (const Refused& refused) {
                        return Json{{"ok", false}, {"error", refused.error}};
                    }
                },
                always);
        };
        // A temporary room's name or member limit.
        refusing(QStringLiteral("room:update"),
                 [text, channelIn, pushFirst](const Json& p, const Json& detail) {
                     const Json* found = channelIn(detail, text(p, "channelId"));
                     if (!found) throw Refused("Channel not found");
                     if (!found->contains("room") || found->at("room").is_null()) throw Refused("Not a room");
                     Json c = *found;
                     if (p.contains("name") && p.at("name").is_string()) c["name"] = p.at("name");
                     if (p.contains("userLimit"))
                         c["room"]["userLimit"] = p.at("userLimit").is_number() ? p.at("userLimit") : Json();
                     Json event = c;
                     event["serverId"] = detail.at("id");
                     pushFirst(QStringLiteral("channel:updated"), event);
                     return c;
                 });
        refusing(QStringLiteral("channel:delete"),
                 [text, channelIn, pushFirst](const Json& p, const Json& detail) {
                     if (!channelIn(detail, text(p, "channelId"))) throw Refused("Channel not found");
                     const Json gone{{"id", text(p, "channelId")}, {"serverId", detail.at("id")}};
                     pushFirst(QStringLiteral("channel:deleted"), gone);
                     return gone;
                 });
        // The complete layout: every group, every channel that is not a temporary room, once.
        refusing(QStringLiteral("channels:arrange"), [pushFirst](const Json& p, const Json& detail) {
            if (!p.contains("layout") || !p.at("layout").is_array()) throw Refused("layout required");
            std::set<std::string> known;
            for (const Json& c : detail.at("categories")) known.insert(c.at("id").get<std::string>());
            std::map<std::string, std::pair<Json, int>> next;
            std::map<std::string, int> categoryPlaces;
            int position = 0;
            for (const Json& group : p.at("layout")) {
                const Json cat = group.is_object() ? group.value("categoryId", Json()) : Json();
                if (!cat.is_null() && !known.contains(cat.get<std::string>()))
                    throw Refused("Unknown category");
                if (!cat.is_null())
                    categoryPlaces.emplace(cat.get<std::string>(), int(categoryPlaces.size()));
                for (const Json& id : group.value("channelIds", Json::array())) {
                    const std::string channelId = id.is_string() ? id.get<std::string>() : std::string();
                    const auto c = std::find_if(detail.at("channels").begin(), detail.at("channels").end(),
                                                [&](const Json& x) { return x.at("id") == channelId; });
                    if (c == detail.at("channels").end() || !c->value("room", Json()).is_null())
                        throw Refused("Unknown channel");
                    if (next.contains(channelId)) throw Refused("Channel listed twice");
                    next.emplace(channelId, std::pair{cat, ++position});
                }
            }
            std::size_t arranged = 0;
            for (const Json& c : detail.at("channels")) arranged += c.value("room", Json()).is_null() ? 1 : 0;
            if (next.size() != arranged) throw Refused("Layout must list every channel");
            Json categories = Json::array();
            for (const Json& c : detail.at("categories")) {
                const auto place = categoryPlaces.find(c.at("id").get<std::string>());
                categories.push_back(
                    {{"id", c.at("id")},
                     {"position", place != categoryPlaces.end() ? Json(place->second) : c.at("position")}});
            }
            Json channels = Json::array();
            for (const Json& c : detail.at("channels")) {
                Json category = c.value("categoryId", Json());
                Json at = c.at("position");
                if (const auto place = next.find(c.at("id").get<std::string>()); place != next.end()) {
                    category = place->second.first;
                    at = place->second.second;
                }
                const Json room = c.value("room", Json());
                if (!room.is_null() && room.value("entryId", Json()).is_string()) {
                    if (const auto entry = next.find(room.at("entryId").get<std::string>());
                        entry != next.end())
                        category = entry->second.first;
                }
                channels.push_back({{"id", c.at("id")}, {"categoryId", category}, {"position", at}});
            }
            const Json answer{
                {"serverId", detail.at("id")}, {"categories", categories}, {"channels", channels}};
            pushFirst(QStringLiteral("channels:arranged"), answer);
            return answer;
        });
    }
    // A refusal of an in-process answer: the backend's error text.
    struct Refused {
        explicit Refused(std::string text) : error(std::move(text)) {}
        std::string error;
    };
    // The servers world's detail of the server `id` as "server:get" answers it.
    static Json worldDetail(const QString& id) {
        for (const Json& entry : serversWorld()) {
            if (entry.at("operation") == "server:get" &&
                entry.at("when").value("serverId", "") == id.toStdString())
                return entry.at("data");
        }
        throw Refused("Server not found");
    }

    // The phone shell's layout at the phone's size, with menus as sheets; called before SetUp.
    void usePhone() {
        phone = true;
        width = 390;
        height = 844;
        ui::presentAdaptiveMenusAsSheets();
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        state::drainMicrotasks();
    }
    template <class W = QWidget>
    W* find(const QString& key) const {
        return window->findChild<W*>(key);
    }
    // A row of the sidebar's painted list or a named piece of one, laid out on screen: its box in the window
    // and its text. Rows are found by the list's keys ("ch:<id>", "cat:<id>"), pieces by the keys their
    // widgets had ("channel-row:<id>", "category:<id>", "channel-mentions:<id>").
    struct Painted {
        QRect rect;
        QString text;
    };
    std::optional<Painted> painted(const QString& key) const {
        if (!sidebar) return std::nullopt;
        ui::VirtualList* list = sidebar->list();
        const QPoint origin = list->viewport()->mapTo(window.get(), QPoint());
        for (const QString& itemKey : list->visibleKeys()) {
            ui::ListItem* item = list->visibleItem(itemKey);
            const QRect box = list->itemRect(itemKey).intersected(list->viewport()->rect());
            if (!item || box.isEmpty()) continue;
            if (itemKey == key) return Painted{box.translated(origin), item->accessibleName()};
            for (const auto& part : item->parts()) {
                if (part.key == key && !part.rect.isEmpty())
                    return Painted{part.rect.translated(list->itemRect(itemKey).topLeft() + origin),
                                   part.text};
            }
        }
        return std::nullopt;
    }
    bool shown(const QString& key) const {
        if (painted(key)) return true;
        QWidget* w = find(key);
        return w && w->isVisibleTo(window.get()) && w->height() > 0;
    }
    QPoint centreOf(const QString& key) const {
        const auto p = painted(key);
        return p ? p->rect.center() : QPoint(-1, -1);
    }
    // A click on a painted row or piece (at `at` in it; its centre by default).
    void click(const QString& key, Qt::MouseButton button = Qt::LeftButton, std::optional<QPoint> at = {}) {
        const auto p = painted(key);
        ASSERT_TRUE(p) << key.toStdString();
        QWidget* viewport = sidebar->list()->viewport();
        const QPoint point = at ? p->rect.topLeft() + *at : p->rect.center();
        QTest::mouseMove(viewport, viewport->mapFrom(window.get(), point));
        QTest::mouseClick(viewport, button, {}, viewport->mapFrom(window.get(), point));
        settle();
    }
    void rightClick(const QString& key) { click(key, Qt::RightButton); }
    // The pointer over a painted row or piece (none: out of the list).
    void hover(const QString& key) {
        QWidget* viewport = sidebar->list()->viewport();
        if (key.isEmpty()) {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(viewport, &leave);
            settle();
            return;
        }
        const auto p = painted(key);
        ASSERT_TRUE(p) << key.toStdString();
        QMouseEvent move(QEvent::MouseMove, QPointF(viewport->mapFrom(window.get(), p->rect.center())),
                         QPointF(viewport->mapToGlobal(viewport->mapFrom(window.get(), p->rect.center()))),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        settle();
    }
    // The look a channel's row shows now.
    std::optional<servers::ChannelRowLook> look(const QString& id) { return sidebar->lookOf(id); }
    servers::ServersController& controller() {
        return container->read(servers::serversControllerProvider.notifier());
    }
    servers::ServersState now() { return container->read(servers::serversControllerProvider); }
    // The open server's whole detail (with its members and roles).
    servers::DetailPtr detail() { return container->read(servers::activeServerDetailProvider); }
    // Takes the demo user's roles away in the open server: a plain member then.
    void becomePlainMember() {
        auto& members = container->read(servers::serverMembersProvider.notifier());
        const servers::ServerMembersState now = container->read(servers::serverMembersProvider);
        const contracts::ServerMemberPayload* self = now.find(kServersMe);
        ASSERT_TRUE(self);
        contracts::ServerMemberPayload plain = *self;
        plain.roleIds = {};
        members.merge(QStringLiteral("200"), {plain});
        settle();
    }
    QStringList categoryOrder() {
        QStringList out;
        for (const auto& c : servers::sortedCategories(*detail())) out.push_back(c.id);
        return out;
    }
    std::optional<contracts::ChannelPayload> channelOf(const QString& id) {
        for (const auto& c : container->read(servers::serverChannelsProvider).channels) {
            if (c.id == id) return c;
        }
        return std::nullopt;
    }
    // The keys of the open menu's rows, top to bottom (separators left out).
    QStringList menuKeys() {
        settle();
        QStringList out;
        ui::MenuHost* menu = ui::currentMenu();
        if (!menu) return out;
        auto rows = menu->rootCard()->findChildren<ui::MenuRow*>();
        std::sort(rows.begin(), rows.end(), [&](QWidget* a, QWidget* b) {
            return a->mapTo(menu, QPoint()).y() < b->mapTo(menu, QPoint()).y();
        });
        for (auto* r : rows) out.push_back(r->objectName());
        return out;
    }
    void tapMenu(const QString& key) {
        auto* row = window->findChild<ui::MenuRow*>(key);
        ASSERT_TRUE(row) << key.toStdString();
        row->activateRow();
        settle();
    }
    void rightClick(QWidget* w) {
        QTest::mouseClick(w, Qt::RightButton, {}, QPoint(w->width() / 2, w->height() / 2));
        settle();
    }
    void setPresence(servers::VoicePresenceState presence) {
        container->read(servers::voicePresenceProvider.notifier()).set(std::move(presence));
        settle();
    }
    // The next call of `op` is refused with `error`.
    void scriptError(const QString& op, const QString& error) {
        if (inProcess) {
            gateway->refuse(op, error, {.first = true});
            return;
        }
        server.control(QStringLiteral("/script"), {{"event", op.toStdString()},
                                                   {"reply", {{"ok", false}, {"error", error.toStdString()}}},
                                                   {"delayMs", 0},
                                                   {"times", 1}});
    }

    int width = 280;
    int height = 900;
    bool phone = false;
    ShellPrefs prefs;
    i18n::Translator translator;
    std::unique_ptr<state::ProviderContainer> container;
    std::vector<state::ProviderSubscription> subs;
    std::unique_ptr<QWidget> window;
    servers::ServerSidebar* sidebar = nullptr;
    QStringList toasts;
    std::vector<OpenedShell> opened;
};

// The server sidebar fixture on the development backend.
class ServerSidebarBackendTest : public ServerSidebarTest {
protected:
    ServerSidebarBackendTest() { inProcess = false; }
};

}  // namespace talemo::test
