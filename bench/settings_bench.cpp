// The settings' shared services under load: a key combination parsed and a key press named (every key
// event of the hotkeys and push-to-talk), a blocked list of 1,000 users read from a reply and applied, one
// `blockedIds` question, 60 kit views built and their repaint after a scheme change. Run from a Release
// build: build/rel/bench/settings_bench (offscreen platform unless one is set).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/contracts/user.gen.h"
#include "core/state/application.h"
#include "core/state/microtask.h"
#include "features/preferences/keys/key_combo.h"
#include "features/preferences/privacy/privacy_controller.h"
#include "features/settings/kit/settings_kit.h"
#include "shared/widgets/kit/env.h"

namespace {

using namespace talemo;

void flush() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    state::drainMicrotasks();
}

void BM_KeyComboParseAndCodeForKeyEvent(benchmark::State& st) {
    const QString text = QStringLiteral("Ctrl+Shift+KeyM");
    const QKeyEvent press(QEvent::KeyPress, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier, 50 + 8, 0, 0);
    for (auto _ : st) {
        const preferences::KeyCombo combo = preferences::KeyCombo::parse(text);
        const auto code = preferences::codeForKeyEvent(press);
        benchmark::DoNotOptimize(combo.mods);
        benchmark::DoNotOptimize(code->size());
    }
}
BENCHMARK(BM_KeyComboParseAndCodeForKeyEvent)->Unit(benchmark::kNanosecond);

Json blockedReply(int count) {
    Json out = Json::array();
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(100000 + i);
        out.push_back(
            {{"id", id}, {"username", "user" + id}, {"displayName", "User " + id}, {"avatarId", nullptr}});
    }
    return out;
}

// The reply of "blocks:list" (or "blocks:add") read into records and applied: the list and its id set.
void BM_ApplyBlockedReply1000(benchmark::State& st) {
    const Json reply = blockedReply(1000);
    preferences::PrivacyState state;
    for (auto _ : st) {
        std::vector<contracts::UserPayload> users;
        users.reserve(reply.size());
        for (const Json& user : reply) users.push_back(contracts::UserPayload::fromJson(user));
        state =
            preferences::withBlocks(std::move(state), json::List<contracts::UserPayload>(std::move(users)));
        benchmark::DoNotOptimize(state.blockedIds().size());
    }
}
BENCHMARK(BM_ApplyBlockedReply1000)->Unit(benchmark::kMicrosecond);

void BM_BlockedIdsQuestion(benchmark::State& st) {
    const Json reply = blockedReply(1000);
    std::vector<contracts::UserPayload> users;
    for (const Json& user : reply) users.push_back(contracts::UserPayload::fromJson(user));
    const preferences::PrivacyState state =
        preferences::withBlocks({}, json::List<contracts::UserPayload>(std::move(users)));
    const QString asked = QStringLiteral("100777");
    for (auto _ : st) benchmark::DoNotOptimize(state.isBlocked(asked));
}
BENCHMARK(BM_BlockedIdsQuestion)->Unit(benchmark::kNanosecond);

void addKitViews(QWidget* parent) {
    auto* column = new QVBoxLayout(parent);
    for (int i = 0; i < 15; ++i) {
        column->addWidget(
            new settings::SettingsSelect(i % 3, {{0, "Zero"}, {1, "One"}, {2, "Two"}}, [](QVariant) {}));
        column->addWidget(new settings::SettingsToggle(i % 2 == 0, [](bool) {}));
        column->addWidget(new settings::SettingsSlider(0.3, 0, 1, [](double) {}));
        column->addWidget(new settings::SettingsFadeDivider);
    }
}

void BM_BuildSixtyKitViews(benchmark::State& st) {
    QWidget window;
    window.resize(600, 2400);
    ui::installEnv(&window);
    window.show();
    flush();
    for (auto _ : st) {
        auto* page = new QWidget(&window);
        addKitViews(page);
        page->setGeometry(window.rect());
        page->show();
        flush();
        st.PauseTiming();
        delete page;
        flush();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_BuildSixtyKitViews)->Unit(benchmark::kMillisecond);

// A scheme change: the window's tokens replaced and the 60 views painted again with them.
void BM_RepaintSixtyKitViewsOnSchemeChange(benchmark::State& st) {
    QWidget window;
    window.resize(600, 2400);
    ui::Env& env = ui::installEnv(&window);
    auto* page = new QWidget(&window);
    addKitViews(page);
    page->setGeometry(window.rect());
    window.show();
    flush();
    bool light = false;
    for (auto _ : st) {
        light = !light;
        env.setTokens(light ? ui::Tokens::light_() : ui::Tokens::dark());
        window.repaint();
    }
}
BENCHMARK(BM_RepaintSixtyKitViewsOnSchemeChange)->Unit(benchmark::kMillisecond);

}  // namespace
