#include "features/logs/log_scrubber.h"

#include <optional>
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

struct ScrubRule {
    std::optional<EcmaRegex> pattern;
    Replace replace;
    QString marker;
    LineHint lineHint = nullptr;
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
bool hasAt(QStringView l) {
    return l.contains(u'@');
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
        out.push_back(rule(QStringLiteral(R"re((["']?\b(?:set-)?cookie\b["']?\s*[:=]\s*)[^\r\n]+)re"), true,
                           Replace::groupMarker, u"‹скрыто›"));
        out.push_back(rule(
            QStringLiteral(
                R"re((["']?\b(?:password|passwd|pwd|pass|passphrase|secret|token|access_?token|refresh_?token|id_?token|api[-_]?key|private_?key|dek|kek|vault_?key|recovery_?key|otp|authorization)\b["']?\s*[:=]\s*))re") +
                value,
            true, Replace::keepOrMarker, u"‹скрыто›"));
        out.push_back(rule(
            QStringLiteral(
                R"re((["']?\b(?:content|body|text|caption|draft|plaintext|subject|query|prompt)\b["']?\s*[:=]\s*))re") +
                value,
            true, Replace::keepOrMarker, u"‹текст›"));
        out.push_back(rule(
            QStringLiteral(
                R"re((?<![A-Za-z0-9+/_=-])(?:[A-Za-z0-9_-]{40,}={0,2}|[A-Za-z0-9+/]{40,}={1,2}|(?=[A-Za-z0-9/]{0,400}\+)[A-Za-z0-9+/]{40,}={0,2}))re"),
            false, Replace::marker, u"‹данные›", hasLongRun));
        out.push_back(rule(QStringLiteral(R"re([A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+)re"),
                           false, Replace::marker, u"‹почта›", hasAt));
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
    if (!r.pattern) return text;
    if (r.lineHint) return applyByLine(r, text);
    return applyAll(r, text);
}

QString applyAll(const ScrubRule& r, QStringView text) {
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
                QStringView value =
                    m.groups.size() > 2 && m.groups[2].text ? QStringView(*m.groups[2].text) : QStringView();
                if (value.startsWith(u'"') || value.startsWith(u'\'')) value = value.mid(1);
                if (value.startsWith(QChar(0x2039))) {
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
