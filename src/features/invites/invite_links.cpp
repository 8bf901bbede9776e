#include "features/invites/invite_links.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include "features/profile/profile_links.h"

namespace talemo::invites {

namespace {

const QRegularExpression& schemeLink() {
    static const QRegularExpression pattern(
        QStringLiteral("^talemo://invite/([^/?#\\s]+)/?(?:[?#].*)?$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

const QRegularExpression& pathLink() {
    static const QRegularExpression pattern(
        QStringLiteral("^(?:https?://)?[^/\\s]+/invite/([^/?#\\s]+)/?(?:[?#].*)?$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

std::optional<QString> valid(const QString& candidate) {
    if (!isInviteCode(candidate)) return std::nullopt;
    return candidate;
}

}  // namespace

bool isInviteCode(const QString& text) {
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]{0,30}[A-Za-z0-9])?$"));
    return shape.match(text).hasMatch();
}

std::optional<QString> inviteCodeFrom(const QString& text) {
    QString t = text.trimmed();
    if (t.size() >= 2 && t.startsWith(QLatin1Char('<')) && t.endsWith(QLatin1Char('>')))
        t = t.mid(1, t.size() - 2).trimmed();
    if (t.isEmpty() || t.size() > maxInviteText) return std::nullopt;
    QRegularExpressionMatch match = schemeLink().match(t);
    if (!match.hasMatch()) match = pathLink().match(t);
    if (match.hasMatch()) return valid(match.captured(1));
    const QUrl url(t, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) {
        const QUrlQuery query(url);
        if (query.hasQueryItem(QStringLiteral("invite")))
            return valid(query.queryItemValue(QStringLiteral("invite"), QUrl::FullyDecoded));
    }
    return valid(t);
}

std::optional<QString> inviteCodeFromHref(const QString& text) {
    const QString t = text.trimmed();
    if (t.size() > maxInviteText) return std::nullopt;
    // Both accepted forms name "invite": any other link (most links of a message) is done without parsing.
    if (!t.contains(QLatin1String("invite"), Qt::CaseInsensitive)) return std::nullopt;
    const QRegularExpressionMatch match = schemeLink().match(t);
    if (match.hasMatch()) return valid(match.captured(1));
    const QUrl url(t, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return std::nullopt;
    if (!inviteHosts().contains(url.host().toLower())) return std::nullopt;
    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.size() != 2 || segments[0] != QLatin1String("invite")) return std::nullopt;
    return valid(segments[1]);
}

QStringList inviteCodesIn(const QString& text) {
    return profile::linkedCodesIn(text, &inviteCodeFromHref, Qt::CaseInsensitive);
}

QSet<QString> inviteHosts() {
    return profile::ownWebHosts();
}

bool looksLikeInvite(const QString& text) {
    return text.contains(QLatin1String("/invite/")) || text.contains(QLatin1String("invite="));
}

}  // namespace talemo::invites
