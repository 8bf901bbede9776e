#pragma once

// A shown window holding the server rail over the demo world on the fake gateway: five servers, a folder
// of two ("Fun", blue) and an unnamed folder of two without a colour, unread direct chats, the kit on the
// manual clock with reduced motion.

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "../shell_fixture.h"
#include "core/i18n/translator.h"
#include "features/conversations/data/conversation_data.h"
#include "features/friends/friends_controller.h"
#include "features/servers/servers_controller.h"
#include "features/shell/rail/server_rail.h"
#include "read_states.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::test {

class RailFixture : public ::testing::Test, protected WithShellPrefs, public ContainerFixture {
protected:
    RailFixture() : ContainerFixture(shellOverrides(prefs)) {}
    // With overrides of the test's own beside the shell's.
    explicit RailFixture(std::vector<state::Override> more)
        : ContainerFixture(withShell(prefs, std::move(more))) {}
    static std::vector<state::Override> withShell(const ShellPrefs& p, std::vector<state::Override> more) {
        std::vector<state::Override> all = shellOverrides(p);
        for (auto& o : more) all.push_back(std::move(o));
        return all;
    }

    void SetUp() override {
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        subscriptions.push_back(container->listen(rail::railLayoutControllerProvider, [](auto*, auto&) {}));
        translator = container->read(i18n::translatorProvider);
        window = std::make_unique<QWidget>();
        window->resize(400, 900);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        env.setTranslator(&translator);
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
    }

    void demoWorld() {
        std::vector<contracts::ServerPayload> list;
        for (const auto& [id, name] : std::vector<std::pair<const char*, const char*>>{{"hq", "Talemo HQ"},
                                                                                       {"design", "Design"},
                                                                                       {"games", "Gaming"},
                                                                                       {"music", "Music"},
                                                                                       {"study", "Study"},
                                                                                       {"books", "Books"},
                                                                                       {"art", "Art"}}) {
            contracts::ServerPayload s;
            s.id = QString::fromLatin1(id);
            s.name = QString::fromUtf8(name);
            s.ownerId = QStringLiteral("me");
            list.push_back(s);
        }
        container->read(servers::serversControllerProvider.notifier()).applyServers(list);
        fake->push(QStringLiteral("servers:layout:updated"),
                   {{"items",
                     Json::array({{{"serverId", "hq"}},
                                  {{"folder",
                                    {{"id", "F1"},
                                     {"name", "Fun"},
                                     {"color", "#67AAED"},
                                     {"serverIds", Json::array({"games", "music"})}}}},
                                  {{"serverId", "design"}},
                                  {{"folder", {{"id", "F2"}, {"serverIds", Json::array({"books", "art"})}}}},
                                  {{"serverId", "study"}}})}});
    }

    // `count` unread direct chats "dm0".. ; with `serviceFirst` the first is the service chat.
    void unreadDms(int count, bool serviceFirst = false) {
        std::vector<contracts::DmPayload> dms;
        conversations::ReadStateState reads = container->read(conversations::readStateControllerProvider);
        const char* names[] = {"ann", "bob", "cid", "dee", "eve", "fay"};
        for (int i = 0; i < count; ++i) {
            const QString id = QStringLiteral("dm%1").arg(i);
            Json extra{{"lastMessageAt", QStringLiteral("2026-01-0%1T10:00:00Z").arg(9 - i).toStdString()}};
            if (serviceFirst && i == 0) {
                Json service = userJson(QStringLiteral("talemo"));
                service["system"] = true;
                extra["user"] = service;
            }
            dms.push_back(
                contracts::DmPayload::fromJson(dmJson(id, QString::fromLatin1(names[i % 6]), extra)));
            test::putRead(reads, id, i + 1);
        }
        auto& friends = container->read(friends::friendsControllerProvider.notifier());
        friends::FriendsState next = friends.state();
        next.dms = json::List<contracts::DmPayload>(std::move(dms));
        friends.setState(std::move(next));
        container->read(conversations::readStateControllerProvider.notifier()).setState(reads);
    }

    shell::ServerRail* showRail() {
        auto* rail = new shell::ServerRail(window.get());
        rail->setGeometry(0, 0, 72, 900);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QTest::mouseMove(window.get(), QPoint(395, 895));
        settle();
        return rail;
    }

    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
        }
    }

    template <class W = QWidget>
    W* find(const QString& key) const {
        return window->findChild<W*>(key);
    }

    i18n::Translator translator;
    std::unique_ptr<QWidget> window;
};

}  // namespace talemo::test
