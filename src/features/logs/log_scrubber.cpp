#include "features/logs/log_scrubber.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "shared/util/ecma_regex.h"

namespace talemo::logs {

namespace {

using util::EcmaRegex;

// How a match is replaced.
enum class Replace {
    marker,        // the whole match becomes the marker
    groupMarker,   // group 1, then the marker
    groupSpace,    // group 1, one space, the marker
    keepOrMarker,  // unchanged when group 2 is already a marker, else group 1 and the marker
};

// Whether a line may hold a match of a rule that never crosses a line break (a cheap look before the
// pattern runs); none: the rule runs over the whole text.
using LineHint = bool (*)(QStringView line);

// A hand-written matcher of a rule that a pattern cannot run in linear time: the spans (start, length) of
// its matches, in order.
using Span = std::pair<qsizetype, qsizetype>;
using Finder = std::vector<Span> (*)(QStringView text);

struct ScrubRule {
    std::optional<EcmaRegex> pattern;
    Replace replace;
    QString marker;
    LineHint lineHint = nullptr;
    Finder finder = nullptr;  // instead of the pattern; its matches become the marker
};

bool hasJwt(QStringView l) {
    return l.contains(u"eyJ");
}
bool hasVault(QStringView l) {
    return l.contains(u"sv1.") || l.contains(u"sv2.") || l.contains(u"vsf1");
}
bool hasQuery(QStringView l) {
    return l.contains(u'=') && (l.contains(u'?') || l.contains(u'&'));
}
bool hasLongRun(QStringView l) {
    int run = 0;
    for (QChar c : l) {
        const char16_t u = c.unicode();
        const bool part = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                          u == u'+' || u == u'/' || u == u'_' || u == u'=' || u == u'-';
        run = part ? run + 1 : 0;
        if (run >= 40) return true;
    }
    return false;
}
bool hasUsers(QStringView l) {
    return l.contains(u"Users");
}
bool hasHome(QStringView l) {
    return l.contains(u"/home/") || l.contains(u"/Users/");
}
bool hasDottedDigits(QStringView l) {
    for (qsizetype i = 1; i + 1 < l.size(); ++i) {
        if (l[i] == u'.' && l[i - 1].isDigit() && l[i + 1].isDigit()) return true;
    }
    return false;
}
bool hasColons(QStringView l) {
    return l.contains(u"::") || l.count(u':') >= 7;
}

bool isMailLocal(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
           c == u'_' || c == u'%' || c == u'+' || c == u'-';
}
bool isMailLabel(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
}

// Where the domain after an at sign at `from` ends: labels of letters, digits and "-" joined by single dots,
// at least two of them; -1 when there is no such domain.
qsizetype mailDomainEnd(QStringView t, qsizetype from) {
    qsizetype at = from;
    while (at < t.size() && isMailLabel(t[at].unicode())) ++at;
    if (at == from) return -1;
    int dots = 0;
    while (at + 1 < t.size() && t[at] == u'.' && isMailLabel(t[at + 1].unicode())) {
        at += 2;
        while (at < t.size() && isMailLabel(t[at].unicode())) ++at;
        ++dots;
    }
    return dots > 0 ? at : -1;
}

// E-mail addresses: a local part of letters, digits and "._%+-", an at sign ("@", or "%40" as a URL writes
// it) and a domain. One pass: the local part is the run of its characters that reaches the at sign (never
// before the end of the last address), and each domain is read once, up to the next character that cannot
// be in one, so a line of any length costs its length. An at sign right after an address takes its domain
// into that address.
std::vector<Span> findMail(QStringView t) {
    std::vector<Span> out;
    qsizetype runStart = 0;  // where the run of local-part characters up to here starts
    qsizetype lastEnd = 0;   // the end of the last address
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        const bool encodedAt = c == u'%' && i + 2 < t.size() && t[i + 1] == u'4' && t[i + 2] == u'0';
        const qsizetype atLength = c == u'@' ? 1 : (encodedAt ? 3 : 0);
        if (atLength > 0) {
            const qsizetype start = std::max(runStart, lastEnd);
            const bool joined = start == i && !out.empty() && lastEnd == i;
            if (start < i || joined) {
                const qsizetype end = mailDomainEnd(t, i + atLength);
                if (end > 0) {
                    if (joined)
                        out.back().second = end - out.back().first;
                    else
                        out.emplace_back(start, end - start);
                    lastEnd = end;
                    runStart = end;
                    i = end - 1;
                    continue;
                }
            }
        }
        if (!isMailLocal(c)) runStart = i + 1;
    }
    return out;
}
bool hasMailAt(QStringView l) {
    return l.contains(u'@') || l.contains(u"%40");
}

// The names whose value is a secret.
constexpr char16_t kSecretWords[] =
    u"password|passwd|pwd|pass|passphrase|secret|token|access_?token|refresh_?token|id_?token|api[-_]?key|"
    u"private_?key|dek|kek|vault_?key|recovery_?key|otp";
// Whether a line holds a part of one of them, in any case, right after a letter, a digit, "_" or "-".
bool hasJoinedSecretWord(QStringView l) {
    for (const char16_t* text : {u"pass", u"pwd", u"secret", u"token", u"key", u"dek", u"kek", u"otp"}) {
        const QStringView part(text);
        for (qsizetype at = l.indexOf(part, 1, Qt::CaseInsensitive); at > 0;
             at = l.indexOf(part, at + 1, Qt::CaseInsensitive)) {
            const char16_t c = l[at - 1].unicode();
            if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                c == u'_' || c == u'-')
                return true;
        }
    }
    return false;
}

// The value of a named field: a quoted string with escapes, or a run up to a blank or a delimiter.
constexpr char16_t kFieldValue[] = uR"re(("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|[^\s,;&})\]]+))re";

ScrubRule rule(const QString& pattern, bool caseless, Replace replace, const char16_t* marker,
               LineHint lineHint = nullptr) {
    return ScrubRule{
        EcmaRegex::compile(pattern, EcmaRegex::Options{.unicode = false, .ignoreCase = caseless}), replace,
        QString::fromUtf16(marker), lineHint};
}

const std::vector<ScrubRule>& rules() {
    static const std::vector<ScrubRule> table = [] {
        const QString value = QString::fromUtf16(kFieldValue);
        const QString secretWords = QString::fromUtf16(kSecretWords);
        std::vector<ScrubRule> out;
        out.push_back(
            rule(QStringLiteral(R"re(\beyJ[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]{5,}(?:\.[A-Za-z0-9_-]{5,})?)re"),
                 false, Replace::marker, u"‹токен›", hasJwt));
        // Any case: "bearer" and "BASIC" headers carry tokens as well.
        out.push_back(rule(QStringLiteral(R"re(\b(Bearer|Basic)\s+[A-Za-z0-9._~+/=-]{8,})re"), true,
                           Replace::groupSpace, u"‹токен›"));
        out.push_back(rule(QStringLiteral(R"re(\b(?:sv[12]\.|vsf1)[A-Za-z0-9+/=_.-]{8,})re"), false,
                           Replace::marker, u"‹ключ сейфа›", hasVault));
        out.push_back(rule(
            QStringLiteral(
                R"re(([?&](?:token|access_token|refresh_token|id_token|hm|sig|signature|ex|key|code|secret|password|auth|ticket)=)[^&\s"'<>]+)re"),
            true, Replace::groupMarker, u"‹токен›", hasQuery));
        // Cookies and credentials of a request header: the whole value, to the end of the line.
        out.push_back(rule(
            QStringLiteral(R"re((["']?\b(?:(?:set-)?cookies?|authorization)\b["']?\s*[:=]\s*)[^\r\n]+)re"),
            true, Replace::groupMarker, u"‹скрыто›"));
        out.push_back(rule(QStringLiteral(R"re((["']?\b(?:)re") + secretWords +
                               QStringLiteral(R"re()\b["']?\s*[:=]\s*))re") + value,
                           true, Replace::keepOrMarker, u"‹скрыто›"));
        // A secret word at the end of a longer name ("rconPassword", "rcon_password", "deviceToken"), on the
        // lines that hold one so joined.
        out.push_back(rule(QStringLiteral(R"re(((?<=[A-Za-z0-9_-])(?:)re") + secretWords +
                               QStringLiteral(R"re()\b["']?\s*[:=]\s*))re") + value,
                           true, Replace::keepOrMarker, u"‹скрыто›", hasJoinedSecretWord));
        out.push_back(rule(
            QStringLiteral(
                R"re((["']?\b(?:content|body|text|caption|draft|plaintext|subject|query|prompt)\b["']?\s*[:=]\s*))re") +
                value,
            true, Replace::keepOrMarker, u"‹текст›"));
        out.push_back(rule(
            QStringLiteral(
                R"re((?<![A-Za-z0-9+/_-])(?:[A-Za-z0-9_-]{40,}={0,2}|[A-Za-z0-9+/]{40,}={1,2}|(?=[A-Za-z0-9/]{0,400}\+)[A-Za-z0-9+/]{40,}={0,2}))re"),
            false, Replace::marker, u"‹данные›", hasLongRun));
        out.push_back(
            ScrubRule{std::nullopt, Replace::marker, QStringLiteral("‹почта›"), hasMailAt, findMail});
        out.push_back(rule(QStringLiteral(R"re(([A-Za-z]:[\\/]+Users[\\/]+)[^\\/"'<>|:*?\r\n]+)re"), false,
                           Replace::groupMarker, u"‹имя›", hasUsers));
        out.push_back(rule(QStringLiteral(R"re((/(?:Users|home)/)[^/\s"'<>:]+)re"), false,
                           Replace::groupMarker, u"‹имя›", hasHome));
        // Addresses of other machines: IPv4 outside 127/8, IPv6 in full or with "::" (not "::1").
        out.push_back(rule(
            QStringLiteral(
                R"re((?<![0-9.])(?!127\.)(?:(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\.){3}(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(?![0-9]|\.[0-9]))re"),
            false, Replace::marker, u"‹адрес›", hasDottedDigits));
        out.push_back(rule(
            QStringLiteral(
                R"re((?<![0-9A-Za-z:])(?:(?:[0-9A-Fa-f]{1,4}:){7}[0-9A-Fa-f]{1,4}|(?:[0-9A-Fa-f]{1,4}:){1,7}(?::[0-9A-Fa-f]{1,4}){1,7})(?![0-9A-Za-z:]))re"),
            false, Replace::marker, u"‹адрес›", hasColons));
        return out;
    }();
    return table;
}

QString applyAll(const ScrubRule& r, QStringView text);

// Whether a field's value is exactly one marker a rule writes: quoted, the marker is all between the quotes;
// unquoted, the value is where the marker begins (a marker with a blank ends a value early) and the marker
// ends at the end of the text, a blank or a delimiter. A value that merely begins with "‹" is no marker.
bool isMarkerValue(QStringView text, const EcmaRegex::Match::Group& group) {
    if (!group.text || group.start < 0) return false;
    static const QStringList markers = [] {
        QStringList out;
        for (const ScrubRule& r : rules())
            if (!out.contains(r.marker)) out << r.marker;
        return out;
    }();
    const QStringView value(*group.text);
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return markers.contains(value.mid(1, value.size() - 2));
    const QStringView from = text.mid(group.start);
    for (const QString& marker : markers) {
        if (!from.startsWith(marker) || !QStringView(marker).startsWith(value)) continue;
        if (from.size() == marker.size()) return true;
        const QChar next = from[marker.size()];
        if (next.isSpace() || QStringView(u",;&})]").contains(next)) return true;
    }
    return false;
}

// A rule whose matches never cross a line break runs only over the lines its hint lets through; the other
// lines are copied as they are.
QString applyByLine(const ScrubRule& r, const QString& text) {
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = text.indexOf(u'\n', at);
        if (end < 0) end = text.size();
        const QStringView line = QStringView(text).mid(at, end - at);
        if (r.lineHint(line)) {
            out += applyAll(r, line);
        } else {
            out += line;
        }
        if (end < text.size()) out += u'\n';
        at = end + 1;
    }
    return out;
}

QString apply(const ScrubRule& r, const QString& text) {
    if (!r.pattern && !r.finder) return text;
    if (r.lineHint) return applyByLine(r, text);
    return applyAll(r, text);
}

QString markSpans(const ScrubRule& r, QStringView text) {
    const std::vector<Span> spans = r.finder(text);
    if (spans.empty()) return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    for (const auto& [start, length] : spans) {
        out += text.mid(at, start - at);
        out += r.marker;
        at = start + length;
    }
    out += text.mid(at);
    return out;
}

QString applyAll(const ScrubRule& r, QStringView text) {
    if (r.finder) return markSpans(r, text);
    const auto matches = r.pattern->searchAll(text);
    if (matches.empty()) return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    for (const auto& m : matches) {
        out += text.mid(at, m.start() - at);
        switch (r.replace) {
            case Replace::marker:
                out += r.marker;
                break;
            case Replace::groupMarker:
                out += m.captured(1) + r.marker;
                break;
            case Replace::groupSpace:
                out += m.captured(1) + QLatin1Char(' ') + r.marker;
                break;
            case Replace::keepOrMarker: {
                // A value an earlier rule replaced (also inside its quotes) stays as it is.
                if (m.groups.size() > 2 && isMarkerValue(text, m.groups[2])) {
                    out += text.mid(m.start(), m.length());
                } else {
                    out += m.captured(1) + r.marker;
                }
                break;
            }
        }
        at = m.start() + m.length();
    }
    out += text.mid(at);
    return out;
}

}  // namespace

QString scrubLog(const QString& text) {
    QString out = text;
    for (const auto& r : rules()) out = apply(r, out);
    return out;
}

}  // namespace talemo::logs
