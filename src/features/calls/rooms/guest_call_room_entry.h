#pragma once

// A person without an account walks into a call room as a guest: a ticket for a new room of their own or
// for a room's code, redeemed for a guest session, and the room's code left pending so that the guest's
// session joins or knocks once connected. And the switch that says whether the server offers guest call
// rooms: read from the preferences ("callRoom.guestsOn") before the first screen, on until known otherwise.

#include <QCoroTask>
#include <QString>
#include <functional>

#include "core/contracts/auth.gen.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::calls {

class GuestCallRoomEntry {
public:
    // The container of the screen that asks; `graph` says whether it is still there after each step.
    explicit GuestCallRoomEntry(std::function<state::ProviderContainer*()> graph)
        : graph_(std::move(graph)) {}

    // Completes once the person is signed in as the guest of the new room; REST refusals are raised.
    QCoro::Task<> create(QString name, QString title, bool replace = false);
    QCoro::Task<> join(QString code, QString name);

private:
    QCoro::Task<> enter(contracts::GuestCallRoomTicket ticket);

    std::function<state::ProviderContainer*()> graph_;
};

class CallRoomGuestsSwitch : public state::Notifier<bool> {
public:
    // Awaited by the start before the first screen.
    static QCoro::Task<> preload();

    bool build() override;
    // Asks the server; a failure is logged and leaves the switch as it was.
    QCoro::Task<> refresh();
    void off() { set(false); }
    void set(bool on);
};

extern const state::NotifierProvider<CallRoomGuestsSwitch> callRoomGuestsSwitchProvider;

}  // namespace talemo::calls
