#pragma once

// The few services of neighbouring features that the sign-in screen reads, in the least form it needs:
// the guest call-room switch, the one-time notice of a scheduled deletion and the
// guest session's claim of a full account. Their own features extend them.

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "core/contracts/auth.gen.h"
#include "core/json/instant.h"
#include "core/state/alive_token.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::auth {
class RegistrationPoll;
}

namespace talemo::signin {

// The day of an instant in local time: "05.03.2027".
QString dayText(json::Instant at);

// Whether guest call rooms are on (the sign-in screen then offers to create one).
class CallRoomGuestsSwitch : public state::Notifier<bool> {
public:
    bool build() override { return false; }
    // Asks the server; a failure is logged and leaves the switch as it was.
    QCoro::Task<> refresh();
    void set(bool on) { setState(on); }

private:
    state::Lifetime alive_;
};
extern const state::NotifierProvider<CallRoomGuestsSwitch> callRoomGuestsSwitchProvider;

// The scheduled deletion of an account whose deletion the user just asked for: shown once by the sign-in
// screen, which then clears it.
class AccountDeletionNotice : public state::Notifier<std::optional<json::Instant>> {
public:
    std::optional<json::Instant> build() override;
    void set(std::optional<json::Instant> at) { setState(at); }
};
extern const state::NotifierProvider<AccountDeletionNotice> accountDeletionNoticeProvider;
// The deletion day kept across the hand-over to the next graph: the deleted account's graph is torn down, so
// the notice of the next sign-in screen starts with it (and takes it).
void stashAccountDeletionNotice(json::Instant at);

// The guest name rule: trimmed, white-space runs made one blank, 2 to 32 user-perceived characters.
std::optional<QString> guestNameOf(const QString& text);

struct GuestState {
    std::optional<contracts::PendingRegistration> pending = std::nullopt;
    bool operator==(const GuestState&) const = default;
};

// The guest's claim of a full account: sends it, keeps the pending registration and polls its status
// until it is confirmed (the session then goes to the auth controller) or lapses.
class GuestSession : public state::Notifier<GuestState> {
public:
    GuestState build() override;
    ~GuestSession() override;
    // Refusals of the request reach the caller.
    QCoro::Task<> claim(QString email, QString name, QString password);

private:
    std::unique_ptr<auth::RegistrationPoll> poll_;
    state::Lifetime alive_;
};
extern const state::NotifierProvider<GuestSession> guestSessionProvider;

}  // namespace talemo::signin
