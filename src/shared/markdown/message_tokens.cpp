#include "shared/markdown/message_tokens.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QUrl>

#include "core/config/app_config.h"
#include "core/logging/app_logger.h"
#include "shared/markdown/markdown_flatten.h"

namespace talemo::markdown {
namespace {

const QRegularExpression& userMentionRegExp() {
    static const QRegularExpression re(QStringLiteral(R"(<@(\d+)>)"));
    return re;
}
const QRegularExpression& roleMentionRegExp() {
    static const QRegularExpression re(QStringLiteral(R"(<@&(\d+)>)"));
    return re;
}
const QRegularExpression& channelMentionRegExp() {
    static const QRegularExpression re(QStringLiteral(R"(<#(\d+)>)"));
    return re;
}
const QRegularExpression& combinedMentionRegExp() {
    static const QRegularExpression re(QStringLiteral(R"(<@&(\d+)>|<@(\d+)>)"));
    return re;
}
const QRegularExpression& customEmojiRegExp() {
    static const QRegularExpression re(QStringLiteral(R"(<:(\d+):(webp|png|tgs|webm)>)"));
    return re;
}

QStringList collect(const QRegularExpression& re, const QString& text) {
    QStringList out;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QString id = it.next().captured(1);
        if (!out.contains(id)) out << id;
    }
    return out;
}

template <class F>
QString replaceMatches(const QString& text, const QRegularExpression& re, F replacement) {
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += replacement(m);
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

QString hostOf(const QString& address) {
    const QUrl url(address);
    return url.isValid() ? url.host() : QString();
}

}  // namespace

ParsedMentionIds parseMentionIds(const QString& text) {
    ParsedMentionIds ids;
    ids.roles = collect(roleMentionRegExp(), text);
    ids.users = collect(userMentionRegExp(), text);
    return ids;
}

QString mentionLabel(const QString& name) {
    return name.startsWith(QLatin1Char('@')) ? name : QLatin1Char('@') + name;
}

QString channelLabel(const QString& name) {
    return QLatin1Char('#') + name;
}

QString resolveMentionText(const QString& text, const NameLookup& channelName, const NameLookup& roleName,
                           const QString& unknownChannel, const NameLookup& userName) {
    QString out = text;
    if (out.contains(QLatin1String("<@"))) {
        out = replaceMatches(out, combinedMentionRegExp(), [&](const QRegularExpressionMatch& m) {
            std::optional<QString> name;
            if (m.capturedStart(1) >= 0)
                name = roleName ? roleName(m.captured(1)) : std::nullopt;
            else
                name = userName ? userName(m.captured(2)) : std::nullopt;
            return mentionLabel(name.value_or(QStringLiteral("unknown")));
        });
    }
    if (out.contains(QLatin1String("<#"))) {
        out = replaceMatches(out, channelMentionRegExp(), [&](const QRegularExpressionMatch& m) {
            std::optional<QString> name = channelName ? channelName(m.captured(1)) : std::nullopt;
            return channelLabel(name.value_or(unknownChannel));
        });
    }
    return out;
}

QString resolvePreviewText(const QString& text, const NameLookup& roleName, const QString& unknownChannel,
                           const NameLookup& userName, const NameLookup& channelName,
                           const NameLookup& emojiFor) {
    QString out = resolveMentionText(flattenMarkdown(text), channelName, roleName, unknownChannel, userName);
    if (out.contains(QLatin1String("<:"))) {
        out = replaceMatches(out, customEmojiRegExp(), [&](const QRegularExpressionMatch& m) {
            return emojiFor ? emojiFor(m.captured(1)).value_or(QString()) : QString();
        });
        static const QRegularExpression spaces(QStringLiteral(" {2,}"));
        out.replace(spaces, QStringLiteral(" "));
        out = out.trimmed();
    }
    return out;
}

QString buildMessageLink(const QString& conversationId, const QString& messageId) {
    return QStringLiteral("talemo://msg/") + conversationId + QLatin1Char('/') + messageId;
}

std::optional<MessageLinkTarget> parseMessageLink(const QString& text) {
    static const QRegularExpression whole(QStringLiteral(R"(^talemo://msg/(\d+)/(\d+)$)"));
    const auto m = whole.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    return MessageLinkTarget{m.captured(1), m.captured(2)};
}

bool isTrustedAppLink(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) {
        // Only web links: a handler scheme on an endpoint's host is not the client's own service.
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
        const auto& config = config::AppConfig::current();
        const QString host = url.host();
        if (host.isEmpty()) return false;
        for (const QString& endpoint : {config.api, config.gw, config.lk}) {
            const QString own = hostOf(endpoint);
            if (!own.isEmpty() && own == host) return true;
        }
        return false;
    }
    return link.startsWith(QLatin1Char('/'));
}

ExternalLink classifyExternalLink(const QString& link) {
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!url.isValid()) return ExternalLink::refused;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        return url.host().isEmpty() ? ExternalLink::refused : ExternalLink::open;
    }
    if (scheme == QLatin1String("mailto")) return ExternalLink::open;
    if (scheme == QLatin1String("talemo")) return ExternalLink::inside;
    return ExternalLink::refused;
}

bool openExternalUrl(const QString& link) {
    switch (classifyExternalLink(link)) {
        case ExternalLink::open:
            if (!QDesktopServices::openUrl(QUrl(link.trimmed(), QUrl::StrictMode))) {
                logging::AppLogger::root().warning(
                    QStringLiteral("link open.error: the system could not open the link"));
                return false;
            }
            return true;
        case ExternalLink::inside:
            return false;
        case ExternalLink::refused:
            logging::AppLogger::root().warning(QStringLiteral("link open.refused: ") + QUrl(link).scheme());
            return false;
    }
    return false;
}

}  // namespace talemo::markdown
