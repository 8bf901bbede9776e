#include "features/call_screens/share/screen_share_source_catalog.h"

#include <stdexcept>

namespace talemo::call_screens {

const state::Provider<std::shared_ptr<ScreenShareSourceCatalog>> screenShareSourceCatalogProvider(
    "screenShareSourceCatalogProvider", [](state::Ref&) { return makePlatformSourceCatalog(); });

QCoro::Task<std::vector<CaptureSourcePtr>> ScreenShareSourceCatalog::list(QSize thumbnail) {
    thumbnail_ = thumbnail;
    std::vector<CaptureSourcePtr> out;
    for (CaptureSource& s : listNow(thumbnail))
        out.push_back(std::make_shared<const CaptureSource>(std::move(s)));
    if (out.empty()) throw std::runtime_error("no capture sources");
    last_ = out;
    co_return out;
}

bool ScreenShareSourceCatalog::refresh() {
    std::vector<CaptureSourcePtr> now;
    try {
        for (CaptureSource& s : listNow(thumbnail_))
            now.push_back(std::make_shared<const CaptureSource>(std::move(s)));
    } catch (...) {
        return false;
    }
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
    return true;
}

std::function<void()> ScreenShareSourceCatalog::subscribe(Listener listener) {
    const int id = nextListener_++;
    listeners_.emplace(id, std::move(listener));
    return [this, id] { listeners_.erase(id); };
}

}  // namespace talemo::call_screens
