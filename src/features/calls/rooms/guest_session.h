#pragma once

// The session of a guest account: keeps the guest's entry, notices the guest arriving in and leaving the
// call room's voice or being put out of the room, takes the way back on request, and turns the guest into a
// registered user through the claim and the poll of its confirmation. The pending registration with its poll
// token is kept in the secure store (never in the preferences, never in a log line), so the poll goes on
// after a restart: every 3 seconds for the first 10 minutes, then every 30 seconds, and never after 24 hours.

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/contracts/auth.gen.h"
#include "core/contracts/call_room.gen.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/accounts/auth/guest_entry.h"

namespace talemo::state {
class Clock;
class ClockTimer;
}  // namespace talemo::state

namespace talemo::calls {

using accounts::GuestEntry;
using accounts::GuestState;

// The guest name rule: trimmed, white-space runs made one blank, 2 to 32 user-perceived characters.
std::optional<QString> guestNameOf(const QString& text);

// Whole days until an invite's expiry, counting a started day as one; none when it never expires.
std::optional<int> inviteDaysLeft(const std::optional<QDateTime>& expiresAt, const QDateTime& now);

// Why a call room's refusal code ended the guest's stay ("removed", "link", "full", ...).
QString guestEndedOf(const QString& refusal);

// How long after a poll of a guest's claim, sent `age` ago, the next one runs: 3 s for the first 10 minutes,
// then 30 s; none from 24 hours on (the claim is dropped), whatever its "expiresAt" says.
std::optional<std::chrono::milliseconds> claimPollDelay(std::chrono::milliseconds age);

// How entering a call room, or the way back into an invite's server, ended: `failure` is the refusal, null
// when let in or waiting; `invite` tells an invite's refusal (its texts are the invite's) from a room's.
struct GuestCallOutcome {
    std::exception_ptr failure = nullptr;
    bool invite = false;
};

class GuestSession : public state::Notifier<GuestState> {
public:
    static constexpr std::chrono::seconds pollEvery{3};
    static constexpr std::chrono::seconds pollSlowly{30};
    static constexpr std::chrono::minutes pollFastFor{10};
    static constexpr std::chrono::hours pollAtMost{24};

    GuestSession();
    ~GuestSession() override;
    GuestState build() override;

    // Makes the guest a call-room guest of `code` and tries to enter: let in, or a knock that waits. The
    // failure when the room refused (none otherwise); the refusal is kept in the entry's `ended`. Let in,
    // the guest joins the room's voice from `context` (a widget of the window).
    QCoro::Task<GuestCallOutcome> enterCall(QString code, QPointer<QWidget> context = nullptr);
    // The guest took the knock back: out, as after leaving.
    void abandonCall();
    // The way back into the guest's room.
    QCoro::Task<GuestCallOutcome> rejoin(QPointer<QWidget> context = nullptr);
    // Asks for a registered account; refusals reach the caller. Starts the poll of its confirmation.
    QCoro::Task<> claim(QString email, QString username, QString password);

private:
    void endBuild();
    QCoro::Task<> load(QString userId, std::uint64_t generation);
    void voiceMoved(const std::optional<QString>& before, const std::optional<QString>& now);
    void remember(const GuestEntry& entry);
    QCoro::Task<> nameCall(QString code);
    // An invite guest is placed from the servers' state: the invite's server is selected and, once its
    // detail is shown, the guest joins the entry's voice channel (the server's first voice channel when the
    // entry names none), once per start, call entry or way back. A server gone from a loaded list puts the
    // guest out.
    void seen();
    // Whether the way back is open: the invite's preview for an invite guest, the room for a call-room guest.
    QCoro::Task<> refreshWayBack();
    QCoro::Task<> refreshInvite();
    QCoro::Task<GuestCallOutcome> rejoinInvite(GuestEntry entry);
    // Whether the way back into the guest's room is open, and why not.
    QCoro::Task<> refreshCall();
    // The way back is no longer open (`inviteAlive` cleared).
    void closeWayBack();
    void startPoll(contracts::PendingRegistration pending, std::int64_t since);
    void armPoll();
    QCoro::Task<> checkClaim();
    void dropPending();
    bool current(std::uint64_t generation) const;

    std::optional<QString> userId_;
    bool entered_ = false;
    bool checking_ = false;
    state::Clock* clock_ = nullptr;
    std::unique_ptr<state::ClockTimer> poll_;
    // When the claim was sent (wall time), kept with it.
    std::int64_t pendingSince_ = 0;
    std::function<void()> unlistenNotices_;
    std::uint64_t generation_ = 0;
};

extern const state::NotifierProvider<GuestSession> guestSessionProvider;

// The call-room controller's request while it is the call-room guest's knock at its own room (started by the
// link, same code); none otherwise.
extern const state::Provider<std::optional<contracts::CallRoomRequest>> guestCallRequestProvider;

// The pending registration of a guest as the secure store keeps it (key "guest.pending.<user id>").
QByteArray pendingRegistrationBytes(const contracts::PendingRegistration& pending, std::int64_t since);
std::optional<std::pair<contracts::PendingRegistration, std::int64_t>> pendingRegistrationOf(
    const QByteArray& bytes);

}  // namespace talemo::calls
