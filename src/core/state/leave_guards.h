#pragma once

// Questions that open pages put before the application goes away from them: a page with unsaved work
// registers one, and quitting, signing out and switching accounts ask every registered question first (in
// the order they were added); the first refusal stops them.
//
//   guard_ = state::addLeaveGuard([this] { return askToLeave(); });   // ends with the returned handle

#include <QCoroTask>
#include <functional>
#include <memory>

namespace talemo::state {

using LeaveQuestion = std::function<QCoro::Task<bool>()>;

// The registration lives as long as the handle.
[[nodiscard]] std::shared_ptr<void> addLeaveGuard(LeaveQuestion ask);
bool hasLeaveGuards();
// True when every question agreed (at once when none is registered).
QCoro::Task<bool> askLeaveGuards();

}  // namespace talemo::state
