#pragma once

// The one-shot request to show a control's terminal tab on a machine (least form of the machines' own):
// whoever wants a terminal sets it, and the control screen of that channel takes it.

#include <QString>
#include <cstdint>
#include <optional>

#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::control {

struct TerminalAsk {
    QString channelId;
    QString machineId;
    std::uint64_t seq = 0;
    bool operator==(const TerminalAsk&) const = default;
};

class MachineTerminalAsk : public state::Notifier<std::optional<TerminalAsk>> {
public:
    std::optional<TerminalAsk> build() override { return std::nullopt; }
    // Sets the request with the next sequence number.
    void openMachineTerminal(const QString& channelId, const QString& machineId);
    // The machine of a pending request that names this channel (which it clears); none otherwise, and the
    // request stays for its own channel's screen.
    std::optional<QString> take(const QString& channelId);

private:
    std::uint64_t seq_ = 0;
};
extern const state::NotifierProvider<MachineTerminalAsk> machineTerminalAskProvider;

}  // namespace talemo::control
