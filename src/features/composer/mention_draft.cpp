#include "features/composer/mention_draft.h"

#include <QRegularExpression>
#include <algorithm>

namespace talemo::composer {

namespace {

const QRegularExpression& fenceLine() {
    static const QRegularExpression re(QStringLiteral("^```"), QRegularExpression::MultilineOption);
    return re;
}

const QRegularExpression& inlineCodeRe() {
    static const QRegularExpression re(QStringLiteral("`[^`\\n]+`"));
    return re;
}

const QRegularExpression& linkRe() {
    static const QRegularExpression re(QStringLiteral("(?:https?://|www\\.)\\S+"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& eitherMentionRe() {
    static const QRegularExpression re(QStringLiteral("<@&(\\d+)>|<@(\\d+)>"));
    return re;
}

const QRegularExpression& channelTokenRe() {
    static const QRegularExpression re(QStringLiteral("<#(\\d+)>"));
    return re;
}

const QRegularExpression& customEmojiTokenRe() {
    static const QRegularExpression re(QStringLiteral("<:(\\d+):(webp|png|tgs|webm)>"));
    return re;
}

bool insideAny(const std::vector<TextRange>& ranges, int offset) {
    for (const TextRange& r : ranges) {
        if (r.start > offset) break;
        if (offset < r.end) return true;
    }
    return false;
}

// Replaces every match of `re` by what `replace` gives for it.
QString replaceEach(const QString& text, const QRegularExpression& re,
                    const std::function<QString(const QRegularExpressionMatch&)>& replace) {
    QString out;
    int last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += replace(m);
        last = m.capturedEnd();
    }
    if (last == 0) return text;
    out += QStringView(text).mid(last);
    return out;
}

}  // namespace

std::vector<TextRange> linkAndCodeRanges(const QString& text) {
    std::vector<TextRange> code;
    if (text.contains(QStringLiteral("```"))) {
        std::vector<int> fences;
        auto it = fenceLine().globalMatch(text);
        while (it.hasNext()) fences.push_back(it.next().capturedStart());
        for (std::size_t i = 0; i < fences.size(); i += 2) {
            int end = static_cast<int>(text.size());
            if (i + 1 < fences.size()) {
                const int lineEnd = static_cast<int>(text.indexOf(QLatin1Char('\n'), fences[i + 1]));
                if (lineEnd >= 0) end = lineEnd;
            }
            code.push_back({fences[i], end});
        }
    }
    std::vector<TextRange> out = code;
    if (text.contains(QLatin1Char('`'))) {
        auto it = inlineCodeRe().globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            if (insideAny(code, static_cast<int>(m.capturedStart()))) continue;
            out.push_back({static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedEnd())});
        }
    }
    if (text.contains(QLatin1Char(':')) || text.contains(QLatin1String("www."), Qt::CaseInsensitive)) {
        auto it = linkRe().globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            out.push_back({static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedEnd())});
        }
    }
    std::sort(out.begin(), out.end(),
              [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
    return out;
}

QString tokenOf(const MentionTarget& target) {
    if (target.isEmoji()) return QStringLiteral("<:%1:%2>").arg(target.id, *target.format);
    if (target.isChannel) return QStringLiteral("<#%1>").arg(target.id);
    if (target.isRole) return QStringLiteral("<@&%1>").arg(target.id);
    return QStringLiteral("<@%1>").arg(target.id);
}

void MentionDraft::put(const QString& label, MentionTarget target) {
    pattern_.reset();
    for (auto& [l, t] : order_) {
        if (l == label) {
            t = std::move(target);
            return;
        }
    }
    order_.emplace_back(label, std::move(target));
}

QString MentionDraft::registerUser(const QString& id, const QString& name, bool isRole) {
    const QString label = name.startsWith(QLatin1Char('@')) ? name : QStringLiteral("@") + name;
    put(label, MentionTarget{id, isRole, false, std::nullopt});
    return label;
}

QString MentionDraft::registerChannel(const QString& id, const QString& name) {
    const QString label = QStringLiteral("#") + name;
    put(label, MentionTarget{id, false, true, std::nullopt});
    return label;
}

QString MentionDraft::registerEmoji(const QString& id, const QString& format, const QString& name) {
    for (const auto& [l, t] : order_) {
        if (t.isEmoji() && t.id == id) return l;
    }
    auto taken = [this](const QString& label) {
        return std::any_of(order_.begin(), order_.end(), [&](const auto& e) { return e.first == label; });
    };
    QString label = QStringLiteral(":") + name + QStringLiteral(":");
    for (int n = 2; taken(label); ++n) label = QStringLiteral(":%1~%2:").arg(name).arg(n);
    pattern_.reset();
    order_.emplace_back(label, MentionTarget{id, false, false, format});
    return label;
}

std::vector<QString> MentionDraft::labels() const {
    std::vector<QString> out;
    out.reserve(order_.size());
    for (const auto& e : order_) out.push_back(e.first);
    std::stable_sort(out.begin(), out.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return out;
}

std::optional<MentionTarget> MentionDraft::targetOf(const QString& label) const {
    for (const auto& [l, t] : order_) {
        if (l == label) return t;
    }
    return std::nullopt;
}

std::vector<LabelMatch> MentionDraft::labelMatches(const QString& text) const {
    std::vector<LabelMatch> out;
    if (order_.empty() || text.isEmpty()) return out;
    // One pattern of every label, longest first, each in its own group.
    if (!pattern_) {
        patternLabels_ = labels();
        QString pattern;
        for (const QString& label : patternLabels_) {
            const MentionTarget target = *targetOf(label);
            if (!pattern.isEmpty()) pattern += QLatin1Char('|');
            pattern += QLatin1Char('(');
            if (!target.isEmoji()) pattern += QStringLiteral("(?<![\\p{L}\\p{N}_/.@#:])");
            pattern += QRegularExpression::escape(label);
            if (target.isChannel) {
                pattern += QStringLiteral("(?![\\p{L}\\p{N}_-])");
            } else if (!target.isEmoji()) {
                pattern += QStringLiteral("(?![\\p{L}\\p{N}_])");
            }
            pattern += QLatin1Char(')');
        }
        pattern_ = std::make_shared<const QRegularExpression>(pattern,
                                                              QRegularExpression::UseUnicodePropertiesOption);
    }
    const std::vector<QString>& sorted = patternLabels_;
    const QRegularExpression& re = *pattern_;
    const std::vector<TextRange> guarded = linkAndCodeRanges(text);
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const int start = static_cast<int>(m.capturedStart());
        if (insideAny(guarded, start)) continue;
        for (int g = 1; g <= static_cast<int>(sorted.size()); ++g) {
            if (m.capturedStart(g) < 0) continue;
            const QString& label = sorted[static_cast<std::size_t>(g - 1)];
            out.push_back({start, static_cast<int>(m.capturedEnd()), label, *targetOf(label)});
            break;
        }
    }
    return out;
}

QString MentionDraft::serialize(const QString& text) const {
    if (order_.empty()) return text;
    const std::vector<LabelMatch> matches = labelMatches(text);
    if (matches.empty()) return text;
    QString out;
    int last = 0;
    for (const LabelMatch& m : matches) {
        out += QStringView(text).mid(last, m.start - last);
        out += tokenOf(m.target);
        last = m.end;
    }
    out += QStringView(text).mid(last);
    return out;
}

QString MentionDraft::humanize(const QString& text, const EmojiLabelLookup& emojiLabel,
                               const IdNameLookup& roleName, const IdNameLookup& userName,
                               const IdNameLookup& channelName) {
    QString out = text;
    if (out.contains(QLatin1String("<@"))) {
        out = replaceEach(out, eitherMentionRe(), [&](const QRegularExpressionMatch& m) {
            const bool role = m.capturedStart(1) >= 0;
            const QString id = role ? m.captured(1) : m.captured(2);
            const std::optional<QString> name =
                role ? (roleName ? roleName(id) : std::nullopt) : (userName ? userName(id) : std::nullopt);
            if (!name) return m.captured(0);
            return registerUser(id, *name, role);
        });
    }
    if (channelName && out.contains(QLatin1String("<#"))) {
        out = replaceEach(out, channelTokenRe(), [&](const QRegularExpressionMatch& m) {
            const std::optional<QString> name = channelName(m.captured(1));
            if (!name) return m.captured(0);
            return registerChannel(m.captured(1), *name);
        });
    }
    if (out.contains(QLatin1String("<:"))) {
        out = replaceEach(out, customEmojiTokenRe(), [&](const QRegularExpressionMatch& m) {
            const std::optional<EmojiLabelInfo> info = emojiLabel ? emojiLabel(m.captured(1)) : std::nullopt;
            if (info && !info->packless && info->name && !info->name->isEmpty()) {
                return registerEmoji(m.captured(1), m.captured(2), *info->name);
            }
            if (info && info->packless && info->emoji && !info->emoji->isEmpty()) return *info->emoji;
            return m.captured(0);
        });
    }
    return out;
}

QString MentionDraft::readable(const QString& text, const IdNameLookup& emojiText) const {
    QString out = text;
    for (const QString& label : labels()) {
        const MentionTarget target = *targetOf(label);
        if (!target.isEmoji()) continue;
        out.replace(label, emojiText ? emojiText(target.id).value_or(QString()) : QString());
    }
    return out;
}

bool MentionDraft::insideLabel(const QString& text, int start, int end) const {
    for (const auto& [label, target] : order_) {
        qsizetype from = 0;
        while (true) {
            const qsizetype at = text.indexOf(label, from);
            if (at < 0 || at >= end) break;
            if (at + label.size() > start) return true;
            from = at + label.size();
        }
    }
    return false;
}

std::vector<TextRange> MentionDraft::emojiLabelRanges(const QString& text) const {
    std::vector<TextRange> out;
    for (const auto& [label, target] : order_) {
        if (!target.isEmoji()) continue;
        qsizetype from = 0;
        while (true) {
            const qsizetype at = text.indexOf(label, from);
            if (at < 0) break;
            out.push_back({static_cast<int>(at), static_cast<int>(at + label.size())});
            from = at + label.size();
        }
    }
    std::sort(out.begin(), out.end(),
              [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
    return out;
}

std::optional<std::pair<QString, int>> widenLabelDeletion(const MentionDraft& draft, const QString& before,
                                                          const QString& after) {
    if (after.size() >= before.size()) return std::nullopt;
    const std::vector<TextRange> ranges = draft.emojiLabelRanges(before);
    if (ranges.empty()) return std::nullopt;
    int i = 0;
    while (i < after.size() && before[i] == after[i]) ++i;
    TextRange cut{i, i + static_cast<int>(before.size() - after.size())};
    if (QString(before).remove(cut.start, cut.end - cut.start) != after) return std::nullopt;
    const TextRange original = cut;
    for (const TextRange& r : ranges) {
        if (r.start < cut.end && r.end > cut.start) {
            cut = {std::min(cut.start, r.start), std::max(cut.end, r.end)};
        }
    }
    if (cut == original) return std::nullopt;
    return std::make_pair(QString(before).remove(cut.start, cut.end - cut.start), cut.start);
}

std::optional<int> caretOutOfLabel(const MentionDraft& draft, const QString& text, int previousCaret,
                                   int caret) {
    for (const TextRange& r : draft.emojiLabelRanges(text)) {
        if (r.start < caret && caret < r.end) {
            return (previousCaret >= 0 && caret < previousCaret) ? r.start : r.end;
        }
    }
    return std::nullopt;
}

}  // namespace talemo::composer
