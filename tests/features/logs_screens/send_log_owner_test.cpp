// The log send belongs to its form and to the account's support controller: when the account goes while
// the log is still uploading (an account switch or a sign-out leaves the window and its form), the
// upload's late answer sends nothing and touches nothing of the account.
#include <QApplication>
#include <atomic>
#include <memory>

#include "../../shared/widgets/kit_fixture.h"
#include "../../shared/widgets/window_tap.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/completer.h"
#include "core/state/spawn.h"
#include "fake_gateway.h"
#include "fake_rest.h"
#include "features/logs/screens/send_log_modal.h"
#include "features/logs/send/log_collector.h"
#include "shared/widgets/kit/layers.h"

namespace talemo::logs {
namespace {

using talemo::test::spinUntil;

class NoConnectionYet : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override { return {}; }
};

class OneCollectedBundle final : public LogCollector {
public:
    QCoro::Task<LogBundle> collect(QString, QString) override {
        LogBundle b;
        b.app = QStringLiteral("2027-01-01T08:00:00.000 [INFO] talemo: started\n");
        b.launches = 1;
        b.summary = QStringLiteral("talemo 0.1.0 (linux)");
        co_return b;
    }
};

// An upload that answers only when the test says so.
QCoro::Task<UploadedLog> heldUpload(std::shared_ptr<state::Completer<UploadedLog>> answer,
                                    std::shared_ptr<std::atomic<bool>> started) {
    started->store(true);
    co_return co_await *answer;
}

class SendLogOwnerTest : public test::KitTest {
protected:
    void TearDown() override {
        for (ui::Layer* layer : layers().layers()) layer->close();
        settle();
        KitTest::TearDown();
        if (graph) graph->dispose();
        graph.reset();
    }

    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::shared_ptr<test::FakeRest> rest = std::make_shared<test::FakeRest>();
    std::shared_ptr<state::Completer<UploadedLog>> answer = std::make_shared<state::Completer<UploadedLog>>();
    std::shared_ptr<std::atomic<bool>> started = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<state::ProviderContainer> graph;
};

}  // namespace

TEST_F(SendLogOwnerTest, AnAccountGoneWhileTheLogUploadsSendsNoReplyWhenTheUploadAnswers) {
    const i18n::Translator translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    fake->setConnected(true);
    fake->reply(QStringLiteral("support:list"), Json::array());
    fake->reply(QStringLiteral("support:reply"), Json{{"id", "5"},
                                                      {"category", "technical"},
                                                      {"subject", "Voice drops"},
                                                      {"status", "open"},
                                                      {"createdAt", "2026-12-01T10:00:00.000Z"},
                                                      {"updatedAt", "2026-12-01T10:00:00.000Z"}});
    rest->reply(QStringLiteral("supportLogPolicy"), Json{{"maxBytes", 20971520}});
    const auto held = answer;
    const auto begun = started;
    graph = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
        i18n::translatorProvider.overrideWithValue(translator),
        net::gatewayPortProvider.overrideWithValue(fake),
        net::restPortProvider.overrideWithValue(rest),
        state::clockProvider.overrideWithValue(&clock),
        net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<NoConnectionYet>(); }),
        logCollectorProvider.overrideWithValue(
            std::static_pointer_cast<LogCollector>(std::make_shared<OneCollectedBundle>())),
        logUploadProvider.overrideWithValue(
            LogUpload([held, begun](QByteArray, QString) { return heldUpload(held, begun); })),
    });
    ui::envOf(window.get()).setContainer(graph.get());
    state::spawn(showSendLog(window.get(), QStringLiteral("5")), QStringLiteral("test open"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        QWidget* send = find(QStringLiteral("log-send"));
        return send && send->isVisible();
    }));
    test::tapInWindow(window.get(), QStringLiteral("log-send"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return started->load();
    }));

    // The account goes; the window and the form on it stay.
    ui::envOf(window.get()).setContainer(nullptr);
    graph->dispose();
    graph.reset();
    answer->complete(UploadedLog{.id = QStringLiteral("log-9"), .fileName = QStringLiteral("a.zip")});
    for (int i = 0; i < 5; ++i) settle();

    EXPECT_TRUE(fake->payloads(QStringLiteral("support:reply")).empty());
}

}  // namespace talemo::logs
