#pragma once

#include <QString>
#include <QStringView>
#include <concepts>
#include <optional>

#include "core/json/compact_text.h"

namespace talemo::contracts {

// A user tag is the user name, "#" and a four-digit discriminator; the discriminator "0000" means that the
// user has none, and then the tag is the name alone. These functions decide it the same way everywhere.

// Exactly four ASCII digits, and not "0000".
bool isDiscriminator(QStringView discriminator);
// The name, "#" and the discriminator, unchecked.
QString formatUserTag(QStringView name, QStringView discriminator);
// formatUserTag when the discriminator is one, otherwise the name alone.
QString userTag(QStringView name, QStringView discriminator);
// formatUserTag when the discriminator is one, otherwise the empty text.
QString tagSubtitle(QStringView name, QStringView discriminator);
// "#" and the discriminator when it is one, otherwise the empty text.
QString discriminatorLabel(QStringView discriminator);

// The same for the compact texts of records (a user's name and discriminator).
template <class D>
requires std::same_as<D, json::Text>
bool isDiscriminator(const D& discriminator) {
    return isDiscriminator(QStringView(discriminator.toQString()));
}
template <class N, class D>
requires(std::same_as<N, json::Text> || std::same_as<D, json::Text>) QString
    userTag(const N& name, const D& discriminator) {
    return userTag(QStringView(QString(name)), QStringView(QString(discriminator)));
}
template <class N, class D>
requires(std::same_as<N, json::Text> || std::same_as<D, json::Text>) QString
    tagSubtitle(const N& name, const D& discriminator) {
    return tagSubtitle(QStringView(QString(name)), QStringView(QString(discriminator)));
}
template <class D>
requires std::same_as<D, json::Text> QString discriminatorLabel(const D& discriminator) {
    return discriminatorLabel(QStringView(discriminator.toQString()));
}

struct ParsedUserTag {
    QString discriminator;
    QString username;
    bool operator==(const ParsedUserTag&) const = default;
};

// A typed tag: trimmed, split at the last "#" (the name may hold "#" itself), both parts trimmed. Absent
// when there is no "#", nothing before it, or no valid discriminator after it.
std::optional<ParsedUserTag> parseUserTag(QStringView text);

}  // namespace talemo::contracts
