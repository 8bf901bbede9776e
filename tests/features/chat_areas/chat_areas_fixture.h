#pragma once

// A shown window with an account's container on the fake gateway, for the chat areas: the signed-in user
// "me", a server "s1" with the channel "chA" (conversation "convA"), the kit on the test clock with reduced
// motion. Tests set the messages, typing, friends and block states they need.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimeZone>
#include <memory>

#include "core/contracts/server.gen.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/servers/servers_controller.h"
#include "features/servers/servers_state.h"
#include "features/view/view_controller.h"
#include "manual_clock.h"
#include "open_server.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::test {

class OnlineConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {}};
    }
};

inline i18n::Translator translatorFor(const QString& language) {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    return i18n::Translator(data, language);
}

inline conversations::UiMessage uiMessage(const QString& id, const QString& content,
                                          const QString& author = "u2",
                                          const QString& conversation = "convA") {
    conversations::UiMessage m;
    m.id = id;
    m.conversationId = conversation;
    m.authorId = author;
    m.authorDisplayName = QStringLiteral("Fallback");
    m.content = content;
    m.createdAt = QStringLiteral("2026-03-02T10:15:00.000Z");
    m.pinned = true;
    return m;
}

class ChatAreasTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        clock.setWallMs(QDateTime(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch());
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<OnlineConnection>(); }),
            i18n::translatorProvider.overrideWithValue(translatorFor(language)),
        });
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{QStringLiteral("me"), QStringLiteral("me"),
                                                  QStringLiteral("0001")}});
        auto& servers = container->read(servers::serversControllerProvider.notifier());
        servers::ServersState s = container->read(servers::serversControllerProvider);
        s.openServer = test::openServerParts(*container, detail());
        servers.setState(s);
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QTest::mouseMove(window.get(), QPoint(995, 695));
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        if (container) container->dispose();
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
    }

    static contracts::ServerDetailPayload detail() {
        contracts::ServerDetailPayload d;
        d.id = QStringLiteral("s1");
        d.name = QStringLiteral("Demo Server");
        d.ownerId = QStringLiteral("owner");
        contracts::ChannelPayload channel;
        channel.id = QStringLiteral("chA");
        channel.name = QStringLiteral("general");
        channel.type = QStringLiteral("text");
        channel.conversationId = QStringLiteral("convA");
        d.channels = json::List<contracts::ChannelPayload>({channel});
        contracts::ServerMemberPayload ann;
        ann.id = QStringLiteral("u2");
        ann.username = QStringLiteral("ann");
        ann.displayName = QStringLiteral("Ann");
        contracts::ServerMemberPayload me;
        me.id = QStringLiteral("me");
        me.username = QStringLiteral("me");
        me.displayName = QStringLiteral("Me");
        d.members = json::List<contracts::ServerMemberPayload>({ann, me});
        return d;
    }

    void settle() {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
        }
    }

    template <class W = QWidget>
    W* find(const QString& key) const {
        return window->findChild<W*>(key);
    }

    conversations::MessagesController& messagesOf() {
        return container->read(conversations::messagesControllerProvider.notifier());
    }
    void setPins(std::vector<conversations::UiMessage> pins, bool dm = false) {
        conversations::MessagesState s = messagesOf().state();
        (dm ? s.dmPins : s.channelPins) = std::move(pins);
        messagesOf().setState(std::move(s));
        settle();
    }
    void openChannel() {
        view::ViewState v = container->read(view::viewControllerProvider);
        v.view = view::AppView::server;
        v.serverId = QStringLiteral("s1");
        v.channelId = QStringLiteral("chA");
        container->read(view::viewControllerProvider.notifier()).setState(v);
        settle();
    }

    QString language = QStringLiteral("en");
    ManualClock clock;
    std::shared_ptr<FakeGateway> fake = std::make_shared<FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
};

}  // namespace talemo::test
