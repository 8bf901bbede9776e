#include <gtest/gtest.h>

#include <QLabel>
#include <memory>

#include "app/app_session_host.h"
#include "app/boot/accounts_boot.h"
#include "app/boot/boot_providers.h"
#include "core/state/provider_container.h"
#include "log_capture.h"
#include "run_task.h"

namespace talemo::app {
namespace {

std::shared_ptr<state::ProviderContainer> containerFor(const StartSession& session) {
    return std::make_shared<state::ProviderContainer>(
        std::vector<state::Override>{startSessionProvider.overrideWithValue(session)});
}

TEST(AppSessionHostTest, TheHubsNewSessionSwapsTheContainerAndDisposesTheOldOneAfterAFrame) {
    auto hub = std::make_shared<AccountsHub>(AccountsHub::Parts{});
    auto first = containerFor(RestoreSession{});
    ContainerBuilder builder =
        [](StartSession session) -> QCoro::Task<std::shared_ptr<state::ProviderContainer>> {
        co_return containerFor(session);
    };
    AppSessionHost host(hub, first, builder, [](std::shared_ptr<state::ProviderContainer> c) -> QWidget* {
        return new QLabel(startSessionKind(c->read(startSessionProvider)));
    });
    QPointer<QWidget> firstChild = host.child();
    test::LogCapture log;

    hub->enterSession(SignInScreen{});
    ASSERT_TRUE(test::spinUntil([&] { return host.swaps() == 1; }));
    EXPECT_EQ(host.container()->read(startSessionProvider), StartSession(SignInScreen{}));
    EXPECT_EQ(qobject_cast<QLabel*>(host.child())->text(), QStringLiteral("SignInScreen"));
    EXPECT_TRUE(log.has(QStringLiteral("accounts graph.new #1 SignInScreen")));
    ASSERT_TRUE(test::spinUntil([&] { return first->disposed(); }));
    EXPECT_TRUE(firstChild.isNull());
}

TEST(AppSessionHostTest, WithoutAHostTheHubWarns) {
    AccountsHub hub(AccountsHub::Parts{});
    test::LogCapture log;
    hub.enterSession(RestoreSession{});
    ASSERT_TRUE(log.find(QStringLiteral("accounts enter: no host for a new graph")));
    EXPECT_EQ(log.find(QStringLiteral("accounts enter: no host for a new graph"))->level,
              logging::Level::warning);
}

}  // namespace
}  // namespace talemo::app
