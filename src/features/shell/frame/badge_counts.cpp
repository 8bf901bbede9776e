#include "features/shell/frame/badge_counts.h"

#include <map>
#include <optional>

#include "core/logging/app_logger.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/data/read_state.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/friends/friends_controller.h"

namespace talemo::shell {

namespace {

bool inServer(const contracts::ReadStatePayload& e) {
    return e.serverId || e.channelId;
}

// The last (total, unknown) pair written to the log, for the whole run.
std::optional<std::pair<std::int64_t, std::int64_t>>& lastLoggedTaskbarParts() {
    static std::optional<std::pair<std::int64_t, std::int64_t>> last;
    return last;
}

}  // namespace

const state::Provider<int> taskbarUnreadCountProvider(
    "taskbarUnreadCountProvider",
    [](state::Ref& ref) {
        const auto& reads = ref.watch(conversations::readStateControllerProvider);
        const auto& chats = ref.watch(friends::friendsControllerProvider);
        const auto& mutes = ref.watch(conversations::mutesControllerProvider);
        const std::optional<QString> self = ref.watch(accounts::selfUserIdProvider);
        std::map<QString, QString> peerOf;
        for (const auto& dm : chats.dms) peerOf.insert_or_assign(dm.conversationId, dm.user.id);
        std::int64_t mentions = 0, direct = 0, unknown = 0;
        QStringList unknownIds;
        for (const auto& [id, e] : reads.byConversation) {
            if (e.unreadCount == 0 && e.mentionCount == 0) continue;
            if (inServer(e)) {
                mentions += e.mentionCount;
                continue;
            }
            const auto peer = peerOf.find(id);
            if (peer == peerOf.end()) {
                unknown += e.unreadCount;
                unknownIds.append(id);
                continue;
            }
            if ((self && peer->second == *self) || mutes.isUserMuted(peer->second)) continue;
            direct += e.unreadCount;
        }
        const std::int64_t total = mentions + direct;
        auto& last = lastLoggedTaskbarParts();
        if (!last || *last != std::pair(total, unknown)) {
            last = std::pair(total, unknown);
            QString line =
                QStringLiteral(
                    "taskbarUnread.parts total=%1 mentions=%2 dms=%3 unknownDms=%4 rows=%5 dmList=%6")
                    .arg(total)
                    .arg(mentions)
                    .arg(direct)
                    .arg(unknown)
                    .arg(reads.byConversation.size())
                    .arg(chats.dms.size());
            if (!unknownIds.isEmpty()) line += QStringLiteral(" unknown=") + unknownIds.join(u',');
            logging::AppLogger::root().info(line);
        }
        return static_cast<int>(total);
    },
    state::Disposal::autoDispose);

const state::Provider<int> dmUnreadCountProvider(
    "dmUnreadCountProvider",
    [](state::Ref& ref) {
        const auto& reads = ref.watch(conversations::readStateControllerProvider);
        const auto& chats = ref.watch(friends::friendsControllerProvider);
        const auto& mutes = ref.watch(conversations::mutesControllerProvider);
        const std::optional<QString> self = ref.watch(accounts::selfUserIdProvider);
        std::map<QString, const contracts::DmPayload*> chatOf;
        for (const auto& dm : chats.dms) chatOf.insert_or_assign(dm.conversationId, &dm);
        const auto counted = [&](const contracts::DmPayload& dm) {
            return !dm.archived && !(self && dm.user.id == *self) && !mutes.isUserMuted(dm.user.id);
        };
        std::int64_t sum = 0;
        for (const auto& [id, e] : reads.byConversation) {
            if (e.unreadCount == 0 || inServer(e)) continue;
            const auto chat = chatOf.find(id);
            if (chat != chatOf.end() && counted(*chat->second)) sum += e.unreadCount;
        }
        for (const auto& dm : chats.dms) {
            if (dm.manualUnread && counted(dm) && reads.unreadCount(dm.conversationId) < 1) sum += 1;
        }
        return static_cast<int>(sum);
    },
    state::Disposal::autoDispose);

const state::ProviderFamily<int, QString> serverMentionCountProvider(
    "serverMentionCountProvider",
    [](state::Ref& ref, const QString& serverId) {
        std::int64_t sum = 0;
        for (const auto& [id, e] : ref.watch(conversations::readStateControllerProvider).byConversation) {
            if (e.serverId == serverId) sum += e.mentionCount;
        }
        return static_cast<int>(sum);
    },
    state::Disposal::autoDispose);

const state::Provider<int> serversMentionCountProvider(
    "serversMentionCountProvider",
    [](state::Ref& ref) {
        std::int64_t sum = 0;
        for (const auto& [id, e] : ref.watch(conversations::readStateControllerProvider).byConversation) {
            if (e.serverId) sum += e.mentionCount;
        }
        return static_cast<int>(sum);
    },
    state::Disposal::autoDispose);

const state::ProviderFamily<bool, QString> serverUnreadVisibleProvider(
    "serverUnreadVisibleProvider",
    [](state::Ref& ref, const QString& serverId) {
        const auto& mutes = ref.watch(conversations::mutesControllerProvider);
        const auto& reads = ref.watch(conversations::readStateControllerProvider);
        if (mutes.isServerMuted(serverId)) return false;
        for (const auto& [id, e] : reads.byConversation) {
            if (e.serverId != serverId || e.unreadCount == 0) continue;
            if (!e.channelId || !mutes.isChannelMuted(*e.channelId, serverId)) return true;
        }
        return false;
    },
    state::Disposal::autoDispose);

const state::Provider<bool> unmutedServerUnreadProvider(
    "unmutedServerUnreadProvider",
    [](state::Ref& ref) {
        const auto& mutes = ref.watch(conversations::mutesControllerProvider);
        for (const auto& [id, e] : ref.watch(conversations::readStateControllerProvider).byConversation) {
            if (!e.serverId || !e.channelId || e.unreadCount == 0 || e.voice) continue;
            if (!mutes.isServerMuted(*e.serverId) && !mutes.isChannelMuted(*e.channelId, std::nullopt))
                return true;
        }
        return false;
    },
    state::Disposal::autoDispose);

}  // namespace talemo::shell
