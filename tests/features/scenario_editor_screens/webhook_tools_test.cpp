// The webhook node tools: the masked address, the copy of the full address (only to the clipboard), the
// test call and its result line (status, a body cut to one line of 2,000 characters, the seconds).
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoroTimer>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTest>

#include "../../shared/widgets/kit_fixture.h"
#include "features/control/scenario_editor/webhook_tools.h"
#include "scenario_editor_world.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::control;

namespace {

i18n::Translator webhookTranslator() {
    return control::test_world::englishTranslator();
}

contracts::WebhookTestResult result(std::int64_t status, Json body, std::int64_t ms) {
    contracts::WebhookTestResult r;
    r.status = status;
    r.body = json::Value(body);
    r.ms = ms;
    return r;
}

TEST(WebhookToolRules, ResultText) {
    const auto tr = webhookTranslator();
    EXPECT_EQ(webhookResultText(tr, result(200, nullptr, 123)), "200 · 0.12 s");
    EXPECT_EQ(webhookResultText(tr, result(404, Json{{"error", "not found"}}, 41)),
              R"(404 · {"error":"not found"} · 0.04 s)");
    // A long body on several lines: one line of at most 2,000 characters.
    const Json big = Json{{"text", std::string(5000, 'x') + "\nmore"}};
    const QString line = webhookBodyLine(big);
    EXPECT_EQ(line.size(), 2000);
    EXPECT_FALSE(line.contains(u'\n'));
    EXPECT_TRUE(line.endsWith(QChar(0x2026)));
    EXPECT_EQ(webhookMaskedAddress("https://hooks.example/h/", "wh1"),
              "hooks.example/h/wh1/" + QString(12, QChar(0x2022)));
    EXPECT_EQ(webhookMaskedAddress("", "wh1"), "wh1/" + QString(12, QChar(0x2022)));
}

class WebhookTools : public test::KitTest {
protected:
    void make(QString webhook) {
        WebhookNodeTools::Hooks hooks;
        hooks.link = [this](QString id) -> QCoro::Task<QString> {
            asked << id;
            co_return QStringLiteral("http://127.0.0.1/hooks/") + id + QStringLiteral("/secret");
        };
        hooks.test = [this](QString id, Json body) -> QCoro::Task<contracts::WebhookTestResult> {
            asked << id;
            sent.push_back(body);
            if (holdMs > 0) co_await QCoro::sleepFor(std::chrono::milliseconds(holdMs));
            co_return answer;
        };
        hooks.errorText = [](const std::exception_ptr&) { return QStringLiteral("failed"); };
        hooks.toast = [this](const QString& text, bool ok) { toasts << (ok ? u'+' : u'-') + text; };
        tools = new WebhookNodeTools("n1", std::move(hooks), window.get());
        tools->set(webhookTranslator(), webhook, "http://127.0.0.1:9/hooks/");
        tools->resize(320, 260);
        tools->show();
        settle();
    }
    void tapKey(const QString& key) {
        auto* w = find(key);
        ASSERT_TRUE(w && w->isVisible()) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    QString resultShown() {
        auto* r = find<ui::TextBox>("control-webhook-test-result:n1");
        return r && r->isVisible() ? r->text() : QString();
    }
    WebhookNodeTools* tools = nullptr;
    int holdMs = 0;  // how long a test call takes to answer
    QStringList asked, toasts;
    std::vector<Json> sent;
    contracts::WebhookTestResult answer = result(200, Json{{"ok", true}}, 123);
};

TEST_F(WebhookTools, CopiesTheFullAddressOnlyToTheClipboard) {
    make("wh1");
    EXPECT_EQ(find<ui::TextBox>("control-node-webhook-url:n1")->text(),
              "127.0.0.1:9/hooks/wh1/" + QString(12, QChar(0x2022)));
    tapKey("control-node-webhook-copy:n1");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://127.0.0.1/hooks/wh1/secret");
    EXPECT_EQ(toasts, QStringList{"+" + webhookTranslator().t("webhooks.copied")});
    // Nowhere on screen.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (auto* box = dynamic_cast<ui::TextBox*>(w)) {
            EXPECT_FALSE(box->text().contains("secret"));
        }
    }
}

TEST_F(WebhookTools, SendsTheBodyAndShowsTheAnswer) {
    make("wh1");
    auto* body = find<QPlainTextEdit>("control-webhook-test-body:n1");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->toPlainText(), "{}");
    body->setPlainText("   ");
    tapKey("control-webhook-test-send:n1");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], Json::object());  // blank sends {}
    EXPECT_EQ(resultShown(), R"(200 · {"ok":true} · 0.12 s)");
    body->setPlainText("hello");
    tapKey("control-webhook-test-send:n1");
    EXPECT_EQ(sent.size(), 1u);  // not JSON: nothing sent
    EXPECT_EQ(resultShown(), webhookTranslator().t("control.webhookTool.badBody"));
    body->setPlainText("\"hello\"");
    answer = result(400, nullptr, 2000);
    tapKey("control-webhook-test-send:n1");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], Json("hello"));
    EXPECT_EQ(resultShown(), "400 · 2.00 s");

    // While a call is on its way the button says so and is disabled; a tap then sends nothing.
    holdMs = 300;
    tapKey("control-webhook-test-send:n1");
    ASSERT_EQ(sent.size(), 3u);
    auto* send = find("control-webhook-test-send:n1");
    EXPECT_FALSE(send->isEnabled());
    QTest::mouseClick(send, Qt::LeftButton, {}, send->rect().center());
    EXPECT_EQ(sent.size(), 3u);
    for (int i = 0; i < 100 && !send->isEnabled(); ++i) QTest::qWait(10);
    EXPECT_TRUE(send->isEnabled());
}

// The body field grows with its text from 3 lines to 8, then scrolls.
TEST_F(WebhookTools, TheBodyGrowsFromThreeToEightLines) {
    make("wh1");
    auto* body = find<QPlainTextEdit>("control-webhook-test-body:n1");
    ASSERT_TRUE(body);
    const int line = QFontMetrics(body->font()).lineSpacing();
    const struct {
        int lines;
        int shown;
    } cases[] = {{1, 3}, {3, 3}, {5, 5}, {8, 8}, {12, 8}};
    for (const auto& c : cases) {
        QStringList text;
        for (int i = 0; i < c.lines; ++i) text << QStringLiteral("\"a\"");
        body->setPlainText(text.join(u'\n'));
        settle();
        EXPECT_EQ(body->height(), c.shown * line + 12) << c.lines;
    }
}

TEST_F(WebhookTools, WithoutAWebhookOnlyTheNotice) {
    make("");
    EXPECT_TRUE(find("control-node-webhook-none:n1")->isVisible());
    EXPECT_FALSE(find("control-node-webhook-copy:n1")->isVisible());
    EXPECT_FALSE(find("control-webhook-test-send:n1")->isVisible());
}

}  // namespace
