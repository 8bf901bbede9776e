// The server sidebar of a server with 500 channels in 20 categories: the first layout of the whole list,
// one channel's unread count changing (time per update and rows restyled), and one scrolling frame. Run from
// a Release build (offscreen platform unless one is set).
#include <benchmark/benchmark.h>

#include <QApplication>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/state/application.h"
#include "core/state/microtask.h"
#include "features/conversations/data/conversation_data.h"
#include "features/servers/sidebar/channel_row.h"
#include "features/servers/sidebar/channel_row_item.h"
#include "features/servers/sidebar/server_sidebar.h"
#include "features/view/view_controller.h"
#include "servers_bench_world.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/virtual_list.h"

namespace {

using namespace talemo;
using namespace talemo::bench;

void flush() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        state::drainMicrotasks();
    }
}

struct SidebarWorld : World {
    QWidget window;
    SidebarWorld()
        : World({i18n::i18nDataProvider.overrideWithValue(
              std::make_shared<const i18n::I18nData>(i18n::I18nData::load()))}) {
        controller().applyDetail(contracts::ServerDetailPayload::fromJson(detailJson()));
        container->read(view::viewControllerProvider.notifier()).selectServer("s0", QStringLiteral("700001"));
        window.resize(280, 900);
        ui::installEnv(&window).setContainer(container.get());
        window.show();
        flush();
    }
};

servers::ServerSidebar* makeSidebar(QWidget& window) {
    auto* sidebar = new servers::ServerSidebar(&window);
    sidebar->setGeometry(window.rect());
    sidebar->show();
    flush();
    return sidebar;
}

// Building the sidebar of 500 channels and 20 headers up to its first frame: the rows in view (and the two
// beyond each edge) are made, laid out and painted; the others are made as they scroll into view.
void BM_SidebarFirstLayout(benchmark::State& st) {
    SidebarWorld world;
    long made = 0;
    for (auto _ : st) {
        auto* sidebar = makeSidebar(world.window);
        benchmark::DoNotOptimize(sidebar->list()->height());
        st.PauseTiming();
        for (const servers::SidebarEntry& e : sidebar->entries())
            made += e.kind == servers::SidebarEntry::Kind::channel && sidebar->itemsMade(e.key) > 0 ? 1 : 0;
        delete sidebar;
        flush();
        st.ResumeTiming();
    }
    st.counters["rows_made"] = benchmark::Counter(double(made) / double(st.iterations()));
}
BENCHMARK(BM_SidebarFirstLayout)->Unit(benchmark::kMillisecond);

// One channel's unread count changes: the sidebar refreshes and makes that row again only.
void BM_SidebarChannelUpdate(benchmark::State& st) {
    SidebarWorld world;
    auto* sidebar = makeSidebar(world.window);
    auto& reads = world.container->read(conversations::readStateControllerProvider.notifier());
    // Rows are made as they come into view: this one is scrolled to first.
    sidebar->revealRow(QStringLiteral("700042"));
    flush();
    const QString key = QStringLiteral("ch:700042");
    int n = 0;
    long restyled = 0;
    for (auto _ : st) {
        const int before = sidebar->itemsMade(key);
        conversations::ReadStateState next;
        next.byConversation.emplace(
            QStringLiteral("conv-700042"),
            contracts::ReadStatePayload{.conversationId = QStringLiteral("conv-700042"),
                                        .lastReadId = std::nullopt,
                                        .unreadCount = (n++ % 9) + 1,
                                        .mentionCount = 0,
                                        .serverId = std::nullopt,
                                        .channelId = std::nullopt,
                                        .voice = false});
        reads.setState(std::move(next));
        flush();
        restyled += sidebar->itemsMade(key) - before;
    }
    st.counters["rows_restyled_per_update"] = benchmark::Counter(double(restyled) / double(st.iterations()));
}
BENCHMARK(BM_SidebarChannelUpdate)->Unit(benchmark::kMicrosecond);

// One pushed "channel:updated" (a channel in view renamed, back and forth): the controller applies it, the
// sidebar follows and the changed region is painted (the posted update requests run in flush).
void BM_SidebarChannelUpdated(benchmark::State& st) {
    SidebarWorld world;
    auto* sidebar = makeSidebar(world.window);
    sidebar->revealRow(QStringLiteral("700042"));
    flush();
    Json payload = channelJson(42);
    payload["serverId"] = "s0";
    int n = 0;
    const int refreshes = sidebar->refreshCount();
    const int made = sidebar->itemsMade(QStringLiteral("ch:700042"));
    for (auto _ : st) {
        payload["name"] = (n++ % 2) ? "channel-42" : "renamed-42";
        world.port->push(QStringLiteral("channel:updated"), payload);
        flush();
    }
    const double runs = double(st.iterations());
    st.counters["refreshes_per_event"] =
        benchmark::Counter(double(sidebar->refreshCount() - refreshes) / runs);
    st.counters["rows_made_per_event"] =
        benchmark::Counter(double(sidebar->itemsMade(QStringLiteral("ch:700042")) - made) / runs);
}
BENCHMARK(BM_SidebarChannelUpdated)->Unit(benchmark::kMicrosecond);

// One frame of scrolling: the list moves by 40 px and the window repaints (down 300 frames, then up; the
// rows it uncovers are made as they come in).
void BM_SidebarScrollFrame(benchmark::State& st) {
    SidebarWorld world;
    auto* sidebar = makeSidebar(world.window);
    int step = 40;
    int frame = 0;
    for (auto _ : st) {
        if (++frame % 300 == 0) step = -step;
        sidebar->list()->scrollBy(step);
        world.window.repaint();
    }
}
BENCHMARK(BM_SidebarScrollFrame)->Unit(benchmark::kMillisecond);

// The same 500 channel rows as painted items of one virtual list (the rows the sidebar moves to): the list
// shown up to its first frame, and one row's look changed, applied by key and painted.
class PaintedRows final : public ui::VirtualListSource {
public:
    PaintedRows() {
        for (int i = 0; i < 500; ++i) {
            servers::ChannelRowLook look;
            look.id = QString::number(700000 + i);
            look.name = QStringLiteral("channel-") + QString::number(i);
            look.enabled = true;
            looks.push_back(look);
        }
    }
    std::size_t count() const override { return looks.size(); }
    QString keyAt(std::size_t index) const override { return looks[index].id; }
    std::optional<std::size_t> indexOf(const QString& key) const override {
        const int i = key.toInt() - 700000;
        if (i < 0 || i >= static_cast<int>(looks.size())) return std::nullopt;
        return static_cast<std::size_t>(i);
    }
    std::unique_ptr<ui::ListItem> makeItem(const QString& key) override {
        const auto at = indexOf(key);
        return at ? std::make_unique<servers::ChannelRowItem>(looks[*at]) : nullptr;
    }
    std::vector<servers::ChannelRowLook> looks;
};

void BM_PaintedRowsFirstFrame(benchmark::State& st) {
    SidebarWorld world;
    PaintedRows rows;
    for (auto _ : st) {
        auto* list = new ui::VirtualList(&world.window);
        list->setEstimatedHeight(servers::ChannelRowItem::heightFor(false));
        list->setSource(&rows);
        list->setGeometry(world.window.rect());
        list->show();
        flush();
        benchmark::DoNotOptimize(list->visibleKeys().size());
        st.PauseTiming();
        delete list;
        flush();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_PaintedRowsFirstFrame)->Unit(benchmark::kMillisecond);

void BM_PaintedRowChange(benchmark::State& st) {
    SidebarWorld world;
    PaintedRows rows;
    auto* list = new ui::VirtualList(&world.window);
    list->setSource(&rows);
    list->setGeometry(world.window.rect());
    list->show();
    flush();
    const QString key = QStringLiteral("700012");
    int n = 0;
    for (auto _ : st) {
        servers::ChannelRowLook& look = rows.looks[12];
        look.state = (n++ % 2) ? servers::ChannelRowState::unread : servers::ChannelRowState::read;
        look.pill = look.state == servers::ChannelRowState::unread;
        look.mentions = n % 9;
        state::KeyedChanges<QString> changes;
        changes.updated.push_back({key, 1});
        list->apply(changes);
        flush();
    }
    delete list;
}
BENCHMARK(BM_PaintedRowChange)->Unit(benchmark::kMicrosecond);

}  // namespace
