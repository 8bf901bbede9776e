// The send-log modal and the logs view's send button, pressed through the window at each control's place:
// the parts and their sizes, the preview of exactly what is sent, a new ticket with a description, an open
// ticket chosen, a retry that does not upload twice, and the refusals' texts.
#include <QApplication>
#include <QPlainTextEdit>

#include "../../shared/widgets/kit_fixture.h"
#include "../../shared/widgets/window_tap.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/spawn.h"
#include "fake_gateway.h"
#include "fake_rest.h"
#include "features/logs/log_buffer.h"
#include "features/logs/screens/logs_view.h"
#include "features/logs/screens/send_log_modal.h"
#include "features/logs/send/log_collector.h"
#include "review_support.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"

namespace talemo::logs {
namespace {

using talemo::test::spinUntil;

class OfflineConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override { return {}; }
};

// Hands out one bundle, as collected.
class FixedCollector final : public LogCollector {
public:
    explicit FixedCollector(LogBundle bundle) : bundle_(std::move(bundle)) {}
    QCoro::Task<LogBundle> collect(QString language, QString shell) override {
        asked = language + QLatin1Char('/') + shell;
        co_return bundle_;
    }
    QString asked;

private:
    LogBundle bundle_;
};

Json ticketJson(const char* id, const char* subject, const char* status = "open") {
    return Json{{"id", id},
                {"category", "technical"},
                {"subject", subject},
                {"status", status},
                {"createdAt", "2026-12-01T10:00:00.000Z"},
                {"updatedAt", "2026-12-01T10:00:00.000Z"}};
}

LogBundle sampleBundle() {
    LogBundle b;
    b.app = QStringLiteral("2027-01-01T08:00:00.000 [INFO] talemo: File log sink ready: ‹путь›\n");
    b.launches = 2;
    b.voice = QStringLiteral("{\n  \"publisher\": {}\n}");
    b.summary = QStringLiteral("Приложение: talemo 0.1.0 (linux)");
    return b;
}

class SendLogTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        fake->setConnected(true);
        rest->reply(QStringLiteral("supportLogPolicy"), Json{{"maxBytes", 20971520}});
        rest->reply(QStringLiteral("uploadSupportLog"),
                    Json{{"id", "log-1"}, {"fileName", "a.zip"}, {"sizeBytes", 9}});
        collector = std::make_shared<FixedCollector>(bundle);
    }
    // The form without the voice part, and its preview opened.
    QPlainTextEdit* openThePreviewOfTheLog() {
        fake->reply(QStringLiteral("support:list"), Json::array());
        open();
        tap(QStringLiteral("log-part-voice"));
        tap(QStringLiteral("log-show"));
        if (!spinUntil([&] {
                settle();
                return find(QStringLiteral("log-preview-text")) != nullptr;
            }))
            return nullptr;
        return find<QPlainTextEdit>(QStringLiteral("log-preview-text"));
    }
    void open(std::optional<QString> ticketId = std::nullopt) {
        makeGraph();
        state::spawn(
            [](QWidget* w, std::optional<QString> id,
               std::optional<contracts::SupportTicketDetailPayload>* out) -> QCoro::Task<> {
                auto showing = showSendLog(w, id);
                *out = co_await std::move(showing);
            }(window.get(), ticketId, &result),
            QStringLiteral("test open"));
        settle();
        ASSERT_TRUE(spinUntil([&] {
            settle();
            return find(QStringLiteral("log-part-app")) && find(QStringLiteral("log-part-app"))->isVisible();
        }));
    }
    void makeGraph() {
        if (graph) return;
        graph = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            i18n::translatorProvider.overrideWithValue(translator),
            net::gatewayPortProvider.overrideWithValue(fake),
            net::restPortProvider.overrideWithValue(rest),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<OfflineConnection>(); }),
            logCollectorProvider.overrideWithValue(std::static_pointer_cast<LogCollector>(collector)),
        });
        ui::envOf(window.get()).setContainer(graph.get());
    }
    void TearDown() override {
        for (ui::Layer* layer : layers().layers()) layer->close();
        settle();
        delete view;
        KitTest::TearDown();
        if (graph) graph->dispose();
        graph.reset();
    }

    void tap(const QString& key) {
        test::tapInWindow(window.get(), key);
        settle();
    }
    void describe(const QString& text) {
        auto* group = find<ui::InputGroup>(QStringLiteral("log-what"));
        ASSERT_TRUE(group && group->isVisible());
        QWidget* field = group->field();
        const QPoint at = field->mapTo(window.get(), field->rect().center());
        QTest::mouseClick(window->childAt(at), Qt::LeftButton, {},
                          window->childAt(at)->mapFrom(window.get(), at));
        QTest::keyClicks(QApplication::focusWidget(), text);
        settle();
    }
    QString text(const QString& key) {
        auto* box = find<ui::TextBox>(key);
        return box ? box->text() : QStringLiteral("<none>");
    }
    bool canTap(const QString& key) {
        auto* b = find<ui::ChromeButton>(key);
        return b && b->isVisible() && b->enabledForTap();
    }
    QString check(const QString& row) {
        QWidget* r = find(row);
        if (!r) return QStringLiteral("<none>");
        if (r->findChild<QWidget*>(QStringLiteral("log-check:on"))) return QStringLiteral("on");
        if (r->findChild<QWidget*>(QStringLiteral("log-check:off"))) return QStringLiteral("off");
        return QStringLiteral("<none>");
    }
    int uploads() const { return int(rest->operations().count(QStringLiteral("uploadSupportLog"))); }
    bool closed() {
        return spinUntil([&] {
            settle();
            return find(QStringLiteral("log-send-form")) == nullptr;
        });
    }

    i18n::Translator translator;
    LogBundle bundle = sampleBundle();
    std::shared_ptr<FixedCollector> collector;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::shared_ptr<test::FakeRest> rest = std::make_shared<test::FakeRest>();
    std::unique_ptr<state::ProviderContainer> graph;
    std::optional<contracts::SupportTicketDetailPayload> result;
    LogsView* view = nullptr;
};

}  // namespace

TEST(LogSizeWords, KilobytesAndMegabytesInBothLanguages) {
    const i18n::Translator en(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    const i18n::Translator ru(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "ru");
    EXPECT_EQ(logSizeWords(en, 1000), en.t("settings.account.sizeKb", {{"n", QStringLiteral("1")}}));
    EXPECT_EQ(logSizeWords(en, 10), en.t("settings.account.sizeKb", {{"n", QStringLiteral("1")}}));
    EXPECT_EQ(logSizeWords(en, 1572864), en.t("settings.account.sizeMb", {{"n", QStringLiteral("1.5")}}));
    EXPECT_EQ(logSizeWords(ru, 1572864), ru.t("settings.account.sizeMb", {{"n", QStringLiteral("1,5")}}));
    EXPECT_EQ(logSizeWords(en, 2097152), en.t("settings.account.sizeMb", {{"n", QStringLiteral("2")}}));
    EXPECT_EQ(logAppLabel(en, 0), en.t("logs.sendAppNone"));
    EXPECT_EQ(logAppLabel(en, 1), en.t("logs.sendAppOne"));
    EXPECT_EQ(logAppLabel(en, 3), en.t("logs.sendApp", {{"n", QStringLiteral("3")}}));
}

TEST_F(SendLogTest, TheLogsViewOffersSendingOnlyWhenTheServerTakesSupportLogsAndOpensTheModal) {
    rest->refuse(QStringLiteral("supportLogPolicy"), 404, QStringLiteral("Not found"));
    makeGraph();
    view = new LogsView(window.get());
    view->setGeometry(window->rect());
    view->show();
    settle();
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return rest->operations().contains(QStringLiteral("supportLogPolicy"));
    }));
    settle();
    ASSERT_TRUE(find(QStringLiteral("logs-send")));
    EXPECT_FALSE(find(QStringLiteral("logs-send"))->isVisible());
    delete view;

    rest->reply(QStringLiteral("supportLogPolicy"), Json{{"maxBytes", 1}});
    fake->reply(QStringLiteral("support:list"), Json::array());
    graph->dispose();
    graph.reset();
    makeGraph();
    view = new LogsView(window.get());
    view->setGeometry(window->rect());
    view->show();
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("logs-send")) && find(QStringLiteral("logs-send"))->isVisible();
    }));
    tap(QStringLiteral("logs-send"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("log-part-summary")) != nullptr;
    }));
    EXPECT_EQ(collector->asked, QStringLiteral("en/desktop"));
}

TEST_F(SendLogTest, ANewTicketNeedsADescriptionAndCarriesTheUploadedLog) {
    fake->reply(QStringLiteral("support:list"), Json::array({ticketJson("7", "Closed one", "closed")}));
    open();
    // The parts, each with its size; the summary cannot be left out.
    EXPECT_EQ(text(QStringLiteral("log-part-app-label")),
              translator.t("logs.sendApp", {{"n", QStringLiteral("2")}}));
    EXPECT_EQ(check(QStringLiteral("log-part-app")), QStringLiteral("on"));
    EXPECT_EQ(check(QStringLiteral("log-part-voice")), QStringLiteral("on"));
    EXPECT_EQ(check(QStringLiteral("log-part-summary")), QStringLiteral("on"));
    EXPECT_EQ(text(QStringLiteral("log-part-app-size")), logSizeWords(translator, bundle.appBytes()));
    tap(QStringLiteral("log-part-summary"));
    EXPECT_EQ(check(QStringLiteral("log-part-summary")), QStringLiteral("on"));
    // Only closed tickets: no choice, the description instead; sending waits for it.
    EXPECT_FALSE(find(QStringLiteral("log-target")));
    EXPECT_FALSE(canTap(QStringLiteral("log-send")));
    describe(QStringLiteral("The voice drops after a minute"));
    ASSERT_TRUE(canTap(QStringLiteral("log-send")));

    fake->reply(QStringLiteral("support:create"), ticketJson("9", "The voice drops after a minute"));
    tap(QStringLiteral("log-send"));
    ASSERT_TRUE(closed());
    EXPECT_EQ(uploads(), 1);
    ASSERT_EQ(fake->payloads(QStringLiteral("support:create")).size(), 1u);
    EXPECT_EQ(fake->payloads(QStringLiteral("support:create"))[0],
              (Json{{"category", "technical"},
                    {"subject", "The voice drops after a minute"},
                    {"body", "The voice drops after a minute"},
                    {"logId", "log-1"}}));
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->id, QStringLiteral("9"));
}

TEST_F(SendLogTest, ARetryAfterAFailedTicketRequestUploadsOnceAndAnotherChoiceUploadsAgain) {
    fake->reply(QStringLiteral("support:list"), Json::array());
    fake->refuse(QStringLiteral("support:create"), QStringLiteral("Support limit reached"));
    open();
    describe(QStringLiteral("It crashed"));
    tap(QStringLiteral("log-send"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("log-error")) && find(QStringLiteral("log-error"))->isVisible();
    }));
    EXPECT_EQ(text(QStringLiteral("log-error")), translator.t("support.error.limit"));
    EXPECT_EQ(uploads(), 1);

    fake->refuse(QStringLiteral("support:create"), QStringLiteral("Support limit reached"));
    tap(QStringLiteral("log-send"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return fake->payloads(QStringLiteral("support:create")).size() == 2u &&
               canTap(QStringLiteral("log-send"));
    }));
    EXPECT_EQ(uploads(), 1);

    // Leaving out the voice statistics makes another archive.
    tap(QStringLiteral("log-part-voice"));
    EXPECT_EQ(check(QStringLiteral("log-part-voice")), QStringLiteral("off"));
    fake->reply(QStringLiteral("support:create"), ticketJson("3", "It crashed"));
    tap(QStringLiteral("log-send"));
    ASSERT_TRUE(closed());
    EXPECT_EQ(uploads(), 2);
}

TEST_F(SendLogTest, AnOpenTicketChosenGetsAnEmptyReplyWithTheLog) {
    fake->reply(QStringLiteral("support:list"),
                Json::array({ticketJson("5", "Voice drops"), ticketJson("6", "Old", "closed")}));
    open();
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("log-target")) != nullptr;
    }));
    tap(QStringLiteral("log-target"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("select-option:0")) != nullptr;
    }));
    tap(QStringLiteral("select-option:0"));
    // A ticket is chosen: no description asked.
    EXPECT_FALSE(find(QStringLiteral("log-what"))->isVisible());
    ASSERT_TRUE(canTap(QStringLiteral("log-send")));
    fake->reply(QStringLiteral("support:reply"), ticketJson("5", "Voice drops"));
    tap(QStringLiteral("log-send"));
    ASSERT_TRUE(closed());
    ASSERT_EQ(fake->payloads(QStringLiteral("support:reply")).size(), 1u);
    EXPECT_EQ(fake->payloads(QStringLiteral("support:reply"))[0],
              (Json{{"id", "5"}, {"body", ""}, {"logId", "log-1"}}));
}

TEST_F(SendLogTest, ARefusedUploadShowsTheLimitAndAClosedTicketOfItsOwnTheSupportText) {
    rest->refuse(QStringLiteral("uploadSupportLog"), 429, QStringLiteral("Slow down"));
    fake->reply(QStringLiteral("support:list"), Json::array());
    open(QStringLiteral("5"));
    // Opened for a ticket: neither the choice nor the description.
    EXPECT_FALSE(find(QStringLiteral("log-target")));
    EXPECT_FALSE(find(QStringLiteral("log-what"))->isVisible());
    tap(QStringLiteral("log-send"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("log-error"))->isVisible();
    }));
    EXPECT_EQ(text(QStringLiteral("log-error")), translator.t("logs.sendError.limit"));

    rest->reply(QStringLiteral("uploadSupportLog"), Json{{"id", "log-2"}});
    fake->refuse(QStringLiteral("support:reply"), QStringLiteral("Ticket is closed"));
    tap(QStringLiteral("log-send"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return text(QStringLiteral("log-error")) == translator.t("support.error.closed");
    }));
}

TEST_F(SendLogTest, ThePreviewShowsExactlyTheChosenParts) {
    QPlainTextEdit* body = openThePreviewOfTheLog();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->toPlainText(), bundle.preview(true, false));
    tap(QStringLiteral("log-preview-back"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("log-preview-text")) == nullptr;
    }));
    EXPECT_TRUE(find(QStringLiteral("log-send-form")));
}

TEST_F(SendLogTest, ALongLogFillsThePreviewASliceAtATime) {
    QString app;
    for (int i = 0; i < 8000; ++i)
        app += QStringLiteral("2027-01-01T08:00:00.000 [INFO] talemo: line %1 of a long log\n").arg(i);
    bundle.app = app;
    collector = std::make_shared<FixedCollector>(bundle);
    QPlainTextEdit* body = openThePreviewOfTheLog();
    ASSERT_TRUE(body);
    const QString whole = bundle.preview(true, false);
    // The window is not held while the whole text is laid out: it arrives in slices of whole lines.
    EXPECT_LT(body->toPlainText().size(), whole.size());
    ASSERT_TRUE(spinUntil([&] { return body->toPlainText() == whole; }));
}

TEST_F(SendLogTest, AnEmptyApplicationLogCannotBeChosen) {
    bundle.app.clear();
    bundle.launches = 0;
    bundle.voice.reset();
    collector = std::make_shared<FixedCollector>(bundle);
    fake->reply(QStringLiteral("support:list"), Json::array());
    open();
    EXPECT_EQ(text(QStringLiteral("log-part-app-label")), translator.t("logs.sendAppNone"));
    EXPECT_EQ(check(QStringLiteral("log-part-app")), QStringLiteral("off"));
    EXPECT_FALSE(find(QStringLiteral("log-part-app-size"))->isVisible());
    tap(QStringLiteral("log-part-app"));
    EXPECT_EQ(check(QStringLiteral("log-part-app")), QStringLiteral("off"));
    EXPECT_EQ(text(QStringLiteral("log-part-voice-hint")), translator.t("logs.sendNoVoice"));
    EXPECT_EQ(check(QStringLiteral("log-part-voice")), QStringLiteral("off"));
}

TEST_F(SendLogTest, SendFormReviewPicture) {
    QString dir;
    TALEMO_REVIEW_SETUP(dir);
    bundle.trimmed = true;
    collector = std::make_shared<FixedCollector>(bundle);
    fake->reply(QStringLiteral("support:list"),
                Json::array({ticketJson("5", "The voice drops after a minute")}));
    window->resize(1000, 760);
    test::addReviewGround(window.get())->setGeometry(window->rect());
    open();
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("log-target")) != nullptr;
    }));
    EXPECT_TRUE(test::writeReviewPicture(window->grab(), dir, QStringLiteral("send_log_form")));
    tap(QStringLiteral("log-show"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("log-preview-text")) != nullptr;
    }));
    EXPECT_TRUE(test::writeReviewPicture(window->grab(), dir, QStringLiteral("send_log_preview")));
}

}  // namespace talemo::logs
