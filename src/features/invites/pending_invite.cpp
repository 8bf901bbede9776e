#include "features/invites/pending_invite.h"

#include "core/logging/app_logger.h"
#include "core/platform/preferences.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "features/invites/invite_links.h"
#include "features/profile/launch_links.h"

namespace talemo::invites {

namespace {
const logging::Logger& log() {
    return logging::AppLogger::root();
}

bool isOutsideInvite(const QString& link) {
    return looksLikeInvite(link) && inviteCodeFrom(link).has_value();
}
}  // namespace

std::optional<QString> PendingInvite::build() {
    auto& source = profile::LaunchLinkSource::instance();
    const auto alive = aliveToken();
    listener_ = source.listen([this, alive](const QString& link) {
        if (alive) offer(link);
    });
    const auto id = *listener_;
    ref().onDispose([id] { profile::LaunchLinkSource::instance().unlisten(id); });
    state::scheduleMicrotask([this, alive] {
        if (!alive) return;
        // The launch link is taken once per process: a later graph (another account) falls back to the
        // stored pair.
        const auto launch = profile::LaunchLinkSource::instance().takeInitial(&isOutsideInvite);
        if (launch) {
            offer(*launch);
            return;
        }
        const auto stored = restoreStored();
        if (stored && !state()) setState(stored);
    });
    return std::nullopt;
}

PendingInvite::~PendingInvite() = default;

std::optional<QString> PendingInvite::restoreStored() const {
    try {
        auto& prefs = platform::Preferences::instance();
        const auto code = prefs.text(QString::fromLatin1(codeKey));
        const auto at = prefs.integer(QString::fromLatin1(atKey));
        if (!code || !at) return std::nullopt;
        const std::int64_t age = ref().read(state::clockProvider)->wallNowMs() - *at;
        if (age >= 0 && age <= std::chrono::duration_cast<std::chrono::milliseconds>(keepFor).count())
            return inviteCodeFrom(*code);
        prefs.remove(QString::fromLatin1(codeKey));
        prefs.remove(QString::fromLatin1(atKey));
    } catch (...) {
        log().warning(QStringLiteral("invites pending.restore.error: ") +
                      state::errorText(std::current_exception()));
    }
    return std::nullopt;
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
    persist(code);
}

std::optional<QString> PendingInvite::take() {
    const std::optional<QString> code = state();
    if (!code) return std::nullopt;
    setState(std::nullopt);
    return code;
}

void PendingInvite::settled(const QString& code) {
    if (state()) return;  // a newer code is pending and stored
    const auto stored = platform::Preferences::instance().text(QString::fromLatin1(codeKey));
    if (stored && *stored == code) persist(std::nullopt);
}

void PendingInvite::persist(const std::optional<QString>& code) {
    try {
        auto& prefs = platform::Preferences::instance();
        if (!code) {
            prefs.remove(QString::fromLatin1(codeKey));
            prefs.remove(QString::fromLatin1(atKey));
            return;
        }
        const bool stored =
            prefs.setText(QString::fromLatin1(codeKey), *code) &&
            prefs.setInteger(QString::fromLatin1(atKey), ref().read(state::clockProvider)->wallNowMs());
        if (!stored)
            log().warning(QStringLiteral("invites pending.persist.error: the preferences did not store it"));
    } catch (...) {
        log().warning(QStringLiteral("invites pending.persist.error: ") +
                      state::errorText(std::current_exception()));
    }
}

const state::NotifierProvider<PendingInvite> pendingInviteProvider("pendingInviteProvider");

}  // namespace talemo::invites
