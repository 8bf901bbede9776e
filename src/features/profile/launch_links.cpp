#include "features/profile/launch_links.h"

namespace talemo::profile {

LaunchLinkSource& LaunchLinkSource::instance() {
    static LaunchLinkSource source;
    return source;
}

void LaunchLinkSource::setInitial(std::optional<QString> link) {
    initial_ = std::move(link);
}

std::optional<QString> LaunchLinkSource::takeInitial(const std::function<bool(const QString&)>& accepts) {
    if (!initial_ || !accepts(*initial_)) return std::nullopt;
    return std::exchange(initial_, std::nullopt);
}

std::uint64_t LaunchLinkSource::listen(Listener listener) {
    const auto id = next_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void LaunchLinkSource::unlisten(std::uint64_t id) {
    listeners_.erase(id);
}

void LaunchLinkSource::deliver(const QString& link) {
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners) {
        if (listeners_.count(id)) listener(link);
    }
}

}  // namespace talemo::profile
