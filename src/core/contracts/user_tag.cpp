#include "core/contracts/user_tag.h"

#include "core/json/trim.h"

namespace talemo::contracts {

bool isDiscriminator(QStringView discriminator) {
    if (discriminator.size() != 4) return false;
    for (QChar c : discriminator) {
        if (c.unicode() < u'0' || c.unicode() > u'9') return false;
    }
    return discriminator != u"0000";
}

QString formatUserTag(QStringView name, QStringView discriminator) {
    QString tag;
    tag.reserve(name.size() + 1 + discriminator.size());
    tag += name;
    tag += QLatin1Char('#');
    tag += discriminator;
    return tag;
}

QString userTag(QStringView name, QStringView discriminator) {
    return isDiscriminator(discriminator) ? formatUserTag(name, discriminator) : name.toString();
}

QString tagSubtitle(QStringView name, QStringView discriminator) {
    return isDiscriminator(discriminator) ? formatUserTag(name, discriminator) : QString();
}

QString discriminatorLabel(QStringView discriminator) {
    return isDiscriminator(discriminator) ? QLatin1Char('#') + discriminator.toString() : QString();
}

std::optional<ParsedUserTag> parseUserTag(QStringView text) {
    const QStringView whole = json::trimmedView(text);
    if (whole.isEmpty()) return std::nullopt;
    const qsizetype hash = whole.lastIndexOf(u'#');
    if (hash <= 0) return std::nullopt;
    const QStringView name = json::trimmedView(whole.first(hash));
    const QStringView discriminator = json::trimmedView(whole.sliced(hash + 1));
    if (name.isEmpty() || !isDiscriminator(discriminator)) return std::nullopt;
    return ParsedUserTag{discriminator.toString(), name.toString()};
}

}  // namespace talemo::contracts
