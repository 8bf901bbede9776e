#include "core/contracts/bootstrap.gen.h"
#include "core/contracts/notification_list.h"
#include "core/json/record_impl.h"

namespace talemo::contracts {

// Strict like every generated reader, except the notification inbox, which drops what it cannot read.
ReadySnapshot ReadySnapshot::fromNode(const json::Node& node) {
    const json::NodeReader in(node, "ReadySnapshot");
    using json::List;
    auto me = in.required<UserPayload>("me");
    auto servers = in.orDefault<List<ServerPayload>>("servers", {});
    auto friends = in.orDefault<List<UserPayload>>("friends", {});
    auto pending = in.orDefault<List<PendingRequestPayload>>("pending", {});
    auto dms = in.orDefault<List<DmPayload>>("dms", {});
    auto readStates = in.orDefault<List<ReadStatePayload>>("readStates", {});
    const json::Node inbox = in.find("notifications");
    auto notifications = inbox.present() ? parseNotifications(inbox) : List<NotificationPayload>{};
    auto mutes = in.orDefault<List<MutePayload>>("mutes", {});
    auto privacy = in.required<PrivacySettingsPayload>("privacy");
    auto blocks = in.orDefault<List<UserPayload>>("blocks", {});
    auto serverTs = in.required<std::int64_t>("serverTs");
    auto notificationPrefs = in.optional<NotificationPrefsPayload>("notificationPrefs");
    auto dmFolders = in.optional<List<DmFolderPayload>>("dmFolders");
    auto railLayout = in.optional<RailLayoutPayload>("railLayout");
    auto defaultReaction = in.optional<QString>("defaultReaction");
    auto unreadReactions = in.optional<List<ReactionUnreadPayload>>("unreadReactions");
    auto locale = in.optional<QString>("locale");
    auto controlPins = in.optional<ControlPinsPayload>("controlPins");
    return ReadySnapshot{
        .me = std::move(me),
        .servers = std::move(servers),
        .friends = std::move(friends),
        .pending = std::move(pending),
        .dms = std::move(dms),
        .readStates = std::move(readStates),
        .notifications = std::move(notifications),
        .mutes = std::move(mutes),
        .privacy = std::move(privacy),
        .blocks = std::move(blocks),
        .serverTs = serverTs,
        .notificationPrefs = std::move(notificationPrefs),
        .dmFolders = std::move(dmFolders),
        .railLayout = std::move(railLayout),
        .defaultReaction = std::move(defaultReaction),
        .unreadReactions = std::move(unreadReactions),
        .locale = std::move(locale),
        .controlPins = std::move(controlPins),
    };
}

}  // namespace talemo::contracts
