// The message search: a page of 25 results shown (rows made, with the matched words marked, laid out in the
// panel and painted). Goal: under 10 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/chat/dialogs/message_search.h"
#include "manual_clock.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"

namespace {

using namespace talemo;
using namespace talemo::chat;
using namespace talemo::conversations;

std::vector<UiMessage> pageOf(int count) {
    std::vector<UiMessage> page;
    for (int i = 0; i < count; ++i) {
        UiMessage m;
        m.id = QString::number(900000 - i);
        m.conversationId = QStringLiteral("conv-233");
        m.authorId = QStringLiteral("u%1").arg(i % 7);
        m.authorDisplayName = QStringLiteral("Boris Petrov");
        m.createdAt = QStringLiteral("2026-03-05T10:15:00.000Z");
        m.content =
            QStringLiteral(
                "Deploy %1 is out: the **cache** fix and the new `retry()` path for the deploy queue. "
                "Notes are in https://ci.example/notes, ping <@u3> if the deploy looks off.")
                .arg(i);
        page.push_back(std::move(m));
    }
    return page;
}

class OnlineConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {}};
    }
};

void BM_SearchPageShown(benchmark::State& state) {
    test::ManualClock clock;
    auto fake = std::make_shared<test::FakeGateway>(clock);
    state::ProviderContainer container(
        {net::gatewayPortProvider.overrideWithValue(fake), state::clockProvider.overrideWithValue(&clock),
         net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<OnlineConnection>(); }),
         i18n::translatorProvider.overrideWithValue(
             i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en"))});
    container.read(accounts::authControllerProvider.notifier())
        .setState(
            {.user = accounts::AuthUser{QStringLiteral("me"), QStringLiteral("me"), QStringLiteral("0001")}});
    QWidget window;
    window.resize(1400, 900);
    ui::installEnv(&window).setContainer(&container);
    auto* search = new MessageSearch(QStringLiteral("conv-233"), false, nullptr, &window);
    search->setGeometry(window.rect());
    search->show();
    QImage target(1400, 900, QImage::Format_ARGB32_Premultiplied);
    const std::vector<UiMessage> page = pageOf(kSearchPageSize);
    for (auto _ : state) {
        search->applyFirstPage(page);
        QPainter painter(&target);
        search->render(&painter);
        painter.end();
        benchmark::DoNotOptimize(target.bits());
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        state.ResumeTiming();
    }
    delete search;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    container.dispose();
}

BENCHMARK(BM_SearchPageShown)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::loadAppFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
