#pragma once

// A shown window over a signed-in container: the account's container (preferences in memory, the status
// toasts recorded) with the direct chats loaded, and the kit on the test clock. The screen suites build on
// it: each puts the screen it drives into the window.
//
// Two backends under the same fixture:
// - in process (`inProcess`, InProcessScreenTest): the container on the in-process fakes (FakeGateway,
//   FakeRest) and the manual clock, answering the first loads from the screen world
//   (tests/support/screen_world.json, the development backend's friends world as its gateway answered them,
//   written by tools/capture_screen_world.js). No Node: the screen suites use this one.
// - the development backend (the default): a gateway client connected to its friends world as the demo
//   account, for the suites that script the backend (each feature's end-to-end suite).

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "../../core/net/gateway_test_support.h"
#include "../friends/friends_test_support.h"
#include "captured_world.h"
#include "core/config/app_config.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/rest/rest_port.h"
#include "fake_gateway.h"
#include "fake_rest.h"
#include "features/folders/dm_folders_controller.h"
#include "features/friends/friends_controller.h"
#include "features/preferences/privacy/privacy_controller.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/status_toasts.h"
#include "shell_fixture.h"

namespace talemo::test {

inline const QString kDemoMe = QStringLiteral("15018393600002");

// The gateway answers of the screen world: entries of the operation, the payload members a call must carry
// ("when", null: any call) and the answer's data.
inline const Json& screenWorld() {
    static const Json world = loadCapturedWorld(QStringLiteral("screen_world.json"));
    return world;
}

class SignedInScreenTest : public GatewayTest {
protected:
    // The development backend is started unless the suite runs in process. TALEMO_SCREENS_ON_BACKEND=1 runs
    // the in-process suites on the development backend instead (to check the screen world against it).
    void SetUp() override {
        if (qEnvironmentVariableIsSet("TALEMO_SCREENS_ON_BACKEND")) inProcess = false;
        if (inProcess) {
            config::AppConfig::setCurrent(config::AppConfig::forBackend(rest->baseUrl()));
            gateway = std::make_shared<FakeGateway>(clock);
            return;
        }
        GatewayTest::SetUp();
    }
    // The gateway of the signed-in user: the fake answering every first load of the screen world (an
    // operation outside it stays unanswered unless the test scripts it on `gateway`), or a client connected
    // to the development backend's friends world, seeded for the test.
    std::shared_ptr<net::GatewayPort> signedInPort(std::vector<state::Override>& overrides) {
        if (inProcess) {
            answerFromWorld(*gateway, screenWorld());
            answerChanges();
            overrides.push_back(
                net::restPortProvider.overrideWithValue(std::shared_ptr<net::RestPort>(rest)));
            return gateway;
        }
        server.control(QStringLiteral("/friends/seed"));
        auto& client = connected(background());
        return std::shared_ptr<net::GatewayPort>(std::shared_ptr<void>(), &client);
    }

    // In process, the changes the screens make are answered as the development backend answers them on the
    // screen world, each answer made from the call's payload (no state is kept between calls: a test whose
    // later reads must see a change says so with `answerFromNowOn`). The backend's pushes that follow a
    // change are not sent; a test pushes what it needs.
    void answerChanges() {
        const FakeScript always{.times = 0};
        const auto text = [](const Json& p, const char* key) {
            return p.is_object() && p.contains(key) && p.at(key).is_string() ? p.at(key).get<std::string>()
                                                                             : std::string();
        };
        const auto chatSettings = [text](const Json& p) {
            const Json chat = worldChat(QString::fromStdString(text(p, "conversationId")));
            return Json{{"conversationId", chat.at("conversationId")},
                        {"archived", chat.value("archived", false)},
                        {"manualUnread", chat.value("manualUnread", false)}};
        };
        const auto ordered = [](const Json& p) {
            return Json{{"orderedConversationIds", p.value("orderedConversationIds", Json::array())}};
        };
        const auto selfChat = [text](std::string id, const Json& p) {
            return Json{{"conversationId", std::move(id)},
                        {"title", QString::fromStdString(text(p, "title")).trimmed().toStdString()},
                        {"createdAt", "2026-12-18T10:00:00.000Z"},
                        {"user", worldUser(kDemoMe)}};
        };
        gateway->replyBy(
            QStringLiteral("mute:set"),
            [text](const Json& p) {
                return Json{{"sourceType", text(p, "sourceType")},
                            {"sourceId", text(p, "sourceId")},
                            {"mutedUntil", p.value("mutedUntil", Json())},
                            {"createdAt", "2026-12-18T10:00:00.000Z"}};
            },
            always);
        gateway->reply(QStringLiteral("mute:clear"), {{"ok", true}}, always);
        gateway->replyBy(
            QStringLiteral("dms:archive"),
            [chatSettings](const Json& p) {
                Json settings = chatSettings(p);
                settings["archived"] = p.value("archived", false);
                return settings;
            },
            always);
        gateway->replyBy(
            QStringLiteral("dms:unread"),
            [chatSettings](const Json& p) {
                Json settings = chatSettings(p);
                settings["manualUnread"] = p.value("unread", false);
                return settings;
            },
            always);
        gateway->replyBy(
            QStringLiteral("dms:delete"),
            [chatSettings, text](const Json& p) {
                Json settings = chatSettings(p);
                const Json chat = worldChat(QString::fromStdString(text(p, "conversationId")));
                if (chat.contains("lastMessageId"))
                    settings["hiddenBeforeMessageId"] = chat.at("lastMessageId");
                return settings;
            },
            always);
        for (const char* pins : {"dms:pins:set", "selfchats:pins:set", "safes:pins:set"})
            gateway->replyBy(QString::fromLatin1(pins), ordered, always);
        gateway->replyBy(
            QStringLiteral("dms:start"),
            [text](const Json& p) {
                for (const Json& chat : worldAnswer(QStringLiteral("dms:list"))) {
                    if (chat.at("user").at("id") == text(p, "userId")) return chat;
                }
                return Json{{"conversationId", "dm-" + text(p, "userId")},
                            {"createdAt", "2026-12-18T10:00:00.000Z"},
                            {"user", worldUser(QString::fromStdString(text(p, "userId")))}};
            },
            always);
        // A blocked person cannot be messaged.
        for (const Json& user : worldAnswer(QStringLiteral("blocks:list"))) {
            gateway->refuse(QStringLiteral("dms:start"), QStringLiteral("Cannot message this user"),
                            {.times = 0, .when = {{"userId", user.at("id")}}, .first = true});
        }
        gateway->replyBy(
            QStringLiteral("blocks:add"),
            [text](const Json& p) {
                Json blocks = worldAnswer(QStringLiteral("blocks:list"));
                blocks.push_back(worldUser(QString::fromStdString(text(p, "userId"))));
                return blocks;
            },
            always);
        gateway->replyBy(
            QStringLiteral("blocks:remove"),
            [text](const Json& p) {
                Json blocks = Json::array();
                for (const Json& user : worldAnswer(QStringLiteral("blocks:list"))) {
                    if (user.at("id") != text(p, "userId")) blocks.push_back(user);
                }
                return blocks;
            },
            always);
        for (const char* answered : {"friend:accept", "friend:reject", "friend:remove"}) {
            gateway->replyBy(
                QString::fromLatin1(answered),
                [text](const Json& p) {
                    return Json{{"userId", text(p, "userId")}};
                },
                always);
        }
        gateway->replyBy(
            QStringLiteral("selfchats:create"),
            [selfChat, made = std::make_shared<int>(0)](const Json& p) {
                return selfChat("self-made-" + std::to_string(++*made), p);
            },
            always);
        gateway->replyBy(
            QStringLiteral("selfchats:rename"),
            [selfChat, text](const Json& p) { return selfChat(text(p, "conversationId"), p); }, always);
        for (const char* deleted : {"selfchats:delete", "safes:delete", "dms:folders:delete"})
            gateway->reply(QString::fromLatin1(deleted), Json::object(), always);
        // A saved folder as sent, a new one with the id the backend gives it.
        gateway->replyBy(
            QStringLiteral("dms:folders:save"),
            [made = std::make_shared<int>(0)](const Json& p) {
                Json folder = p;
                if (!folder.contains("id")) folder["id"] = "folder-made-" + std::to_string(++*made);
                return folder;
            },
            always);
        gateway->replyBy(
            QStringLiteral("dms:folders:reorder"),
            [](const Json& p) {
                return Json{{"orderedIds", p.value("orderedIds", Json::array())}};
            },
            always);
        gateway->replyBy(
            QStringLiteral("servers:layout:set"),
            [made = std::make_shared<int>(0)](const Json& p) {
                Json items = Json::array();
                for (Json item : p.value("items", Json::array())) {
                    if (item.contains("folder") && !item["folder"].contains("id"))
                        item["folder"]["id"] = "rail-folder-" + std::to_string(++*made);
                    items.push_back(std::move(item));
                }
                return Json{{"items", std::move(items)}};
            },
            always);
        // Nothing is stored in the world's direct chats: a read cursor moves to none, nothing left unread.
        gateway->replyBy(
            QStringLiteral("read:ack"),
            [text](const Json& p) {
                return Json{{"conversationId", text(p, "conversationId")},
                            {"lastReadId", nullptr},
                            {"unreadCount", 0},
                            {"mentionCount", 0}};
            },
            always);
    }

    // Builds the signed-in container for `user` on the seeded world, with `extra` in place of further
    // providers; the direct chats are loaded.
    void signIn(accounts::AuthUser user, std::vector<state::Override> extra = {}) {
        std::vector<state::Override> overrides = std::move(extra);
        std::shared_ptr<net::GatewayPort> port = signedInPort(overrides);
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        overrides.push_back(net::gatewayPortProvider.overrideWithValue(port));
        overrides.push_back(state::clockProvider.overrideWithValue(&clock));
        overrides.push_back(net::gatewayConnectionProvider.overrideWith(
            [] { return std::make_shared<OfflineConnection>(); }));
        overrides.push_back(conversations::conversationDataProvider.overrideWithValue(data));
        overrides.push_back(i18n::translatorProvider.overrideWithValue(translator));
        overrides.push_back(shell::mobileCoinsPreferencesProvider.overrideWithValue(prefs.prefs.get()));
        container = std::make_unique<state::ProviderContainer>(std::move(overrides));
        container->read(accounts::authControllerProvider.notifier()).setState({.user = std::move(user)});
        subs.push_back(container->listen(friends::friendsControllerProvider, [](auto*, auto&) {}));
        subs.push_back(container->listen(folders::dmFoldersControllerProvider, [](auto*, auto&) {}));
        subs.push_back(
            container->listen(ui::statusToastsProvider, [this](auto*, const ui::StatusToastState& s) {
                if (s.toast) toasts.append(s.toast->message);
            }));
        runTask(chatsOf().refreshDms());
        // The privacy settings and the blocked list, as the first load of a connection brings them.
        subs.push_back(container->listen(preferences::privacyControllerProvider, [](auto*, auto&) {}));
        runTask(container->read(preferences::privacyControllerProvider.notifier()).load());
    }
    // The window of `width` × `height` with the kit's env on the container, for the signed-in user.
    void openWindow(int width, int height) {
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(width, height);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        env.setTranslator(&translator);
        env.setSelfUserId(container->read(accounts::authControllerProvider).user->id);
    }
    void TearDown() override {
        if (!container) return;  // skipped before the set-up
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
        subs.clear();
        container->dispose();
        container.reset();
        if (!inProcess) GatewayTest::TearDown();
    }

    // ---- what the suites do on either backend
    // The calls of `event` the backend received, in order, each as {"event", "payload"}.
    Json received(const QString& event) {
        if (!inProcess) return GatewayTest::received(event);
        return receivedCalls(*gateway, event);
    }
    // Pushes `event` to the signed-in user.
    void push(const QString& event, const Json& data) {
        if (inProcess) {
            gateway->push(event, data);
        } else {
            server.control(QStringLiteral("/push"), {{"event", event.toStdString()}, {"data", data}});
        }
    }
    // The next call of `event` is refused with `error`.
    void refuseNext(const QString& event, const QString& error) {
        if (inProcess) {
            gateway->refuse(event, error, {.first = true});
        } else {
            server.control(QStringLiteral("/script"),
                           {{"event", event.toStdString()}, {"error", error.toStdString()}});
        }
    }
    // ---- in process: the answers of the screen world, and answers that change them from now on
    // The screen world's answer to `operation` called with an empty payload.
    static Json worldAnswer(const QString& operation) {
        for (const Json& entry : screenWorld()) {
            if (entry.at("operation") == operation.toStdString() && entry.at("when").is_null())
                return entry.at("data");
        }
        throw std::logic_error("screen world: no answer to " + operation.toStdString());
    }
    // A person of the screen world as the lists name them (the roster, the requests, the blocks, the chats).
    static Json worldUser(const QString& id) {
        const std::string wanted = id.toStdString();
        for (const Json& entry : screenWorld()) {
            const Json* data = entry.contains("data") ? &entry.at("data") : nullptr;
            if (!data || !data->is_array()) continue;
            for (const Json& item : *data) {
                if (!item.is_object()) continue;
                for (const char* member : {"user", "from", "to"}) {
                    if (item.contains(member) && item.at(member).value("id", "") == wanted)
                        return item.at(member);
                }
                if (item.value("id", "") == wanted && item.contains("username")) return item;
            }
        }
        throw std::logic_error("screen world: nobody with the id " + wanted);
    }
    // A chat of the screen world's list.
    static Json worldChat(const QString& conversationId) {
        for (const Json& chat : worldAnswer(QStringLiteral("dms:list"))) {
            if (chat.at("conversationId") == conversationId.toStdString()) return chat;
        }
        throw std::logic_error("screen world: no chat " + conversationId.toStdString());
    }
    // From now on the fake answers `operation` (the calls holding `when`'s members) with `data`, in place of
    // the world's answer: what the backend would answer after the change a test made.
    void answerFromNowOn(const QString& operation, Json data, Json when = nullptr) {
        gateway->reply(operation, std::move(data), {.times = 0, .when = std::move(when), .first = true});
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
    bool shown(const QString& key) const {
        QWidget* w = find(key);
        return w && w->isVisibleTo(window.get());
    }
    // Waits until the key names a visible widget (or none, with `visible` false).
    bool waitFor(const QString& key, bool visible = true) {
        return spinUntil([&] {
            settle();
            return shown(key) == visible;
        });
    }

    friends::FriendsController& friendsOf() {
        return container->read(friends::friendsControllerProvider.notifier());
    }
    friends::DirectChatsController& chatsOf() {
        return container->read(friends::directChatsProvider.notifier());
    }
    friends::FriendsState now() { return container->read(friends::friendsControllerProvider); }
    std::optional<contracts::DmPayload> chatOf(const QString& id) {
        for (const auto& dm : now().dms) {
            if (dm.conversationId == id) return dm;
        }
        return std::nullopt;
    }

    ShellPrefs prefs;
    i18n::Translator translator;
    std::shared_ptr<RecordingConversationData> data = std::make_shared<RecordingConversationData>();
    std::unique_ptr<state::ProviderContainer> container;
    std::vector<state::ProviderSubscription> subs;
    std::unique_ptr<QWidget> window;
    QStringList toasts;

    // Set by the suites that run without Node, before SetUp (InProcessScreenTest).
    bool inProcess = false;
    std::shared_ptr<FakeGateway> gateway;  // in process: the signed-in user's gateway
    std::shared_ptr<FakeRest> rest = std::make_shared<FakeRest>();
};

// The screen fixture on the in-process fakes.
class InProcessScreenTest : public SignedInScreenTest {
protected:
    InProcessScreenTest() { inProcess = true; }
};

}  // namespace talemo::test
