#include "features/invites/pending_invite.h"

#include "core/logging/app_logger.h"
#include "core/platform/preferences.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "features/accounts/profile/launch_links.h"
#include "features/invites/invite_links.h"

namespace talemo::invites {

namespace {
const logging::Logger& log() {
    return logging::AppLogger::root();
}

bool isOutsideInvite(const QString& link) {
    return looksLikeInvite(link) && inviteCodeFrom(link).has_value();
}
}  // namespace

namespace {
const accounts::StoredPending& storedInvite() {
    static const accounts::StoredPending stored{
        PendingInvite::codeKey, PendingInvite::atKey,
        std::chrono::duration_cast<std::chrono::milliseconds>(PendingInvite::keepFor).count(),
        "invites pending"};
    return stored;
}
}  // namespace

std::optional<QString> PendingInvite::build() {
    const auto alive = aliveToken();
    accounts::followLaunchLinks(
        ref(), [alive] { return bool(alive); }, [this](const QString& link) { offer(link); },
        &isOutsideInvite,
        [this] {
            const auto stored = storedInvite().restore(nowMs(), &inviteCodeFrom);
            if (stored && !state()) setState(stored);
        });
    return std::nullopt;
}

PendingInvite::~PendingInvite() = default;

std::int64_t PendingInvite::nowMs() const {
    return ref().read(state::clockProvider)->wallNowMs();
}

void PendingInvite::offer(const QString& link) {
    if (!looksLikeInvite(link)) return;
    if (const auto code = inviteCodeFrom(link)) keep(*code, "invites pending.offer");
}

void PendingInvite::offerTyped(const QString& text) {
    if (const auto code = inviteCodeFrom(text)) keep(*code, "invites pending.typed");
}

void PendingInvite::keep(const QString& code, const char* line) {
    log().info(QString::fromLatin1(line));
    setState(code);
    storedInvite().persist(code, nowMs());
}

std::optional<QString> PendingInvite::take() {
    const std::optional<QString> code = state();
    if (!code) return std::nullopt;
    setState(std::nullopt);
    return code;
}

void PendingInvite::settled(const QString& code) {
    if (state()) return;  // a newer code is pending and stored
    if (storedInvite().stored() == code) storedInvite().persist(std::nullopt, nowMs());
}

const state::NotifierProvider<PendingInvite> pendingInviteProvider("pendingInviteProvider");

}  // namespace talemo::invites
