#include "features/accounts/profile/profile_links.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <array>

#include "core/config/app_config.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_client.h"
#include "core/net/net_providers.h"
#include "core/net/ops/people_ops.h"

namespace talemo::accounts {

namespace {

struct ServiceInfo {
    const char* shown;
    const char* pattern;
    const char* prefix;  // host and path start; empty for a site
};

const ServiceInfo& infoOf(ProfileLinkService service) {
    static const std::array<ServiceInfo, 7> table = {{
        {"Steam", "^[A-Za-z0-9_-]{2,32}$", "steamcommunity.com/id/"},
        {"Twitch", "^[A-Za-z0-9_]{3,25}$", "twitch.tv/"},
        {"YouTube", "^[A-Za-z0-9._-]{3,30}$", "youtube.com/@"},
        {"Telegram", "^[A-Za-z][A-Za-z0-9_]{4,31}$", "t.me/"},
        {"GitHub", "^[A-Za-z0-9](?:[A-Za-z0-9-]{0,38})$", "github.com/"},
        {"VK", "^[A-Za-z0-9_.]{2,32}$", "vk.com/"},
        {"", "", ""},
    }};
    return table[static_cast<std::size_t>(service)];
}

const QString steamProfiles = QStringLiteral("steamcommunity.com/profiles/");

bool matchesWhole(const char* pattern, const QString& text) {
    return QRegularExpression(QString::fromLatin1(pattern)).match(text).hasMatch();
}

const QRegularExpression& userIdPattern() {
    static const QRegularExpression r(QStringLiteral("^\\d{1,20}$"));
    return r;
}

QString stripOnce(const QString& text, const QString& prefix) {
    return text.startsWith(prefix, Qt::CaseInsensitive) ? text.mid(prefix.size()) : text;
}

QString hostOf(const QString& address) {
    return QUrl(address).host().toLower();
}

}  // namespace

QString normalizeHandle(ProfileLinkService service, const QString& text) {
    QString s = text.trimmed();
    if (service == ProfileLinkService::site) {
        if (s.isEmpty()) return s;
        if (s.contains(QStringLiteral("://"))) {
            if (s.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive))
                s = QStringLiteral("https://") + s.mid(8);
            return s;
        }
        return QStringLiteral("https://") + s;
    }
    if (s.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive)) {
        s = s.mid(7);
    } else if (s.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)) {
        s = s.mid(8);
    }
    s = stripOnce(s, QStringLiteral("www."));
    QStringList prefixes{QString::fromLatin1(infoOf(service).prefix)};
    if (service == ProfileLinkService::steam) prefixes.append(steamProfiles);
    for (const QString& prefix : prefixes) {
        if (s.toLower().startsWith(prefix.toLower())) {
            s = s.mid(prefix.size());
            break;
        }
    }
    if (service == ProfileLinkService::youtube && s.startsWith(QLatin1Char('@'))) s = s.mid(1);
    while (s.endsWith(QLatin1Char('/'))) s.chop(1);
    return s;
}

bool validHandle(ProfileLinkService service, const QString& handle) {
    if (service != ProfileLinkService::site) return matchesWhole(infoOf(service).pattern, handle);
    static const QRegularExpression space(QStringLiteral("\\s"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    if (handle.size() > 200 || space.match(handle).hasMatch()) return false;
    const QUrl url(handle, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QStringView(u"https") && !url.host().isEmpty() &&
           url.host().contains(QLatin1Char('.')) && url.userInfo().isEmpty();
}

QString startFor(ProfileLinkService service, const QString& handle) {
    if (service == ProfileLinkService::steam && matchesWhole("^\\d{17}$", handle)) return steamProfiles;
    return QString::fromLatin1(infoOf(service).prefix);
}

QString href(ProfileLinkService service, const QString& handle) {
    if (service == ProfileLinkService::site) return handle;
    return QStringLiteral("https://") + startFor(service, handle) + handle;
}

QString href(const ProfileLinkPayload& link) {
    return href(link.service, link.handle);
}

QString serviceWords(const i18n::Translator& tr, ProfileLinkService service) {
    if (service == ProfileLinkService::site) return tr.t("profile.site");
    return QString::fromLatin1(infoOf(service).shown);
}

QString linkName(const ProfileLinkPayload& link) {
    if (link.service == ProfileLinkService::site) {
        QString s = link.handle;
        if (s.startsWith(QStringLiteral("https://"))) s = s.mid(8);
        if (s.endsWith(QLatin1Char('/'))) s.chop(1);
        return s;
    }
    if (link.service == ProfileLinkService::youtube) return QLatin1Char('@') + link.handle;
    return link.handle;
}

QSet<QString> ownWebHosts() {
    QSet<QString> hosts;
    for (const QString& address : {config::AppConfig::current().site, config::AppConfig::current().api}) {
        const QString host = hostOf(address);
        if (host.isEmpty()) continue;
        hosts.insert(host);
        if (!host.startsWith(QLatin1String("www."))) hosts.insert(QStringLiteral("www.") + host);
    }
    return hosts;
}

namespace {

// The code of an own link: "talemo://<segment>/<code>" (an optional "/" and query or fragment after it), or
// an http(s) address on one of the service's own hosts whose path is "<segment>/<code>"; the code must
// match `valid` whole.
std::optional<QString> ownLinkCode(const QString& text, const QString& segment,
                                   const QRegularExpression& valid) {
    const QString s = text.trimmed();
    const QString prefix = QStringLiteral("talemo://") + segment + QLatin1Char('/');
    if (s.startsWith(prefix, Qt::CaseInsensitive)) {
        QString rest = s.mid(prefix.size());
        const qsizetype cut = rest.indexOf(QRegularExpression(QStringLiteral("[?#]")));
        if (cut >= 0) rest.truncate(cut);
        if (rest.endsWith(QLatin1Char('/'))) rest.chop(1);
        if (!valid.match(rest).hasMatch()) return std::nullopt;
        return rest;
    }
    const QUrl url(s, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString urlScheme = url.scheme().toLower();
    if (urlScheme != QStringView(u"https") && urlScheme != QStringView(u"http")) return std::nullopt;
    if (!ownWebHosts().contains(url.host().toLower())) return std::nullopt;
    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.size() != 2 || segments[0] != segment) return std::nullopt;
    if (!valid.match(segments[1]).hasMatch()) return std::nullopt;
    return segments[1];
}

}  // namespace

namespace {

// What ends a link in running text: white space (as the Unicode properties count it), "<", ">" or a
// double quote.
bool endsLink(QChar c) {
    return c.isSpace() || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('"') ||
           c.unicode() == 0x180E;
}

bool closingPunct(QChar c) {
    switch (c.unicode()) {
        case ')':
        case ',':
        case '.':
        case '!':
        case '?':
        case ';':
        case ':':
            return true;
        default:
            return false;
    }
}

// The text with every fenced block ("```" to the next "```", shortest first) and then every code span (a
// backtick, no backtick or line break, a backtick) put back as one blank each.
QString withoutCode(QStringView text) {
    QString fencedOut;
    fencedOut.reserve(text.size());
    const QStringView fence(u"```");
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(fence, at);
        const qsizetype close = open < 0 ? -1 : text.indexOf(fence, open + 3);
        if (close < 0) break;
        fencedOut += text.mid(at, open - at);
        fencedOut += QLatin1Char(' ');
        at = close + 3;
    }
    fencedOut += text.mid(at);
    QString out;
    out.reserve(fencedOut.size());
    const QChar* c = fencedOut.constData();
    const qsizetype n = fencedOut.size();
    at = 0;
    qsizetype copied = 0;
    while (at < n) {
        if (c[at] != QLatin1Char('`')) {
            ++at;
            continue;
        }
        qsizetype end = at + 1;
        while (end < n && c[end] != QLatin1Char('`') && c[end] != QLatin1Char('\n')) ++end;
        if (end < n && c[end] == QLatin1Char('`')) {
            out += QStringView(c + copied, at - copied);
            out += QLatin1Char(' ');
            at = copied = end + 1;
        } else {
            ++at;
        }
    }
    out += QStringView(c + copied, n - copied);
    return out;
}

bool endsWithScheme(QStringView before, QStringView scheme) {
    return before.endsWith(scheme, Qt::CaseInsensitive);
}

}  // namespace

QStringList linkedCodesIn(const QString& text,
                          const std::function<std::optional<QString>(const QString&)>& codeOf,
                          Qt::CaseSensitivity sameCode) {
    QStringList codes;
    const QStringView mark(u"://");
    if (!text.contains(mark)) return codes;
    const QString stripped = QStringView(text).contains(u'`') ? withoutCode(text) : QString();
    const QStringView s = stripped.isNull() ? QStringView(text) : QStringView(stripped);
    // Each link: "http", "https" or "talemo" (any case) right before "://", then one or more characters
    // up to white space, "<", ">" or a double quote; the next one is looked for after its end.
    qsizetype from = 0;
    qsizetype at = s.indexOf(mark, from);
    while (at >= 0 && codes.size() < 3) {
        const QStringView before = s.mid(from, at - from);
        qsizetype start = -1;
        if (endsWithScheme(before, QStringView(u"talemo")))
            start = at - 6;
        else if (endsWithScheme(before, QStringView(u"https")))
            start = at - 5;
        else if (endsWithScheme(before, QStringView(u"http")))
            start = at - 4;
        qsizetype end = at + 3;
        while (end < s.size() && !endsLink(s[end])) ++end;
        if (start < 0 || end == at + 3) {
            at = s.indexOf(mark, at + 1);
            continue;
        }
        qsizetype cut = end;
        while (cut > start && closingPunct(s[cut - 1])) --cut;
        const auto code = codeOf(s.mid(start, cut - start).toString());
        if (code && !codes.contains(*code, sameCode)) codes.append(*code);
        from = end;
        at = s.indexOf(mark, from);
    }
    return codes;
}

std::optional<QString> profileIdFromHref(const QString& text) {
    return ownLinkCode(text, QStringLiteral("u"), userIdPattern());
}

QStringList profileIdsIn(const QString& text) {
    return linkedCodesIn(text, &profileIdFromHref);
}

std::optional<QString> profileIdFromLaunch(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QString s = text->trimmed();
    if (s.isEmpty() || s.size() > 512) return std::nullopt;
    if (auto id = profileIdFromHref(s)) return id;
    const QUrl url(s, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("user"))) return std::nullopt;
    const QString user = query.queryItemValue(QStringLiteral("user"), QUrl::FullyDecoded);
    if (!userIdPattern().match(user).hasMatch()) return std::nullopt;
    return user;
}

QString profileUrl(const QString& userId) {
    QString base = config::AppConfig::current().site;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base + QStringLiteral("/u/") + userId;
}

const state::AsyncProviderFamily<std::optional<contracts::UserProfilePayload>, QString> userProfileProvider(
    "userProfileProvider",
    [](state::Ref ref, QString userId) -> QCoro::Task<std::optional<contracts::UserProfilePayload>> {
        // The connection state is watched as well, so that a profile read before the server announced its
        // features is fetched again once it has, instead of staying "none".
        ref.watch(state::select(net::gatewayConnectionProvider, [](const net::GatewayConnectionState& s) {
            return s.features.contains(QStringLiteral("profiles"));
        }));
        auto port = ref.watch(net::gatewayPortProvider);
        if (!port->hasFeature(QStringLiteral("profiles"))) co_return std::nullopt;
        const net::PeopleOps ops = ref.read(net::peopleOpsProvider);
        contracts::UserProfilePayload profile = co_await ops.getProfile(userId);
        co_return profile;
    });

}  // namespace talemo::accounts
