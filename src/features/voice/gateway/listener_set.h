#pragma once

// Listeners of one kind of notification, called in registration order. Registering returns the function
// that removes exactly that listener. The set is walked over a copy taken before the first call, and a
// listener removed meanwhile is skipped, so a listener may add or remove listeners while it runs.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace talemo::voice {

template <class... Args>
class ListenerSet {
public:
    using Listener = std::function<void(Args...)>;

    ListenerSet() = default;
    ListenerSet(const ListenerSet&) = delete;
    ListenerSet& operator=(const ListenerSet&) = delete;

    std::function<void()> add(Listener listener) {
        const std::uint64_t id = next_++;
        entries_->emplace(id, std::make_shared<Listener>(std::move(listener)));
        std::weak_ptr<Entries> entries = entries_;
        return [entries, id] {
            if (auto held = entries.lock()) held->erase(id);
        };
    }
    void clear() { entries_->clear(); }
    bool empty() const { return entries_->empty(); }

    template <class... Call>
    void notify(Call&&... args) const {
        std::vector<std::pair<std::uint64_t, std::shared_ptr<Listener>>> snapshot(entries_->begin(),
                                                                                  entries_->end());
        const auto entries = entries_;
        for (const auto& [id, listener] : snapshot) {
            if (!entries->contains(id)) continue;
            (*listener)(args...);
        }
    }

private:
    using Entries = std::map<std::uint64_t, std::shared_ptr<Listener>>;
    std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
    std::uint64_t next_ = 0;
};

}  // namespace talemo::voice
