// The flows of the assistant, of calls and messages, and of the settings, each ended while the backend
// holds its answer (held_answer.h tells the journey).
#include <gtest/gtest.h>

#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantList>
#include <string>
#include <vector>

#include "core/platform/file_picker.h"
#include "features/accounts/profile/launch_links.h"
#include "features/composer/composer_field.h"
#include "held_answer.h"
#include "journey_fixture.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class HeldAnswerJourney;
using HeldFlow = HeldFlowOf<HeldAnswerJourney>;

class HeldAnswerJourney : public HeldAnswerSteps<HeldAnswerJourney> {
public:
    // ---- AI answer
    void askTheAssistant(const char* question) {
        tap(QStringLiteral("rail-ai"));
        ASSERT_TRUE(waitShown(QStringLiteral("ai-chat-screen")));
        tap(QStringLiteral("ai-new-chat"));
        ASSERT_TRUE(waitShown(QStringLiteral("ai-empty-note")));
        auto* field = findAs<QPlainTextEdit>(QStringLiteral("ai-input"));
        ASSERT_TRUE(field);
        tap(QStringLiteral("ai-input"));
        QTest::keyClicks(field, QString::fromLatin1(question));
        QTest::keyClick(field, Qt::Key_Return);
        settle();
    }
    void startAiAnswer() {
        holdOperation("ai:send");
        askTheAssistant("Tell me about the sea");
    }
    HeldJson borisAiChats() {
        const HeldJson state = backend().query(QStringLiteral("/ai/state"));
        const auto users = state.value(HeldJson::json_pointer("/world/users"), HeldJson::object());
        const auto mine = users.value(std::string(kBoris.userId), HeldJson::object());
        // His chats and their messages (the backend makes his record when his client first asks).
        return {{"chats", mine.value("chats", HeldJson::array())},
                {"messages", mine.value("messages", HeldJson::object())}};
    }
    void finishAiAnswer() {
        const HeldJson before = borisAiChats();
        // Boris agreed to the assistant before (the consent card is a journey of its own).
        backend().control(QStringLiteral("/ai/consent"), {{"userId", kBoris.userId}, {"granted", true}});
        askTheAssistant("Tell me about the sea");
        // The answer is kept: Boris's chats hold his question and its whole answer, and the cursor is gone.
        ASSERT_TRUE(spinUntil(
            [&] {
                settle();
                const HeldJson now = borisAiChats();
                if (now == before || !now.contains("messages")) return false;
                for (const auto& [chat, messages] : now["messages"].items())
                    for (const auto& m : messages)
                        if (m.value("role", std::string()) == "assistant" &&
                            !m.value("content", std::string()).empty() &&
                            shownKeys(QStringLiteral("ai-cursor-")).isEmpty() &&
                            (!before.contains("messages") || !before["messages"].contains(chat)))
                            return true;
                return false;
            },
            kShowWait))
            << borisAiChats().dump();
    }

    // ---- agent step
    HeldJson dmWithAnnaBy(const DemoAccount& author) {
        const HeldJson all =
            backend().query(QStringLiteral("/messages/conversation?conversationId=dm-anna-boris"));
        HeldJson mine = HeldJson::array();
        if (all.is_array())
            for (const auto& m : all)
                if (m.value("authorId", std::string()) == author.userId) mine.push_back(m);
        return mine;
    }
    // Anna's and Boris's direct chat, open with its composer.
    void openTheDm() {
        ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
        const QString row = QStringLiteral("home-row:dm-anna-boris");
        ASSERT_TRUE(waitShown(row));
        tap(row);
        ASSERT_TRUE(waitShown(QStringLiteral("composer-input")));
    }
    void askTheAgentInTheDm(const char* question) {
        openTheDm();
        auto* field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
        ASSERT_TRUE(field);
        tap(QStringLiteral("composer-input"));
        QTest::keyClicks(field, QString::fromLatin1(question));
        QTest::keyClick(field, Qt::Key_Return);
        settle();
    }
    void startAgentStep() {
        holdOperation("ai:agent:step");
        askTheAgentInTheDm("/pim send hello to boris");
    }
    HeldJson borisDmMessages() { return dmWithAnnaBy(kBoris); }
    void finishAgentStep() {
        backend().control(QStringLiteral("/ai/consent"), {{"userId", kBoris.userId}, {"granted", true}});
        askTheAgentInTheDm("/pim mute");
        ASSERT_TRUE(waitShown(QStringLiteral("agent-confirm")));
        tap(QStringLiteral("agent-deny"));
        ASSERT_TRUE(spinUntil(
            [&] {
                settle();
                for (const auto& m : dmWithAnnaBy(kBoris))
                    if (m.value("content", std::string()).find("I left your microphone as it was.") !=
                            std::string::npos &&
                        m.value("aiSource", std::string()) == "agent")
                        return true;
                return false;
            },
            kShowWait))
            << borisDmMessages().dump();
    }

    // ---- invite join
    // Garden's link handed over from outside the program (by a later start of it): its preview opens.
    void openTheHandedOverInvite() {
        accounts::LaunchLinkSource::instance().deliverHandOver(
            QVariantList{QStringLiteral("talemo://invite/GardenGate")});
        ASSERT_TRUE(waitText(QStringLiteral("invite-preview-name"), QStringLiteral("Garden")));
    }
    void startInviteJoin() {
        holdOperation("invite:join");
        openTheHandedOverInvite();
        if (HasFatalFailure()) return;
        tap(QStringLiteral("invite-preview-accept"));
    }
    // Whether the other account is in Garden, as its rail shows.
    HeldJson otherInGarden() {
        EXPECT_TRUE(waitShown(QStringLiteral("server-rail")));
        settle();
        return HeldJson(shown(QStringLiteral("rail:370")));
    }
    void finishInviteJoin() {
        openTheHandedOverInvite();
        if (HasFatalFailure()) return;
        tap(QStringLiteral("invite-preview-accept"));
        EXPECT_TRUE(waitGone(QStringLiteral("invite-preview")));
        EXPECT_TRUE(waitText(QStringLiteral("server-header-title"), QStringLiteral("Garden")));
    }

    // ---- call join and leave
    HeldJson borisInVoice() {
        const std::string rooms = backend().query(QStringLiteral("/voice/rooms")).dump();
        return HeldJson(rooms.find(std::string("\"") + kBoris.userId + "\"") != std::string::npos);
    }
    void startCallJoin() {
        holdOperation("voice:join");
        // Hangout's view shows once the join is answered: the channel is only opened here.
        openServer(kBigServer);
        ASSERT_TRUE(waitShown(QStringLiteral("channel-row:236")));
        tap(QStringLiteral("channel-row:236"));
        // Opening the channel may join it at once (its bar then waits, not pressable); else the bar joins it.
        const auto barPressable = [&] {
            auto* bar = dynamic_cast<ui::ChromeButton*>(find(QStringLiteral("voice-join-bar-button")));
            return bar && bar->isVisible() && bar->enabledForTap();
        };
        const bool joining = spinUntil(
            [&] {
                settle();
                return heldNow() || barPressable();
            },
            kShowWait);
        ASSERT_TRUE(joining) << "Hangout neither joins nor offers to";
        if (!heldNow()) tap(QStringLiteral("voice-join-bar-button"));
    }
    void startCallLeave() {
        joinHangout();
        holdOperation("voice:leave");
        tap(QStringLiteral("call-controls-disconnect"));
    }
    void finishCall() {
        EXPECT_FALSE(shown(QStringLiteral("call-controls-mute")))
            << "Boris is shown in a call he never joined";
        joinHangout();
        EXPECT_TRUE(spinUntil([&] { return borisInVoice().get<bool>(); }, kShowWait));
        tap(QStringLiteral("call-controls-disconnect"));
        EXPECT_TRUE(waitGone(QStringLiteral("call-controls-mute"), std::chrono::seconds(20)));
        EXPECT_TRUE(spinUntil([&] { return !borisInVoice().get<bool>(); }, kShowWait));
    }

    // ---- settings: account name, privacy, sessions
    void openSettingsSection(const char* section) {
        if (!shown(QStringLiteral("settings-route"))) tap(QStringLiteral("open-settings"));
        ASSERT_TRUE(waitShown(QStringLiteral("settings-route")));
        tap(QStringLiteral("settings-nav:") + QLatin1String(section));
    }
    void renameTo(const QString& name) {
        openSettingsSection("account");
        ASSERT_TRUE(waitShown(QStringLiteral("account-identity")));
        scrollIntoView(QStringLiteral("account-name"));
        auto* group = findAs<ui::InputGroup>(QStringLiteral("account-name"));
        ASSERT_TRUE(group);
        auto* line = qobject_cast<QLineEdit*>(group->field());
        ASSERT_TRUE(line);
        QTest::mouseClick(line, Qt::LeftButton, {}, line->rect().center());
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Backspace);
        QTest::keyClicks(line, name);
        QTest::keyClick(line, Qt::Key_Return);
        settle();
    }
    void startAccountSave() {
        holdOperation("user:update");
        renameTo(QStringLiteral("anna.cello"));
    }
    HeldJson borisShownName() { return HeldJson(textOf(QStringLiteral("user-panel-name")).toStdString()); }
    // Boris's name as the backend keeps it, read through his own signed-in connection's record.
    void finishAccountSave() {
        EXPECT_EQ(textOf(QStringLiteral("user-panel-name")), QString::fromLatin1(kBoris.username));
        renameTo(QStringLiteral("boris.cello"));
        EXPECT_TRUE(waitText(QStringLiteral("user-panel-name"), QStringLiteral("boris.cello")));
        EXPECT_TRUE(waitText(QStringLiteral("account-username"), QStringLiteral("boris.cello")));
    }
    void pickFriendsOnlyForDms() {
        openSettingsSection("privacy");
        ASSERT_TRUE(waitShown(QStringLiteral("privacy-level-dms")));
        pressAt(QStringLiteral("privacy-level-dms"));
        ASSERT_TRUE(waitShown(QStringLiteral("settings-select-option:1")));
        tapMenu(QStringLiteral("settings-select-option:1"));
    }
    void startPrivacySave() {
        holdOperation("privacy:set");
        pickFriendsOnlyForDms();
    }
    HeldJson borisPrivacyShown() {
        openSettingsSection("privacy");
        EXPECT_TRUE(waitShown(QStringLiteral("privacy-level-dms")));
        const QStringList marks = shownKeys(QStringLiteral("privacy-value-dms:"));
        HeldJson out = HeldJson::array();
        for (const QString& mark : marks) out.push_back(mark.toStdString());
        tap(QStringLiteral("settings-close"));
        return out;
    }
    void finishPrivacySave() {
        pickFriendsOnlyForDms();
        EXPECT_TRUE(waitMarked(QStringLiteral("privacy-value-dms:friends")));
    }
    // A session of another device the sessions section lists (not this one, which it marks), by its id.
    QString anotherSessionShown() {
        openSettingsSection("sessions");
        QString id;
        spinUntil(
            [&] {
                settle();
                for (const QString& key : shownKeys(QStringLiteral("session-revoke:"))) {
                    const QString candidate = key.mid(QStringLiteral("session-revoke:").size());
                    QWidget* card = find(QStringLiteral("session-card:") + candidate);
                    if (card && !card->property("highlighted").toBool()) id = candidate;
                }
                return !id.isEmpty();
            },
            kShowWait);
        return id;
    }
    void startSessionRevoke() {
        const QString id = anotherSessionShown();
        ASSERT_FALSE(id.isEmpty()) << "no other device's session is listed";
        holdRest("POST", QStringLiteral("/api/auth/sessions/") + id + QStringLiteral("/revoke"));
        pressAt(QStringLiteral("session-revoke:") + id);
    }
    // Boris's sessions as the backend keeps them in its state file: ids and whether revoked.
    HeldJson borisSessions() {
        QFile file(backendStateFile());
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QByteArray text = file.readAll();
        const auto saved = HeldJson::parse(text.constData(), text.constData() + text.size(), nullptr, false);
        const auto sessions =
            saved.value(HeldJson::json_pointer("/sections/accounts/sessions/$map"), HeldJson());
        HeldJson out = HeldJson::array();
        if (!sessions.is_array()) return out;
        for (const auto& entry : sessions)
            if (entry.is_array() && entry.size() == 2 && entry[1].is_object() &&
                entry[1].value("userId", std::string()) == kBoris.userId)
                out.push_back({entry[1].value("id", std::string()), entry[1].value("revoked", false)});
        return out;
    }
    void finishSessionRevoke() {
        // Boris signs in on another device too.
        ASSERT_FALSE(backend().demoAccessToken(QStringLiteral("boris")).isEmpty());
        const QString id = anotherSessionShown();
        ASSERT_FALSE(id.isEmpty()) << "no other device's session is listed";
        pressAt(QStringLiteral("session-revoke:") + id);
        EXPECT_TRUE(waitGone(QStringLiteral("session-card:") + id));
    }

    // ---- upload of an attachment
    void attachAFileInTheDm() {
        openTheDm();
        auto* field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
        ASSERT_TRUE(field);
        tap(QStringLiteral("composer-input"));
        QTest::keyClicks(field, "the minutes");
        tap(QStringLiteral("composer-attach"));
        ASSERT_TRUE(waitShown(QStringLiteral("composer-tile:0")));
        QTest::keyClick(field, Qt::Key_Return);
        settle();
    }
    void startUpload() {
        holdRest("POST", QStringLiteral("/api/media/upload"));
        attachAFileInTheDm();
    }
    void finishUpload() {
        const std::size_t before = dmWithAnnaBy(kBoris).size();
        attachAFileInTheDm();
        ASSERT_TRUE(spinUntil(
            [&] {
                settle();
                const HeldJson mine = dmWithAnnaBy(kBoris);
                if (mine.size() <= before) return false;
                const HeldJson& last = mine.back();
                return last.value("content", std::string()) == "the minutes" &&
                       last.contains("attachments") && last["attachments"].size() == 1;
            },
            kShowWait))
            << borisDmMessages().dump();
    }

protected:
    void SetUp() override {
        const QString path = files_.path() + QStringLiteral("/minutes.txt");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("minutes of the meeting\n");
        f.close();
        platform::FilePicker::Fallback dialog;
        dialog.openFiles = [path](const QList<platform::FileTypeGroup>&) { return QStringList{path}; };
        platform::FilePicker::setFallback(dialog);
        JourneyTest::SetUp();
    }
    void TearDown() override {
        JourneyTest::TearDown();
        platform::FilePicker::setFallback({});
    }

private:
    QTemporaryDir files_;
};

// The flows of the assistant, of calls and of messages, and of the settings: one suite each, so that they
// run side by side.
const HeldFlow kHeldAssistantFlows[] = {
    {"AiAnswer", "ai:send", HeldEnding::switchAway, &HeldAnswerJourney::startAiAnswer,
     &HeldAnswerJourney::borisAiChats, &HeldAnswerJourney::finishAiAnswer},
    {"AgentStep", "ai:agent:step", HeldEnding::signOut, &HeldAnswerJourney::startAgentStep,
     &HeldAnswerJourney::borisDmMessages, &HeldAnswerJourney::finishAgentStep},
};
const HeldFlow kHeldCallAndMessageFlows[] = {
    {"CallJoin", "voice:join", HeldEnding::switchAway, &HeldAnswerJourney::startCallJoin,
     &HeldAnswerJourney::borisInVoice, &HeldAnswerJourney::finishCall, &kAnna, &kBoris, nullptr, true},
    {"CallJoin", "voice:join", HeldEnding::signOut, &HeldAnswerJourney::startCallJoin,
     &HeldAnswerJourney::borisInVoice, &HeldAnswerJourney::finishCall, &kAnna, &kBoris, nullptr, true},
    // Boris takes up a link from outside; Lena, who is not in Garden, is left.
    {"InviteJoin", "invite:join", HeldEnding::removeAccount, &HeldAnswerJourney::startInviteJoin,
     &HeldAnswerJourney::otherInGarden, &HeldAnswerJourney::finishInviteJoin, &kBoris, &kLena},
    {"CallLeave", "voice:leave", HeldEnding::removeAccount, &HeldAnswerJourney::startCallLeave,
     &HeldAnswerJourney::borisInVoice, &HeldAnswerJourney::finishCall},
    {"Upload", "/api/media/upload", HeldEnding::signOut, &HeldAnswerJourney::startUpload,
     &HeldAnswerJourney::borisDmMessages, &HeldAnswerJourney::finishUpload},
};
const HeldFlow kHeldSettingsFlows[] = {
    {"AccountSave", "user:update", HeldEnding::removeAccount, &HeldAnswerJourney::startAccountSave,
     &HeldAnswerJourney::borisShownName, &HeldAnswerJourney::finishAccountSave},
    {"PrivacySave", "privacy:set", HeldEnding::signOut, &HeldAnswerJourney::startPrivacySave,
     &HeldAnswerJourney::borisPrivacyShown, &HeldAnswerJourney::finishPrivacySave},
    {"SessionRevoke", "/api/auth/sessions/", HeldEnding::switchAway, &HeldAnswerJourney::startSessionRevoke,
     &HeldAnswerJourney::borisSessions, &HeldAnswerJourney::finishSessionRevoke},
};

}  // namespace

TEST_P(HeldAnswerJourney, TheAccountsWorkEndsWhileTheBackendHoldsTheAnswer) {
    runHeldFlow();
}

INSTANTIATE_TEST_SUITE_P(Assistant, HeldAnswerJourney, ::testing::ValuesIn(kHeldAssistantFlows),
                         heldFlowName<HeldAnswerJourney>);
INSTANTIATE_TEST_SUITE_P(CallsAndMessages, HeldAnswerJourney, ::testing::ValuesIn(kHeldCallAndMessageFlows),
                         heldFlowName<HeldAnswerJourney>);
INSTANTIATE_TEST_SUITE_P(Settings, HeldAnswerJourney, ::testing::ValuesIn(kHeldSettingsFlows),
                         heldFlowName<HeldAnswerJourney>);
