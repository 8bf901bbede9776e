#include "features/invites/invite_errors.h"

#include <array>
#include <initializer_list>
#include <optional>
#include <utility>

#include "core/net/gateway/gateway_exception.h"
#include "shared/error_texts/refusal_texts.h"

namespace talemo::invites {

QString inviteErrorText(const i18n::Translator& tr, const std::exception_ptr& failure) {
    if (net::isLinkFailure(failure)) return tr.t(i18n::trKey("invite.error.connection"));
    const auto refusal = net::gatewayRefusal(failure);
    if (!refusal) return tr.t(i18n::trKey("member.actionFailed"));
    if (auto quarantine = error_texts::quarantineErrorText(tr, failure)) return *quarantine;
    static const std::array<std::pair<const char*, const char*>, 9> codes{{
        {"invite_unknown", i18n::trKey("invite.error.unknown")},
        {"invite_paused", i18n::trKey("invite.error.paused")},
        {"invite_banned", i18n::trKey("invite.error.banned")},
        {"invite_limit_reached", i18n::trKey("invite.error.limit")},
        {"vanity_taken", i18n::trKey("invite.error.vanityTaken")},
        {"vanity_invalid", i18n::trKey("invite.error.vanityInvalid")},
        {"vanity_disabled", i18n::trKey("invite.error.vanityDisabled")},
        {"invite_role_elevated", i18n::trKey("invite.error.roleElevated")},
        {"Missing permission", i18n::trKey("invite.error.forbidden")},
    }};
    for (const auto& [code, key] : codes) {
        if (*refusal == QLatin1String(code)) return tr.t(key);
    }
    return *refusal;
}

QString inviteSendErrorText(const i18n::Translator& tr, const std::exception_ptr& failure) {
    if (const char* key = error_texts::privacyGateErrorKey(failure)) return tr.t(i18n::trKey(key));
    return inviteErrorText(tr, failure);
}

namespace {
// The server's refusal text, for a gateway error that is neither a lost acknowledgement nor no connection.
std::optional<QString> refusalOf(const std::exception_ptr& failure) {
    if (net::isLinkFailure(failure)) return std::nullopt;
    return net::gatewayRefusal(failure);
}
}  // namespace

bool isUnknownInvite(const std::exception_ptr& failure) {
    return refusalOf(failure) == QStringLiteral("invite_unknown");
}

bool isClosedInvite(const std::exception_ptr& failure) {
    const auto refusal = refusalOf(failure);
    if (!refusal) return false;
    for (const char* code : {"invite_unknown", "invite_paused", "invite_banned"}) {
        if (*refusal == QLatin1String(code)) return true;
    }
    return false;
}

}  // namespace talemo::invites
