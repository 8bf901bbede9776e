// The assistant's views in a window on the fake gateway: the consent dialog (later, allow, the policy link,
// one dialog for two asks) and the steps panel with its confirmation card (names instead of ids, allow all,
// deny), pressed through the window at each widget's place. With TALEMO_REVIEW_DIR set the card and the
// dialog are saved as review pictures.
#include <gtest/gtest.h>
#include <QDir>
#include <QTest>

#include "core/state/spawn.h"

#include "../friends/friends_test_support.h"
#include "core/config/legal_links.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/platform/window_state.h"
#include "features/ai/agent/agent_run_controller.h"
#include "features/ai/ai_consent_controller.h"
#include "features/ai/screens/agent_steps_panel.h"
#include "features/ai/screens/ai_consent_dialog.h"
#include "features/friends/friends_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/preferences/settings_state.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/phone_sheet.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::ai;
using talemo::Json;

namespace {

i18n::Translator english() {
    return i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()),
                            QStringLiteral("en"));
}

class AiScreensTest : public ::testing::Test {
protected:
    AiScreensTest()
        : fixture({preferences::settingsBootProvider.overrideWithValue(
                       std::optional(preferences::SettingsState::storedNothingDefaults())),
                   i18n::translatorProvider.overrideWithValue(english()),
                   config::legalLinkOpenerProvider.overrideWithValue(
                       config::LegalLinkOpener([this](const QString& url) { opened << url; }))}) {}

    void SetUp() override {
        ui::setReducedMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(fixture.container.get());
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
    QWidget* find(const QString& key) const { return window->findChild<QWidget*>(key); }
    bool shown(const QString& key) const {
        QWidget* w = find(key);
        return w && w->isVisibleTo(window.get());
    }
    bool waitShown(const QString& key) {
        return test::spinUntil([&] {
            settle();
            return shown(key);
        });
    }
    void tap(const QString& key) {
        QWidget* w = find(key);
        ASSERT_TRUE(w && w->isVisibleTo(window.get())) << key.toStdString();
        QWidget* top = w->window();
        const QPoint at = w->mapTo(top, w->rect().center());
        QWidget* target = top->childAt(at);
        if (!target) target = top;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(top, at));
        settle();
    }
    void review(QWidget* w, const char* name) {
        const QByteArray dir = qgetenv("TALEMO_REVIEW_DIR");
        if (dir.isEmpty() || !w) return;
        QDir().mkpath(QString::fromUtf8(dir));
        w->grab().save(QString::fromUtf8(dir) + QStringLiteral("/") + QString::fromLatin1(name) +
                       QStringLiteral(".png"));
    }

    // Presses "allow": consent is granted on the server and the deferred action runs once.
    void allowAndSeeGranted(const int& ran) {
        tap("ai-consent-allow");
        ASSERT_TRUE(test::spinUntil([&] {
            settle();
            return ran > 0;
        }));
        EXPECT_EQ(ran, 1);
        EXPECT_EQ(fixture.fake->payloads(QStringLiteral("ai:consent:set")).front(),
                  (Json{{"granted", true}}));
    }

    QStringList opened;
    test::ContainerFixture fixture;
    std::unique_ptr<QWidget> window;
};

Json call(const char* id, const char* name, Json args) {
    return Json{{"id", id}, {"name", name}, {"argsJson", args.dump()}};
}

}  // namespace

TEST_F(AiScreensTest, LaterDeclinesAndTheActionDoesNotRun) {
    fixture.fake->reply(QStringLiteral("ai:consent:get"), Json{{"consentAt", nullptr}}, {.times = 0});
    int ran = 0;
    EXPECT_TRUE(deferForAiConsent(window.get(), [&] { ++ran; }));
    EXPECT_TRUE(deferForAiConsent(window.get(), [&] { ran += 10; }));
    ASSERT_TRUE(waitShown("ai-consent-later"));
    EXPECT_EQ(window->findChildren<QWidget*>("ai-consent").size(), 1);
    review(window.get(), "ai-consent-dialog");
    tap("ai-consent-later");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return fixture.container->read(aiConsentControllerProvider).declined;
    }));
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(fixture.fake->payloads(QStringLiteral("ai:consent:set")).empty());
}

TEST_F(AiScreensTest, TheDialogIs520WideWithoutACloseButtonAndAPressOutsideDoesNothing) {
    fixture.fake->reply(QStringLiteral("ai:consent:get"), Json{{"consentAt", nullptr}}, {.times = 0});
    int ran = 0;
    EXPECT_TRUE(deferForAiConsent(window.get(), [&] { ++ran; }));
    ASSERT_TRUE(waitShown("ai-consent-allow"));
    QWidget* card = find("ai-consent");
    while (card && !(card->objectName() == QLatin1String("app-modal") && !dynamic_cast<ui::Layer*>(card)))
        card = card->parentWidget();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->width(), 520);
    EXPECT_FALSE(shown("app-modal-close"));
    // A press on the dimmed barrier, through the window, beside the card.
    const QPoint outside(8, 8);
    ASSERT_FALSE(card->geometry().contains(card->parentWidget()->mapFrom(window.get(), outside)));
    QWidget* target = window->childAt(outside);
    ASSERT_TRUE(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window.get(), outside));
    settle();
    EXPECT_TRUE(shown("ai-consent-allow"));
    EXPECT_FALSE(fixture.container->read(aiConsentControllerProvider).declined);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(fixture.fake->payloads(QStringLiteral("ai:consent:set")).empty());
    tap("ai-consent-later");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !shown("ai-consent");
    }));
}

TEST_F(AiScreensTest, AllowGrantsAndRunsTheFirstActionOnce) {
    fixture.fake->reply(QStringLiteral("ai:consent:get"), Json{{"consentAt", nullptr}});
    fixture.fake->reply(QStringLiteral("ai:consent:set"), Json{{"consentAt", "2026-12-01T10:00:00.000Z"}});
    int ran = 0;
    EXPECT_TRUE(deferForAiConsent(window.get(), [&] { ++ran; }));
    EXPECT_TRUE(deferForAiConsent(window.get(), [&] { ran += 10; }));
    ASSERT_TRUE(waitShown("ai-consent-policy"));
    tap("ai-consent-policy");
    EXPECT_EQ(opened, QStringList{config::legalDocumentUrl(config::LegalDocument::privacy)});
    allowAndSeeGranted(ran);
    EXPECT_FALSE(deferForAiConsent(window.get(), [&] { ran += 100; }));
    EXPECT_EQ(ran, 1);
}

// The phone form: a bottom sheet that a press above it leaves open, the badge beside the title, "later" as a
// text button and "allow" as the main one taking the rest of the row.
TEST_F(AiScreensTest, OnThePhoneTheDialogIsASheetWithTheBadgeBesideTheTitle) {
    window->resize(390, 800);
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    settle();
    fixture.fake->reply(QStringLiteral("ai:consent:get"), Json{{"consentAt", nullptr}});
    fixture.fake->reply(QStringLiteral("ai:consent:set"), Json{{"consentAt", "2026-12-01T10:00:00.000Z"}});
    int ran = 0;
    EXPECT_TRUE(deferForAiConsent(window.get(), [&] { ++ran; }));
    ASSERT_TRUE(waitShown("ai-consent-allow"));
    QWidget* sheet = find("phone-sheet");
    ASSERT_TRUE(sheet && sheet->isAncestorOf(find("ai-consent")));
    EXPECT_FALSE(shown("app-modal-close"));
    EXPECT_EQ(sheet->mapTo(window.get(), QPoint(0, sheet->height())).y(), window->height())
        << "the sheet stands on the bottom edge";

    const auto at = [&](const char* key) {
        QWidget* w = find(QString::fromLatin1(key));
        return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size());
    };
    const QRect badge = at("ai-consent-badge");
    EXPECT_EQ(badge.size(), QSize(44, 44));
    const QRect title = at("ai-consent-title");
    EXPECT_LT(badge.right(), title.left()) << "the title stands beside the badge";
    EXPECT_GT(title.bottom(), badge.top());
    EXPECT_LT(title.top(), badge.bottom());
    EXPECT_LT(title.bottom(), at("ai-consent-body").top());
    EXPECT_LT(at("ai-consent-body").bottom(), at("ai-consent-policy").top());

    auto* later = dynamic_cast<ui::PhoneSheetButton*>(find("ai-consent-later"));
    auto* allow = dynamic_cast<ui::PhoneSheetButton*>(find("ai-consent-allow"));
    ASSERT_TRUE(later && allow);
    EXPECT_EQ(later->kind(), ui::PhoneSheetButtonKind::text);
    EXPECT_EQ(allow->kind(), ui::PhoneSheetButtonKind::main);
    EXPECT_EQ(at("ai-consent-later").top(), at("ai-consent-allow").top()) << "one row";
    EXPECT_LT(at("ai-consent-later").right(), at("ai-consent-allow").left());
    EXPECT_GT(allow->width(), later->width() * 2) << "allow takes the remaining width";
    EXPECT_EQ(at("ai-consent-allow").right(), at("ai-consent-body").right());
    EXPECT_GE(allow->height(), 44);
    review(window.get(), "ai-consent-phone");

    // A press on the barrier above the sheet neither closes nor declines it.
    const QPoint above(20, 20);
    QWidget* target = window->childAt(above);
    ASSERT_TRUE(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window.get(), above));
    settle();
    EXPECT_TRUE(shown("ai-consent-allow"));
    EXPECT_FALSE(fixture.container->read(aiConsentControllerProvider).declined);

    allowAndSeeGranted(ran);
    EXPECT_FALSE(shown("ai-consent"));
}

TEST_F(AiScreensTest, TheCardNamesTheChatAndAllowAllEndsWithTheRun) {
    fixture.container->read(friends::friendsControllerProvider.notifier())
        .setState({.dms = json::List<contracts::DmPayload>{
                       contracts::DmPayload::fromJson(test::dmJson("dm-boris", "Boris"))}});
    auto* panel = new AgentStepsPanel(true, QStringLiteral("dm-1"), window.get());
    panel->setGeometry(20, 20, 420, 600);
    settle();
    EXPECT_FALSE(panel->isVisible());
    fixture.fake->reply(
        QStringLiteral("ai:agent:step"),
        Json{{"toolCalls", Json::array({call("a", "send_message",
                                             Json{{"conversationId", "dm-boris"}, {"content", "hello"}}),
                                        call("b", "start_dm", Json{{"userId", "Boris"}})})}});
    fixture.fake->refuse(QStringLiteral("dms:start"), QStringLiteral("no"), {.times = 0});
    fixture.fake->refuse(QStringLiteral("message:send"), QStringLiteral("You cannot message this user"),
                         {.times = 0});
    fixture.fake->reply(QStringLiteral("ai:agent:step"),
                        Json{{"text", "sent"}, {"toolCalls", Json::array()}});
    auto outcome = std::make_shared<std::optional<AgentOutcome>>();
    auto task = [](AgentRunController& c, std::shared_ptr<std::optional<AgentOutcome>> out) -> QCoro::Task<> {
        auto running =
            c.run(QStringLiteral("dev-agent"), QStringLiteral("send hello to boris"), QStringLiteral("dm-1"));
        *out = co_await std::move(running);
    };
    auto& controller = fixture.container->read(agentRunControllerProvider.notifier());
    state::spawn(task(controller, outcome), QStringLiteral("test run"));
    ASSERT_TRUE(waitShown("agent-confirm"));
    EXPECT_EQ(static_cast<ui::TextBox*>(find("agent-ask"))->text(), "Send a message to Boris?");
    EXPECT_TRUE(shown("agent-ask-quote"));
    EXPECT_FALSE(shown("agent-ask-raw"));
    review(panel, "agent-confirm-card");
    // The server refuses the message: the tool tells the model it was not sent.
    tap("agent-allow-all");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return outcome->has_value();
    })) << fixture.log.matching("a").join(" / ").toStdString();
    EXPECT_TRUE(fixture.container->read(agentRunControllerProvider).allowAll);
    EXPECT_EQ(fixture.container->read(agentRunControllerProvider).steps.size(), 2u);
    settle();
    EXPECT_FALSE(panel->isVisible());

    // A new run asks again.
    fixture.fake->reply(QStringLiteral("ai:agent:step"),
                        Json{{"toolCalls", Json::array({call("c", "set_mic", Json{{"muted", true}})})}});
    fixture.fake->reply(QStringLiteral("ai:agent:step"),
                        Json{{"text", "left as is"}, {"toolCalls", Json::array()}});
    *outcome = std::nullopt;
    state::spawn(task(controller, outcome), QStringLiteral("test run"));
    ASSERT_TRUE(waitShown("agent-deny"));
    EXPECT_EQ(static_cast<ui::TextBox*>(find("agent-ask"))->text(), "Mute your microphone?");
    tap("agent-deny");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return outcome->has_value();
    }));
    EXPECT_EQ((*outcome)->text, QStringLiteral("left as is"));
    EXPECT_EQ(fixture.container->read(agentRunControllerProvider).steps.at(0).status,
              AgentStepStatus::denied);
}

TEST_F(AiScreensTest, AnotherScopesRunIsNotShown) {
    auto* panel = new AgentStepsPanel(true, QStringLiteral("dm-other"), window.get());
    fixture.fake->silence(QStringLiteral("ai:agent:step"));
    auto& controller = fixture.container->read(agentRunControllerProvider.notifier());
    auto running = controller.run("dev-agent", "q", "dm-1");
    settle();
    EXPECT_FALSE(panel->isVisible());
    auto* mine = new AgentStepsPanel(true, QStringLiteral("dm-1"), window.get());
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return mine->isVisible();
    }));
    EXPECT_TRUE(shown("agent-working"));
    controller.cancel();
}
