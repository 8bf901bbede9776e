// Typed operations: friends, presence, users and profiles, privacy and blocks.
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
        if (value.is_string()) out[QString::fromStdString(key)] = QString::fromStdString(value.get<std::string>());
    }
    return out;
}

Json user(const QString& userId) { return Payload().put("userId", userId); }
Json exception(PrivacyExceptionScope scope, const QString& userId) {
    return Payload().put("scope", scope).put("userId", userId);
}

}  // namespace

QCoro::Task<std::vector<UserPayload>> GatewayClient::listFriends() {
    return request(QStringLiteral("friends:list"), Payload(), &ops::readList<UserPayload>);
}

QCoro::Task<std::vector<PendingRequestPayload>> GatewayClient::listPending() {
    return request(QStringLiteral("friends:pending"), Payload(), &ops::readList<PendingRequestPayload>);
}

QCoro::Task<QString> GatewayClient::sendFriendRequest(QString username) {
    return request(QStringLiteral("friend:request"), Payload().put("username", username),
                   &ops::requiredTextAt<"id">);
}

QCoro::Task<QString> GatewayClient::acceptFriend(QString userId) {
    return request(QStringLiteral("friend:accept"), user(userId), &ops::requiredTextAt<"userId">);
}

QCoro::Task<QString> GatewayClient::rejectFriend(QString userId) {
    return request(QStringLiteral("friend:reject"), user(userId), &ops::requiredTextAt<"userId">);
}

QCoro::Task<QString> GatewayClient::removeFriend(QString userId) {
    return request(QStringLiteral("friend:remove"), user(userId), &ops::requiredTextAt<"userId">);
}

QCoro::Task<std::map<QString, QString>> GatewayClient::presenceQuery(QStringList userIds) {
    if (userIds.isEmpty()) co_return std::map<QString, QString>{};
    const Json payload = Payload().put("userIds", userIds);
    const Json data = co_await ack(QStringLiteral("presence:query"), payload);
    co_return readStatuses(data);
}

QCoro::Task<UserPayload> GatewayClient::getUser(QString userId) {
    return request(QStringLiteral("user:get"), user(userId), &ops::readRecord<UserPayload>);
}

QCoro::Task<UserProfilePayload> GatewayClient::getProfile(QString userId) {
    return request(QStringLiteral("user:profile"), user(userId), &ops::readRecord<UserProfilePayload>);
}

QCoro::Task<UserProfilePayload> GatewayClient::setProfile(std::optional<QString> about, bool clearAbout,
                                                          std::optional<json::List<ProfileLinkPayload>> links) {
    Payload payload;
    if (clearAbout) {
        payload.putNull("about");
    } else {
        payload.putIfGiven("about", about);
    }
    if (links) {
        Json wire = Json::array();
        for (const ProfileLinkPayload& link : *links) wire.push_back(Payload().put("service", link.service).put("handle", link.handle).json());
        payload.put("links", wire);
    }
    return request(QStringLiteral("user:profile:set"), payload, &ops::readRecord<UserProfilePayload>);
}

QCoro::Task<UserPayload> GatewayClient::updateMe(std::optional<QString> username, std::optional<QString> status,
                                                 std::optional<bool> pokesEnabled) {
    return request(QStringLiteral("user:update"),
                   Payload().putIfGiven("username", username).putIfGiven("status", status).putIfGiven("pokesEnabled", pokesEnabled),
                   &ops::readRecord<UserPayload>);
}

QCoro::Task<> GatewayClient::setLanguage(QString locale) {
    return requestNone(QStringLiteral("user:update"), Payload().put("locale", locale));
}

QCoro::Task<> GatewayClient::setDefaultReaction(QString reaction) {
    return requestNone(QStringLiteral("user:update"), Payload().put("defaultReaction", reaction));
}

QCoro::Task<std::vector<MutualServerPayload>> GatewayClient::mutualServers(QString userId) {
    return request(QStringLiteral("users:mutual-servers"), user(userId), &ops::readList<MutualServerPayload>);
}

QCoro::Task<std::vector<UserPayload>> GatewayClient::mutualFriends(QString userId) {
    return request(QStringLiteral("users:mutual-friends"), user(userId), &ops::readList<UserPayload>);
}

QCoro::Task<PrivacySettingsPayload> GatewayClient::getPrivacySettings() {
    return request(QStringLiteral("privacy:get"), Payload(), &ops::readRecord<PrivacySettingsPayload>);
}

QCoro::Task<PrivacySettingsPayload> GatewayClient::setPrivacy(PrivacyChange c) {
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

QCoro::Task<PrivacySettingsPayload> GatewayClient::addPrivacyException(PrivacyExceptionScope scope, QString userId) {
    return request(QStringLiteral("privacy:exception:add"), exception(scope, userId),
                   &ops::readRecord<PrivacySettingsPayload>);
}

QCoro::Task<PrivacySettingsPayload> GatewayClient::removePrivacyException(PrivacyExceptionScope scope, QString userId) {
    return request(QStringLiteral("privacy:exception:remove"), exception(scope, userId),
                   &ops::readRecord<PrivacySettingsPayload>);
}

QCoro::Task<std::vector<UserPayload>> GatewayClient::listBlocks() {
    return request(QStringLiteral("blocks:list"), Payload(), &ops::readList<UserPayload>);
}

QCoro::Task<std::vector<UserPayload>> GatewayClient::blockUser(QString userId) {
    return request(QStringLiteral("blocks:add"), user(userId), &ops::readList<UserPayload>);
}

QCoro::Task<std::vector<UserPayload>> GatewayClient::unblockUser(QString userId) {
    return request(QStringLiteral("blocks:remove"), user(userId), &ops::readList<UserPayload>);
}

}  // namespace talemo::net
