#pragma once

// The direct calls that run, per conversation, with who is in each: what the chat list, the chat header and
// the call stage show of a call without joining it. Filled from the direct-chat list (a chat marked as
// having a call gets an entry whose people are not known yet) and kept current by the pushed "call:joined",
// "call:left" and "call:ended" events; "call:info" loads the people of one call.

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include "core/contracts/voice.gen.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::net {
class GatewayFeature;
}
namespace talemo::friends {
struct DirectChatsState;
}

namespace talemo::voice {

// Conversation id to the people in its call; an empty list: a call runs whose people are not known yet.
using DmCallsState = std::map<QString, std::vector<contracts::VoiceParticipant>>;

class DmCalls : public state::Notifier<DmCallsState> {
public:
    // A reload of the chat list within this time after a call ended does not bring the call back (the list
    // may have been read before the end).
    static constexpr std::chrono::seconds endedGrace{60};

    DmCalls();
    ~DmCalls() override;
    DmCallsState build() override;

    // Loads the people of the conversation's call ("call:info"): none removes the entry, otherwise the entry
    // becomes that list. A failure is logged and changes nothing.
    QCoro::Task<> hydrate(QString conversationId);

private:
    void upsert(const QString& conversationId, const contracts::VoiceParticipant& participant);
    void removeUser(const QString& conversationId, const QString& userId);
    void end(const QString& conversationId);
    void onChats(const friends::DirectChatsState* previous, const friends::DirectChatsState& next);
    // The calls the chat list marks, without those that ended within the grace time.
    DmCallsState markedIn(const friends::DirectChatsState& chats) const;

    std::unique_ptr<net::GatewayFeature> gateway_;
    // When a "call:ended" arrived per conversation (monotonic); never forgotten.
    std::map<QString, std::chrono::milliseconds> recentlyEnded_;
};

extern const state::NotifierProvider<DmCalls> dmCallsProvider;

// Whether a call runs in the conversation (its entry exists, even with nobody known in it).
bool dmCallRunning(const DmCallsState& calls, const QString& conversationId);

}  // namespace talemo::voice
