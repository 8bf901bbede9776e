// The phone voice page of a channel with 25 people, 2 of them streaming and both streams watched: a change
// of one person's voice state shows that person's card anew, somebody joining and leaving lays the page
// out again around the tiles it keeps, and a rotation from 390 × 800 to 800 × 390 and back lays it out as the
// landscape tile block with its rail and back as the portrait grid. Run from a Release build:
// build/rel/bench/phone_voice_page_bench.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QWidget>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/net_providers.h"
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "fake_gateway.h"
#include "fake_rest.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/channel/mobile_voice_channel_screen.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/voice_engine.h"
#include "shared/widgets/kit/env.h"

namespace {

using namespace talemo;

// A voice engine that never starts: the controller keeps the state the bench puts into it.
class DetachedEngine : public voice::VoiceEngine {
public:
    voice::VoicePresenceView build() override { return {}; }
};

class SignedIn final : public accounts::AuthController {
public:
    accounts::AuthState build() override {
        accounts::AuthState s;
        s.user = accounts::AuthUser::fromJson(
            Json{{"id", "u0"}, {"username", "u0"}, {"displayName", "Me"}, {"email", "me@x.test"}});
        s.resolved = true;
        return s;
    }
};

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
    }
}

struct Page {
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(state::systemClock());
    i18n::Translator tr{std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en"};
    state::ProviderContainer container{{
        net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
        net::restClientProvider.overrideWithValue(
            std::static_pointer_cast<net::TokenSource>(std::make_shared<test::FakeRest>())),
        i18n::translatorProvider.overrideWithValue(tr),
        accounts::authControllerProvider.overrideWith([] { return std::make_shared<SignedIn>(); }),
        voice::voiceEngineProvider.overrideWith([] { return std::make_shared<DetachedEngine>(); }),
    }};
    QWidget window;
    calls::MobileVoiceChannelScreen* page = nullptr;
    voice::VoiceUiState s;

    Page() {
        window.resize(390, 800);
        ui::Env& env = ui::installEnv(&window);
        env.setContainer(&container);
        env.setTranslator(&tr);
        std::vector<contracts::VoiceParticipant> people;
        for (int i = 0; i < 25; ++i) {
            contracts::VoiceParticipant p;
            p.userId = QStringLiteral("u%1").arg(i);
            p.displayName = QStringLiteral("Person %1").arg(i);
            p.username = p.userId;
            p.streaming = i == 3 || i == 17;
            people.push_back(p);
        }
        s.presence.byChannel = voice::RosterMap().with(QStringLiteral("c1"), people);
        s.presence.watchedStreamUserIds = {QStringLiteral("u3"), QStringLiteral("u17")};
        s.active =
            voice::ActiveVoiceChannel{QStringLiteral("c1"), QStringLiteral("Hangout"), QStringLiteral("srv")};
        s.phase = voice::VoiceSessionPhase::joined;
        s.connection = voice::VoiceConnectionState::connected;
        voice().setState(s);
        calls::MobileVoiceChannelScreen::Inputs in;
        in.channelId = QStringLiteral("c1");
        in.channelName = QStringLiteral("Hangout");
        in.showBack = true;
        page = new calls::MobileVoiceChannelScreen(std::move(in), &window);
        page->setGeometry(window.rect());
        window.show();
        settle();
    }
    voice::VoiceController& voice() { return container.read(voice::voiceControllerProvider.notifier()); }
    std::vector<contracts::VoiceParticipant> people() const { return s.rosterOf(QStringLiteral("c1")); }
    // The channel with these people in it, shown.
    void seat(std::vector<contracts::VoiceParticipant> people) {
        auto next = s;
        next.presence.byChannel = voice::RosterMap().with(QStringLiteral("c1"), std::move(people));
        voice().setState(next);
        settle();
    }
};

void BM_Rebuild(benchmark::State& state) {
    Page p;
    bool muted = false;
    for (auto _ : state) {
        muted = !muted;
        auto people = p.people();
        people[5].muted = muted;
        p.seat(std::move(people));
    }
}
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond);

// Somebody joins and leaves again: the page is laid out anew around the tiles it keeps.
void BM_JoinAndLeave(benchmark::State& state) {
    Page p;
    bool joined = false;
    for (auto _ : state) {
        joined = !joined;
        auto people = p.people();
        if (joined) {
            contracts::VoiceParticipant extra;
            extra.userId = QStringLiteral("u99");
            extra.displayName = QStringLiteral("Person 99");
            extra.username = extra.userId;
            people.push_back(extra);
        }
        p.seat(std::move(people));
    }
}
BENCHMARK(BM_JoinAndLeave)->Unit(benchmark::kMillisecond);

void BM_Rotation(benchmark::State& state) {
    Page p;
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        p.window.resize(wide ? 800 : 390, wide ? 390 : 800);
        p.page->setGeometry(p.window.rect());
        settle();
    }
}
BENCHMARK(BM_Rotation)->Unit(benchmark::kMillisecond);

}  // namespace
