// The assistant in a direct chat as a user meets it: Anna (who agreed to the assistant before) asks
// "/pim send hello to demo.boris", allows the card above the composer, and the chat shows the message the
// agent sent for her and the agent's answer, both marked as the agent's. Boris, who never agreed, is asked
// first: "Later" sends nothing; "Allow" posts the question and runs the agent. In a channel of her server
// Workshop, Anna asks for a new channel, allows it, and the channel appears in the list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "features/composer/composer_field.h"
#include "journey_fixture.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class AiAgentJourney : public JourneyTest {
protected:
    // The "message:send" payloads the backend received since `since`.
    std::vector<Json> sends(int since = 0) {
        std::vector<Json> out;
        const Json all =
            backend().query(QStringLiteral("/received?event=message:send&since=") + QString::number(since));
        if (all.is_array())
            for (const Json& r : all) out.push_back(r["payload"]);
        return out;
    }
    int lastSeq() {
        const Json all = backend().query(QStringLiteral("/received"));
        return all.is_array() && !all.empty() ? all.back()["seq"].get<int>() : 0;
    }
    // The stored messages of the chat, oldest first.
    Json stored(const char* conversation = "dm-anna-boris") {
        return backend().query(QStringLiteral("/messages/conversation?conversationId=") +
                               QString::fromLatin1(conversation));
    }
    bool storedWith(const std::string& part, const char* aiSource,
                    const char* conversation = "dm-anna-boris") {
        const Json all = stored(conversation);
        if (!all.is_array()) return false;
        for (const Json& m : all)
            if (m.contains("content") && m["content"].is_string() &&
                m["content"].get<std::string>().find(part) != std::string::npos &&
                (m.contains("aiSource") && m["aiSource"].is_string() ? m["aiSource"].get<std::string>()
                                                                     : std::string()) == aiSource)
                return true;
        return false;
    }
    void openChatWithBoris() {
        ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
        const QString row = QStringLiteral("home-row:dm-anna-boris");
        ASSERT_TRUE(waitShown(row));
        tap(row);
        ASSERT_TRUE(waitShown(QStringLiteral("composer-input")));
    }
    void ask(const char* text) {
        auto* field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
        ASSERT_TRUE(field);
        tap(QStringLiteral("composer-input"));
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        settle();
    }
    // Deny on the "mute" card; the agent answers that the microphone stayed as it was.
    void denyTheMuteAndSeeTheAnswer() {
        tap(QStringLiteral("agent-deny"));
        ASSERT_TRUE(spinUntil(
            [&] {
                settle();
                return storedWith("I left your microphone as it was.", "agent");
            },
            kShowWait))
            << stored().dump();
    }
    void picture(const char* name) {
        if (const QString review = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !review.isEmpty()) {
            settle();
            window()->grab().save(review + QStringLiteral("/") + QString::fromLatin1(name) +
                                  QStringLiteral(".png"));
        }
    }
};

}  // namespace

TEST_F(AiAgentJourney, AnnaAllowsTheCardAndTheAgentSendsAndAnswers) {
    window()->resize(1400, 900);
    signIn(kAnna);
    openChatWithBoris();
    const int since = lastSeq();
    // Boris by the user name every screen shows, not only by his display name.
    ask("/pim send hello to demo.boris");
    // The agent looks the chat up, then asks before it sends; the card names Boris, not the chat's id.
    ASSERT_TRUE(waitShown(QStringLiteral("agent-confirm")));
    // The steps it took are told in the user's words, not by the tools' own names.
    {
        QStringList steps;
        for (QWidget* top : QApplication::topLevelWidgets())
            for (auto* text : top->findChildren<ui::TextBox*>())
                if (text->isVisible() && text->objectName().startsWith(QStringLiteral("agent-step-")))
                    steps << text->text();
        EXPECT_TRUE(steps.contains(QStringLiteral("Looking at your chats")))
            << steps.join(u'|').toStdString();
        for (const QString& step : steps) EXPECT_FALSE(step.contains(u'_')) << step.toStdString();
    }
    EXPECT_TRUE(textOf(QStringLiteral("agent-ask")).contains(QStringLiteral("boris"), Qt::CaseInsensitive))
        << textOf(QStringLiteral("agent-ask")).toStdString();
    EXPECT_FALSE(textOf(QStringLiteral("agent-ask")).contains(QStringLiteral("dm-anna-boris")));
    EXPECT_TRUE(shown(QStringLiteral("composer-pim")));
    picture("journey_ai_confirm_card");
    tap(QStringLiteral("agent-allow"));
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return storedWith("hello", "agent") && storedWith("Done:", "agent");
        },
        kShowWait))
        << stored().dump();
    bool agentSend = false;
    for (const Json& p : sends(since))
        if (p.value("content", std::string()) == "hello" && p.value("aiSource", std::string()) == "agent")
            agentSend = true;
    EXPECT_TRUE(agentSend) << "no message:send with aiSource \"agent\"";
    // The answer names no message id.
    EXPECT_FALSE(storedWith("(message ", "agent")) << stored().dump();
    // The question itself went out as Anna's own message.
    EXPECT_TRUE(storedWith("/pim send hello to demo.boris", ""));
    ASSERT_TRUE(waitGone(QStringLiteral("agent-confirm")));
    picture("journey_ai_answer_posted");
}

TEST_F(AiAgentJourney, BorisIsAskedFirstLaterSendsNothingAllowRunsTheAgent) {
    window()->resize(1400, 900);
    signIn(kBoris);
    openChatWithBoris();
    const int since = lastSeq();
    ask("/pim mute");
    ASSERT_TRUE(waitShown(QStringLiteral("ai-consent-later")));
    picture("journey_ai_consent");
    tap(QStringLiteral("ai-consent-later"));
    ASSERT_TRUE(waitGone(QStringLiteral("ai-consent")));
    settle();
    EXPECT_TRUE(sends(since).empty()) << "a question went out without consent";
    // The text stays in the field; sending again asks again, and "Allow" runs the question.
    auto* field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("/pim mute"));
    tap(QStringLiteral("composer-input"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitShown(QStringLiteral("ai-consent-allow")));
    tap(QStringLiteral("ai-consent-allow"));
    // The question is posted and the agent asks before it mutes.
    ASSERT_TRUE(waitShown(QStringLiteral("agent-confirm")));
    EXPECT_TRUE(storedWith("/pim mute", ""));
    denyTheMuteAndSeeTheAnswer();
}

TEST_F(AiAgentJourney, ASecondQuestionWhileTheAgentAsksIsAnsweredAsFailedAndLeavesTheFirstCard) {
    window()->resize(1400, 900);
    signIn(kAnna);
    openChatWithBoris();
    ask("/pim mute");
    ASSERT_TRUE(waitShown(QStringLiteral("agent-confirm")));
    const QString firstCard = textOf(QStringLiteral("agent-ask"));
    // One run at a time: the second question is posted, but its run is refused as busy and says so.
    ask("/pim send hello to boris");
    ASSERT_TRUE(waitText(QStringLiteral("status-toast-message"),
                         QStringLiteral("The assistant could not answer this question")));
    EXPECT_TRUE(storedWith("/pim send hello to boris", ""));
    EXPECT_TRUE(shown(QStringLiteral("agent-confirm")));
    EXPECT_EQ(textOf(QStringLiteral("agent-ask")), firstCard);
    denyTheMuteAndSeeTheAnswer();
}

TEST_F(AiAgentJourney, AnnaAsksInAWorkshopChannelAndTheNewChannelAppears) {
    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(kBigServer);
    ASSERT_TRUE(waitShown(QStringLiteral("channel-row:233")));
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("composer-input")));
    ask("/pim create channel aitest on Workshop");
    // The question goes to the agent, which asks before it creates; the card names the server.
    ASSERT_TRUE(waitShown(QStringLiteral("agent-confirm")));
    EXPECT_TRUE(textOf(QStringLiteral("agent-ask")).contains(QStringLiteral("aitest")))
        << textOf(QStringLiteral("agent-ask")).toStdString();
    EXPECT_TRUE(textOf(QStringLiteral("agent-ask")).contains(QStringLiteral("Workshop")))
        << textOf(QStringLiteral("agent-ask")).toStdString();
    EXPECT_TRUE(storedWith("/pim create channel aitest on Workshop", "", "conv-233"));
    picture("journey_ai_channel_confirm");
    tap(QStringLiteral("agent-allow"));
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return !keyShowing(QStringLiteral("channel-row:"), QStringLiteral("aitest")).isEmpty();
        },
        kShowWait));
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return storedWith("Created #aitest on Workshop.", "agent", "conv-233");
        },
        kShowWait))
        << stored("conv-233").dump();
    ASSERT_TRUE(waitGone(QStringLiteral("agent-confirm")));
    picture("journey_ai_channel_created");
}
