#pragma once

// The voice channel view in a shown window on the manual clock, over a voice controller without an engine:
// tests put the voice state (who is where, who speaks, whose stream is watched) straight into it.

#include <QTest>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "../../shared/widgets/kit_fixture.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"

#include "core/contracts/call_room.gen.h"
#include "core/json/json_fwd.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/channel/call_tile.h"
#include "features/calls/channel/voice_call_view.h"
#include "features/conversations/data/read_state.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/video/own_media_client.h"
#include "features/voice/voice_engine.h"
#include "no_tokens.h"
#include "preview_cameras.h"

namespace talemo::test {

// A voice engine that never starts: the controller keeps the voice state the tests put into it.
class DetachedVoiceEngine : public voice::VoiceEngine {
public:
    voice::VoicePresenceView build() override { return {}; }
};

// The signed-in user "me".
class SignedInAsMe final : public accounts::AuthController {
public:
    accounts::AuthState build() override {
        accounts::AuthState s;
        s.user = accounts::AuthUser::fromJson(
            Json{{"id", "me"}, {"username", "me"}, {"displayName", "Me"}, {"email", "me@x.test"}});
        s.resolved = true;
        return s;
    }
};

inline contracts::VoiceParticipant person(const QString& id, bool streaming = false, bool video = false) {
    contracts::VoiceParticipant p;
    p.userId = id;
    p.displayName = QStringLiteral("Person ") + id;
    p.username = id;
    p.streaming = streaming;
    p.videoOn = video;
    return p;
}

// The stand-up room seated in channel "c1", with its link, hosted by `host`.
inline contracts::CallRoomPayload standupRoom(std::optional<QString> host = std::nullopt) {
    contracts::CallRoomPayload r;
    r.id = QStringLiteral("cr-1");
    r.channelId = QStringLiteral("c1");
    r.serverId = QStringLiteral("srv");
    r.name = QStringLiteral("Stand-up");
    r.code = QStringLiteral("StandUp7");
    r.url = QStringLiteral("https://talemo.test/c/StandUp7");
    r.hostId = std::move(host);
    r.createdAt = QStringLiteral("2026-12-19T10:00:00Z");
    r.closesAt = QStringLiteral("2026-12-19T12:00:00Z");
    return r;
}

// The conversation's unread messages and mentions, as the read state tells them.
inline void setUnread(state::ProviderContainer& graph, const QString& conversationId, int unread,
                      int mentions) {
    auto& reads = graph.read(conversations::readStateControllerProvider.notifier());
    conversations::ReadStateState s = reads.state();
    s.byConversation[conversationId] =
        contracts::ReadStatePayload::fromJson(Json{{"conversationId", conversationId.toStdString()},
                                                   {"unreadCount", unread},
                                                   {"mentionCount", mentions}});
    reads.setState(s);
}

inline std::vector<contracts::VoiceParticipant> people(int n) {
    std::vector<contracts::VoiceParticipant> out;
    for (int i = 1; i <= n; ++i) out.push_back(person(QStringLiteral("u%1").arg(i)));
    return out;
}

// A media client whose previews are tracks the test feeds; it remembers every preview it opened.
using PreviewTrack = PreviewCameraTrack;
using PreviewClient = PreviewCameras;

class CallViewTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        ui::envOf(window.get()).setContainer(&graph);
        ui::envOf(window.get()).setTranslator(&translator);
        window->resize(1280, 800);
        settle();
    }
    void TearDown() override {
        delete view;
        view = nullptr;
        KitTest::TearDown();
    }

    voice::VoiceController& voice() { return graph.read(voice::voiceControllerProvider.notifier()); }
    voice::VoiceUiState stateIn(const QString& channel, std::vector<contracts::VoiceParticipant> list,
                                bool joined) {
        voice::VoiceUiState s;
        s.presence.byChannel = voice::RosterMap().with(channel, std::move(list));
        if (joined) {
            s.active = voice::ActiveVoiceChannel{channel, QStringLiteral("Hangout"), QStringLiteral("srv")};
            s.phase = voice::VoiceSessionPhase::joined;
            s.connection = voice::VoiceConnectionState::connected;
        }
        return s;
    }
    void show(bool standalone = true) {
        view = new calls::VoiceCallView(QStringLiteral("c1"), QStringLiteral("Hangout"), standalone,
                                        window.get());
        view->setGeometry(0, 0, 1280, 800);
        view->show();
        settle();
    }
    template <class W = QWidget>
    W* shown(const QString& key) const {
        W* w = window->findChild<W*>(key);
        return w && w->isVisible() ? w : nullptr;
    }
    std::vector<calls::CallTile*> tiles() const {
        std::vector<calls::CallTile*> out;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (auto* t = dynamic_cast<calls::CallTile*>(w); t && t->isVisible()) out.push_back(t);
        }
        return out;
    }

    i18n::Translator translator{std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en"};
    // Away and back go to the server as the user's status.
    std::shared_ptr<FakeGateway> gateway = std::make_shared<FakeGateway>(clock);
    state::ProviderContainer graph{std::vector<state::Override>{
        i18n::translatorProvider.overrideWithValue(translator),
        net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(gateway)),
        // The tiles read who of the server is away (its members come over REST; here none do).
        net::restClientProvider.overrideWithValue(std::make_shared<NoTokens>()),
        accounts::authControllerProvider.overrideWith([] { return std::make_shared<SignedInAsMe>(); }),
        voice::voiceEngineProvider.overrideWith([] { return std::make_shared<DetachedVoiceEngine>(); }),
        // The controllers' timers (a call-room request's 300 s) run on the test's clock too.
        state::clockProvider.overrideWithValue(&clock)}};
    calls::VoiceCallView* view = nullptr;
};

}  // namespace talemo::test
