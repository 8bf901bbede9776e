// Typed operations: friends, presence, users and profiles, privacy and blocks.
#include "core/net/ops/people_ops.h"

#include "core/contracts/privacy.gen.h"
#include "core/contracts/profile.gen.h"
#include "core/contracts/server.gen.h"
#include "core/contracts/social.gen.h"
#include "core/contracts/user.gen.h"
#include "core/net/gateway/gateway_ops.h"

namespace talemo::net {

using namespace contracts;
using ops::Payload;

namespace {

std::map<QString, QString> readStatuses(const Json& d) {
    std::map<QString, QString> out;
    const Json& statuses = ops::field(d, "statuses");
    if (!statuses.is_object()) return out;
    for (const auto& [key, value] : statuses.items()) {
        if (value.is_string())
            out[QString::fromStdString(key)] = QString::fromStdString(value.get<std::string>());
    }
    return out;
}

Json user(const QString& userId) {
    return Payload().put("userId", userId);
}
Json exception(PrivacyExceptionScope scope, const QString& userId) {
    return Payload().put("scope", scope).put("userId", userId);
}

}  // namespace

const state::Provider<PeopleOps> peopleOpsProvider = ops::areaProvider<PeopleOps>("peopleOpsProvider");

QCoro::Task<std::vector<UserPayload>> PeopleOps::listFriends() const {
    return request(QStringLiteral("friends:list"), Payload(), &ops::readList<UserPayload>);
}

QCoro::Task<std::vector<PendingRequestPayload>> PeopleOps::listPending() const {
    return request(QStringLiteral("friends:pending"), Payload(), &ops::readList<PendingRequestPayload>);
}

QCoro::Task<QString> PeopleOps::sendFriendRequest(QString username) const {
    return request(QStringLiteral("friend:request"), Payload().put("username", username),
                   &ops::requiredTextAt<"id">);
}

QCoro::Task<QString> PeopleOps::acceptFriend(QString userId) const {
    return request(QStringLiteral("friend:accept"), user(userId), &ops::requiredTextAt<"userId">);
}

QCoro::Task<QString> PeopleOps::rejectFriend(QString userId) const {
    return request(QStringLiteral("friend:reject"), user(userId), &ops::requiredTextAt<"userId">);
}

QCoro::Task<QString> PeopleOps::removeFriend(QString userId) const {
    return request(QStringLiteral("friend:remove"), user(userId), &ops::requiredTextAt<"userId">);
}

QCoro::Task<std::map<QString, QString>> PeopleOps::presenceQuery(QStringList userIds) const {
    if (userIds.isEmpty()) return ops::ready(std::map<QString, QString>{});
    return request(QStringLiteral("presence:query"), Payload().put("userIds", userIds), &readStatuses);
}

QCoro::Task<UserPayload> PeopleOps::getUser(QString userId) const {
    return request(QStringLiteral("user:get"), user(userId), &ops::readRecord<UserPayload>);
}

QCoro::Task<UserProfilePayload> PeopleOps::getProfile(QString userId) const {
    return request(QStringLiteral("user:profile"), user(userId), &ops::readRecord<UserProfilePayload>);
}

QCoro::Task<UserProfilePayload> PeopleOps::setProfile(
    std::optional<QString> about, bool clearAbout,
    std::optional<json::List<ProfileLinkPayload>> links) const {
    Payload payload;
    if (clearAbout) {
        payload.putNull("about");
    } else {
        payload.putIfGiven("about", about);
    }
    if (links) {
        Json wire = Json::array();
        for (const ProfileLinkPayload& link : *links)
            wire.push_back(Payload().put("service", link.service).put("handle", link.handle).json());
        payload.put("links", wire);
    }
    return request(QStringLiteral("user:profile:set"), payload, &ops::readRecord<UserProfilePayload>);
}

QCoro::Task<UserPayload> PeopleOps::updateMe(std::optional<QString> username, std::optional<QString> status,
                                             std::optional<bool> pokesEnabled) const {
    return request(QStringLiteral("user:update"),
                   Payload()
                       .putIfGiven("username", username)
                       .putIfGiven("status", status)
                       .putIfGiven("pokesEnabled", pokesEnabled),
                   &ops::readRecord<UserPayload>);
}

QCoro::Task<> PeopleOps::setLanguage(QString locale) const {
    return requestNone(QStringLiteral("user:update"), Payload().put("locale", locale));
}

QCoro::Task<> PeopleOps::setDefaultReaction(QString reaction) const {
    return requestNone(QStringLiteral("user:update"), Payload().put("defaultReaction", reaction));
}

QCoro::Task<std::vector<MutualServerPayload>> PeopleOps::mutualServers(QString userId) const {
    return request(QStringLiteral("users:mutual-servers"), user(userId), &ops::readList<MutualServerPayload>);
}

QCoro::Task<std::vector<UserPayload>> PeopleOps::mutualFriends(QString userId) const {
    return request(QStringLiteral("users:mutual-friends"), user(userId), &ops::readList<UserPayload>);
}

QCoro::Task<PrivacySettingsPayload> PeopleOps::getPrivacySettings() const {
    return request(QStringLiteral("privacy:get"), Payload(), &ops::readRecord<PrivacySettingsPayload>);
}

QCoro::Task<PrivacySettingsPayload> PeopleOps::setPrivacy(PrivacyChange c) const {
    return request(QStringLiteral("privacy:set"),
                   Payload()
                       .putIfGiven("friendRequests", c.friendRequests)
                       .putIfGiven("search", c.search)
                       .putIfGiven("dms", c.dms)
                       .putIfGiven("calls", c.calls)
                       .putIfGiven("videoCalls", c.videoCalls)
                       .putIfGiven("online", c.online)
                       .putIfGiven("invisible", c.invisible)
                       .putIfGiven("voice", c.voice)
                       .putIfGiven("links", c.links),
                   &ops::readRecord<PrivacySettingsPayload>);
}

QCoro::Task<PrivacySettingsPayload> PeopleOps::addPrivacyException(PrivacyExceptionScope scope,
                                                                   QString userId) const {
    return request(QStringLiteral("privacy:exception:add"), exception(scope, userId),
                   &ops::readRecord<PrivacySettingsPayload>);
}

QCoro::Task<PrivacySettingsPayload> PeopleOps::removePrivacyException(PrivacyExceptionScope scope,
                                                                      QString userId) const {
    return request(QStringLiteral("privacy:exception:remove"), exception(scope, userId),
                   &ops::readRecord<PrivacySettingsPayload>);
}

QCoro::Task<std::vector<UserPayload>> PeopleOps::listBlocks() const {
    return request(QStringLiteral("blocks:list"), Payload(), &ops::readList<UserPayload>);
}

QCoro::Task<std::vector<UserPayload>> PeopleOps::blockUser(QString userId) const {
    return request(QStringLiteral("blocks:add"), user(userId), &ops::readList<UserPayload>);
}

QCoro::Task<std::vector<UserPayload>> PeopleOps::unblockUser(QString userId) const {
    return request(QStringLiteral("blocks:remove"), user(userId), &ops::readList<UserPayload>);
}

}  // namespace talemo::net
