#include "core/update/version_order.h"

#include <QStringList>
#include <algorithm>
#include <optional>

namespace talemo::update {

namespace {

struct ParsedVersion {
    std::vector<qint64> parts;
    std::optional<QString> pre;
};

bool allDigits(const QString& text) {
    if (text.isEmpty()) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The value of an all-digit text, saturating far beyond any real version; 0 for anything else.
qint64 numberOf(const QString& text) {
    if (!allDigits(text)) return 0;
    qint64 value = 0;
    for (QChar c : text) {
        if (value < 100'000'000'000LL) value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

ParsedVersion parse(const QString& version) {
    QString text = version.trimmed();
    if (text.startsWith(u'v') || text.startsWith(u'V')) text.remove(0, 1);
    const qsizetype plus = text.indexOf(u'+');
    if (plus >= 0) text.truncate(plus);
    ParsedVersion out;
    const qsizetype dash = text.indexOf(u'-');
    if (dash >= 0) {
        out.pre = text.mid(dash + 1);
        text.truncate(dash);
    }
    for (const QString& piece : text.split(u'.')) out.parts.push_back(numberOf(piece));
    return out;
}

int sign(qint64 v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

}  // namespace

int compareVersions(const QString& a, const QString& b) {
    const ParsedVersion x = parse(a);
    const ParsedVersion y = parse(b);
    const std::size_t n = std::max(x.parts.size(), y.parts.size());
    for (std::size_t i = 0; i < n; ++i) {
        const qint64 l = i < x.parts.size() ? x.parts[i] : 0;
        const qint64 r = i < y.parts.size() ? y.parts[i] : 0;
        if (l != r) return sign(l - r);
    }
    if (x.pre.has_value() != y.pre.has_value()) return x.pre ? -1 : 1;
    if (!x.pre) return 0;
    const QStringList left = x.pre->split(u'.');
    const QStringList right = y.pre->split(u'.');
    for (qsizetype i = 0; i < std::min(left.size(), right.size()); ++i) {
        const bool ln = allDigits(left[i]);
        const bool rn = allDigits(right[i]);
        int result = 0;
        if (ln && rn) {
            result = sign(numberOf(left[i]) - numberOf(right[i]));
        } else if (ln != rn) {
            result = ln ? -1 : 1;
        } else {
            result = sign(QString::compare(left[i], right[i], Qt::CaseSensitive));
        }
        if (result != 0) return result;
    }
    return sign(left.size() - right.size());
}

bool isNewerVersion(const QString& a, const QString& b) {
    return compareVersions(a, b) > 0;
}

bool isPrerelease(const QString& version) {
    return parse(version).pre.has_value();
}

bool isDowngrade(const QString& candidate, const QString& current) {
    return !current.isEmpty() && compareVersions(candidate, current) < 0;
}

}  // namespace talemo::update
