// The assistant's dialogs belong to the account whose window asked. The consent dialog answered after the
// window moved on to another account's graph (the asking graph still alive beside it, as during a switch) is
// not acted on: no account records a grant, and the action that waited for the consent does not run in the
// account the window now shows. A rename whose account is gone (its graph disposed and freed) before the
// refusal comes ends without touching that graph. The dialogs are pressed through the window at the
// buttons' places.
#include <gtest/gtest.h>
#include <QLineEdit>
#include <QTest>

#include "../friends/friends_test_support.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/state/owned.h"
#include "features/ai/ai_consent_controller.h"
#include "features/ai/chat/ai_menus.h"
#include "features/ai/screens/ai_consent_dialog.h"
#include "features/preferences/settings_controller.h"
#include "features/preferences/settings_state.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"

using namespace talemo;
using namespace talemo::ai;
using talemo::Json;

namespace {

std::vector<state::Override> accountOverrides() {
    return {preferences::settingsBootProvider.overrideWithValue(
                std::optional(preferences::SettingsState::storedNothingDefaults())),
            i18n::translatorProvider.overrideWithValue(i18n::Translator(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), QStringLiteral("en")))};
}

// Both accounts have no consent on record and would record one when asked to.
void answerConsent(test::ContainerFixture& account) {
    account.fake->reply(QStringLiteral("ai:consent:get"), Json{{"consentAt", nullptr}});
    account.fake->reply(QStringLiteral("ai:consent:set"), Json{{"consentAt", "2026-12-01T10:00:00.000Z"}});
}

class AiDialogAccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setReducedMotion(true);
        answerConsent(asked);
        answerConsent(shownLater);
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        ui::installEnv(window.get()).setContainer(asked.container.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        ui::setReducedMotion(false);
    }
    void settle() {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
        }
    }
    QWidget* shownWidget(const QString& key) {
        QWidget* w = window->findChild<QWidget*>(key);
        return w && w->isVisibleTo(window.get()) ? w : nullptr;
    }
    void tap(QWidget* w) {
        const QPoint at = w->mapTo(window.get(), w->rect().center());
        QWidget* target = window->childAt(at);
        if (!target) target = window.get();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window.get(), at));
        settle();
    }

    test::ContainerFixture asked{accountOverrides()};
    test::ContainerFixture shownLater{accountOverrides()};
    std::unique_ptr<QWidget> window;
};

}  // namespace

TEST_F(AiDialogAccountTest, AnAnswerAfterTheWindowMovedOnGrantsNothingAndRunsNothing) {
    int ran = 0;
    EXPECT_TRUE(deferForAiConsent(window.get(), [&] { ++ran; }));
    QWidget* allow = nullptr;
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return (allow = shownWidget(QStringLiteral("ai-consent-allow"))) != nullptr;
    }));

    ui::envOf(window.get()).setContainer(shownLater.container.get());
    settle();
    allow = shownWidget(QStringLiteral("ai-consent-allow"));
    ASSERT_NE(allow, nullptr);
    tap(allow);
    // Long enough for a grant to go out and be answered, had one been sent.
    for (int i = 0; i < 10; ++i) {
        QTest::qWait(10);
        settle();
    }

    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(asked.fake->payloads(QStringLiteral("ai:consent:set")).empty());
    EXPECT_TRUE(shownLater.fake->payloads(QStringLiteral("ai:consent:set")).empty());
    EXPECT_FALSE(asked.container->read(aiConsentControllerProvider).consentAt);
    // The asking account is free to ask again.
    EXPECT_FALSE(asked.container->read(aiConsentControllerProvider.notifier()).prompting());
}

TEST_F(AiDialogAccountTest, ARenameWhoseAccountWentEndsWithoutTouchingIt) {
    auto gone = std::make_unique<test::ContainerFixture>(accountOverrides());
    gone->fake->refuse(QStringLiteral("ai:chat:rename"), QStringLiteral("rename_failed"),
                       {.delay = std::chrono::milliseconds(1000)});
    ui::envOf(window.get()).setContainer(gone->container.get());
    contracts::AiChatPayload chat;
    chat.id = QStringLiteral("chat-1");
    chat.title = QStringLiteral("Old title");
    state::spawnFor(window.get())(showAiRenameSheet(window.get(), chat), QStringLiteral("test rename"));
    QWidget* field = nullptr;
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return (field = shownWidget(QStringLiteral("ai-rename-field"))) != nullptr;
    }));
    auto* edit = qobject_cast<QLineEdit*>(field);
    if (!edit) edit = field->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("New title"));
    settle();
    QWidget* save = shownWidget(QStringLiteral("ai-rename-save"));
    ASSERT_NE(save, nullptr);
    tap(save);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return gone->fake->pending() == 1;
    }));

    // The account goes while the rename waits; its refusal comes after the graph is freed.
    ui::envOf(window.get()).setContainer(shownLater.container.get());
    gone.reset();
    for (int i = 0; i < 10; ++i) {
        QTest::qWait(10);
        settle();
    }

    // Neither the failure nor its toast is told for an account that is no longer there.
    EXPECT_FALSE(shownLater.log.contains(QStringLiteral("ai.chat.rename.failed")));
    EXPECT_FALSE(shownLater.log.contains(QStringLiteral("Uncaught async error")));
}
