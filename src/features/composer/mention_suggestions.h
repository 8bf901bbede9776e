#pragma once

// What the composer offers after "@" (members and roles of the open server, or the fixed entries of a
// direct chat) and after "#" (its text and voice channels), and where the trigger stands in the text.

#include <QColor>
#include <QString>
#include <optional>
#include <vector>

namespace talemo::contracts {
struct ServerDetailPayload;
}

namespace talemo::composer {

enum class MentionKind { user, role, channel };

// "user", "role", "channel": the kind's name in row keys.
QString mentionKindName(MentionKind kind);

// One entry the composer offers for a mention or a channel link.
struct Mentionable {
    MentionKind kind = MentionKind::user;
    QString id;
    QString label;
    QString caption;
    std::optional<QColor> color;
    bool operator==(const Mentionable&) const = default;
};

struct MentionTrigger {
    QString sign;  // "@" or "#"
    QString query;
    int signAt = 0;  // offset of the sign
    bool operator==(const MentionTrigger&) const = default;
};

// The trigger before a collapsed caret: the sign at the start or after white space, the query running to
// the caret without white space, "@" or "#".
std::optional<MentionTrigger> readMentionTrigger(const QString& text, int selectionStart, int selectionEnd);

struct MentionTexts {
    QString roleCaption;   // "role.role"
    QString voiceCaption;  // "channel.link.voice"
    QString textCaption;   // "channel.link.text"
};

// The candidates of a sign before filtering: the fixed entries when given (and no channels then), else the
// server's members and roles, or its channels.
std::vector<Mentionable> mentionCandidates(const QString& sign, const contracts::ServerDetailPayload* detail,
                                           const std::optional<std::vector<Mentionable>>& fixed,
                                           const MentionTexts& texts);
// Entries whose label (or, for users and roles, caption) holds the query, ignoring case; entries without a
// label are dropped.
std::vector<Mentionable> filterMentionables(std::vector<Mentionable> entries, const QString& query);
// A role colour text ("#aabbcc", "aabbcc", "#80aabbcc"), or none.
std::optional<QColor> parseRoleColor(const std::optional<QString>& text);

}  // namespace talemo::composer
