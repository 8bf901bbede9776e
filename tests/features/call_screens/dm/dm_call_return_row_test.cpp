// The phone dock's row of a direct call that goes on without the user: when the chat's dock strip shows it,
// its clock, and joining the call from it.
#include <QDateTime>
#include <QLayout>
#include <QTest>
#include <QTimeZone>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/platform/window_state.h"
#include "dm_call_fixture.h"
#include "features/chat/areas/mobile_dock_strip.h"
#include "features/preferences/settings_controller.h"
#include "features/safes/screens/dm_call_return_row.h"
#include "features/safes/screens/safes_screens.h"
#include "features/voice/ui_state/dm_calls.h"
#include "review_support.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace std::chrono_literals;
using talemo::test::callParticipant;

namespace {

Json withJoinedAt(Json participant, const QDateTime& at) {
    participant["joinedAt"] = at.toUTC().toString(Qt::ISODateWithMs).toStdString();
    return participant;
}

class DmCallReturnRowTest : public test::DmCallFixture {
protected:
    contracts::UserPayload bob() {
        contracts::UserPayload u;
        u.id = QStringLiteral("2");
        u.username = QStringLiteral("bob");
        u.displayName = QStringLiteral("Bob");
        return u;
    }
    QDateTime wallAgo(std::chrono::milliseconds ago) {
        return QDateTime::fromMSecsSinceEpoch(clock.wallNowMs() - ago.count(), QTimeZone::utc());
    }
    // The phone dock strip of the chat with Bob.
    void bobsDock() {
        platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
        window->resize(390, 120);
        auto* strip = new chat::MobileDockStrip(QStringLiteral("dm-bob"), bob(), window.get());
        strip->setGeometry(0, 0, 390, 56);
        strip->show();
        settle();
    }
    void bobJoins(Json participant) {
        fake->push(QStringLiteral("call:joined"),
                   {{"conversationId", "dm-bob"}, {"participant", participant}});
        settle();
    }
    QString lineText() {
        for (const char* key : {"dm-call-return-duration", "dm-call-return-ongoing"})
            if (shown(QString::fromLatin1(key))) return find<ui::TextBox>(QString::fromLatin1(key))->text();
        return {};
    }
    i18n::Translator tr() { return container->read(i18n::translatorProvider); }
};

TEST(DmCallRosterSince, TheEarliestReadableJoin) {
    const auto person = [](std::optional<QString> at) {
        contracts::VoiceParticipant p;
        p.userId = QStringLiteral("u");
        p.joinedAt = std::move(at);
        return p;
    };
    const QString early = QStringLiteral("2026-05-01T10:00:00.000Z");
    const QString late = QStringLiteral("2026-05-01T10:05:00Z");
    const std::int64_t earlyMs = QDateTime::fromString(early, Qt::ISODateWithMs).toMSecsSinceEpoch();
    const struct {
        const char* name;
        std::vector<contracts::VoiceParticipant> people;
        std::optional<std::int64_t> since;
    } cases[] = {
        {"nobody known", {}, std::nullopt},
        {"no times", {person(std::nullopt), person(QStringLiteral("soon"))}, std::nullopt},
        {"the earliest wins", {person(late), person(std::nullopt), person(early)}, earlyMs},
    };
    for (const auto& c : cases) {
        voice::DmCallsState calls{{QStringLiteral("dm"), c.people}};
        EXPECT_EQ(safes::dmCallRosterSince(calls, QStringLiteral("dm")), c.since) << c.name;
        EXPECT_EQ(safes::dmCallRosterSince(calls, QStringLiteral("other")), std::nullopt) << c.name;
    }
}

// Shown only while Bob's call runs without the user; it names Bob by the user's nickname for him and counts
// the call from the earliest join on the kit clock.
TEST_F(DmCallReturnRowTest, ShownWhileTheChatsCallRunsWithoutTheUserAndTicks) {
    auto& settingsController = container->read(preferences::settingsControllerProvider.notifier());
    auto named = settingsController.state();
    named.localNicknames = named.localNicknames.with(QStringLiteral("2"), QStringLiteral("Bobby"));
    settingsController.setState(named);
    bobsDock();
    EXPECT_FALSE(shown(QStringLiteral("dm-call-return-row")));
    bobJoins(withJoinedAt(callParticipant("2", "Bob"), wallAgo(65s)));
    ASSERT_TRUE(shown(QStringLiteral("dm-call-return-row")));
    EXPECT_EQ(find(QStringLiteral("dm-call-return-row"))->height(), 56);
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("dm-call-return-name"))->text(), QStringLiteral("Bobby"));
    EXPECT_EQ(lineText(), QStringLiteral("Call · 01:05"));
    clock.advance(1000ms);
    EXPECT_EQ(lineText(), QStringLiteral("Call · 01:06"));
    fake->push(QStringLiteral("call:ended"), {{"conversationId", "dm-bob"}});
    settle();
    EXPECT_FALSE(shown(QStringLiteral("dm-call-return-row")));
}

TEST_F(DmCallReturnRowTest, WithoutAStartTimeItSaysACallIsGoingOn) {
    bobsDock();
    bobJoins(callParticipant("2", "Bob"));
    ASSERT_TRUE(shown(QStringLiteral("dm-call-return-row")));
    EXPECT_EQ(lineText(), tr().t("call.stage.ongoing"));
}

// The row's texts grow with the interface scale up to 1.3 times their size, and no further.
TEST_F(DmCallReturnRowTest, ItsTextsScaleAtMostToOnePointThree) {
    bobsDock();
    bobJoins(callParticipant("2", "Bob"));
    ASSERT_TRUE(shown(QStringLiteral("dm-call-return-row")));
    struct Case {
        double scale, factor;
    };
    auto& settingsController = container->read(preferences::settingsControllerProvider.notifier());
    for (const Case c : {Case{1.4, 1.3 / 1.4}, Case{1.25, 1.0}, Case{0.8, 1.0}}) {
        SCOPED_TRACE(c.scale);
        settingsController.setUiScale(c.scale);
        settle();
        const struct {
            const char* key;
            qreal size;
        } texts[] = {
            {"dm-call-return-name", 14.5}, {"dm-call-return-ongoing", 12}, {"dm-call-return-label", 13.5}};
        for (const auto& text : texts) {
            SCOPED_TRACE(text.key);
            auto* box = find<ui::TextBox>(QString::fromLatin1(text.key));
            ASSERT_TRUE(box);
            EXPECT_NEAR(box->style().size, text.size * c.factor, 1e-9);
        }
    }
}

// A press on the return button joins the call; in it, the strip shows the voice bar instead.
TEST_F(DmCallReturnRowTest, TheReturnButtonJoinsTheCall) {
    bobsDock();
    bobJoins(withJoinedAt(callParticipant("2", "Bob"), wallAgo(10s)));
    fake->reply(QStringLiteral("call:start"),
                {{"token", "t"},
                 {"url", "ws://media"},
                 {"roomName", "call-dm-bob"},
                 {"participants", Json::array({callParticipant("1", "anna"), callParticipant("2", "Bob")})}});
    QWidget* back = find(QStringLiteral("mobile-voice-bar-return"));
    ASSERT_TRUE(back && back->isVisibleTo(window.get()));
    const QPoint at = back->mapTo(window.get(), back->rect().center());
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at);
    settle();
    const auto starts = fake->payloads(QStringLiteral("call:start"));
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].value("conversationId", std::string()), "dm-bob");
    ASSERT_TRUE(ui().active);
    EXPECT_EQ(ui().active->id, QStringLiteral("dm-bob"));
    EXPECT_FALSE(shown(QStringLiteral("dm-call-return-row")));
    EXPECT_TRUE(shown(QStringLiteral("mobile-voice-bar")));
}

// A safe's phone chat docks the same strip above its composer, with the safe's user as the peer.
TEST_F(DmCallReturnRowTest, ASafesPhoneChatDocksTheStrip) {
    chat::registerMobileDockStripSlot();
    const i18n::Translator translator = tr();
    ui::envOf(window.get()).setTranslator(&translator);
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    contracts::DmPayload safe;
    safe.conversationId = QStringLiteral("dm-bob");
    safe.title = QStringLiteral("Notes");
    safe.user = bob();
    auto* area = new safes::SafeChatArea(safe, window.get());
    area->setGeometry(0, 0, 390, 700);
    area->show();
    settle();
    QWidget* strip = find(QStringLiteral("mobile-dock-strip"));
    ASSERT_TRUE(strip);
    EXPECT_EQ(area->layout()->indexOf(strip), area->layout()->count() - 2) << "right above the composer";
    EXPECT_FALSE(shown(QStringLiteral("dm-call-return-row")));
    bobJoins(callParticipant("2", "Bob"));
    EXPECT_TRUE(shown(QStringLiteral("dm-call-return-row")));
    delete area;
    ui::envOf(window.get()).setTranslator(nullptr);
}

TEST_F(DmCallReturnRowTest, ReviewPicture) {
    const QString dir = test::openReviewDir();
    if (dir.isEmpty()) GTEST_SKIP() << "no TALEMO_REVIEW_DIR";
    test::addReviewGround(window.get());
    bobsDock();
    bobJoins(withJoinedAt(callParticipant("2", "Bob"), wallAgo(125s)));
    ASSERT_TRUE(shown(QStringLiteral("dm-call-return-row")));
    EXPECT_TRUE(test::writeReviewPicture(window->grab(QRect(0, 0, 390, 56)), dir,
                                         QStringLiteral("dm_call_return_row")));
}

}  // namespace
