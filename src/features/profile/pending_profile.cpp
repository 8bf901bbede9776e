#include "features/profile/pending_profile.h"

#include <QRegularExpression>

#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/ops/people_ops.h"
#include "core/platform/preferences.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "features/profile/launch_links.h"
#include "features/profile/profile_links.h"

namespace talemo::profile {

namespace {
const logging::Logger& log() {
    return logging::AppLogger::root();
}
}  // namespace

std::optional<QString> PendingProfile::build() {
    auto& source = LaunchLinkSource::instance();
    const auto alive = aliveToken();
    listener_ = source.listen([this, alive](const QString& link) {
        if (alive) offer(link);
    });
    const auto id = *listener_;
    ref().onDispose([id] { LaunchLinkSource::instance().unlisten(id); });
    state::scheduleMicrotask([this, alive] {
        if (!alive) return;
        const auto launch = LaunchLinkSource::instance().takeInitial(
            [](const QString& link) { return profileIdFromLaunch(link).has_value(); });
        if (launch) {
            offer(*launch);
            return;
        }
        const auto stored = restoreStored();
        if (stored && !state()) setState(stored);
    });
    return std::nullopt;
}

PendingProfile::~PendingProfile() = default;

std::optional<QString> PendingProfile::restoreStored() const {
    try {
        auto& prefs = platform::Preferences::instance();
        const auto id = prefs.text(QString::fromLatin1(idKey));
        const auto at = prefs.integer(QString::fromLatin1(atKey));
        if (!id || !at) return std::nullopt;
        const std::int64_t age = ref().read(state::clockProvider)->wallNowMs() - *at;
        if (age >= 0 && age <= std::chrono::duration_cast<std::chrono::milliseconds>(keepFor).count()) {
            return profileIdFromLaunch(QStringLiteral("talemo://u/") + *id);
        }
        prefs.remove(QString::fromLatin1(idKey));
        prefs.remove(QString::fromLatin1(atKey));
    } catch (...) {
        log().warning(QStringLiteral("profiles pending.restore.error: ") +
                      state::errorText(std::current_exception()));
    }
    return std::nullopt;
}

void PendingProfile::offer(const QString& link) {
    const auto id = profileIdFromLaunch(link);
    if (!id) return;
    log().info(QStringLiteral("profiles pending.offer"));
    setState(id);
    auto& prefs = platform::Preferences::instance();
    const bool stored =
        prefs.setText(QString::fromLatin1(idKey), *id) &&
        prefs.setInteger(QString::fromLatin1(atKey), ref().read(state::clockProvider)->wallNowMs());
    if (!stored)
        log().warning(QStringLiteral("profiles pending.persist.error: the preferences did not store it"));
}

std::optional<QString> PendingProfile::take() {
    const std::optional<QString> id = state();
    if (!id) return std::nullopt;
    setState(std::nullopt);
    auto& prefs = platform::Preferences::instance();
    prefs.remove(QString::fromLatin1(idKey));
    prefs.remove(QString::fromLatin1(atKey));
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
    contracts::ServerMemberPayload member;
    member.id = user.id;
    member.username = user.username;
    member.discriminator = user.discriminator;
    member.displayName = user.displayName;
    member.avatarId = user.avatarId;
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

}  // namespace talemo::profile
