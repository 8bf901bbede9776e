#include "features/servers/name_rules.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_exception.h"

#include <utility>
#include <vector>

namespace talemo::servers {

namespace {

const QRegularExpression& whiteRuns() {
    static const QRegularExpression re(QStringLiteral("\\s+"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& doubleWhiteRuns() {
    static const QRegularExpression re(QStringLiteral("\\s{2,}"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

QString trimmedEnd(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) --end;
    return text.left(end);
}

}  // namespace

bool titledChannelName(const QString& type) {
    return type != QStringLiteral("text");
}

QString firstGraphemes(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count) {
        if (finder.toNextBoundary() < 0) return text;
        ++seen;
    }
    const qsizetype at = finder.position();
    return at < 0 ? text : text.left(at);
}

QString normalizeChannelName(const QString& text, bool titled) {
    QString name = text.trimmed();
    if (titled) {
        name.replace(whiteRuns(), QStringLiteral(" "));
        return trimmedEnd(firstGraphemes(name, kChannelNameLimit));
    }
    name.replace(whiteRuns(), QStringLiteral("-"));
    return firstGraphemes(name.toLower(), kChannelNameLimit);
}

QString editChannelName(const QString& text, bool titled) {
    QString name = text;
    if (titled) {
        name.replace(doubleWhiteRuns(), QStringLiteral(" "));
    } else {
        name.replace(whiteRuns(), QStringLiteral("-"));
        name = name.toLower();
    }
    return firstGraphemes(name, kChannelNameLimit);
}

QString normalizeServerName(const QString& text) {
    QString name = text;
    name.replace(whiteRuns(), QStringLiteral(" "));
    return name.trimmed();
}

bool serverNameTooLong(const QString& name) {
    return name.toUcs4().size() > kServerNameLimit;
}

bool isServerNameTooLongError(const std::exception_ptr& error) {
    return net::gatewayRefusal(error) == QStringLiteral("Server name is too long");
}

QString avatarErrorKey(const QString& code) {
    static const std::vector<std::pair<const char*, const char*>> known = {
        {"must_be_image", i18n::trKey("avatar.error.must_be_image")},
        {"too_large", i18n::trKey("avatar.error.too_large")},
        {"unsupported_image", i18n::trKey("avatar.error.unsupported_image")},
        {"heic_unsupported", i18n::trKey("avatar.error.heic_unsupported")},
        {"invalid_image", i18n::trKey("avatar.error.invalid_image")},
        {"gif_too_long", i18n::trKey("avatar.error.gif_too_long")},
        {"invalid_crop", i18n::trKey("avatar.error.invalid_crop")},
    };
    for (const auto& [known_code, key] : known) {
        if (code == QLatin1String(known_code)) return QString::fromLatin1(key);
    }
    return QString::fromLatin1(i18n::trKey("avatar.uploadFailed"));
}

}  // namespace talemo::servers
