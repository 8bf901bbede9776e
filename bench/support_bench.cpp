// Pokes, support and the platform notice on the UI thread, in a 1400 × 900 window: one frame of the poke's
// shake (the wrapper moves its child and paints a picture of it, nothing is laid out again), the support
// section built with 200 tickets (the desktop cards and the phone rows), and a frame of a window whose notice
// banner has nothing to show (beside the same window without the banner: the floor).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWidget>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/notice/platform_notice.h"
#include "features/notice/screens/platform_notice_banner.h"
#include "features/notifications/poke_controller.h"
#include "features/notifications/screens/poke_screens.h"
#include "features/support/screens/support_view.h"
#include "features/support/support_controller.h"
#include "manual_clock.h"
#include "no_tokens.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 1400;
constexpr int kHeight = 900;

struct World {
    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> gateway = std::make_shared<test::FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
    std::vector<state::ProviderSubscription> keep;
    World() {
        gateway->setConnected(true);
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(gateway)),
            net::restClientProvider.overrideWithValue(
                std::shared_ptr<net::TokenSource>(std::make_shared<test::NoTokens>())),
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
            state::clockProvider.overrideWithValue(&clock),
        });
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{QStringLiteral("me")}});
        ui::setKitClock(&clock);
    }
    ~World() {
        keep.clear();
        container->dispose();
        ui::setKitClock(nullptr);
    }
    void settle() {
        for (int i = 0; i < 4; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
        }
    }
};

// A window's worth of content: a side column of 30 rows and a main area of 60 lines, each an icon and text.
QWidget* shellLikeContent() {
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(12, 12, 12, 12);
    for (int i = 0; i < 30; ++i) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* icon = new ui::AppIcon(ui::AppIconName::hash, 18);
        icon->setFixedSize(18, 18);
        line->addWidget(icon);
        line->addWidget(
            new ui::TextBox(QStringLiteral("channel-%1").arg(i), ui::TextStyle::of(14, 500).lines(1)), 1);
        grid->addWidget(row, i, 0);
    }
    for (int i = 0; i < 60; ++i)
        grid->addWidget(
            new ui::TextBox(QStringLiteral("Boris: the meeting moved to three, bring the notes %1").arg(i),
                            ui::TextStyle::of(14).lines(1)),
            i / 2, 1 + i % 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    return content;
}

// The window drawn whole into a picture of its size: the paint work of one frame, without waiting for the
// platform's next frame (a window with an animation running has one pending, and a repaint waits for it).
class Frame {
public:
    explicit Frame(QWidget& window)
        : window_(window), picture_(window.size(), QImage::Format_ARGB32_Premultiplied) {}
    void draw() {
        QPainter p(&picture_);
        window_.render(&p);
    }

private:
    QWidget& window_;
    QImage picture_;
};

// Counts the layout requests and resizes a widget gets.
class Relayouts : public QObject {
public:
    int count = 0;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) ++count;
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

void poke(World& w) {
    w.gateway->push(
        QStringLiteral("poke:received"),
        Json{{"from",
              {{"id", "b"}, {"username", "boris"}, {"displayName", "Boris"}, {"discriminator", "0001"}}}});
    w.settle();
}

// One frame of the shake: the animation's tick moves the content and the picture that stands in front of it,
// and paints into that picture only the live areas (the poke card and its ring) and the scroll areas that
// scrolled; the first tick of each shake takes the picture, a copy of the window's last frame with the areas
// under widgets lying above the layer (a modal's scrim, the forced cover) painted anew from the content
// alone. Then the window paints the frame (1): the picture at its new place and the strip it uncovers, and
// whatever lies above the layer; the content under the picture not at all (content_paints_per_frame counts
// the picture's taking). Its ceiling is BM_FrameWithAnEmptyNoticeBanner/0, the same window standing still,
// painted whole. A poke starts a new shake when the last one has ended (not timed).
void BM_ShakeFrame(benchmark::State& state) {
    World w;
    w.keep.push_back(w.container->listen(notifications::pokeControllerProvider, [](auto*, auto&) {}));
    ui::setReducedMotion(false);
    QWidget window;
    window.resize(kWidth, kHeight);
    ui::installEnv(&window).setContainer(w.container.get());
    auto* content = shellLikeContent();
    auto* layer = new notifications::ShakeLayer(content);
    layer->setParent(&window);
    layer->setGeometry(window.rect());
    window.show();
    w.settle();
    Relayouts watch;
    content->installEventFilter(&watch);
    std::int64_t frames = 0;
    QPoint moved;
    int shakes = 0;
    std::chrono::steady_clock::duration slowest{};
    Frame frame(window);
    for (auto _ : state) {
        if (!layer->shaking()) {
            state.PauseTiming();
            poke(w);
            shakes += layer->shaking();
            state.ResumeTiming();
        }
        const auto began = std::chrono::steady_clock::now();
        w.clock.advance(16ms);
        if (state.range(0)) frame.draw();
        slowest = std::max(slowest, std::chrono::steady_clock::now() - began);
        ++frames;
        if (content->pos() != QPoint()) moved = content->pos();
    }
    state.counters["relayouts_per_frame"] = double(watch.count) / double(frames);
    state.counters["content_paints_per_frame"] = double(watch.paints) / double(frames);
    state.counters["content_moved"] = moved.isNull() ? 0 : 1;
    state.counters["shakes"] = shakes;
    state.counters["slowest_frame_us"] =
        double(std::chrono::duration_cast<std::chrono::microseconds>(slowest).count());
    content->removeEventFilter(&watch);
}
BENCHMARK(BM_ShakeFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

Json tickets(int n) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i)
        list.push_back(
            Json{{"id", "t" + std::to_string(i)},
                 {"category", i % 2 ? "technical" : "account"},
                 {"subject", "Calls drop after a minute " + std::to_string(i)},
                 {"status", i % 5 == 0 ? "closed" : "open"},
                 {"createdAt", "2026-12-01T10:00:00.000Z"},
                 {"updatedAt", "2026-12-01T10:00:00.000Z"},
                 {"unread", i % 7 == 0},
                 {"fromSupport", i % 9 == 0},
                 {"lastMessage", {{"fromStaff", i % 2 == 0}, {"text", "Could you attach a log?"}}}});
    return list;
}

// The support section opened with 200 tickets: made, laid out and painted once. 0: desktop cards, 1: phone
// rows.
void BM_SupportSectionWith200Tickets(benchmark::State& state) {
    World w;
    w.keep.push_back(w.container->listen(support::supportControllerProvider, [](auto*, auto&) {}));
    w.gateway->reply(QStringLiteral("support:list"), tickets(200));
    state::spawn(w.container->read(support::supportControllerProvider.notifier()).refresh(),
                 QStringLiteral("bench refresh"));
    w.settle();
    // The section's own refresh when it opens goes unanswered: the list stays the one above.
    ui::setReducedMotion(true);
    QWidget window;
    window.resize(kWidth, kHeight);
    ui::installEnv(&window).setContainer(w.container.get());
    platform::setShellModeScope(&window,
                                state.range(0) ? platform::ShellMode::mobile : platform::ShellMode::desktop);
    window.show();
    w.settle();
    std::size_t cards = 0;
    Frame frame(window);
    for (auto _ : state) {
        auto* view = new support::SupportView(&window);
        view->setGeometry(0, 0, state.range(0) ? 390 : 720, kHeight);
        view->show();
        QApplication::processEvents();
        frame.draw();
        state.PauseTiming();
        cards = view->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^support-ticket-"))).size();
        delete view;
        w.settle();
        state.ResumeTiming();
    }
    state.counters["tickets_shown"] = double(cards);
}
BENCHMARK(BM_SupportSectionWith200Tickets)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A frame of the window with a notice banner that has nothing to show (1), and without one (0): the banner
// takes no room and paints nothing.
void BM_FrameWithAnEmptyNoticeBanner(benchmark::State& state) {
    World w;
    w.keep.push_back(w.container->listen(notice::platformNoticeProvider, [](auto*, auto&) {}));
    ui::setReducedMotion(true);
    QWidget window;
    window.resize(kWidth, kHeight);
    ui::installEnv(&window).setContainer(w.container.get());
    auto* content = shellLikeContent();
    content->setParent(&window);
    content->setGeometry(window.rect());
    notice::PlatformNoticeBanner* banner = nullptr;
    if (state.range(0)) banner = new notice::PlatformNoticeBanner(&window);
    window.show();
    w.settle();
    Relayouts watch;
    if (banner) banner->installEventFilter(&watch);
    std::int64_t frames = 0;
    Frame frame(window);
    for (auto _ : state) {
        frame.draw();
        ++frames;
    }
    state.counters["banner_paints_per_frame"] = double(watch.paints) / double(frames);
    state.counters["banner_shown"] = banner && banner->isVisible() ? 1 : 0;
    state.counters["banner_strips"] =
        banner ? double(banner->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^notice-"))).size())
               : 0;
}
BENCHMARK(BM_FrameWithAnEmptyNoticeBanner)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
