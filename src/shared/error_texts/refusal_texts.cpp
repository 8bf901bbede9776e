#include "shared/error_texts/refusal_texts.h"

#include <array>
#include <stdexcept>

#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/state/error_text.h"

namespace talemo::error_texts {
namespace {

using i18n::trKey;

constexpr std::array<std::pair<const char*, const char*>, 4> kQuarantineActions = {{
    {"dm_stranger", trKey("quarantine.error.dmStranger")},
    {"friend_request", trKey("quarantine.error.friendRequest")},
    {"server_create", trKey("quarantine.error.serverCreate")},
    {"invite_create", trKey("quarantine.error.inviteCreate")},
}};

// Sought in the lower-cased refusal, first match wins (the video-call phrase before the call phrase).
constexpr std::array<std::pair<const char*, const char*>, 6> kPrivacyPhrases = {{
    {"recipient_deleted", trKey("message.error.recipientDeleted")},
    {"service_chat", trKey("serviceChat.readOnly")},
    {"restricts who can video call", trKey("privacy.error.videoCallRestricted")},
    {"restricts who can call", trKey("privacy.error.callRestricted")},
    {"restricts who can message", trKey("privacy.error.dmRestricted")},
    {"not accepting friend requests", trKey("friends.error.notAccepting")},
}};

constexpr std::array<std::pair<const char*, const char*>, 2> kSendPermissionPhrases = {{
    {"missing permission to attach files", trKey("message.noAttachPermission")},
    {"missing permission", trKey("message.noSendPermission")},
}};

// A decimal integer of 0 or more (digits only).
std::optional<qint64> readCount(QStringView text) {
    if (text.isEmpty()) return std::nullopt;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return std::nullopt;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return n;
}

template <std::size_t N>
const char* firstContained(const QString& lowered,
                           const std::array<std::pair<const char*, const char*>, N>& table) {
    for (const auto& [phrase, key] : table)
        if (lowered.contains(QLatin1String(phrase))) return key;
    return nullptr;
}

// The refusal of a caught error as the recognisers of a standard exception read it; empty for an error that
// is no standard exception, which no recogniser takes.
QString caughtRefusal(const std::exception_ptr& error) {
    return net::refusalCode(error, QString());
}

std::optional<QString> quarantineRefusalText(const i18n::Translator& tr, const QString& refusal) {
    const auto parsed = parseQuarantineError(refusal);
    if (!parsed) return std::nullopt;
    const char* key = trKey("quarantine.error.generic");
    for (const auto& [action, actionKey] : kQuarantineActions)
        if (parsed->action == QLatin1String(action)) key = actionKey;
    return tr.t(key, {{"time", formatRemaining(tr, parsed->seconds)}});
}

std::optional<QString> linkFailureWords(const i18n::Translator& tr, std::optional<LinkFailure> failure) {
    if (!failure) return std::nullopt;
    return *failure == LinkFailure::notSent ? tr.t("link.error.notSent") : tr.t("link.error.noAnswer");
}

QString two(int n) {
    return n < 10 ? QStringLiteral("0%1").arg(n) : QString::number(n);
}

}  // namespace

std::optional<QuarantineRefusal> parseQuarantineError(const QString& refusal) {
    static const QString prefix = QStringLiteral("quarantine:");
    if (!refusal.startsWith(prefix)) return std::nullopt;
    const QStringList pieces = refusal.mid(prefix.size()).split(u':');
    if (pieces.size() != 2 || pieces[0].isEmpty()) return std::nullopt;
    const auto seconds = readCount(pieces[1]);
    if (!seconds) return std::nullopt;
    return QuarantineRefusal{pieces[0], *seconds};
}

std::optional<MuteRefusal> parseMuteError(const QString& refusal) {
    static const QString prefix = QStringLiteral("muted:");
    if (!refusal.startsWith(prefix)) return std::nullopt;
    const QString rest = refusal.mid(prefix.size());
    const auto colon = rest.indexOf(u':');
    if (colon <= 0) return std::nullopt;
    const auto seconds = readCount(QStringView(rest).left(colon));
    if (!seconds) return std::nullopt;
    return MuteRefusal{rest.mid(colon + 1).trimmed(), *seconds};
}

QString formatRemaining(const i18n::Translator& tr, qint64 seconds) {
    if (seconds < 60) return tr.t("time.lessThanMinute");
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds % 3600 / 60;
    if (hours == 0) return tr.t("time.minutesShort", {{"n", minutes}});
    return tr.t("time.hoursMinutesShort", {{"h", hours}, {"m", minutes}});
}

std::optional<QString> quarantineErrorText(const i18n::Translator& tr, const std::exception& error) {
    return quarantineRefusalText(tr, net::refusalCode(error));
}

std::optional<QString> quarantineErrorText(const i18n::Translator& tr, const std::exception_ptr& error) {
    return quarantineRefusalText(tr, caughtRefusal(error));
}

std::optional<QString> muteErrorText(const i18n::Translator& tr, const std::exception& error,
                                     const QDateTime& now) {
    const auto parsed = parseMuteError(net::refusalCode(error));
    if (!parsed) return std::nullopt;
    const QDateTime end = now.addSecs(parsed->seconds);
    const QString until = two(end.date().day()) + u'.' + two(end.date().month()) + u' ' +
                          two(end.time().hour()) + u':' + two(end.time().minute());
    if (parsed->reason.isEmpty()) return tr.t("mute.error.noReason", {{"until", until}});
    return tr.t("mute.error.write", {{"until", until}, {"reason", parsed->reason}});
}

const char* privacyGateErrorKey(const std::exception& error) {
    return firstContained(net::refusalCode(error).toLower(), kPrivacyPhrases);
}

const char* privacyGateErrorKey(const std::exception_ptr& error) {
    return firstContained(caughtRefusal(error).toLower(), kPrivacyPhrases);
}

bool isDmRestrictedError(const std::exception& error) {
    const char* key = privacyGateErrorKey(error);
    return key != nullptr && qstrcmp(key, "privacy.error.dmRestricted") == 0;
}

const char* sendPermissionErrorKey(const std::exception& error) {
    return firstContained(net::refusalCode(error).toLower(), kSendPermissionPhrases);
}

std::optional<KeyWithArgs> sendLimitErrorKey(const std::exception& error) {
    const QString text = net::refusalCode(error);
    static const QString flood = QStringLiteral("flood_wait:");
    if (text.startsWith(flood)) {
        bool ok = false;
        qint64 n = text.mid(flood.size()).toLongLong(&ok);
        if (!ok) n = 1;
        return KeyWithArgs{trKey("message.floodWait"), {{"n", n}}};
    }
    if (text.contains(QLatin1String("message_too_long")))
        return KeyWithArgs{trKey("message.tooLong"), {{"max", 4096}}};
    return std::nullopt;
}

bool isGifGone(const QString& reason) {
    return reason.contains(QLatin1String("gif_not_found"));
}

std::optional<QString> sendRefusalText(const i18n::Translator& tr, const QString& reason) {
    if (reason == QLatin1String("file:missing")) return tr.t("message.fileGone");
    if (reason == QLatin1String("file:tab")) return tr.t("message.fileGoneTab");
    if (isGifGone(reason)) return tr.t("gifs.gone");
    const std::runtime_error error(reason.toStdString());
    if (auto text = muteErrorText(tr, error)) return text;
    if (auto text = quarantineErrorText(tr, error)) return text;
    if (auto limit = sendLimitErrorKey(error)) return tr.t(limit->key, limit->args);
    if (const char* key = sendPermissionErrorKey(error)) return tr.t(key);
    if (const char* key = privacyGateErrorKey(error)) return tr.t(key);
    return std::nullopt;
}

std::optional<LinkFailure> linkFailureOf(const std::exception& error) {
    if (dynamic_cast<const net::GatewayNotConnected*>(&error)) return LinkFailure::notSent;
    if (dynamic_cast<const net::GatewayAckLost*>(&error)) return LinkFailure::noAnswer;
    return std::nullopt;
}

std::optional<QString> linkFailureText(const i18n::Translator& tr, const std::exception& error) {
    return linkFailureWords(tr, linkFailureOf(error));
}

std::optional<QString> linkFailureText(const i18n::Translator& tr, const std::exception_ptr& error) {
    if (state::caughtAs<net::GatewayNotConnected>(error)) return linkFailureWords(tr, LinkFailure::notSent);
    if (state::caughtAs<net::GatewayAckLost>(error)) return linkFailureWords(tr, LinkFailure::noAnswer);
    return std::nullopt;
}

}  // namespace talemo::error_texts
