// The card editor's work on the account's cards ends with the account: an editor that outlives its
// account (the account was switched away or signed out while a save was on its way) is left as it stood,
// and nothing of the gone account is read again.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include "card_test_world.h"
#include "core/state/microtask.h"
#include "features/control/cards/card_editor_model.h"
#include "features/control/cards/cards_controller.h"
#include "manual_clock.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::control;
using test::FakeGateway;

namespace {

contracts::ControlPayload pressControl() {
    return contracts::ControlPayload::fromJson(
        Json::parse(R"({"channelId":"k1","serverId":"s1","level":"edit",
      "connections":[{"kind":"rcon"}],"access":[]})"));
}

void settle() {
    for (int i = 0; i < 6; ++i) {
        QCoreApplication::processEvents();
        state::drainMicrotasks();
    }
}

}  // namespace

// A new card's save is refused as lost after its account went: the editor does not read the gone
// account's card list to find the card the save may have made, and says nothing.
TEST(CardOwnedWork, ASaveAnsweredAfterItsAccountWentLeavesTheAccountAlone) {
    test::ManualClock clock;
    auto fake = std::make_shared<FakeGateway>(clock);
    fake->setConnected(true);
    fake->reply("control:scenario:list", Json{{"scenarios", Json::array()}}, {.times = 0});
    fake->reply("control:card:list", Json{{"cards", Json::array()}}, {.times = 0});
    fake->refuse("control:card:save", QStringLiteral("control_link_lost"), {.delay = 5s});
    std::unique_ptr<state::ProviderContainer> container =
        test::cardsContainer(fake, &clock, test::serverWithControls({QStringLiteral("k1")}));
    container->read(controlCardsControllerProvider);
    std::vector<QString> toasts;
    {
        CardEditorModel m(*container, QStringLiteral("k1"), pressControl(), {});
        m.onToast = [&](const QString& text, bool) { toasts.push_back(text); };
        m.start();
        settle();
        m.name->setText(QStringLiteral("Press"));
        m.command->setText(QStringLiteral("players"));
        m.channelId = QStringLiteral("k1");
        m.addField(QStringLiteral("Map"), QStringLiteral("map"));
        m.save();
        settle();
        ASSERT_EQ(fake->payloads("control:card:save").size(), 1u);
        const std::size_t listsBefore = fake->payloads("control:card:list").size();
        container->dispose();
        settle();
        clock.advance(6s);
        settle();
        EXPECT_EQ(fake->payloads("control:card:list").size(), listsBefore);
        EXPECT_TRUE(toasts.empty());
    }
    container.reset();
    state::drainMicrotasks();
}
