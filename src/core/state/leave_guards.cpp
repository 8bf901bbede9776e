#include "core/state/leave_guards.h"

#include <vector>

namespace talemo::state {

namespace {
struct Entry {
    std::weak_ptr<void> handle;
    LeaveQuestion ask;
};
std::vector<Entry>& entries() {
    static std::vector<Entry> all;
    return all;
}
void sweep() {
    std::erase_if(entries(), [](const Entry& e) { return e.handle.expired(); });
}
}  // namespace

std::shared_ptr<void> addLeaveGuard(LeaveQuestion ask) {
    auto handle = std::make_shared<int>(0);
    sweep();
    entries().push_back(Entry{handle, std::move(ask)});
    return handle;
}

bool hasLeaveGuards() {
    sweep();
    return !entries().empty();
}

QCoro::Task<bool> askLeaveGuards() {
    sweep();
    // A copy: a question may close its page (and its registration) while it waits.
    const std::vector<Entry> asked = entries();
    for (const Entry& e : asked) {
        if (e.handle.expired()) continue;
        const LeaveQuestion ask = e.ask;
        auto task = ask();
        const bool agreed = co_await std::move(task);
        if (!agreed) co_return false;
    }
    co_return true;
}

}  // namespace talemo::state
