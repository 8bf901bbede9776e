#include "features/invites/invite_links.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include "features/accounts/profile/profile_links.h"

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

// Whether "invite" stands in the text in any mix of ASCII cases (the only forms the links accept).
bool namesInvite(QStringView text) {
    static constexpr char16_t word[] = u"invite";
    const char16_t* c = text.utf16();
    const qsizetype last = text.size() - 6;
    for (qsizetype i = 0; i <= last; ++i) {
        if ((c[i] | 0x20) != u'i' || (c[i + 1] | 0x20) != u'n') continue;
        bool same = true;
        for (int k = 2; k < 6 && same; ++k) same = (c[i + k] | 0x20) == word[k];
        if (same) return true;
    }
    return false;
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

namespace {

// The code of a link on one of `hosts` (asked for only when the link could carry one).
template <typename Hosts>
std::optional<QString> codeFromHref(const QString& text, const Hosts& hosts) {
    const QString t = text.trimmed();
    if (t.size() > maxInviteText) return std::nullopt;
    // Both accepted forms name "invite": any other link (most links of a message) is done without parsing.
    if (!namesInvite(t)) return std::nullopt;
    const QRegularExpressionMatch match = schemeLink().match(t);
    if (match.hasMatch()) return valid(match.captured(1));
    const QUrl url(t, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return std::nullopt;
    if (!hosts().contains(url.host().toLower())) return std::nullopt;
    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.size() != 2 || segments[0] != QLatin1String("invite")) return std::nullopt;
    return valid(segments[1]);
}

}  // namespace

std::optional<QString> inviteCodeFromHref(const QString& text) {
    return codeFromHref(text, &inviteHosts);
}

QStringList inviteCodesIn(const QString& text) {
    // Every link that gives a code names "invite" (the scheme link's first segment, the web link's path),
    // and putting code back as blanks never makes the word: a text without it has none.
    if (!namesInvite(text)) return {};
    // The hosts are read once for the whole message.
    std::optional<QSet<QString>> hosts;
    const auto hostsOnce = [&hosts]() -> const QSet<QString>& {
        if (!hosts) hosts = inviteHosts();
        return *hosts;
    };
    return accounts::linkedCodesIn(
        text, [&hostsOnce](const QString& link) { return codeFromHref(link, hostsOnce); },
        Qt::CaseInsensitive);
}

QSet<QString> inviteHosts() {
    return accounts::ownWebHosts();
}

bool looksLikeInvite(const QString& text) {
    return text.contains(QLatin1String("/invite/")) || text.contains(QLatin1String("invite="));
}

}  // namespace talemo::invites
