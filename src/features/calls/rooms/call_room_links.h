#pragma once

// What counts as a call room link: "talemo://c/<code>" (any case, an optional trailing slash, query or
// fragment) or an http(s) link on one of the invite link hosts with the path "/c/<code>". A code is exactly
// 8 ASCII letters or digits, case-sensitive. And the call room a link from outside left pending until the
// account can act on it.

#include <QString>
#include <QStringList>
#include <optional>

#include "core/contracts/call_room.gen.h"
#include "core/state/notifier.h"

namespace talemo::calls {

bool isCallRoomCode(const QString& code);
std::optional<QString> callRoomCodeFromHref(const QString& text);
// Up to 3 distinct codes of the call room links of a message text, in order; links in code are ignored.
QStringList callRoomCodesIn(const QString& text);

// The call room a link from outside names (the start-up link, read once per process, and the links later
// starts hand over), or one the user entered as a guest; taken once.
class PendingCallRoom : public state::Notifier<std::optional<contracts::CallRoomIntent>> {
public:
    std::optional<contracts::CallRoomIntent> build() override;
    ~PendingCallRoom() override;

    // A delivered link from outside: kept when it is a call room link (it replaces any earlier intent); the
    // user is asked before it is joined, and the join starts with the microphone closed.
    void offer(const QString& link);
    // A code the user typed or followed as a guest, entered without a question; one that is no call room
    // code is left (false). Entered for a link from outside (`fromOutside`, or the one pending here), it
    // keeps the microphone closed.
    bool enter(const QString& code, bool fromOutside = false);
    std::optional<contracts::CallRoomIntent> take();
};

extern const state::NotifierProvider<PendingCallRoom> pendingCallRoomProvider;

}  // namespace talemo::calls
