// The desktop shell keeps the last-place keeper: the place the user leaves is stored, and the next start
// reopens it.
#include <gtest/gtest.h>

#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "features/servers/servers_controller.h"
#include "features/shell/last_place/last_place_keeper.h"
#include "features/shell/last_place/last_place_store.h"
#include "log_capture.h"
#include "run_task.h"
#include "shell_frame_fixture.h"

namespace talemo::test {
namespace {

class HeldStore final : public shell::LastPlaceStore {
public:
    explicit HeldStore(std::optional<QString> initial) : text(std::move(initial)) {}
    QCoro::Task<std::optional<QString>> read() override {
        const std::optional<QString> stored = text;
        co_return stored;
    }
    QCoro::Task<> write(QString next) override {
        text = std::move(next);
        co_return;
    }
    QCoro::Task<> remove() override {
        text.reset();
        co_return;
    }
    std::optional<QString> text;
};

// The store holds what the previous run left: the big server's second text channel.
class ShellLastPlaceTest : public ShellFrameTest {
protected:
    void SetUp() override {
        store = std::make_shared<HeldStore>(
            QStringLiteral(R"({"u":"%1","s":"200","c":"233"})").arg(kShellDemoMe));
        runTask(shell::LastPlaceKeeper::preload(store));
        extraOverrides.push_back(
            shell::lastPlaceStoreProvider.overrideWithValue(std::shared_ptr<shell::LastPlaceStore>(store)));
        ShellFrameTest::SetUp();
    }
    LogCapture logs;
    std::shared_ptr<HeldStore> store;
};

TEST_F(ShellLastPlaceTest, TheShellReopensTheStoredChannelAndStoresWhereTheUserGoesNext) {
    // The restore waits for the server list of the connection.
    EXPECT_EQ(container->read(view::viewControllerProvider).view, view::AppView::homeFriends);
    container->read(net::gatewayConnectionProvider.notifier())
        .setState({.connected = true, .wanted = true, .ready = true, .features = {}});
    EXPECT_TRUE(runTask(container->read(servers::serversControllerProvider.notifier()).loadServers()));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        const view::ViewState now = container->read(view::viewControllerProvider);
        return now.serverId == QStringLiteral("200") && now.channelId == QStringLiteral("233");
    })) << "the stored channel was not reopened: "
        << logs.matching(QStringLiteral("lastPlace")).join(QStringLiteral(" | ")).toStdString() << " stored "
        << (store->text ? store->text->toStdString() : std::string("none")) << " view "
        << static_cast<int>(container->read(view::viewControllerProvider).view) << " listed "
        << container->read(servers::serversControllerProvider).listed;

    viewOf().openFriends();
    settle();
    viewOf().selectServer(QStringLiteral("200"), QStringLiteral("230"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return store->text && store->text->contains(QStringLiteral("\"c\":\"230\""));
    })) << (store->text ? store->text->toStdString() : std::string("none"));
    EXPECT_TRUE(store->text->contains(QStringLiteral("\"u\":\"%1\"").arg(kShellDemoMe)));
}

}  // namespace
}  // namespace talemo::test
