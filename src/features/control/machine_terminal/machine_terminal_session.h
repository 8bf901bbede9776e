#pragma once

// One control channel's remote shell: it asks the gateway for a shell on a machine's agent, feeds the
// shell's output into a screen model, sends what the user types, keeps the remote size in step with the
// view and records how and why the shell ended. The control screen holds one per shown channel; every open
// starts a new shell in the same object and forget returns it to idle.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/control/control_agent.gen.h"
#include "core/json/json_fwd.h"
#include "core/state/provider_subscription.h"
#include "features/control/machine_terminal/terminal_model.h"
#include "features/control/machine_terminal/terminal_rules.h"

namespace talemo::state {
class Clock;
class ClockTimer;
class ProviderContainer;
}  // namespace talemo::state
namespace talemo::net {
class MachineOps;
}

namespace talemo::control {

enum class TerminalPhase { idle, opening, live, ended };

class MachineTerminalSession : public std::enable_shared_from_this<MachineTerminalSession> {
public:
    using ModelMaker = std::function<std::unique_ptr<TerminalModel>()>;
    static constexpr int kScrollback = 10000;
    static constexpr std::chrono::milliseconds kResizeDebounce{80};
    // Output goes into the screen model in slices, at most this long or this many bytes per turn of the
    // event loop, so a flood never holds the window or the gateway connection.
    static constexpr std::chrono::milliseconds kFeedBudget{8};
    static constexpr qsizetype kFeedSliceBytes = 128 * 1024;
    // Output waiting for the screen model is at most this long. Output that comes faster than the screen
    // takes it for that long replaces what still waits, behind a mark in the screen that says output was
    // skipped: the newest output is what the user needs to see. Reading is never paused, as the one
    // gateway connection that brings it brings every other answer too.
    static constexpr qsizetype kBacklogLimit = 8 * 1024 * 1024;

    // On the container's gateway, clock and connection state; `makeModel` gives the screen model of each
    // shell (libvterm's unless a test gives its own).
    static std::shared_ptr<MachineTerminalSession> create(state::ProviderContainer& container,
                                                          ModelMaker makeModel = {});
    ~MachineTerminalSession();

    // ---- what it shows
    TerminalPhase phase() const { return phase_; }
    TerminalModel* terminal() const { return terminal_.get(); }
    // Output bytes that came but are not in the screen model yet.
    qsizetype unfedBytes() const { return inbox_.size() - inboxAt_; }
    const std::optional<QString>& agentId() const { return agentId_; }
    const QString& machineName() const { return machineName_; }
    const QString& shell() const { return shell_; }
    std::optional<std::int64_t> startedAtMs() const { return startedAt_; }
    const std::optional<TerminalEnd>& end() const { return end_; }
    std::optional<std::int64_t> endedAtMs() const { return endedAt_; }
    int cols() const { return cols_; }
    int rows() const { return rows_; }
    const std::optional<QString>& sessionId() const { return sessionId_; }
    bool disposed() const { return disposed_; }

    // Listeners are told after each change; the returned number removes one.
    int listen(std::function<void()> listener);
    void unlisten(int id);

    // ---- what it does
    // Starts a new shell on the machine (a live one is closed first); settles with the open.
    void open(const contracts::MachinePayload& machine);
    void close();
    // From ended only: back to idle, without a screen.
    void forget();
    // Hands pasted text to the screen model while live.
    void paste(const QString& text);
    void dispose();

    // ---- what reaches it
    void typed(const QByteArray& bytes);
    void resized(int cols, int rows);
    void onOutput(const Json& payload);
    void onExit(const Json& payload);
    void onConnection(bool connected);

private:
    MachineTerminalSession(state::ProviderContainer& container, ModelMaker makeModel);
    void attach();
    void finish(TerminalEnd end);
    void notify();
    void writeOut(const QByteArray& bytes);
    void feed(const QByteArray& bytes);
    QByteArray skippedMark() const;
    void feedSlice();
    void scheduleSlice();
    void opened(std::uint64_t attempt, const QString& sessionId, const QString& name, const QString& shell);
    void openFailed(std::uint64_t attempt, std::exception_ptr failure);
    const net::MachineOps& ops() const;

    state::ProviderContainer* container_;
    state::Clock* clock_;
    ModelMaker makeModel_;
    std::shared_ptr<net::MachineOps> ops_;
    std::vector<std::function<void()>> off_;
    state::ProviderSubscription connection_;
    std::vector<std::pair<int, std::function<void()>>> listeners_;
    int nextListener_ = 0;

    TerminalPhase phase_ = TerminalPhase::idle;
    std::unique_ptr<TerminalModel> terminal_;
    std::optional<QString> agentId_;
    QString machineName_;
    QString shell_;
    std::optional<std::int64_t> startedAt_;
    std::optional<TerminalEnd> end_;
    std::optional<std::int64_t> endedAt_;
    int cols_ = 100;
    int rows_ = 30;
    std::optional<QString> sessionId_;
    std::uint64_t attempt_ = 0;
    bool disposed_ = false;
    std::unique_ptr<state::ClockTimer> resizeTimer_;
    // Output bytes of an unfinished UTF-8 sequence, held back until the rest comes; none: no decoding
    // (no shell).
    std::optional<QByteArray> pending_;
    // Output that came for a shell whose open answer had not been handled yet (the answer and the first
    // output can arrive in one read), by session id; shown once the answer names that id.
    std::map<QString, QByteArray> early_;
    qsizetype earlyBytes_ = 0;
    // Output on its way into the screen model; a slice is due on the event loop while `feeding_`.
    QByteArray inbox_;
    qsizetype inboxAt_ = 0;
    bool feeding_ = false;
};

// The state words of the session lead: the shell's name and how long it has been live, or "ended".
QString terminalLeadWords(const i18n::Translator& tr, const MachineTerminalSession* session,
                          std::int64_t nowMs);
// Whether the header shows a session lead: a session with a screen, not refused.
bool terminalLeadShown(const MachineTerminalSession* session);

}  // namespace talemo::control
