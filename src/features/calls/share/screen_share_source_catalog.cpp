#include "features/calls/share/screen_share_source_catalog.h"

#include <QElapsedTimer>
#include <stdexcept>
#include <utility>

#include "core/logging/app_logger.h"
#include "core/state/worker.h"

namespace talemo::calls {

const state::Provider<std::shared_ptr<ScreenShareSourceCatalog>> screenShareSourceCatalogProvider(
    "screenShareSourceCatalogProvider", [](state::Ref&) { return makePlatformSourceCatalog(); });

QCoro::Task<std::vector<CaptureSource>> ScreenShareSourceCatalog::listing(QSize thumbnail) {
    auto job = listOnWorker(thumbnail);
    if (!job) co_return listNow(thumbnail);
    // The grabs and their scaling, timed where they run.
    auto timed = [job = std::move(job)] {
        QElapsedTimer clock;
        clock.start();
        std::vector<CaptureSource> out = job();
        return std::make_pair(std::move(out), clock.elapsed());
    };
    auto [sources, ms] = co_await state::runInWorker(std::move(timed));
    logging::AppLogger::root().info(
        QStringLiteral("voice.screenShare.listed sources=%1 workerMs=%2").arg(sources.size()).arg(ms));
    co_return std::move(sources);
}

QCoro::Task<std::vector<CaptureSourcePtr>> ScreenShareSourceCatalog::list(QSize thumbnail) {
    thumbnail_ = thumbnail;
    const std::shared_ptr<bool> alive = alive_;
    auto run = listing(thumbnail);
    std::vector<CaptureSource> listed = co_await std::move(run);
    if (!*alive) throw std::runtime_error("the catalog ended");
    std::vector<CaptureSourcePtr> out;
    for (CaptureSource& s : listed) out.push_back(std::make_shared<const CaptureSource>(std::move(s)));
    if (out.empty()) throw std::runtime_error("no capture sources");
    last_ = out;
    co_return out;
}

QCoro::Task<bool> ScreenShareSourceCatalog::refresh() {
    if (listing_) co_return false;
    listing_ = true;
    const std::shared_ptr<bool> alive = alive_;
    std::vector<CaptureSourcePtr> now;
    bool failed = false;
    try {
        auto run = listing(thumbnail_);
        std::vector<CaptureSource> listed = co_await std::move(run);
        for (CaptureSource& s : listed) now.push_back(std::make_shared<const CaptureSource>(std::move(s)));
    } catch (...) {
        failed = true;
    }
    if (!*alive) co_return false;
    listing_ = false;
    if (failed) co_return false;
    std::vector<std::pair<Change, CaptureSourcePtr>> changes;
    const auto find = [](const std::vector<CaptureSourcePtr>& in, const QString& id) -> CaptureSourcePtr {
        for (const auto& s : in) {
            if (s->id == id) return s;
        }
        return nullptr;
    };
    for (const auto& s : now) {
        const CaptureSourcePtr before = find(last_, s->id);
        if (!before) {
            changes.emplace_back(Change::added, s);
            continue;
        }
        if (before->name != s->name) changes.emplace_back(Change::renamed, s);
        if (before->thumbnail != s->thumbnail) changes.emplace_back(Change::thumbnail, s);
    }
    for (const auto& s : last_) {
        if (!find(now, s->id)) changes.emplace_back(Change::removed, s);
    }
    last_ = std::move(now);
    // A listener may end its own subscription.
    const auto listeners = listeners_;
    for (const auto& [change, source] : changes) {
        for (const auto& [id, listener] : listeners) {
            if (listeners_.count(id)) listener(change, source);
        }
    }
    co_return true;
}

std::function<void()> ScreenShareSourceCatalog::subscribe(Listener listener) {
    const int id = nextListener_++;
    listeners_.emplace(id, std::move(listener));
    return [this, id] { listeners_.erase(id); };
}

}  // namespace talemo::calls
