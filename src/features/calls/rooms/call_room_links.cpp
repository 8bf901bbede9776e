#include "features/calls/rooms/call_room_links.h"

#include <QRegularExpression>
#include <QUrl>

#include "core/logging/app_logger.h"
#include "features/accounts/profile/launch_links.h"
#include "features/accounts/profile/profile_links.h"
#include "features/invites/invite_links.h"

namespace talemo::calls {

namespace {

const QRegularExpression& codePattern() {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9]{8}$"));
    return pattern;
}

const QRegularExpression& schemeLink() {
    static const QRegularExpression pattern(
        QStringLiteral("^talemo://c/([^/?#\\s]+)/?(?:[?#].*)?$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

}  // namespace

bool isCallRoomCode(const QString& code) {
    return codePattern().match(code).hasMatch();
}

std::optional<QString> callRoomCodeFromHref(const QString& text) {
    const QString s = text.trimmed();
    if (const auto scheme = schemeLink().match(s); scheme.hasMatch()) {
        const QString code = scheme.captured(1);
        if (isCallRoomCode(code)) return code;
        return std::nullopt;
    }
    const QUrl url(s, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString urlScheme = url.scheme().toLower();
    if (urlScheme != QStringLiteral("https") && urlScheme != QStringLiteral("http")) return std::nullopt;
    if (!invites::inviteHosts().contains(url.host().toLower())) return std::nullopt;
    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.size() != 2 || segments[0] != QStringLiteral("c") || !isCallRoomCode(segments[1]))
        return std::nullopt;
    return segments[1];
}

QStringList callRoomCodesIn(const QString& text) {
    return accounts::linkedCodesIn(text, &callRoomCodeFromHref);
}

const state::NotifierProvider<PendingCallRoom> pendingCallRoomProvider("pendingCallRoomProvider");

std::optional<contracts::CallRoomIntent> PendingCallRoom::build() {
    const auto alive = aliveToken();
    accounts::followLaunchLinks(
        ref(), [alive] { return bool(alive); }, [this](const QString& link) { offer(link); },
        [](const QString& link) { return callRoomCodeFromHref(link).has_value(); }, [] {});
    return std::nullopt;
}

PendingCallRoom::~PendingCallRoom() = default;

void PendingCallRoom::offer(const QString& link) {
    const auto code = callRoomCodeFromHref(link);
    if (!code) return;
    logging::AppLogger::root().info(QStringLiteral("callRooms.pending.link"));
    setState(contracts::CallRoomIntent{.code = *code, .outside = true, .micClosed = true});
}

bool PendingCallRoom::enter(const QString& code, bool fromOutside) {
    if (!isCallRoomCode(code)) {
        logging::AppLogger::root().warning(QStringLiteral("callRooms.pending.enter: not a call room code"));
        return false;
    }
    logging::AppLogger::root().info(QStringLiteral("callRooms.pending.enter"));
    // The guest entry the sign-in screen offered for a link from outside still joins with the microphone
    // closed; it asks nothing more, as the user chose that room on the sign-in screen.
    const bool pendingHere = state() && state()->outside && state()->code == code;
    setState(contracts::CallRoomIntent{.code = code, .micClosed = fromOutside || pendingHere});
    return true;
}

std::optional<contracts::CallRoomIntent> PendingCallRoom::take() {
    std::optional<contracts::CallRoomIntent> intent = state();
    if (!intent) return std::nullopt;
    setState(std::nullopt);
    return intent;
}

}  // namespace talemo::calls
