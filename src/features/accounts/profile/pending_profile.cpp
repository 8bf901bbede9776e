#include "features/accounts/profile/pending_profile.h"

#include <QRegularExpression>

#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/ops/people_ops.h"
#include "core/platform/preferences.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "features/accounts/profile/launch_links.h"
#include "features/accounts/profile/profile_links.h"

namespace talemo::accounts {

namespace {
const logging::Logger& log() {
    return logging::AppLogger::root();
}
}  // namespace

namespace {
const StoredPending& storedProfile() {
    static const StoredPending stored{
        PendingProfile::idKey, PendingProfile::atKey,
        std::chrono::duration_cast<std::chrono::milliseconds>(PendingProfile::keepFor).count(),
        "profiles pending"};
    return stored;
}
}  // namespace

std::optional<QString> PendingProfile::build() {
    const auto alive = aliveToken();
    followLaunchLinks(
        ref(), [alive] { return bool(alive); }, [this](const QString& link) { offer(link); },
        [](const QString& link) { return profileIdFromLaunch(link).has_value(); },
        [this] {
            const auto stored = storedProfile().restore(nowMs(), [](const QString& id) {
                return profileIdFromLaunch(QStringLiteral("talemo://u/") + id);
            });
            if (stored && !state()) setState(stored);
        });
    return std::nullopt;
}

PendingProfile::~PendingProfile() = default;

std::int64_t PendingProfile::nowMs() const {
    return ref().read(state::clockProvider)->wallNowMs();
}

void PendingProfile::offer(const QString& link) {
    const auto id = profileIdFromLaunch(link);
    if (!id) return;
    log().info(QStringLiteral("profiles pending.offer"));
    setState(id);
    storedProfile().persist(id, nowMs());
}

std::optional<QString> PendingProfile::take() {
    const std::optional<QString> id = state();
    if (!id) return std::nullopt;
    setState(std::nullopt);
    storedProfile().persist(std::nullopt, nowMs());
    return id;
}

const state::NotifierProvider<PendingProfile> pendingProfileProvider("pendingProfileProvider");

std::optional<QString> contactOnlyId(const QString& content, bool hasSticker, bool hasAttachments,
                                     bool isReply) {
    if (hasSticker || hasAttachments || isReply) return std::nullopt;
    const QString trimmed = content.trimmed();
    static const QRegularExpression space(QStringLiteral("\\s"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    if (trimmed.isEmpty() || space.match(trimmed).hasMatch()) return std::nullopt;
    return profileIdFromHref(trimmed);
}

contracts::ServerMemberPayload memberOfUser(const contracts::UserPayload& user) {
    contracts::ServerMemberPayload member = contracts::ServerMemberPayload::ofUser(user);
    member.status = std::nullopt;
    member.lastSeenAt = std::nullopt;
    return member;
}

const state::AsyncProviderFamily<std::optional<contracts::UserPayload>, QString> contactUserProvider(
    "contactUserProvider",
    [](state::Ref ref, QString userId) -> QCoro::Task<std::optional<contracts::UserPayload>> {
        const net::PeopleOps ops = ref.read(net::peopleOpsProvider);
        try {
            contracts::UserPayload user = co_await ops.getUser(userId);
            co_return user;
        } catch (const net::GatewayException& e) {
            if (e.toString().contains(QStringLiteral("User not found"))) co_return std::nullopt;
            throw;
        }
    });

}  // namespace talemo::accounts
