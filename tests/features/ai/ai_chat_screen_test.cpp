// The AI chat and its chats column in a window on the fake gateway, pressed through the window at each
// part's place: a prompt sent with Enter streams in with the cursor and ends with its action row, Enter
// while an answer streams sends nothing more, stop sends "ai:stop", a toggled thought stays toggled, and
// the column groups, searches (Ctrl+K, Escape) and opens chats. With TALEMO_REVIEW_DIR set the screen is
// saved as review pictures (mid-stream, finished, the sidebar).
#include <gtest/gtest.h>

#include <cstdlib>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include "../friends/friends_test_support.h"

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/platform/window_state.h"
#include "core/state/spawn.h"
#include "features/ai/agent/agent_run_controller.h"
#include "features/ai/ai_consent_controller.h"
#include "features/ai/ai_controller.h"
#include "features/ai/chat/ai_chat_screen.h"
#include "features/ai/chat/ai_chats_sidebar.h"
#include "features/ai/chat/ai_composer.h"
#include "features/ai/chat/ai_settings_section.h"
#include "features/ai/chat/ai_thread.h"
#include "features/preferences/settings_controller.h"
#include "features/preferences/settings_state.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/status_toasts.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::ai;

namespace {

i18n::Translator english() {
    return i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()),
                            QStringLiteral("en"));
}

Json chat(const char* id, const char* title, const std::string& updatedAt) {
    return Json{{"id", id},
                {"title", title},
                {"model", "dev-chat"},
                {"createdAt", updatedAt},
                {"updatedAt", updatedAt}};
}

Json message(const char* id, const char* role, const char* content) {
    return Json{{"id", id},
                {"chatId", "c1"},
                {"role", role},
                {"content", content},
                {"createdAt", "2026-12-01T10:00:00.000Z"}};
}

// The window's ground in the scheme's background, as the shell paints it.
void paintGround(QWidget* window) {
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, ui::tokensOf(window).bg);
    window->setPalette(pal);
    window->setAutoFillBackground(true);
}

std::string isoNow(int minutesAgo) {
    return QDateTime::currentDateTimeUtc()
        .addSecs(-60 * minutesAgo)
        .toString(Qt::ISODateWithMs)
        .toStdString();
}

class AiChatScreenTest : public ::testing::Test {
protected:
    AiChatScreenTest()
        : fixture({preferences::settingsBootProvider.overrideWithValue(
                       std::optional(preferences::SettingsState::storedNothingDefaults())),
                   i18n::translatorProvider.overrideWithValue(english())}) {
        fake().reply(QStringLiteral("ai:chats"),
                     Json::array({chat("c1", "Trip", isoNow(5)), chat("c2", "Recipes", isoNow(60 * 30)),
                                  chat("c3", "", isoNow(10))}),
                     {.times = 0});
        fake().reply(QStringLiteral("ai:models"),
                     Json::array({Json{{"id", "dev-chat"},
                                       {"label", "Dev chat"},
                                       {"providerId", "dev"},
                                       {"providerName", "Dev"},
                                       {"multiplier", 0}},
                                  Json{{"id", "dev-image"},
                                       {"label", "Dev image"},
                                       {"providerId", "dev"},
                                       {"providerName", "Dev"},
                                       {"imageGen", true}}}),
                     {.times = 0});
        fake().reply(QStringLiteral("ai:usage:get"),
                     Json{{"dayTokensUsed", 12500}, {"dayTokensLimit", 100000}, {"dayImagesUsed", 0}},
                     {.times = 0});
        fake().reply(QStringLiteral("ai:provider:list"), Json::array(), {.times = 0});
        fake().reply(QStringLiteral("ai:history"),
                     Json::array({message("u0", "user", "Where to go?"),
                                  message("a0", "assistant", "<think>maps</think>The hills.")}),
                     {.times = 0});
        fake().reply(QStringLiteral("ai:consent:get"), Json{{"consentAt", "2026-11-01T10:00:00.000Z"}},
                     {.times = 0});
        fake().reply(QStringLiteral("ai:stop"), Json{{"stopped", true}}, {.times = 0});
    }

    void SetUp() override {
        ui::setReducedMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(fixture.container.get());
        paintGround(window.get());
        auto* row = new QHBoxLayout(window.get());
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        sidebar = new AiChatsSidebar(window.get());
        sidebar->setFixedWidth(260);
        row->addWidget(sidebar);
        screen = new AiChatScreen(window.get());
        row->addWidget(screen, 1);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        test::runTask(fixture.container->read(aiConsentControllerProvider.notifier()).load());
        ASSERT_TRUE(waitFor([&] { return fixture.container->read(aiControllerProvider).loaded; }));
        test::runTask(controller().selectChat(QStringLiteral("c1")));
        ASSERT_TRUE(waitFor([&] { return painted("ai-msg-a0").has_value(); }));
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        ui::setReducedMotion(false);
    }
    test::FakeGateway& fake() { return *fixture.fake; }
    AiController& controller() { return fixture.container->read(aiControllerProvider.notifier()); }
    void settle() {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
        }
    }
    bool waitFor(const std::function<bool()>& ok) {
        return test::spinUntil([&] {
            settle();
            return ok();
        });
    }
    QWidget* find(const QString& key) const { return window->findChild<QWidget*>(key); }
    // A painted part of the thread by key, in the list's viewport.
    std::optional<QRect> painted(const QString& key) const {
        AiThreadList* list = screen->thread();
        for (const QString& rowKey : list->visibleKeys()) {
            const QRect row = list->itemRect(rowKey);
            if (rowKey == key) return row;
            if (ui::ListItem* item = list->visibleItem(rowKey))
                for (const auto& part : item->parts())
                    if (part.key == key) return part.rect.translated(row.topLeft());
        }
        return std::nullopt;
    }
    void tapPainted(const QString& key) {
        const auto at = painted(key);
        ASSERT_TRUE(at) << key.toStdString();
        QTest::mouseClick(screen->thread()->viewport(), Qt::LeftButton, {}, at->center());
        settle();
    }
    void tap(const QString& key) {
        QWidget* w = find(key);
        ASSERT_TRUE(w && w->isVisibleTo(window.get())) << key.toStdString();
        const QPoint at = w->mapTo(window.get(), w->rect().center());
        QWidget* target = window->childAt(at);
        ASSERT_TRUE(target);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window.get(), at));
        settle();
    }
    // Opens the rename dialog from a chat's row menu; its title field, or none.
    QLineEdit* openRename(const QString& chatId) {
        tap(QStringLiteral("ai-chat-dots-") + chatId);
        if (!waitFor([&] { return find(QStringLiteral("ai-chat-rename")) != nullptr; })) return nullptr;
        tap(QStringLiteral("ai-chat-rename"));
        if (!waitFor([&] { return find(QStringLiteral("ai-rename-field")) != nullptr; })) return nullptr;
        return find(QStringLiteral("ai-rename-field"))->findChild<QLineEdit*>();
    }
    void type(const QString& text) {
        QWidget* field = find(QStringLiteral("ai-input"));
        ASSERT_TRUE(field);
        tap(QStringLiteral("ai-input"));
        QTest::keyClicks(field, text);
        settle();
    }
    void delta(const char* id, const char* text) {
        fake().push(QStringLiteral("ai:delta"), Json{{"chatId", "c1"}, {"messageId", id}, {"delta", text}});
        settle();
    }
    void review(const char* name) {
        const QByteArray dir = qgetenv("TALEMO_REVIEW_DIR");
        if (dir.isEmpty()) return;
        settle();
        QDir().mkpath(QString::fromUtf8(dir));
        window->grab().save(QString::fromUtf8(dir) + QStringLiteral("/") + QString::fromLatin1(name) +
                            QStringLiteral(".png"));
    }

    test::ContainerFixture fixture;
    std::unique_ptr<QWidget> window;
    AiChatsSidebar* sidebar = nullptr;
    AiChatScreen* screen = nullptr;
};

}  // namespace

TEST_F(AiChatScreenTest, APromptStreamsInWithTheCursorAndEndsWithItsActions) {
    fake().reply(QStringLiteral("ai:send"),
                 Json{{"userMessage", message("u1", "user", "Tell me more")}, {"assistantMessageId", "a1"}});
    type(QStringLiteral("  Tell me more  "));
    QTest::keyClick(find(QStringLiteral("ai-input")), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return fake().payloads(QStringLiteral("ai:send")).size() == 1; }));
    EXPECT_EQ(fake().payloads(QStringLiteral("ai:send")).front()["content"], "Tell me more");
    EXPECT_EQ(fake().payloads(QStringLiteral("ai:send")).front()["model"], "dev-chat");
    EXPECT_TRUE(screen->composer()->field()->toPlainText().isEmpty());
    // The empty answer is only the cursor; the stop button replaces the send button.
    ASSERT_TRUE(waitFor([&] { return painted("ai-cursor-a1").has_value(); }));
    EXPECT_TRUE(find(QStringLiteral("ai-stop"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("ai-send"))->isVisible());
    delta("a1", "<think>Let me see");
    ASSERT_TRUE(waitFor([&] { return painted("ai-think-a1").has_value(); }));
    EXPECT_TRUE(painted("ai-thought-text").has_value());
    EXPECT_FALSE(painted("ai-cursor-a1").has_value());
    delta("a1", "</think>The **coast** is ");
    ASSERT_TRUE(waitFor([&] { return painted("ai-cursor-a1").has_value(); }));
    delta("a1", "lovely.");
    review("ai-chat-mid-stream");
    EXPECT_FALSE(painted("ai-copy-a1").has_value());
    // Enter while the answer streams sends no second question.
    type(QStringLiteral("again"));
    QTest::keyClick(find(QStringLiteral("ai-input")), Qt::Key_Return);
    settle();
    EXPECT_EQ(fake().payloads(QStringLiteral("ai:send")).size(), 1u);
    EXPECT_EQ(screen->composer()->field()->toPlainText(), QStringLiteral("again"));
    // The refused question is told: the error banner shows.
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("ai-banner"))->isVisible(); }));
    EXPECT_EQ(fixture.container->read(aiControllerProvider).lastError, QStringLiteral("busy"));
    // The notice is followed by a gap of 8 above the capsule.
    const auto top = [&](const char* key) {
        return find(QString::fromLatin1(key))->mapTo(window.get(), QPoint()).y();
    };
    ASSERT_TRUE(waitFor([&] {
        return top("ai-capsule") - (top("ai-banner") + find(QStringLiteral("ai-banner"))->height()) == 8;
    }));
    // The stop button asks the server to stop.
    tap(QStringLiteral("ai-stop"));
    ASSERT_TRUE(waitFor([&] { return fake().payloads(QStringLiteral("ai:stop")).size() == 1; }));
    Json done = message("a1", "assistant", "<think>Let me see</think>The **coast** is lovely.");
    done["stopped"] = true;
    done["tokensOut"] = 9;
    fake().push(QStringLiteral("ai:message"), done);
    ASSERT_TRUE(waitFor([&] { return painted("ai-copy-a1").has_value(); }));
    for (const char* part : {"ai-regen-a1", "ai-share-a1", "ai-report-a1", "ai-meta-a1"})
        EXPECT_TRUE(painted(QString::fromLatin1(part))) << part;
    EXPECT_FALSE(painted("ai-cursor-a1").has_value());
    EXPECT_TRUE(find(QStringLiteral("ai-send"))->isVisible());
    review("ai-chat-finished");
}

TEST_F(AiChatScreenTest, AToggledThoughtStaysAsChosenAndCopyLeavesItOut) {
    // The finished thought starts closed; a press opens it.
    EXPECT_FALSE(painted("ai-thought-text").has_value());
    tapPainted(QStringLiteral("ai-think-a0"));
    ASSERT_TRUE(waitFor([&] { return painted("ai-thought-text").has_value(); }));
    tapPainted(QStringLiteral("ai-copy-a0"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("The hills."));
    tapPainted(QStringLiteral("ai-think-a0"));
    ASSERT_TRUE(waitFor([&] { return !painted("ai-thought-text").has_value(); }));
}

// A drag selects characters: from inside the question to inside the answer copies the question's end and
// the answer's start, never the thought; a drag inside the answer copies only the dragged words.
TEST_F(AiChatScreenTest, ADragSelectsTextInsideTheMessages) {
    const auto bubble = painted("ai-bubble-u0");
    const auto text = painted("ai-text-a0");
    ASSERT_TRUE(bubble && text);
    QWidget* viewport = screen->thread()->viewport();
    const auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 8; ++i) {
            const QPoint at = from + (to - from) * i / 8;
            QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
        settle();
    };
    const int line = text->top() + 10;
    const QFontMetricsF metrics(ui::fontFor(ui::TextStyle::of(15)));
    // "The hills.": from before "hills" to just after it.
    const int hills = text->left() + int(metrics.horizontalAdvance(QStringLiteral("The "))) + 1;
    const int after = text->left() + int(metrics.horizontalAdvance(QStringLiteral("The hills"))) - 1;
    drag(QPoint(hills, line), QPoint(after, line));
    EXPECT_EQ(screen->thread()->selectedText(), QStringLiteral("hills"));
    // From the middle of the question into the answer.
    drag(QPoint(bubble->center().x(), bubble->center().y()), QPoint(hills, line));
    const QString across = screen->thread()->selectedText();
    EXPECT_TRUE(across.endsWith(QStringLiteral("\n\nThe "))) << across.toStdString();
    EXPECT_FALSE(across.startsWith(QStringLiteral("Where"))) << across.toStdString();
    EXPECT_FALSE(across.contains(QStringLiteral("maps")));
    review("ai-chat-selection");
}

// While an agent run of the chat works, its steps are the row after the messages, with the live panel over
// it; when the run ends the row goes.
TEST_F(AiChatScreenTest, TheAgentsStepsAreTheRowAfterTheMessages) {
    fake().silence(QStringLiteral("ai:agent:step"), {.times = 0});
    auto& agent = fixture.container->read(agentRunControllerProvider.notifier());
    state::spawn(
        agent.run(QStringLiteral("dev-chat"), QStringLiteral("Make a channel"), QStringLiteral("ai-chat")),
        QStringLiteral("test agent run"));
    ASSERT_TRUE(waitFor([&] { return painted("ai-steps").has_value(); }));
    const QStringList keys = [&] {
        QStringList out;
        for (const QString& k : screen->thread()->visibleKeys()) out << k;
        return out;
    }();
    EXPECT_EQ(keys.back(), QStringLiteral("ai-steps"));
    ASSERT_TRUE(waitFor([&] {
        QWidget* working = find(QStringLiteral("agent-working"));
        return working && working->isVisible();
    }));
    QWidget* panel = find(QStringLiteral("agent-steps-panel"));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(screen->thread()->viewport()->isAncestorOf(panel));
    EXPECT_GE(painted("ai-steps")->bottom(), panel->geometry().bottom());
    review("ai-chat-agent-steps");
    agent.cancel();
    ASSERT_TRUE(waitFor([&] { return !painted("ai-steps").has_value(); }));
}

TEST_F(AiChatScreenTest, RegenerateAsksTheQuestionAgain) {
    fake().reply(QStringLiteral("ai:send"),
                 Json{{"userMessage", message("u1", "user", "Where to go?")}, {"assistantMessageId", "a1"}});
    tapPainted(QStringLiteral("ai-regen-a0"));
    ASSERT_TRUE(waitFor([&] { return fake().payloads(QStringLiteral("ai:send")).size() == 1; }));
    EXPECT_EQ(fake().payloads(QStringLiteral("ai:send")).front()["content"], "Where to go?");
}

TEST_F(AiChatScreenTest, TheSidebarGroupsSearchesAndOpensChats) {
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("ai-chat-c2")) != nullptr; }));
    EXPECT_TRUE(find(QStringLiteral("ai-chat-dots-c1")));
    EXPECT_FALSE(find(QStringLiteral("ai-chat-dots-c2")));
    auto* usage = dynamic_cast<ui::TextBox*>(find(QStringLiteral("ai-usage")));
    ASSERT_TRUE(usage);
    EXPECT_TRUE(usage->text().contains(QStringLiteral("100")));
    EXPECT_TRUE(find(QStringLiteral("ai-usage-bar"))->isVisible());
    review("ai-chats-sidebar");
    // Ctrl+K from the thread focuses the search; typing filters; Escape clears, then leaves.
    screen->thread()->setFocus();
    QTest::keyClick(screen->thread(), Qt::Key_K, Qt::ControlModifier);
    settle();
    auto* search = qobject_cast<QLineEdit*>(find(QStringLiteral("ai-chats-search")));
    ASSERT_TRUE(search && search->hasFocus());
    QTest::keyClicks(search, QStringLiteral("REC"));
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("ai-chat-c1")) == nullptr; }));
    EXPECT_TRUE(find(QStringLiteral("ai-chat-c2")));
    QTest::keyClick(search, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_TRUE(search->hasFocus());
    QTest::keyClick(search, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(search->hasFocus());
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("ai-chat-c1")) != nullptr; }));
    // With nothing focused the window's keys still reach the view: Ctrl+K finds the search again, and
    // letters typed after leaving it start the prompt.
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    QTest::keyClick(window->windowHandle(), Qt::Key_K, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(search->hasFocus());
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    QTest::keyClick(window->windowHandle(), 'z');
    QTest::keyClick(window->windowHandle(), 'z');
    settle();
    EXPECT_EQ(screen->composer()->field()->toPlainText(), QStringLiteral("zz"));
    EXPECT_TRUE(screen->composer()->field()->hasFocus());
    // A press opens the chat.
    tap(QStringLiteral("ai-chat-c2"));
    ASSERT_TRUE(waitFor([&] { return fixture.container->read(aiControllerProvider).activeChatId == u"c2"; }));
}

TEST_F(AiChatScreenTest, ATypedLetterStartsThePrompt) {
    screen->thread()->setFocus();
    settle();
    QTest::keyClick(screen->thread(), Qt::Key_H, Qt::NoModifier, -1);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("i"));
    settle();
    EXPECT_EQ(screen->composer()->field()->toPlainText(), QStringLiteral("hi"));
    EXPECT_TRUE(screen->composer()->field()->hasFocus());
}

// The shell makes a new screen each time the AI view comes back: it shows the open chat's rows at once.
TEST_F(AiChatScreenTest, ANewScreenOverAnOpenChatShowsItsRows) {
    auto* row = static_cast<QHBoxLayout*>(window->layout());
    delete screen;
    screen = new AiChatScreen(window.get());
    row->addWidget(screen, 1);
    ASSERT_TRUE(waitFor([&] { return painted(QStringLiteral("ai-msg-a0")).has_value(); }));
    EXPECT_TRUE(painted(QStringLiteral("ai-msg-u0")).has_value());
    EXPECT_TRUE(screen->thread()->atBottom());
}

// Ctrl+K while the rename dialog is open leaves the focus in its field, and the letters typed next land
// there.
TEST_F(AiChatScreenTest, CtrlKLeavesAnOpenDialogItsFocus) {
    QLineEdit* line = openRename(QStringLiteral("c1"));
    ASSERT_TRUE(line);
    line->setFocus();
    line->selectAll();
    settle();
    QTest::keyClick(line, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("zz"));
    settle();
    EXPECT_TRUE(line->hasFocus());
    EXPECT_EQ(line->text(), QStringLiteral("zz"));
    EXPECT_TRUE(qobject_cast<QLineEdit*>(find(QStringLiteral("ai-chats-search")))->text().isEmpty());
}

// A failed new chat, open or rename is shown as its toast; the state stays as it was.
TEST_F(AiChatScreenTest, AFailedNewChatOpenOrRenameShowsItsToast) {
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("ai-chat-c2")) != nullptr; }));
    const i18n::Translator tr = english();
    const auto toastText = [&]() -> QString {
        const auto toast = fixture.container->read(ui::statusToastsProvider).toast;
        return toast ? toast->message : QString();
    };
    const struct {
        const char* name;
        const char* event;
        std::function<void()> act;
        const char* toast;
    } cases[] = {
        {"new chat", "ai:chat:create", [&] { tap(QStringLiteral("ai-new-chat")); }, "aiChat.newChat.failed"},
        {"open", "ai:history", [&] { tap(QStringLiteral("ai-chat-c2")); }, "aiChat.open.failed"},
        {"rename", "ai:chat:rename",
         [&] {
             QLineEdit* line =
                 openRename(fixture.container->read(aiControllerProvider).activeChatId.value_or(QString()));
             ASSERT_TRUE(line);
             line->selectAll();
             QTest::keyClicks(line, QStringLiteral("Renamed"));
             tap(QStringLiteral("ai-rename-save"));
         },
         "aiChat.rename.failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<contracts::AiChatPayload> chatsBefore =
            fixture.container->read(aiControllerProvider).chats;
        fake().refuse(QString::fromLatin1(c.event), QStringLiteral("down"), {.first = true});
        c.act();
        ASSERT_TRUE(waitFor([&] { return toastText() == tr.t(c.toast); })) << toastText().toStdString();
        EXPECT_EQ(fixture.container->read(aiControllerProvider).chats, chatsBefore);
        fixture.container->read(ui::statusToastsProvider.notifier())
            .dismiss(fixture.container->read(ui::statusToastsProvider).toast->id);
        settle();
    }
    EXPECT_EQ(fixture.container->read(aiControllerProvider).activeChatId, QStringLiteral("c2"))
        << "the chat whose history failed stays the open one";
}

// The phone layout: the tab's title, the model button, history and new chat in the header, the compact
// rows and the dock; send is offered only with text.
TEST(AiChatPhone, ThePhoneLayoutOffersSendOnlyWithText) {
    test::ContainerFixture fixture({preferences::settingsBootProvider.overrideWithValue(
                                        std::optional(preferences::SettingsState::storedNothingDefaults())),
                                    i18n::translatorProvider.overrideWithValue(english())});
    fixture.fake->reply(QStringLiteral("ai:chats"), Json::array({chat("c1", "Trip", isoNow(5))}),
                        {.times = 0});
    fixture.fake->reply(QStringLiteral("ai:models"),
                        Json::array({Json{{"id", "dev-chat"},
                                          {"label", "Dev chat"},
                                          {"providerId", "dev"},
                                          {"providerName", "Dev"},
                                          {"multiplier", 2}}}),
                        {.times = 0});
    fixture.fake->reply(QStringLiteral("ai:usage:get"),
                        Json{{"dayTokensUsed", 250}, {"dayTokensLimit", 1000}, {"dayImagesUsed", 0}},
                        {.times = 0});
    fixture.fake->reply(QStringLiteral("ai:provider:list"), Json::array(), {.times = 0});
    fixture.fake->reply(
        QStringLiteral("ai:history"),
        Json::array({message("u0", "user", "Where to go?"), message("a0", "assistant", "The hills.")}),
        {.times = 0});
    ui::setReducedMotion(true);
    auto window = std::make_unique<QWidget>();
    window->resize(390, 800);
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    ui::installEnv(window.get()).setContainer(fixture.container.get());
    paintGround(window.get());
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto* screen = new AiChatScreen(window.get());
    column->addWidget(screen);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const auto settle = [] {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    };
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return fixture.container->read(aiControllerProvider).loaded;
    }));
    test::runTask(fixture.container->read(aiControllerProvider.notifier()).selectChat(QStringLiteral("c1")));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !screen->thread()->visibleKeys().empty();
    }));
    EXPECT_TRUE(screen->phone());
    EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("ai-phone-title"))->isVisible());
    EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("ai-phone-model"))->isVisible());
    EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("ai-history"))->isVisible());
    EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("ai-emoji"))->isVisible());
    // The header's title and the model button's label sit centred in their rows.
    for (const auto& [inner, outer] : {std::pair{"ai-phone-title", "ai-phone-header"},
                                       std::pair{"ai-phone-model-label", "ai-phone-model"}}) {
        QWidget* a = window->findChild<QWidget*>(QString::fromLatin1(inner));
        QWidget* b = window->findChild<QWidget*>(QString::fromLatin1(outer));
        ASSERT_TRUE(a && b) << inner;
        const int mid = a->mapTo(b, a->rect().center()).y();
        EXPECT_NEAR(mid, b->height() / 2, 1) << inner;
        EXPECT_LT(a->height(), b->height()) << inner;
    }
    auto* send = dynamic_cast<ui::ChromeButton*>(window->findChild<QWidget*>(QStringLiteral("ai-send")));
    ASSERT_TRUE(send);
    EXPECT_FALSE(send->enabledForTap());
    QTest::keyClicks(screen->composer()->field(), QStringLiteral("Hello"));
    settle();
    EXPECT_TRUE(send->enabledForTap());
    const auto review = [&](const char* name) {
        if (const QByteArray dir = qgetenv("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
            settle();
            QDir().mkpath(QString::fromUtf8(dir));
            window->grab().save(QString::fromUtf8(dir) + QStringLiteral("/") + QString::fromLatin1(name) +
                                QStringLiteral(".png"));
        }
    };
    review("ai-chat-phone");
    const auto find = [&](const char* key) { return window->findChild<QWidget*>(QString::fromLatin1(key)); };
    const auto press = [&](const char* key, Qt::MouseButton button = Qt::LeftButton) {
        QWidget* w = find(key);
        ASSERT_TRUE(w && w->isVisible()) << key;
        const QPoint at = w->mapTo(window.get(), w->rect().center());
        QWidget* target = window->childAt(at);
        ASSERT_TRUE(target) << key;
        QTest::mouseClick(target, button, {}, target->mapFrom(window.get(), at));
        settle();
    };
    const auto open = [&](const char* key) {
        return test::spinUntil([&] {
            settle();
            QWidget* w = find(key);
            return w && w->isVisible();
        });
    };
    // A press at `at`, outside a menu, closes the menu that shows `key`.
    const auto pressOutside = [&](QPoint at, const char* key) {
        QWidget* barrier = window->childAt(at);
        ASSERT_TRUE(barrier) << key;
        QTest::mouseClick(barrier, Qt::LeftButton, {}, barrier->mapFrom(window.get(), at));
        ASSERT_TRUE(test::spinUntil([&] {
            settle();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QWidget* w = find(key);
            return !w || !w->isVisible();
        })) << key;
    };

    // An error is a notice row of the dock: the round badge beside the text, a line under it.
    fixture.container->read(aiControllerProvider.notifier()).reportLocalError(QStringLiteral("limit"));
    ASSERT_TRUE(open("ai-banner"));
    EXPECT_GE(find("ai-banner")->height(), 41);
    review("ai-chat-phone-notice");

    // The model button opens the phone model menu with the models and the open chat's actions.
    press("ai-phone-model");
    ASSERT_TRUE(open("ai-model-dev-chat"));
    EXPECT_TRUE(find("ai-chat-rename"));
    // Who answers through the models stands above them.
    {
        QWidget* provider = find("ai-model-provider:Dev");
        ASSERT_TRUE(provider && provider->isVisible());
        EXPECT_LT(provider->mapToGlobal(QPoint(0, 0)).y(),
                  find("ai-model-dev-chat")->mapToGlobal(QPoint(0, 0)).y());
    }
    review("ai-chat-phone-model-menu");
    // A press beside the card closes it.
    pressOutside(QPoint(5, 700), "ai-model-dev-chat");

    // The history button opens the chats sheet: the day's use with its bar, the chats; a secondary press on
    // a chat opens its menu, whose rename opens the rename sheet.
    press("ai-history");
    ASSERT_TRUE(open("ai-sheet-chat-c1"));
    ASSERT_TRUE(find("ai-sheet-usage-bar"));
    EXPECT_TRUE(find("ai-sheet-usage-bar")->isVisible());
    EXPECT_EQ(find("ai-sheet-usage-bar")->height(), 3);
    review("ai-chat-phone-sheet");
    // The open chat's check sits right after its title, on the title's line; for assistive technology the
    // row is selected and offers the chat menu as an action.
    {
        QWidget* title = find("ai-sheet-chat-title-c1");
        QWidget* check = find("ai-sheet-chat-check");
        ASSERT_TRUE(title && check);
        EXPECT_EQ(check->parentWidget(), find("ai-sheet-chat-c1"));
        const QRect t(title->mapTo(window.get(), QPoint(0, 0)), title->size());
        const QRect c(check->mapTo(window.get(), QPoint(0, 0)), check->size());
        EXPECT_GT(c.left(), t.right());
        EXPECT_LE(c.left() - t.right(), 12);
        EXPECT_LE(std::abs(c.center().y() - t.center().y()), 2);
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(find("ai-sheet-chat-c1"));
        ASSERT_TRUE(row && row->actionInterface());
        EXPECT_TRUE(row->state().selected);
        const QString menuLabel = english().t("aiChat.chatMenu");
        EXPECT_TRUE(row->actionInterface()->actionNames().contains(menuLabel));
        row->actionInterface()->doAction(menuLabel);
        ASSERT_TRUE(open("ai-chat-rename"));
        pressOutside(QPoint(5, 40), "ai-chat-rename");
    }
    // While it is open, a new chat and the day's use show at once.
    fixture.fake->push(QStringLiteral("ai:chat"), chat("c9", "Fresh ideas", isoNow(0)));
    fixture.fake->push(QStringLiteral("ai:usage"),
                       Json{{"dayTokensUsed", 900}, {"dayTokensLimit", 1000}, {"dayImagesUsed", 0}});
    ASSERT_TRUE(open("ai-sheet-chat-c9"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        auto* bar = dynamic_cast<AiUsageBar*>(find("ai-sheet-usage-bar"));
        return bar && bar->fraction() && *bar->fraction() > 0.85;
    }));
    press("ai-sheet-chat-c1", Qt::RightButton);
    ASSERT_TRUE(open("ai-chat-rename"));
    press("ai-chat-rename");
    ASSERT_TRUE(open("ai-rename-field"));
    auto* save = dynamic_cast<ui::PhoneSheetButton*>(find("ai-rename-save"));
    ASSERT_TRUE(save);
    // The unchanged title is not saved; a new one is.
    EXPECT_FALSE(save->enabledForTap());
    auto* edit = qobject_cast<QLineEdit*>(find("ai-rename-field"));
    ASSERT_TRUE(edit);
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Hill walks"));
    settle();
    EXPECT_TRUE(save->enabledForTap());
    review("ai-chat-phone-rename");
    fixture.fake->reply(QStringLiteral("ai:chat:rename"), chat("c1", "Hill walks", isoNow(1)));
    press("ai-rename-save");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !fixture.fake->payloads(QStringLiteral("ai:chat:rename")).empty();
    }));
    EXPECT_EQ(fixture.fake->payloads(QStringLiteral("ai:chat:rename")).back()["title"], "Hill walks");

    // While the answer streams the dock offers the phone's stop in place of send.
    fixture.fake->reply(QStringLiteral("ai:consent:get"), Json{{"consentAt", "2026-11-01T10:00:00.000Z"}},
                        {.times = 0});
    test::runTask(fixture.container->read(aiConsentControllerProvider.notifier()).load());
    fixture.fake->reply(QStringLiteral("ai:send"),
                        Json{{"userMessage", message("u1", "user", "Hello")}, {"assistantMessageId", "a1"}});
    // A press above the chats sheet closes it.
    if (QWidget* sheetRow = find("ai-sheet-chat-c1"); sheetRow && sheetRow->isVisible()) {
        QWidget* above = window->childAt(QPoint(200, 100));
        ASSERT_TRUE(above);
        QTest::mouseClick(above, Qt::LeftButton, {}, above->mapFrom(window.get(), QPoint(200, 100)));
    }
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget* w = find("ai-sheet-chat-c1");
        return !w || !w->isVisible();
    }));
    press("ai-send");
    ASSERT_TRUE(open("ai-stop"));
    EXPECT_FALSE(find("ai-send")->isVisible());
    review("ai-chat-phone-streaming");
    window.reset();
    state::drainMicrotasks();
    ui::setReducedMotion(false);
}

namespace {

// Whether some pixel of the picture is the colour, give or take a little antialiasing.
bool inked(const QImage& picture, const QColor& colour) {
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= 6 && std::abs(c.green() - colour.green()) <= 6 &&
                std::abs(c.blue() - colour.blue()) <= 6)
                return true;
        }
    return false;
}

void saveReview(QWidget* widget, const char* name) {
    if (const QByteArray dir = qgetenv("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromUtf8(dir));
        widget->grab().save(QString::fromUtf8(dir) + QStringLiteral("/") + QString::fromLatin1(name) +
                            QStringLiteral(".png"));
    }
}

// The settings world of one provider with a stored key, consent given.
void replyAiSettingsWorld(test::ContainerFixture& fixture) {
    fixture.fake->reply(QStringLiteral("ai:chats"), Json::array(), {.times = 0});
    fixture.fake->reply(QStringLiteral("ai:models"), Json::array(), {.times = 0});
    fixture.fake->reply(QStringLiteral("ai:usage:get"), Json{{"dayTokensUsed", 0}, {"dayImagesUsed", 0}},
                        {.times = 0});
    fixture.fake->reply(QStringLiteral("ai:history"), Json::array(), {.times = 0});
    fixture.fake->reply(QStringLiteral("ai:consent:get"), Json{{"consentAt", "2025-03-05T12:00:00.000Z"}},
                        {.times = 0});
    fixture.fake->reply(QStringLiteral("ai:provider:list"),
                        Json::array({Json{{"id", "p1"},
                                          {"name", "Local lab"},
                                          {"dialect", "openai"},
                                          {"baseUrl", "http://127.0.0.1:11434/v1"},
                                          {"models", Json::array({"llama3.1"})},
                                          {"hasKey", true}}}),
                        {.times = 0});
}

// A shown window holding the AI settings section alone, in the phone shell when `phone`.
std::unique_ptr<QWidget> aiSettingsWindow(test::ContainerFixture& fixture, int width, bool phone) {
    auto window = std::make_unique<QWidget>();
    window->resize(width, 800);
    if (phone) platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    ui::installEnv(window.get()).setContainer(fixture.container.get());
    paintGround(window.get());
    auto* column = new QVBoxLayout(window.get());
    column->addWidget(new AiSettingsSection(window.get()));
    window->show();
    return window;
}

}  // namespace

// The AI settings: a provider with a stored key shows that instead of its address; the editor offers Save
// only with a name and an http or https address, keeps what was typed when saving fails, and closes once
// the server took it.
TEST(AiSettings, TheProviderEditorSavesFromTheOpenDialogAndKeepsItOnFailure) {
    test::ContainerFixture fixture({preferences::settingsBootProvider.overrideWithValue(
                                        std::optional(preferences::SettingsState::storedNothingDefaults())),
                                    i18n::translatorProvider.overrideWithValue(english())});
    replyAiSettingsWorld(fixture);
    auto window = aiSettingsWindow(fixture, 900, false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const auto settle = [] {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
        }
    };
    const auto find = [&](const char* key) { return window->findChild<QWidget*>(QString::fromLatin1(key)); };
    const auto waitFor = [&](const std::function<bool()>& ok) {
        return test::spinUntil([&] {
            settle();
            return ok();
        });
    };
    const auto tap = [&](const char* key) {
        QWidget* w = find(key);
        ASSERT_TRUE(w && w->isVisibleTo(window.get())) << key;
        const QPoint at = w->mapTo(window.get(), w->rect().center());
        QWidget* target = window->childAt(at);
        ASSERT_TRUE(target);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window.get(), at));
        settle();
    };
    const auto typeInto = [&](const char* key, const QString& text) {
        auto* group = dynamic_cast<ui::InputGroup*>(find(key));
        ASSERT_TRUE(group) << key;
        group->field()->setFocus();
        QTest::keyClicks(group->field(), text);
        settle();
    };
    ASSERT_TRUE(waitFor([&] { return find("ai-provider-p1") != nullptr; }));
    // The provider's mark: the cpu icon in the accent on a square tile of the accent's tint.
    QWidget* tile = find("ai-provider-tile-p1");
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->size(), QSize(36, 36));
    const QImage tilePicture = tile->grab().toImage();
    const QColor accent = ui::tokensOf(tile).accent;
    EXPECT_TRUE(inked(tilePicture, accent)) << "no icon in the accent";
    EXPECT_NE(tilePicture.pixelColor(18, 2), tilePicture.pixelColor(0, 0)) << "no tile under the icon";
    saveReview(window.get(), "ai-settings-desktop");
    auto* line = dynamic_cast<ui::TextBox*>(find("ai-provider-line-p1"));
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->text().contains(QStringLiteral("key stored"))) << line->text().toStdString();
    EXPECT_FALSE(line->text().contains(QStringLiteral("127.0.0.1")));
    tap("ai-provider-add");
    ASSERT_TRUE(waitFor([&] { return find("ai-form-save") != nullptr; }));
    auto* save = dynamic_cast<ui::ChromeButton*>(find("ai-form-save"));
    ASSERT_TRUE(save);
    // Save looks disabled (dimmed, no hand cursor) and a press does nothing until it can save.
    const auto looksOff = [&] {
        return !save->state().enabled && save->graphicsEffect() != nullptr &&
               save->cursor().shape() != Qt::PointingHandCursor;
    };
    EXPECT_TRUE(looksOff());
    typeInto("ai-form-name", QStringLiteral("Lab two"));
    typeInto("ai-form-baseurl", QStringLiteral("file:///etc"));
    EXPECT_TRUE(looksOff());
    tap("ai-form-save");
    EXPECT_TRUE(fixture.fake->payloads(QStringLiteral("ai:provider:set")).empty());
    dynamic_cast<ui::InputGroup*>(find("ai-form-baseurl"))->setText({});
    // Spaces around the address are not saved with it.
    typeInto("ai-form-baseurl", QStringLiteral("  https://lab.example/v1 "));
    typeInto("ai-form-key", QStringLiteral("sk-typed"));
    typeInto("ai-form-models", QStringLiteral("a, ,b,"));
    ASSERT_TRUE(save->state().enabled);
    EXPECT_EQ(save->graphicsEffect(), nullptr);
    fixture.fake->refuse(QStringLiteral("ai:provider:set"), QStringLiteral("the server is down"));
    tap("ai-form-save");
    ASSERT_TRUE(
        waitFor([&] { return fixture.fake->payloads(QStringLiteral("ai:provider:set")).size() == 1; }));
    settle();
    // Still open, with the typed key.
    ASSERT_TRUE(find("ai-form-key"));
    EXPECT_EQ(dynamic_cast<ui::InputGroup*>(find("ai-form-key"))->text(), QStringLiteral("sk-typed"));
    ASSERT_TRUE(waitFor([&] { return save->state().enabled; }));
    fixture.fake->reply(QStringLiteral("ai:provider:set"), Json{{"id", "p2"},
                                                                {"name", "Lab two"},
                                                                {"dialect", "openai"},
                                                                {"baseUrl", "https://lab.example/v1"},
                                                                {"models", Json::array({"a", "b"})},
                                                                {"hasKey", true}});
    tap("ai-form-save");
    ASSERT_TRUE(waitFor([&] { return find("ai-form-key") == nullptr; }));
    const Json sent = fixture.fake->payloads(QStringLiteral("ai:provider:set")).back();
    EXPECT_EQ(sent["apiKey"], "sk-typed");
    EXPECT_EQ(sent["models"], Json::array({"a", "b"}));
    EXPECT_EQ(sent["baseUrl"], "https://lab.example/v1");
    window.reset();
    state::drainMicrotasks();
}

// The AI settings on the phone: the note first as plain text, consent and auto-approve each in a card,
// the providers' bold caption with the add button beside it, then the provider with its name in bold.
TEST(AiSettings, ThePhoneFormPutsTheNoteFirstAndTheSwitchesInCards) {
    test::ContainerFixture fixture({preferences::settingsBootProvider.overrideWithValue(
                                        std::optional(preferences::SettingsState::storedNothingDefaults())),
                                    i18n::translatorProvider.overrideWithValue(english())});
    replyAiSettingsWorld(fixture);
    auto window = aiSettingsWindow(fixture, 390, true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const auto find = [&](const char* key) { return window->findChild<QWidget*>(QString::fromLatin1(key)); };
    ASSERT_TRUE(test::spinUntil([&] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        return find("ai-provider-p1") != nullptr;
    }));
    const auto top = [&](const char* key) {
        QWidget* w = find(key);
        EXPECT_TRUE(w && w->isVisibleTo(window.get())) << key;
        return w ? w->mapTo(window.get(), QPoint(0, 0)).y() : -1;
    };
    // Top to bottom.
    const std::vector<const char*> order = {"ai-builtin-note", "ai-consent-row", "ai-auto-approve-row",
                                            "ai-providers-head", "ai-provider-p1"};
    for (std::size_t i = 1; i < order.size(); ++i) EXPECT_LT(top(order[i - 1]), top(order[i])) << order[i];
    // The note stands alone; each switch sits in a card.
    EXPECT_NE(find("ai-builtin-note")->parentWidget()->objectName(), QStringLiteral("settings-card"));
    for (const char* key : {"ai-consent-row", "ai-auto-approve-row"})
        EXPECT_EQ(find(key)->parentWidget()->objectName(), QStringLiteral("settings-card")) << key;
    // The caption is bold and the add button is beside it.
    auto* caption = dynamic_cast<ui::TextBox*>(find("ai-providers-caption"));
    ASSERT_TRUE(caption);
    EXPECT_GE(caption->style().weight, 700);
    EXPECT_EQ(find("ai-provider-add")->parentWidget(), find("ai-providers-head"));
    auto* name = dynamic_cast<ui::TextBox*>(find("ai-provider-name-p1"));
    ASSERT_TRUE(name);
    EXPECT_GE(name->style().weight, 700);
    EXPECT_TRUE(find("ai-provider-test-p1") && find("ai-provider-edit-p1") && find("ai-provider-delete-p1"));
    if (const QByteArray dir = qgetenv("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromUtf8(dir));
        window->grab().save(QString::fromUtf8(dir) + QStringLiteral("/ai-settings-phone.png"));
    }
    window.reset();
    state::drainMicrotasks();
}

// The notices' tones: danger in the theme's danger colour, limit in its warning colour, on both shells.
TEST(AiBannerTones, EachToneDrawsInItsThemeColour) {
    test::ContainerFixture fixture({i18n::translatorProvider.overrideWithValue(english())});
    for (const bool phone : {false, true}) {
        SCOPED_TRACE(phone ? "phone" : "desktop");
        auto window = std::make_unique<QWidget>();
        window->resize(480, 200);
        if (phone) platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
        ui::installEnv(window.get()).setContainer(fixture.container.get());
        paintGround(window.get());
        auto* column = new QVBoxLayout(window.get());
        auto* danger = new AiBanner(AiBannerTone::danger);
        auto* limit = new AiBanner(AiBannerTone::limit);
        for (AiBanner* banner : {danger, limit}) {
            banner->setPhone(phone);
            banner->setText(QStringLiteral("You have reached today's limit of the assistant."));
            column->addWidget(banner);
        }
        column->addStretch();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        const ui::Tokens& t = ui::tokensOf(window.get());
        ASSERT_NE(t.afk, t.danger);
        const QImage dangerPicture = danger->grab().toImage();
        const QImage limitPicture = limit->grab().toImage();
        EXPECT_TRUE(inked(dangerPicture, t.danger));
        EXPECT_FALSE(inked(dangerPicture, t.afk));
        EXPECT_TRUE(inked(limitPicture, t.afk));
        EXPECT_FALSE(inked(limitPicture, t.danger));
        saveReview(window.get(), phone ? "ai-banner-tones-phone" : "ai-banner-tones");
        window.reset();
        state::drainMicrotasks();
    }
}
