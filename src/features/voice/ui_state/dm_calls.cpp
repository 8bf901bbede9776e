#include "features/voice/ui_state/dm_calls.h"

#include <algorithm>

#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/ops/voice_ops.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/ref.h"
#include "features/friends/direct_chats_controller.h"
#include "features/voice/gateway/event_fields.h"

namespace talemo::voice {

using contracts::VoiceParticipant;

const state::NotifierProvider<DmCalls> dmCallsProvider("dmCallsProvider");

bool dmCallRunning(const DmCallsState& calls, const QString& conversationId) {
    return calls.find(conversationId) != calls.end();
}

DmCalls::DmCalls() : gateway_(std::make_unique<net::GatewayFeature>(QStringLiteral("dmCalls"))) {}

DmCalls::~DmCalls() = default;

DmCallsState DmCalls::build() {
    gateway_->attach(ref());
    gateway_->on("call:joined", [this](const Json& p) {
        const auto conversationId = eventText(p, "conversationId");
        const Json* participant = eventMap(p, "participant");
        if (!conversationId || !participant) return;
        upsert(*conversationId, VoiceParticipant::fromJson(*participant));
    });
    gateway_->on("call:left", [this](const Json& p) {
        const auto conversationId = eventText(p, "conversationId");
        const auto userId = eventText(p, "userId");
        if (conversationId && userId) removeUser(*conversationId, *userId);
    });
    gateway_->on("call:ended", [this](const Json& p) {
        if (const auto conversationId = eventText(p, "conversationId")) end(*conversationId);
    });
    ref().listen(friends::directChatsProvider,
                 [this](const friends::DirectChatsState* previous, const friends::DirectChatsState& next) {
                     onChats(previous, next);
                 });
    return markedIn(ref().read(friends::directChatsProvider));
}

DmCallsState DmCalls::markedIn(const friends::DirectChatsState& chats) const {
    const auto now = ref().read(state::clockProvider)->monotonicNow();
    DmCallsState out;
    for (const auto& dm : chats.dms) {
        if (!dm.callActive) continue;
        const auto ended = recentlyEnded_.find(dm.conversationId);
        if (ended != recentlyEnded_.end() && now - ended->second < endedGrace) continue;
        out.try_emplace(dm.conversationId);
    }
    return out;
}

void DmCalls::onChats(const friends::DirectChatsState* previous, const friends::DirectChatsState& next) {
    // Only a load of the list counts: the list's own edits (previews, pins) say nothing new of calls.
    if (previous && previous->dmsLoads == next.dmsLoads) return;
    DmCallsState merged = markedIn(next);
    // Known people win, and a reload never removes an entry.
    for (const auto& [conversationId, people] : state()) merged[conversationId] = people;
    setState(std::move(merged));
}

void DmCalls::upsert(const QString& conversationId, const VoiceParticipant& participant) {
    DmCallsState next = state();
    auto& people = next[conversationId];
    std::erase_if(people, [&](const VoiceParticipant& p) { return p.userId == participant.userId; });
    people.push_back(participant);
    setState(std::move(next));
}

void DmCalls::removeUser(const QString& conversationId, const QString& userId) {
    if (!dmCallRunning(state(), conversationId)) return;
    DmCallsState next = state();
    // The entry stays, even when nobody is left in it: the call ends with "call:ended".
    std::erase_if(next[conversationId], [&](const VoiceParticipant& p) { return p.userId == userId; });
    setState(std::move(next));
}

void DmCalls::end(const QString& conversationId) {
    recentlyEnded_[conversationId] = ref().read(state::clockProvider)->monotonicNow();
    if (!dmCallRunning(state(), conversationId)) return;
    DmCallsState next = state();
    next.erase(conversationId);
    setState(std::move(next));
}

QCoro::Task<> DmCalls::hydrate(QString conversationId) {
    try {
        auto info = state::owned(aliveToken(), ref().read(net::voiceOpsProvider).callInfo(conversationId));
        std::vector<VoiceParticipant> people = co_await info;
        DmCallsState next = state();
        if (people.empty())
            next.erase(conversationId);
        else
            next[conversationId] = std::move(people);
        setState(std::move(next));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("dmCalls.hydrate.failed ") + conversationId +
                                           QStringLiteral(": ") + state::errorText(std::current_exception()));
    }
}

}  // namespace talemo::voice
