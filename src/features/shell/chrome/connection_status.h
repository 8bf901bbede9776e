#pragma once

// The short connection line of the title bar: which line to show (connecting, catching up, waiting for the
// network) and when. A line comes up only when the connection is still down 1 s after it dropped, and every
// shown line stays at least 1 s; changes during that second apply when it ends.

#include <chrono>
#include <memory>
#include <optional>

#include "core/state/notifier.h"

namespace talemo::net {
struct GatewayConnectionState;
}
namespace talemo::state {
class ClockTimer;
}

namespace talemo::shell {

enum class ConnectionLine { connecting, updating, waitingNetwork };

// "connecting", "updating", "waitingNetwork".
const char* connectionLineName(ConnectionLine line);
// "connection.connecting", ...
const char* connectionLineKey(ConnectionLine line);

// The line the inputs ask for right now, before the arm delay and the hold.
std::optional<ConnectionLine> rawConnectionLine(const net::GatewayConnectionState& connection, bool offline,
                                                bool bootstrapDone);

class ConnectionStatus : public state::Notifier<std::optional<ConnectionLine>> {
public:
    static constexpr std::chrono::milliseconds armDelay{1000};
    static constexpr std::chrono::milliseconds holdTime{1000};

    ConnectionStatus();
    ~ConnectionStatus() override;
    std::optional<ConnectionLine> build() override;

private:
    std::optional<ConnectionLine> raw() const;
    void arm();
    void show(std::optional<ConnectionLine> line);
    void update();
    bool holding() const;

    std::unique_ptr<state::ClockTimer> armTimer_;
    std::unique_ptr<state::ClockTimer> holdTimer_;
    bool visible_ = false;
};

extern const state::NotifierProvider<ConnectionStatus> connectionStatusProvider;

}  // namespace talemo::shell
