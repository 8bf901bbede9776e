#pragma once

// Poking a user from a menu and telling the outcome: the pokes left of the daily allowance, or why the
// poke was refused.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/state/notifier.h"

class QWidget;

namespace talemo::home {

// The daily poke allowance once the server told it ("poke:status").
class PokeAllowance : public state::Notifier<std::optional<std::int64_t>> {
public:
    std::optional<std::int64_t> build() override { return std::nullopt; }
    void setLimit(std::int64_t limit) { setState(limit); }
};
extern const state::NotifierProvider<PokeAllowance> pokeAllowanceProvider;

// Sends a poke ("poke:send"). Success shows "poke.remainingSetting" (n left of m) and runs `done`; a spent
// allowance ("poke_limit") runs `done` and shows the same text with 0 while the context lives; "pokes
// switched off" refusals of either side and other failures show their own error toast. Never throws.
QCoro::Task<> sendPokeWithFeedback(QPointer<QWidget> context, std::function<void()> done, QString userId);

}  // namespace talemo::home
