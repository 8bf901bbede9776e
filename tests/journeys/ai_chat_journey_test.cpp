// The AI chat as anna meets it: the rail's AI button opens her chats beside the chat; she asks "Dev chat"
// for a long answer and sees its thought tick, then show its seconds, and the text stream in with the
// cursor; she stops it (the answer is marked stopped and gets its actions) and opens another chat from the
// column, and finds its thread again after a visit to the chats; she regenerates an answer, shares it into
// her chat with boris, reports it and finds the chat with Ctrl+K, whose window keys still reach the view when
// nothing has the focus. With TALEMO_REVIEW_DIR set the screens are saved as review pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "journey_fixture.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class AiChatJourney : public JourneyTest {
protected:
    void picture(const char* name) {
        if (const QString review = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !review.isEmpty()) {
            settle();
            window()->grab().save(review + QStringLiteral("/") + QString::fromLatin1(name) +
                                  QStringLiteral(".png"));
        }
    }
    // The chat "Thinking it over" is the open one, its thought row on screen.
    bool thoughtChatShown() {
        return waitText(QStringLiteral("ai-chat-title"), QStringLiteral("Thinking it over")) &&
               spinUntil(
                   [&] {
                       settle();
                       return !shownKeys(QStringLiteral("ai-think-")).isEmpty();
                   },
                   kShowWait);
    }
    // The answer being streamed now: the row with the cursor.
    QString streamingRow() {
        const QStringList cursors = shownKeys(QStringLiteral("ai-cursor-"));
        return cursors.isEmpty() ? QString() : cursors.front().mid(10);
    }
};

}  // namespace

TEST_F(AiChatJourney, AnnaAsksStopsTheStreamAndOpensAnotherChat) {
    window()->resize(1400, 900);
    backend().request("POST", QStringLiteral("/__test/ai/pace"), R"({"tokensPerSecond": 30})");
    signIn(kAnna);
    tap(QStringLiteral("rail-ai"));
    ASSERT_TRUE(waitShown(QStringLiteral("ai-chats-sidebar")));
    ASSERT_TRUE(waitShown(QStringLiteral("ai-chat-screen")));
    // Her seeded chats under day captions, with the day's use.
    ASSERT_TRUE(waitShown(QStringLiteral("ai-new-chat")));
    ASSERT_TRUE(waitText(QStringLiteral("ai-usage"), QStringLiteral("100")));
    const QStringList rows = shownKeys(QStringLiteral("ai-chat-"));
    EXPECT_GE(rows.size(), 5) << rows.join(QLatin1Char(' ')).toStdString();
    picture("journey_ai_chats");
    // A new chat, and a question for a long answer.
    tap(QStringLiteral("ai-new-chat"));
    ASSERT_TRUE(waitShown(QStringLiteral("ai-empty-note")));
    auto* field = findAs<QPlainTextEdit>(QStringLiteral("ai-input"));
    ASSERT_TRUE(field);
    tap(QStringLiteral("ai-input"));
    QTest::keyClicks(field, QStringLiteral("Write a long story about a lighthouse keeper"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return !streamingRow().isEmpty();
        },
        kShowWait));
    const QString answer = streamingRow();
    ASSERT_TRUE(waitShown(QStringLiteral("ai-stop")));
    // The thought ticks its seconds while it lasts (about 2.5 s at this pace), then shows how long it took.
    const QString think = QStringLiteral("ai-think-") + answer;
    const auto thinkShows = [&](const QString& pattern) {
        const QRegularExpression shape(pattern);
        return spinUntil(
            [&] {
                settle();
                return shape.match(textOf(think)).hasMatch();
            },
            kShowWait);
    };
    // A loaded machine may show the ticker late, once the thought is over.
    ASSERT_TRUE(thinkShows(QStringLiteral("^(Thinking… [0-9]+ s|Thought for [0-9]+ s)$")))
        << textOf(think).toStdString();
    ASSERT_TRUE(thinkShows(QStringLiteral("^Thought for [1-9]\\d* s$"))) << textOf(think).toStdString();
    // The text grows while it streams.
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return textOf(QStringLiteral("ai-msg-") + answer).size() > 40;
        },
        kShowWait));
    picture("journey_ai_streaming");
    tap(QStringLiteral("ai-stop"));
    ASSERT_TRUE(waitShown(QStringLiteral("ai-copy-") + answer));
    ASSERT_TRUE(waitShown(QStringLiteral("ai-send")));
    EXPECT_FALSE(shown(QStringLiteral("ai-cursor-") + answer));
    EXPECT_TRUE(textOf(QStringLiteral("ai-meta-") + answer).contains(QStringLiteral("stopped")))
        << textOf(QStringLiteral("ai-meta-") + answer).toStdString();
    picture("journey_ai_stopped");
    // Another chat from the column: its history replaces the thread.
    const QString other = keyShowing(QStringLiteral("ai-chat-"), QStringLiteral("Thinking it over"));
    ASSERT_FALSE(other.isEmpty());
    tap(other);
    ASSERT_TRUE(thoughtChatShown());
    EXPECT_FALSE(shown(QStringLiteral("ai-msg-") + answer));
    picture("journey_ai_other_chat");
    // To the chats with the rail and back: the open chat's thread is there again.
    tap(QStringLiteral("rail-coin"));
    ASSERT_TRUE(waitGone(QStringLiteral("ai-chat-screen")));
    tap(QStringLiteral("rail-ai"));
    ASSERT_TRUE(thoughtChatShown());
    picture("journey_ai_back_again");
}

// anna renames a new chat from its row's menu and deletes it, then adds, tries and deletes a provider in
// the assistant's settings, opened from the column.
TEST_F(AiChatJourney, AnnaRenamesAndDeletesAChatAndManagesAProvider) {
    window()->resize(1400, 900);
    signIn(kAnna);
    tap(QStringLiteral("rail-ai"));
    ASSERT_TRUE(waitShown(QStringLiteral("ai-new-chat")));
    tap(QStringLiteral("ai-new-chat"));
    ASSERT_TRUE(waitShown(QStringLiteral("ai-empty-note")));
    // The new chat is the active row, the one with the menu button.
    QStringList dots;
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            dots = shownKeys(QStringLiteral("ai-chat-dots-"));
            return dots.size() == 1;
        },
        kShowWait));
    const QString id = dots.front().mid(13);
    tap(dots.front());
    tapMenu(QStringLiteral("ai-chat-rename"));
    ASSERT_TRUE(waitShown(QStringLiteral("ai-rename-field")));
    auto* group = findAs<ui::InputGroup>(QStringLiteral("ai-rename-field"));
    ASSERT_TRUE(group);
    auto* line = qobject_cast<QLineEdit*>(group->field());
    ASSERT_TRUE(line);
    line->selectAll();
    QTest::keyClicks(line, QStringLiteral("  Lighthouse notes "));
    tap(QStringLiteral("ai-rename-save"));
    ASSERT_TRUE(waitText(QStringLiteral("ai-chat-title"), QStringLiteral("Lighthouse notes")));
    ASSERT_TRUE(waitText(QStringLiteral("ai-chat-") + id, QStringLiteral("Lighthouse notes")));
    tap(QStringLiteral("ai-chat-dots-") + id);
    tapMenu(QStringLiteral("ai-chat-menu-delete"));
    ASSERT_TRUE(waitShown(QStringLiteral("ai-chat-delete-confirm")));
    picture("journey_ai_delete_confirm");
    tap(QStringLiteral("ai-chat-delete-confirm"));
    ASSERT_TRUE(waitGone(QStringLiteral("ai-chat-") + id));

    tap(QStringLiteral("ai-settings"));
    ASSERT_TRUE(waitShown(QStringLiteral("ai-provider-add")));
    ASSERT_TRUE(waitShown(QStringLiteral("ai-provider-p-local")));
    tap(QStringLiteral("ai-provider-add"));
    ASSERT_TRUE(waitShown(QStringLiteral("ai-form-save")));
    const auto fill = [&](const char* key, const char* text) {
        auto* field = findAs<ui::InputGroup>(QString::fromLatin1(key));
        ASSERT_TRUE(field) << key;
        QTest::mouseClick(field->field(), Qt::LeftButton, {}, field->field()->rect().center());
        QTest::keyClicks(field->field(), QString::fromLatin1(text));
        settle();
    };
    fill("ai-form-name", "Lab two");
    // A provider on this machine where nothing answers: its test reaches the address and says it did not
    // answer (the development model never answers in its place).
    fill("ai-form-baseurl", "http://127.0.0.1:9/v1");
    fill("ai-form-key", "sk-journey");
    fill("ai-form-models", "qwen2.5-coder");
    picture("journey_ai_provider_editor");
    tap(QStringLiteral("ai-form-save"));
    ASSERT_TRUE(waitGone(QStringLiteral("ai-form-save")));
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return !keyShowing(QStringLiteral("ai-provider-line-"), QStringLiteral("qwen2.5-coder"))
                        .isEmpty();
        },
        kShowWait));
    const QString card = keyShowing(QStringLiteral("ai-provider-line-"), QStringLiteral("qwen2.5-coder"));
    const QString providerId = card.mid(QStringLiteral("ai-provider-line-").size());
    EXPECT_TRUE(textOf(card).contains(QStringLiteral("key stored"))) << textOf(card).toStdString();
    tap(QStringLiteral("ai-provider-test-") + providerId);
    EXPECT_TRUE(waitText(QStringLiteral("status-toast-message"), QStringLiteral("did not answer")));
    tap(QStringLiteral("ai-provider-delete-") + providerId);
    ASSERT_TRUE(waitShown(QStringLiteral("ai-provider-delete-confirm")));
    tap(QStringLiteral("ai-provider-delete-confirm"));
    ASSERT_TRUE(waitGone(QStringLiteral("ai-provider-") + providerId));
    picture("journey_ai_settings");
}

// anna asks, asks again with regenerate, shares the answer into her chat with boris, reports it, and finds
// the chat again with Ctrl+K and the column's search.
TEST_F(AiChatJourney, AnnaRegeneratesSharesReportsAndFindsTheChat) {
    window()->resize(1400, 900);
    backend().request("POST", QStringLiteral("/__test/ai/pace"), R"({"tokensPerSecond": 4000})");
    signIn(kAnna);
    tap(QStringLiteral("rail-ai"));
    ASSERT_TRUE(waitShown(QStringLiteral("ai-new-chat")));
    tap(QStringLiteral("ai-new-chat"));
    ASSERT_TRUE(waitShown(QStringLiteral("ai-empty-note")));
    auto* field = findAs<QPlainTextEdit>(QStringLiteral("ai-input"));
    ASSERT_TRUE(field);
    tap(QStringLiteral("ai-input"));
    QTest::keyClicks(field, QStringLiteral("Name three lighthouse parts"));
    QTest::keyClick(field, Qt::Key_Return);
    // The finished answer with its actions.
    const auto answers = [&] {
        settle();
        QStringList ids;
        for (const QString& key : shownKeys(QStringLiteral("ai-copy-"))) ids << key.mid(8);
        return ids;
    };
    ASSERT_TRUE(spinUntil([&] { return answers().size() == 1; }, kShowWait));
    const QString first = answers().front();

    // Regenerate asks the same question again: a second answer follows the first.
    tap(QStringLiteral("ai-regen-") + first);
    ASSERT_TRUE(spinUntil([&] { return answers().size() == 2; }, kShowWait));
    const QString second = answers().back();
    EXPECT_NE(second, first);

    // Share into the chat with boris: the message goes as a shared answer.
    const Json before = backend().query(QStringLiteral("/received"));
    const int since = before.is_array() && !before.empty() ? before.back()["seq"].get<int>() : 0;
    tap(QStringLiteral("ai-share-") + second);
    ASSERT_TRUE(waitShown(QStringLiteral("ai-share-dm-dm-anna-boris")));
    picture("journey_ai_share_menu");
    // One entry per chat, and none under anna's own name: her notes chat goes under its title.
    QStringList dmLabels;
    for (const QString& key : shownKeys(QStringLiteral("ai-share-dm-"))) {
        QWidget* row = find(key);
        ASSERT_TRUE(row) << key.toStdString();
        QStringList texts;
        for (QWidget* w : row->findChildren<QWidget*>())
            if (auto* text = dynamic_cast<ui::TextBox*>(w)) texts << text->text();
        dmLabels << texts.join(QLatin1Char(' '));
    }
    EXPECT_FALSE(dmLabels.isEmpty());
    EXPECT_EQ(dmLabels.size(), QSet<QString>(dmLabels.begin(), dmLabels.end()).size())
        << dmLabels.join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(dmLabels.contains(QStringLiteral("demo.anna")))
        << dmLabels.join(QStringLiteral(", ")).toStdString();
    tap(QStringLiteral("ai-share-dm-dm-anna-boris"));
    ASSERT_TRUE(spinUntil(
        [&] {
            const Json sent = backend().query(QStringLiteral("/received?event=message:send&since=") +
                                              QString::number(since));
            if (!sent.is_array()) return false;
            for (const Json& r : sent)
                if (r["payload"].value("conversationId", std::string()) == "dm-anna-boris" &&
                    r["payload"].value("aiSource", std::string()) == "chat") {
                    // The answer's text goes without the model's thought.
                    const std::string content = r["payload"].value("content", std::string());
                    EXPECT_FALSE(content.empty());
                    EXPECT_EQ(content.find("<think>"), std::string::npos) << content;
                    return true;
                }
            return false;
        },
        kShowWait));
    // The share button shows its check for a moment.
    ASSERT_TRUE(waitShown(QStringLiteral("ai-share-") + second));

    // Report the answer: a support ticket about it.
    tap(QStringLiteral("ai-report-") + second);
    ASSERT_TRUE(waitShown(QStringLiteral("report-form")));
    tap(QStringLiteral("report-reason-other"));
    tap(QStringLiteral("report-send"));
    ASSERT_TRUE(waitGone(QStringLiteral("report-form")));
    const Json tickets = backend().query(QStringLiteral("/support/tickets"));
    ASSERT_TRUE(tickets.is_array());
    bool reported = false;
    for (const Json& t : tickets)
        if (t.value("category", std::string()) == "other") reported = true;
    EXPECT_TRUE(reported) << tickets.dump();

    // Ctrl+K from the prompt puts the typing into the column's search, which finds the chat by its title.
    const QString chatTitle = textOf(QStringLiteral("ai-chat-title"));
    ASSERT_FALSE(chatTitle.isEmpty());
    tap(QStringLiteral("ai-input"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    settle();
    auto* search = findAs<QLineEdit>(QStringLiteral("ai-chats-search"));
    ASSERT_TRUE(search);
    ASSERT_TRUE(search->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), chatTitle.left(12));
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return !keyShowing(QStringLiteral("ai-chat-"), chatTitle.left(12)).isEmpty();
        },
        kShowWait));
    picture("journey_ai_search");
    // Two Escapes clear the search and leave it: nothing has the focus, and the window's keys still reach
    // the view: Ctrl+K finds the search again, and after leaving it letters typed go into the prompt.
    QTest::keyClick(search, Qt::Key_Escape);
    QTest::keyClick(search, Qt::Key_Escape);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    QTest::keyClick(window()->windowHandle(), Qt::Key_K, Qt::ControlModifier);
    settle();
    ASSERT_TRUE(search->hasFocus());
    QTest::keyClick(search, Qt::Key_Escape);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    for (const char letter : {'h', 'e', 'y'}) QTest::keyClick(window()->windowHandle(), letter);
    settle();
    auto* prompt = findAs<QPlainTextEdit>(QStringLiteral("ai-input"));
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->toPlainText(), QStringLiteral("hey"));
    EXPECT_TRUE(prompt->hasFocus());
}
