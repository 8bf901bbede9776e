// Notifications on the UI thread: a pushed notification through the alert decision to the toast service's
// call (the call itself is asynchronous; a recorder stands in for the bus, and the alert's sound is left
// out), a second of 100 pushes, and
// the bell's panel opening with 20 rows and painting its first frame. A read on another device is counted
// in refreshes: the bell's, and the panel's (none while it is closed).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <map>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/media/playback/app_sound_player.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/rest/token_source.h"
#include "core/platform/native_toasts.h"
#include "core/state/application.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/notifications/native_notifier.h"
#include "features/notifications/notifications_controller.h"
#include "features/notifications/screens/notifications_inbox.h"
#include "features/view/view_controller.h"
#include "push_only_gateway.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"

using namespace talemo;
using namespace talemo::notifications;

using talemo::bench::NoTokens;
using talemo::bench::PushOnlyPort;

namespace {

Json note(std::int64_t k, bool emoji = false) {
    const std::string id = QStringLiteral("n%1").arg(k).toStdString();
    return Json{
        {"id", id},
        {"type", "dm_message"},
        {"userId", "me"},
        {"actorId", "b"},
        {"conversationId", "dm-b"},
        {"actor", {{"id", "b"}, {"username", "boris"}, {"displayName", "Boris"}}},
        {"data",
         {{"contentPreview", emoji ? "Are you coming to the meeting? 🎉" : "Are you coming to the meeting?"}}},
        {"createdAt", "2026-12-01T10:00:00.000Z"}};
}

struct World {
    std::shared_ptr<PushOnlyPort> port = std::make_shared<PushOnlyPort>();
    std::size_t toasts = 0;
    std::map<QString, int> perId;
    std::unique_ptr<state::ProviderContainer> container;
    std::vector<state::ProviderSubscription> subscriptions;
    World() {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(port)),
            net::restClientProvider.overrideWithValue(
                std::shared_ptr<net::TokenSource>(std::make_shared<NoTokens>())),
            // The sound is played by its own player (libmpv) and is not measured here: this machine has no
            // sound server.
            media::appSoundPlayerProvider.overrideWithValue(std::shared_ptr<media::AppSoundPlayer>()),
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
            nativeNotifierServiceProvider.overrideWithValue(std::make_shared<const NativeNotifier>(
                [] { return true; }, [] { return QStringLiteral("Open"); },
                NativeNotifier::Service{[this](platform::NativeToast t) {
                                            ++toasts;
                                            ++perId[t.id];
                                        },
                                        [](const QString&, const std::optional<QString>&) {},
                                        [](const QString&) {}})),
        });
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{QStringLiteral("me")}});
        subscriptions.push_back(container->listen(notificationsControllerProvider, [](auto*, auto&) {}));
        container->read(view::viewControllerProvider.notifier()).selectDm(QStringLiteral("other-chat"));
        state::drainMicrotasks();
    }
    ~World() {
        subscriptions.clear();
        container->dispose();
    }
    void push(std::int64_t k, bool emoji = false) {
        port->push(QStringLiteral("notification:new"), note(k, emoji));
        state::drainMicrotasks();
    }
};

// One pushed notification to the toast service's call.
void BM_PushToToastCall(benchmark::State& state) {
    World world;
    std::int64_t k = 0;
    for (auto _ : state) world.push(k++);
    state.counters["toasts_per_push"] = double(world.toasts) / double(k);
}
BENCHMARK(BM_PushToToastCall)->Unit(benchmark::kMicrosecond);

// 100 pushes as one burst; every id gets exactly one toast.
void BM_HundredPushes(benchmark::State& state) {
    World world;
    std::int64_t k = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) world.push(k++);
    }
    int most = 0;
    for (const auto& [id, n] : world.perId) most = std::max(most, n);
    state.counters["toasts_per_id_max"] = most;
    state.counters["toasts_per_push"] = double(world.toasts) / double(k);
}
BENCHMARK(BM_HundredPushes)->Unit(benchmark::kMillisecond);

// The bell's panel with 20 rows: opened and its first frame painted; then closed (not timed). With 1, every
// preview ends with an emoji drawn by the colour emoji font (no emoji catalog is loaded here).
void BM_PanelOpensWithTwentyRows(benchmark::State& state) {
    World world;
    for (int i = 0; i < 20; ++i) world.push(i, state.range(0) == 1);
    ui::setReducedMotion(true);
    QWidget window;
    window.resize(1200, 800);
    ui::installEnv(&window).setContainer(world.container.get());
    auto* inbox = new NotificationsInbox(&window);
    inbox->setGeometry(1100, 8, 40, 40);
    window.show();
    QApplication::processEvents();
    for (auto _ : state) {
        inbox->toggle();
        window.repaint();
        state.PauseTiming();
        inbox->toggle();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        state.ResumeTiming();
    }
    // A read on another device, with the panel closed: the bell refreshes, nothing else.
    const int before = inbox->refreshCount();
    world.port->push(QStringLiteral("notification:read"), Json{{"ids", Json::array({"n3"})}});
    state::drainMicrotasks();
    QApplication::processEvents();
    state.counters["bell_refreshes_per_read"] = inbox->refreshCount() - before;
}
BENCHMARK(BM_PanelOpensWithTwentyRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
