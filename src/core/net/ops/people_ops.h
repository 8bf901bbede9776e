#pragma once

// People: friends and friend requests, presence, users and their profiles, privacy settings and blocks.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/json/json_fwd.h"
#include "core/json/list.h"
#include "core/net/gateway/gateway_area.h"
#include "core/state/provider.h"

namespace talemo::contracts {
struct UserPayload;
struct PendingRequestPayload;
struct UserProfilePayload;
struct ProfileLinkPayload;
struct MutualServerPayload;
struct PrivacySettingsPayload;
enum class PrivacyLevel;
enum class PrivacyExceptionScope;
}  // namespace talemo::contracts

namespace talemo::net {

class PeopleOps : public GatewayArea {
public:
    using GatewayArea::GatewayArea;

    QCoro::Task<std::vector<contracts::UserPayload>> listFriends() const;
    QCoro::Task<std::vector<contracts::PendingRequestPayload>> listPending() const;
    // The request's id.
    QCoro::Task<QString> sendFriendRequest(QString username) const;
    // Each gives back the other user's id.
    QCoro::Task<QString> acceptFriend(QString userId) const;
    QCoro::Task<QString> rejectFriend(QString userId) const;
    QCoro::Task<QString> removeFriend(QString userId) const;
    // Status text by user id; no ids: an empty map at once, nothing sent.
    QCoro::Task<std::map<QString, QString>> presenceQuery(QStringList userIds) const;
    QCoro::Task<contracts::UserPayload> getUser(QString userId) const;
    QCoro::Task<contracts::UserProfilePayload> getProfile(QString userId) const;
    // `clearAbout` sends the about text as null; `links` none leaves them unchanged.
    QCoro::Task<contracts::UserProfilePayload> setProfile(
        std::optional<QString> about, bool clearAbout,
        std::optional<json::List<contracts::ProfileLinkPayload>> links) const;
    QCoro::Task<contracts::UserPayload> updateMe(std::optional<QString> username = std::nullopt,
                                                 std::optional<QString> status = std::nullopt,
                                                 std::optional<bool> pokesEnabled = std::nullopt) const;
    QCoro::Task<> setLanguage(QString locale) const;
    QCoro::Task<> setDefaultReaction(QString reaction) const;
    QCoro::Task<std::vector<contracts::MutualServerPayload>> mutualServers(QString userId) const;
    QCoro::Task<std::vector<contracts::UserPayload>> mutualFriends(QString userId) const;
    QCoro::Task<contracts::PrivacySettingsPayload> getPrivacySettings() const;
    // Each key only when given; callers change one level or the flag at a time.
    struct PrivacyChange {
        std::optional<contracts::PrivacyLevel> friendRequests = std::nullopt;
        std::optional<contracts::PrivacyLevel> search = std::nullopt;
        std::optional<contracts::PrivacyLevel> dms = std::nullopt;
        std::optional<contracts::PrivacyLevel> calls = std::nullopt;
        std::optional<contracts::PrivacyLevel> videoCalls = std::nullopt;
        std::optional<contracts::PrivacyLevel> online = std::nullopt;
        std::optional<bool> invisible = std::nullopt;
        std::optional<contracts::PrivacyLevel> voice = std::nullopt;
        std::optional<contracts::PrivacyLevel> links = std::nullopt;
    };
    QCoro::Task<contracts::PrivacySettingsPayload> setPrivacy(PrivacyChange change) const;
    QCoro::Task<contracts::PrivacySettingsPayload> addPrivacyException(contracts::PrivacyExceptionScope scope,
                                                                       QString userId) const;
    QCoro::Task<contracts::PrivacySettingsPayload> removePrivacyException(
        contracts::PrivacyExceptionScope scope, QString userId) const;
    QCoro::Task<std::vector<contracts::UserPayload>> listBlocks() const;
    // The block list after the change.
    QCoro::Task<std::vector<contracts::UserPayload>> blockUser(QString userId) const;
    QCoro::Task<std::vector<contracts::UserPayload>> unblockUser(QString userId) const;
};

// The area on the container's gateway port.
extern const state::Provider<PeopleOps> peopleOpsProvider;

}  // namespace talemo::net
