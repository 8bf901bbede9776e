#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QEnterEvent>

#include "dm_call_fixture.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/calls/sidebar/voice_panel.h"
#include "features/friends/direct_chats_controller.h"
#include "features/preferences/settings_controller.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"

namespace talemo::test {
namespace {

class VoicePanelTest : public DmCallFixture {
protected:
    void SetUp() override {
        DmCallFixture::SetUp();
        panel = new calls::VoicePanel(window.get());
        panel->setGeometry(0, 0, 300, 200);
        panel->show();
        settle();
    }
    void joined(const std::function<void(voice::VoiceUiState&)>& more = {}) {
        editVoice([&](voice::VoiceUiState& s) {
            s.active = voice::ActiveVoiceChannel{QStringLiteral("c1"), QStringLiteral("Hangout"),
                                                 QStringLiteral("srv")};
            s.phase = voice::VoiceSessionPhase::joined;
            s.connection = voice::VoiceConnectionState::connected;
            if (more) more(s);
        });
    }
    QString textOf(const QString& key) const {
        auto* box = find<ui::TextBox>(key);
        return box && box->isVisibleTo(window.get()) ? box->text() : QString();
    }
    QString t(const char* key) const {
        return container->read(i18n::translatorProvider).t(QString::fromLatin1(key));
    }

    calls::VoicePanel* panel = nullptr;
};

// The status word follows the first matching fact; the round trip and the media node follow only the plain
// in-voice word, a node without a region by its id.
TEST_F(VoicePanelTest, TheStatusLineNamesTheFirstMatchingFact) {
    struct Case {
        const char* name;
        std::function<void(voice::VoiceUiState&)> facts;
        const char* word;
        bool details;
    };
    const std::vector<Case> cases = {
        {"recording wins", [](auto& s) { s.recordingVoiceNote = s.muted = s.deafened = true; },
         "voiceMsg.recordingMuted", false},
        {"muted and deafened", [](auto& s) { s.muted = s.deafened = true; }, "voice.status.soundOff", false},
        {"muted", [](auto& s) { s.muted = true; }, "voice.status.micOff", false},
        {"reconnecting", [](auto& s) { s.connection = voice::VoiceConnectionState::reconnecting; },
         "voice.reconnecting", false},
        {"idle while still active", [](auto& s) { s.connection = voice::VoiceConnectionState::idle; },
         "voice.disconnected", false},
        {"in voice", [](auto&) {}, "voice.status.inVoice", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        joined([&](voice::VoiceUiState& s) {
            s.recordingVoiceNote = s.muted = s.deafened = false;
            s.rttMs = 42;
            s.serverNode = contracts::VoiceServerNode{.id = QStringLiteral("node-7")};
            c.facts(s);
        });
        EXPECT_EQ(textOf(QStringLiteral("voice-panel-status-word")), t(c.word));
        EXPECT_EQ(textOf(QStringLiteral("voice-panel-ping")).isEmpty(), !c.details);
        EXPECT_EQ(textOf(QStringLiteral("voice-panel-node")).isEmpty(), !c.details);
    }
    EXPECT_EQ(textOf(QStringLiteral("voice-panel-ping")),
              container->read(i18n::translatorProvider).t("voice.status.ping", {{"ms", "42"}}));
    EXPECT_EQ(textOf(QStringLiteral("voice-panel-node")), QStringLiteral("node-7"));
    EXPECT_TRUE(find(QStringLiteral("voice-panel-node"))->toolTip().contains(QStringLiteral("—")));
    // A new round trip changes its figure in place.
    auto* ping = find<ui::TextBox>(QStringLiteral("voice-panel-ping"));
    editVoice([](voice::VoiceUiState& s) { s.rttMs = 57; });
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("voice-panel-ping")), ping);
    EXPECT_EQ(ping->text(), container->read(i18n::translatorProvider).t("voice.status.ping", {{"ms", "57"}}));
}

// In a direct call the panel names the peer by the nickname given here, and follows it being set and
// cleared.
TEST_F(VoicePanelTest, ADirectCallIsNamedByThePeersLocalNickname) {
    contracts::DmPayload dm;
    dm.conversationId = QStringLiteral("dm-bob");
    dm.user.id = QStringLiteral("2");
    dm.user.username = QStringLiteral("bob");
    dm.user.displayName = QStringLiteral("Bob");
    container->read(friends::directChatsProvider.notifier())
        .replace(json::List<contracts::DmPayload>({dm}), false);
    editVoice([&](voice::VoiceUiState& s) {
        s.active = voice::ActiveVoiceChannel{.id = QStringLiteral("dm-bob"),
                                             .name = QStringLiteral("Bob"),
                                             .kind = voice::VoiceSurfaceKind::call};
        s.phase = voice::VoiceSessionPhase::joined;
        s.connection = voice::VoiceConnectionState::connected;
    });
    settle();
    const QString before = textOf(QStringLiteral("voice-panel-headline"));
    ASSERT_FALSE(before.isEmpty());
    auto& prefs = container->read(preferences::settingsControllerProvider.notifier());
    prefs.setLocalNickname(QStringLiteral("2"), QStringLiteral("Bobby"));
    settle();
    EXPECT_EQ(textOf(QStringLiteral("voice-panel-headline")), QStringLiteral("Bobby"));
    prefs.setLocalNickname(QStringLiteral("2"), {});
    settle();
    EXPECT_EQ(textOf(QStringLiteral("voice-panel-headline")), before);
}

// In a call room's channel the panel names the room, calls itself a call room and leaving leaves the room.
TEST_F(VoicePanelTest, ACallRoomIsNamedByItsRoom) {
    joined();
    EXPECT_EQ(textOf(QStringLiteral("voice-panel-headline")), QStringLiteral("Hangout"));
    auto* leave = find<ui::ChromeButton>(QStringLiteral("voice-panel-leave"));
    ASSERT_TRUE(leave);
    EXPECT_EQ(leave->tooltipText(), t("voice.controls.leave"));
    contracts::CallRoomPayload room;
    room.id = QStringLiteral("cr-1");
    room.channelId = QStringLiteral("c1");
    room.serverId = QStringLiteral("srv");
    room.name = QStringLiteral("Morning stand-up");
    container->read(calls::callRoomsControllerProvider.notifier()).upsert(room);
    settle();
    EXPECT_EQ(textOf(QStringLiteral("voice-panel-headline")), QStringLiteral("Morning stand-up"));
    EXPECT_EQ(textOf(QStringLiteral("voice-panel-caption")), t("callRoom.panelCaption"));
    leave = find<ui::ChromeButton>(QStringLiteral("voice-panel-leave"));
    ASSERT_TRUE(leave);
    EXPECT_EQ(leave->tooltipText(), t("callRoom.leave"));
}

// The headline is underlined only while the pointer is over the identity; the degraded line keeps its height.
TEST_F(VoicePanelTest, TheHeadlineUnderlinesOnHoverAndTheDegradedLineHasItsHeight) {
    joined([](voice::VoiceUiState& s) {
        s.mediaPath = contracts::VoiceMediaPath{.protocol = QStringLiteral("tcp")};
    });
    auto* path = find<ui::ChromeButton>(QStringLiteral("voice-panel-path"));
    auto* head = find<ui::TextBox>(QStringLiteral("voice-panel-headline"));
    ASSERT_TRUE(path && head);
    EXPECT_FALSE(head->style().underline);
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), path->mapToGlobal(QPointF(4, 4)));
    QCoreApplication::sendEvent(path, &enter);
    EXPECT_TRUE(head->style().underline);
    EXPECT_TRUE(ui::fontFor(head->style()).underline());
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty())
        window->grab().save(dir + QStringLiteral("/voice_panel_hovered_degraded.png"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(path, &leave);
    EXPECT_FALSE(head->style().underline);
    auto* degraded = find<QWidget>(QStringLiteral("voice-panel-degraded"));
    ASSERT_TRUE(degraded && degraded->isVisibleTo(window.get()));
    EXPECT_EQ(degraded->height(), 19);
}

}  // namespace
}  // namespace talemo::test
