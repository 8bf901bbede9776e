// The container's attachment links refresh through its gateway only while it is connected and the server
// offers "attachmentRefresh"; disposing the container hands waiting callers their own links back.
#include <gtest/gtest.h>

#include <QDateTime>

#include "core/media/fetch/attachment_links.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "fake_gateway.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace talemo;
using talemo::test::runTask;

namespace {

class FixedConnection : public net::GatewayConnection {
public:
    explicit FixedConnection(net::GatewayConnectionState state) : state_(std::move(state)) {}
    net::GatewayConnectionState build() override { return state_; }

private:
    net::GatewayConnectionState state_;
};

QString staleLink() {
    const qint64 soon = QDateTime::currentSecsSinceEpoch() + 60;
    return "https://cdn.example/api/media/attachments/7/p.png?ex=" + QString::number(soon, 16) + "&hm=old";
}

}  // namespace

TEST(AttachmentLinksProvider, RefreshesThroughTheContainersGatewayWhenTheServerOffersIt) {
    struct Case {
        const char* name;
        bool connected;
        QSet<QString> features;
        bool refreshed;
    };
    const Case cases[] = {
        {"connected and offered", true, {"attachmentRefresh", "bootstrap"}, true},
        {"not offered", true, {"bootstrap"}, false},
        {"not connected", false, {"attachmentRefresh"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ManualClock clock;
        auto fake = std::make_shared<test::FakeGateway>(clock);
        const QString link = staleLink();
        fake->reply("attachments:refresh",
                    {{"urls", {"https://cdn.example/api/media/attachments/7/p.png?ex=ffffffffff&hm=new"}}});
        net::GatewayConnectionState state;
        state.connected = c.connected;
        state.ready = c.connected;
        state.features = c.features;
        state::ProviderContainer container(
            {net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
             net::gatewayConnectionProvider.overrideWith(
                 [state] { return std::make_shared<FixedConnection>(state); })});
        auto links = container.read(media::attachmentLinksProvider);
        const QString fresh = runTask(links->fresh(link));
        EXPECT_EQ(fresh, c.refreshed
                             ? "https://cdn.example/api/media/attachments/7/p.png?ex=ffffffffff&hm=new"
                             : link);
        EXPECT_EQ(fake->payloads("attachments:refresh").size(), c.refreshed ? 1u : 0u);
    }
}
