#pragma once

// The steps of the journeys where an account's work ends while the backend still holds its answer. Two
// accounts are signed in on one client (the first in front, the other behind it). The first starts a flow
// that waits on the backend; the development backend keeps the answer back; the first account's work then
// ends in one of three ways: the client switches to the other account, the first signs out from the
// settings, or removes its account from the accounts list. Then the backend lets the answer go. The other
// account's screen shows no toast or dialog of the first, the backend hears nothing of the flow from the
// other account's connection, the other account's own state is as it was, and it then does the same flow
// to its end.

#include <gtest/gtest.h>

#include <chrono>

#include <QApplication>
#include <QString>
#include <QStringList>
#include <string>

#include "journey_fixture.h"
#include "shared/widgets/kit/layers.h"

namespace talemo::test {

using HeldJson = nlohmann::ordered_json;

// How Anna's work ends while the answer is held.
enum class HeldEnding { switchAway, signOut, removeAccount };

inline const char* heldEndingName(HeldEnding ending) {
    switch (ending) {
        case HeldEnding::switchAway:
            return "SwitchAway";
        case HeldEnding::signOut:
            return "SignOut";
        case HeldEnding::removeAccount:
            return "RemoveAccount";
    }
    return "";
}

// The name under which the backend keeps the flow's answer back.
inline const QString kHoldName = QStringLiteral("flow");

// One flow: how its answer is held and the flow started by the first account (`start`, which leaves the
// client waiting on the backend), the way that account's work ends, what of the other account's state must
// stay as it was (`otherState`, read before the flow and after the release), and the same flow done by the
// other account to its end (`finish`).
template <class Journey>
struct HeldFlowOf {
    const char* name;
    const char* operation;  // the gateway operation of the flow, or the REST path it calls
    HeldEnding ending;
    void (Journey::*start)();
    HeldJson (Journey::*otherState)();
    void (Journey::*finish)();
    // Who starts the flow and who is left: Anna and Boris, unless the flow needs others.
    const DemoAccount* first = &kAnna;
    const DemoAccount* other = &kBoris;
    // What else must hold once the answer went out and the screen settled, if anything.
    void (Journey::*afterRelease)() = nullptr;
    // The account ends at once, the held answer notwithstanding: the other account's screen shows while the
    // backend still holds it, well before the gateway gives up waiting for it (20 s).
    bool endsWhileHeld = false;
};

// How long the other account's screen may take to show after a prompt ending.
inline constexpr std::chrono::milliseconds kPromptEnding{10000};

template <class Journey>
std::string heldFlowName(const ::testing::TestParamInfo<HeldFlowOf<Journey>>& info) {
    return std::string(info.param.name) + "By" + heldEndingName(info.param.ending);
}

// The journey's steps; `Journey` is the fixture that names the flows' own steps.
template <class Journey>
class HeldAnswerSteps : public JourneyTest, public ::testing::WithParamInterface<HeldFlowOf<Journey>> {
public:
    // ---- holds
    // The backend runs the operation's own handler and keeps its acknowledgement back.
    void holdOperation(const char* event) {
        backend().control(
            QStringLiteral("/script"),
            {{"event", event}, {"handle", true}, {"hold", kHoldName.toStdString()}, {"times", 1}});
    }
    // The backend answers the REST route with its real handler and keeps the answer back.
    void holdRest(const char* method, const QString& path) {
        backend().control(QStringLiteral("/rest/script"), {{"method", method},
                                                           {"path", path.toStdString()},
                                                           {"handle", true},
                                                           {"hold", kHoldName.toStdString()},
                                                           {"times", 1}});
    }
    bool heldNow() {
        const HeldJson held = backend().query(QStringLiteral("/held"));
        return held.is_object() && held.value(kHoldName.toStdString(), 0) >= 1;
    }
    bool answerHeld() {
        return spinUntil(
            [&] {
                settle();
                return heldNow();
            },
            kShowWait);
    }
    void release() { backend().control(QStringLiteral("/release"), {{"hold", kHoldName.toStdString()}}); }
    int lastSeq() {
        const HeldJson all = backend().query(QStringLiteral("/received"));
        return all.is_array() && !all.empty() ? all.back()["seq"].get<int>() : 0;
    }
    // The operations of that name the backend received after `since`.
    HeldJson receivedSince(const char* event, int since) {
        return backend().query(QStringLiteral("/received?event=") + QString::fromLatin1(event) +
                               QStringLiteral("&since=") + QString::number(since));
    }
    // The REST calls the backend received on paths that start with `prefix`.
    int restCalls(const char* prefix) {
        const HeldJson all = backend().query(QStringLiteral("/rest/received"));
        int count = 0;
        if (all.is_array())
            for (const auto& call : all)
                if (call.value("path", std::string()).starts_with(prefix)) ++count;
        return count;
    }

    // ---- the two accounts
    const DemoAccount& first() const { return *this->GetParam().first; }
    const DemoAccount& other() const { return *this->GetParam().other; }
    // The other account signs in, then the first is added: it is in front, the other account stays signed
    // in behind it.
    void signInBothAccounts() {
        signIn(other());
        tap(QStringLiteral("user-panel-profile"));
        tap(QStringLiteral("accounts-add"));
        signIn(first());
    }
    void switchTo(const DemoAccount& account) {
        tap(QStringLiteral("user-panel-profile"));
        tap(QStringLiteral("accounts-row:") + QString::fromLatin1(account.userId));
        if (spinUntil([&] { return shown(QStringLiteral("accounts-switch-confirm-go")); },
                      std::chrono::milliseconds(500)))
            tap(QStringLiteral("accounts-switch-confirm-go"));
        ASSERT_TRUE(waitText(QStringLiteral("user-panel-name"), QString::fromLatin1(account.username)));
    }
    void endTheFirstAccountsWork(HeldEnding ending, std::chrono::milliseconds within) {
        switch (ending) {
            case HeldEnding::switchAway:
                switchTo(other());
                break;
            case HeldEnding::signOut:
                if (!shown(QStringLiteral("settings-route"))) tap(QStringLiteral("open-settings"));
                tap(QStringLiteral("settings-nav:logout"));
                break;
            case HeldEnding::removeAccount: {
                tap(QStringLiteral("user-panel-profile"));
                const QString row = QStringLiteral("accounts-row:") + QString::fromLatin1(first().userId);
                rightClick(row);
                tapMenu(QStringLiteral("accounts-menu:logout"));
                break;
            }
        }
        ASSERT_TRUE(
            waitText(QStringLiteral("user-panel-name"), QString::fromLatin1(other().username), within));
        ASSERT_TRUE(waitShown(QStringLiteral("server-rail"), within));
    }
    // What the window shows above the screen: toasts, snack bars, dialogs, menus and popovers, with their
    // texts. The backend's alert of a new sign-in may come at any moment and is passed over.
    QStringList overlaysShown() {
        settle();
        QStringList out;
        for (const QString& key : shownKeys(QStringLiteral("status-toast-message")))
            if (!textOf(key).startsWith(QStringLiteral("Signed in"))) out << key + u'=' + textOf(key);
        for (const QString& key : shownKeys(QStringLiteral("status-snack-bar")))
            out << key + u'=' + textOf(key);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            for (auto* layer : top->findChildren<ui::Layer*>())
                if (layer->isVisible())
                    out << QStringLiteral("layer:") + layer->objectName() + u'=' + textIn(layer);
        }
        return out;
    }
    // Lets queued work run for a moment, as the user would look at the screen.
    void lookAWhile() {
        spinFor(std::chrono::milliseconds(150 * kSanitizerSlowdown));
        settle();
    }

    // The flow of the row: started, held, the first account's work ended, released, and checked.
    void runHeldFlow() {
        const HeldFlowOf<Journey>& flow = this->GetParam();
        Journey* journey = static_cast<Journey*>(this);
        window()->resize(1400, 900);
        signInBothAccounts();
        if (HasFatalFailure()) return;
        // The other account's state before the flow, read with its own screen in front (some of it is what
        // its screen shows).
        switchTo(other());
        if (HasFatalFailure()) return;
        const HeldJson otherBefore = (journey->*flow.otherState)();
        switchTo(first());
        if (HasFatalFailure()) return;

        (journey->*flow.start)();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(answerHeld()) << "the backend holds no answer of " << flow.name;
        const bool viaRest = flow.operation[0] == '/';
        const int restBefore = viaRest ? restCalls(flow.operation) : 0;
        const int since = lastSeq();
        endTheFirstAccountsWork(flow.ending, flow.endsWhileHeld ? kPromptEnding : kShowWait);
        if (HasFatalFailure()) return;
        if (flow.endsWhileHeld) {
            EXPECT_TRUE(heldNow()) << flow.name << ": the account ended only after the hold";
        }
        lookAWhile();
        const QStringList afterEnd = overlaysShown();
        release();
        lookAWhile();
        const QStringList afterRelease = overlaysShown();

        EXPECT_TRUE(afterEnd.isEmpty())
            << flow.name << ": shown on the other account's screen after " << heldEndingName(flow.ending)
            << ": " << afterEnd.join(QStringLiteral("; ")).toStdString();
        EXPECT_TRUE(afterRelease.isEmpty())
            << flow.name << ": shown on the other account's screen after the release: "
            << afterRelease.join(QStringLiteral("; ")).toStdString();
        EXPECT_EQ(textOf(QStringLiteral("user-panel-name")), QString::fromLatin1(other().username));
        // Nothing of the flow went out again on the other account's connection.
        if (viaRest) {
            EXPECT_EQ(restCalls(flow.operation), restBefore) << flow.name;
        } else {
            const HeldJson again = receivedSince(flow.operation, since);
            EXPECT_TRUE(again.is_array() && again.empty()) << flow.name << ": " << again.dump();
        }
        if (flow.afterRelease) (journey->*flow.afterRelease)();
        EXPECT_EQ((journey->*flow.otherState)(), otherBefore)
            << flow.name << ": the other account's state changed";

        // The client still works: the other account does the same flow to its end.
        (journey->*flow.finish)();
    }

protected:
    // Each flow on a backend of its own: what it holds and stores ends with it.
    bool backendKeepsState() const override { return true; }
};

}  // namespace talemo::test
