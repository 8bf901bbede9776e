#include "features/composer/mention_suggestions.h"

#include <QRegularExpression>
#include <algorithm>

#include "core/contracts/server.gen.h"
#include "core/contracts/user_tag.h"

namespace talemo::composer {

QString mentionKindName(MentionKind kind) {
    switch (kind) {
        case MentionKind::user:
            return QStringLiteral("user");
        case MentionKind::role:
            return QStringLiteral("role");
        case MentionKind::channel:
            return QStringLiteral("channel");
    }
    return {};
}

std::optional<MentionTrigger> readMentionTrigger(const QString& text, int selectionStart, int selectionEnd) {
    if (selectionStart != selectionEnd || selectionStart < 0 || selectionStart > text.size())
        return std::nullopt;
    static const QRegularExpression re(QStringLiteral("(?:^|\\s)([@#])([^\\s@#]*)$"));
    const auto m = re.match(QStringView(text).left(selectionStart));
    if (!m.hasMatch()) return std::nullopt;
    return MentionTrigger{m.captured(1), m.captured(2), static_cast<int>(m.capturedStart(1))};
}

std::optional<QColor> parseRoleColor(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return std::nullopt;
    QString hex = *text;
    if (hex.startsWith(QLatin1Char('#'))) hex.remove(0, 1);
    if (hex.size() == 6) hex.prepend(QStringLiteral("FF"));
    bool ok = false;
    const uint value = hex.toUInt(&ok, 16);
    if (!ok || hex.size() > 8) return std::nullopt;
    return QColor::fromRgba(value);
}

std::vector<Mentionable> mentionCandidates(const QString& sign, const contracts::ServerDetailPayload* detail,
                                           const std::optional<std::vector<Mentionable>>& fixed,
                                           const MentionTexts& texts) {
    std::vector<Mentionable> out;
    if (sign == QLatin1String("#")) {
        if (fixed || !detail) return out;
        std::vector<contracts::ChannelPayload> channels(detail->channels.begin(), detail->channels.end());
        std::stable_sort(channels.begin(), channels.end(), [](const auto& a, const auto& b) {
            const bool aText = a.type == QLatin1String("text");
            const bool bText = b.type == QLatin1String("text");
            if (aText != bText) return aText;
            return a.position < b.position;
        });
        for (const auto& c : channels) {
            const bool voice = c.type == QLatin1String("voice");
            if (c.type != QLatin1String("text") && !(voice && !c.createsRooms.value_or(false))) continue;
            out.push_back({MentionKind::channel, c.id, c.name, voice ? texts.voiceCaption : texts.textCaption,
                           std::nullopt});
        }
        return out;
    }
    if (fixed) return *fixed;
    if (!detail) return out;
    for (const auto& m : detail->members) {
        const QString label = m.nickname && !m.nickname->isEmpty() ? *m.nickname : m.username;
        const QString caption = contracts::isDiscriminator(m.discriminator)
                                    ? contracts::formatUserTag(m.username, m.discriminator)
                                    : QString();
        out.push_back({MentionKind::user, m.id, label, caption, std::nullopt});
    }
    for (const auto& r : detail->roles) {
        QString label = r.name;
        if (label.startsWith(QLatin1Char('@'))) label.remove(0, 1);
        out.push_back({MentionKind::role, r.id, label, texts.roleCaption, parseRoleColor(r.color)});
    }
    return out;
}

std::vector<Mentionable> filterMentionables(std::vector<Mentionable> entries, const QString& query) {
    // An entry without a name (a peer not loaded yet) gives no label to insert.
    std::erase_if(entries, [](const Mentionable& e) { return e.label.isEmpty(); });
    const QString q = query.toLower();
    if (q.isEmpty()) return entries;
    std::erase_if(entries, [&](const Mentionable& e) {
        if (e.label.toLower().contains(q)) return false;
        return e.kind == MentionKind::channel || !e.caption.toLower().contains(q);
    });
    return entries;
}

}  // namespace talemo::composer
