// A server's invites and audit log at their largest: the invite table opened over 2,000 invites (only the
// rows in view are made) and scrolled through step by step (the 95th percentile of a step, each step with
// its paint), and 5,000 audit entries arriving as 200 pages of 25 (each append as the log does it, and the
// heap the whole log holds at the end).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/i18n/i18n_data.h"
#include "features/invites/audit_log.h"
#include "features/invites/screens/invite_table.h"
#include "shared/widgets/kit/env.h"

namespace {

using talemo::Json;
namespace invites = talemo::invites;
namespace contracts = talemo::contracts;

double percentile(std::vector<double> ms, int p) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    const std::size_t at = std::min(ms.size() - 1, ms.size() * static_cast<std::size_t>(p) / 100);
    return ms[at];
}

const talemo::i18n::Translator& english() {
    static const talemo::i18n::Translator tr(
        std::make_shared<const talemo::i18n::I18nData>(talemo::i18n::I18nData::load()), "en");
    return tr;
}

std::vector<contracts::InvitePayload> manyInvites(int n) {
    std::vector<contracts::InvitePayload> out;
    for (int i = 0; i < n; ++i) {
        Json j{{"code", "code" + std::to_string(i)},
               {"url", "http://127.0.0.1/invite/code" + std::to_string(i)},
               {"serverId", "370"},
               {"uses", i % 7},
               {"createdAt", "2027-01-01T00:00:00Z"},
               {"channelName", "general"},
               {"temporary", i % 3 == 0},
               {"roleIds", i % 5 == 0 ? Json::array({"r"}) : Json::array()},
               {"inviter", {{"id", "1"}, {"username", "anna"}, {"displayName", "Anna"}}}};
        if (i % 2 == 0) j["maxUses"] = 10;
        if (i % 4 == 0) j["expiresAt"] = "2027-01-03T00:00:00Z";
        out.push_back(contracts::InvitePayload::fromJson(j));
    }
    return out;
}

invites::LazyRows::Make rowsOf(std::shared_ptr<const std::vector<contracts::InvitePayload>> list) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return [list, now](std::size_t i) -> QWidget* {
        const auto& invite = (*list)[i];
        return new invites::InviteTableRow(english(), invite, QStringLiteral("Anna"), std::nullopt, QString(),
                                           false, now, {}, false);
    };
}

QWidget* makeWindow() {
    auto* window = new QWidget;
    talemo::ui::installEnv(window);
    window->resize(900, 640);
    window->show();
    return window;
}

// A turn of the event loop as the running client takes it: posted events, then the widgets let go of.
void turn() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_InviteTableOpen(benchmark::State& st) {
    const auto list = std::make_shared<const std::vector<contracts::InvitePayload>>(manyInvites(2000));
    std::unique_ptr<QWidget> window(makeWindow());
    auto* rows = new invites::LazyRows(invites::inviteRowHeight, window.get());
    rows->setGeometry(0, 0, 900, 640);
    rows->show();
    QApplication::processEvents();
    for (auto _ : st) {
        rows->reset(list->size(), rowsOf(list));
        rows->repaint();
        turn();
    }
    st.counters["rows_made"] = rows->madeRows();
    st.counters["invites"] = static_cast<double>(list->size());
}
BENCHMARK(BM_InviteTableOpen)->Unit(benchmark::kMillisecond);

void BM_InviteTableScroll(benchmark::State& st) {
    const auto list = std::make_shared<const std::vector<contracts::InvitePayload>>(manyInvites(2000));
    std::unique_ptr<QWidget> window(makeWindow());
    auto* rows = new invites::LazyRows(invites::inviteRowHeight, window.get());
    rows->setGeometry(0, 0, 900, 640);
    rows->show();
    rows->reset(list->size(), rowsOf(list));
    QApplication::processEvents();
    std::vector<double> steps;
    QElapsedTimer timer;
    for (auto _ : st) {
        QScrollBar* bar = rows->verticalScrollBar();
        if (bar->value() >= bar->maximum()) bar->setValue(0);
        timer.start();
        bar->setValue(bar->value() + 120);  // a wheel notch of three rows' worth, about
        rows->viewport()->repaint();
        turn();
        steps.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    st.counters["step_p95_ms"] = percentile(steps, 95);
    st.counters["step_worst_ms"] = percentile(steps, 100);
}
BENCHMARK(BM_InviteTableScroll)->Unit(benchmark::kMillisecond)->Iterations(600);

std::vector<contracts::ServerAuditEntryPayload> auditPage(int page) {
    static const char* actions[] = {"invite_create", "member_ban", "role_update", "channel_update",
                                    "message_delete"};
    std::vector<contracts::ServerAuditEntryPayload> out;
    for (int i = 0; i < 25; ++i) {
        const int n = page * 25 + i;
        Json j{{"id", "a" + std::to_string(n)},
               {"action", actions[n % 5]},
               {"actorId", std::to_string(n % 40)},
               {"targetId", std::to_string(1000 + n % 300)},
               {"changes", {{"code", "code" + std::to_string(n)}, {"name", "channel " + std::to_string(n)}}},
               {"reason", n % 3 == 0 ? "Spam in the general channel" : ""},
               {"createdAt", "2027-01-01T00:00:00Z"}};
        out.push_back(contracts::ServerAuditEntryPayload::fromJson(j));
    }
    return out;
}

// Each page goes in as the log takes it: the state copied, the page appended, the copy put in place.
void BM_AuditAppendPages(benchmark::State& st) {
    std::vector<std::vector<contracts::ServerAuditEntryPayload>> pages;
    for (int p = 0; p < 200; ++p) pages.push_back(auditPage(p));
    std::vector<double> appends;
    double heldMb = 0;
    QElapsedTimer timer;
    for (auto _ : st) {
        appends.clear();
        const std::size_t before = mallinfo2().uordblks;
        auto state = std::make_unique<invites::ServerAuditState>();
        for (const auto& page : pages) {
            timer.start();
            invites::ServerAuditState next = *state;
            next.entries.insert(next.entries.end(), page.begin(), page.end());
            next.loading = false;
            *state = std::move(next);
            appends.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        heldMb = double(mallinfo2().uordblks - before) / (1024.0 * 1024.0);
        benchmark::DoNotOptimize(state->entries.size());
    }
    st.counters["append_p95_ms"] = percentile(appends, 95);
    st.counters["append_worst_ms"] = percentile(appends, 100);
    st.counters["held_mb"] = heldMb;
}
BENCHMARK(BM_AuditAppendPages)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
