#pragma once

// The signed-in account's privacy settings as the server holds them (eight levels, three exception lists
// and invisible mode) and the users it blocked. Taken from the ready snapshot or loaded by the controller,
// reloaded when the server announces a change, and changed only through acknowledged operations whose
// replies replace the local copy (nothing is optimistic). One controller per account container.

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/privacy.gen.h"
#include "core/contracts/user.gen.h"
#include "core/json/list.h"
#include "core/state/notifier.h"

namespace talemo::net {
class GatewayFeature;
}  // namespace talemo::net

namespace talemo::preferences {

// The level a privacy change names; each value's name is its payload key and its "privacy:set" key.
enum class PrivacySettingField { friendRequests, search, dms, calls, videoCalls, online, voice, links };
const char* privacySettingFieldName(PrivacySettingField field);
// The field's level in a settings record (none for an absent `voice` or `links`).
std::optional<contracts::PrivacyLevel> privacyLevelOf(const contracts::PrivacySettingsPayload& settings,
                                                      PrivacySettingField field);

// Replaced whole on every change; two states are the same only when they are the same version.
struct PrivacyState {
    // Absent until the ready snapshot or the first successful load; never absent again after that.
    std::optional<contracts::PrivacySettingsPayload> settings = std::nullopt;
    json::List<contracts::UserPayload> blocks = {};
    // A load is under way (one or more).
    bool loading = false;
    // The last load failed.
    bool error = false;
    std::uint64_t version = 0;

    // The ids of `blocks`, built once per list.
    const QSet<QString>& blockedIds() const;
    bool isBlocked(const QString& userId) const { return blockedIds().contains(userId); }
    // Invisible mode as the server last said (false while the settings are absent).
    bool invisible() const { return settings && settings->invisible; }

    bool operator==(const PrivacyState& other) const { return version == other.version; }

    std::shared_ptr<const QSet<QString>> blockedIdSet = nullptr;
};

// The state with `blocks` replaced and its id set built for it.
PrivacyState withBlocks(PrivacyState state, json::List<contracts::UserPayload> blocks);

class PrivacyController : public state::Notifier<PrivacyState> {
public:
    PrivacyController();
    ~PrivacyController() override;

    PrivacyState build() override;

    // "privacy:get", then "blocks:list"; a failure is logged and sets `error` (the copies stay); never
    // throws.
    QCoro::Task<> load();
    // Each sends one operation and replaces the settings (or the blocked list) by the reply; the gateway's
    // failure is thrown and the state stays.
    QCoro::Task<> setLevel(PrivacySettingField field, contracts::PrivacyLevel level);
    QCoro::Task<> setInvisible(bool invisible);
    QCoro::Task<> addException(contracts::PrivacyExceptionScope scope, QString userId);
    QCoro::Task<> removeException(contracts::PrivacyExceptionScope scope, QString userId);
    QCoro::Task<> block(QString userId);
    QCoro::Task<> unblock(QString userId);

private:
    // Replies are applied in the order the requests were sent: each request of a part (settings or the
    // blocked list) takes the next number, and a reply older than the last one applied is dropped.
    struct Part {
        std::uint64_t applied = 0;
    };
    std::uint64_t nextTicket() { return ++tickets_; }
    bool fresher(Part& part, std::uint64_t ticket);
    void publish(PrivacyState next, bool blocksChanged);
    void applySettings(std::uint64_t ticket, contracts::PrivacySettingsPayload settings);
    void applyBlocks(std::uint64_t ticket, json::List<contracts::UserPayload> blocks);
    void setLoading(int delta, std::optional<bool> error);
    QCoro::Task<bool> loadBlocks();
    QCoro::Task<bool> onConnected();
    QCoro::Task<> changeSettings(std::uint64_t ticket, QCoro::Task<contracts::PrivacySettingsPayload> call);
    QCoro::Task<> changeBlocks(std::uint64_t ticket, QCoro::Task<std::vector<contracts::UserPayload>> call);

    std::unique_ptr<net::GatewayFeature> gateway_;
    std::uint64_t tickets_ = 0;
    std::uint64_t versions_ = 0;
    Part settingsPart_;
    Part blocksPart_;
    int loads_ = 0;
};

// Created on first use and kept for the whole life of the account's container.
extern const state::NotifierProvider<PrivacyController> privacyControllerProvider;

}  // namespace talemo::preferences
