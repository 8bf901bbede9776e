#include "features/expressions/stickers/sticker_links.h"

#include <QRegularExpression>
#include <QUrl>

#include "core/config/app_config.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/state/error_text.h"

namespace talemo::expressions {

namespace {

const QRegularExpression& shortNamePattern() {
    static const QRegularExpression re(QStringLiteral("^[a-z][a-z0-9_]{4,31}$"));
    return re;
}

const QRegularExpression& namedPackPath() {
    static const QRegularExpression re(
        QStringLiteral("^/(addstickers|addemoji)/([A-Za-z][A-Za-z0-9_]{4,31})/?$"));
    return re;
}

const QRegularExpression& oldPackPath() {
    static const QRegularExpression re(QStringLiteral("^/stickers/(\\d{1,19})/?$"));
    return re;
}

QString configuredBase(const QString& base) {
    return base.isEmpty() ? config::AppConfig::current().api : base;
}

}  // namespace

std::optional<QString> normalizeStickerShortName(const QString& text) {
    const QString name = text.trimmed().toLower();
    if (!shortNamePattern().match(name).hasMatch()) return std::nullopt;
    return name;
}

QString stickerApiBase(const QString& base) {
    QString out = configuredBase(base);
    if (out.endsWith('/')) out.chop(1);
    return out;
}

QString stickerPackShareLink(const contracts::StickerPackPayload& pack, const QString& base) {
    const QString root = stickerApiBase(base);
    if (!pack.shortName || pack.shortName->isEmpty()) return root + QStringLiteral("/stickers/") + pack.id;
    return root + (pack.isEmoji() ? QStringLiteral("/addemoji/") : QStringLiteral("/addstickers/")) +
           *pack.shortName;
}

QString stickerLinkPrefix(bool emoji, const QString& base) {
    const QString configured = configuredBase(base);
    const QUrl url(configured);
    QString host;
    if (url.isValid() && !url.host().isEmpty()) {
        host = url.host();
        if (url.port() >= 0) host += ':' + QString::number(url.port());
    } else {
        host = configured;
    }
    return host + (emoji ? QStringLiteral("/addemoji/") : QStringLiteral("/addstickers/"));
}

std::optional<StickerPackRef> stickerPackLinkFrom(const QString& text, const QString& base) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    const QString host = url.host();
    const QString ownHost = QUrl(configuredBase(base)).host();
    if (host.isEmpty() || host.compare(ownHost, Qt::CaseInsensitive) != 0) return std::nullopt;
    const QString path = url.path();
    if (const auto named = namedPackPath().match(path); named.hasMatch())
        return StickerPackRef{.packId = std::nullopt, .shortName = named.captured(2).toLower()};
    if (const auto old = oldPackPath().match(path); old.hasMatch())
        return StickerPackRef{.packId = old.captured(1), .shortName = std::nullopt};
    return std::nullopt;
}

std::optional<contracts::StickerPackPayload> packOfLink(
    const std::vector<contracts::StickerPackPayload>& packs, const StickerPackRef& ref,
    const std::optional<QString>& loadedId) {
    const std::optional<QString> id = loadedId ? loadedId : ref.packId;
    if (id && !id->isEmpty()) {
        for (const auto& p : packs)
            if (p.id == *id) return p;
        return std::nullopt;
    }
    if (ref.shortName && !ref.shortName->isEmpty()) {
        for (const auto& p : packs)
            if (p.shortName && *p.shortName == *ref.shortName) return p;
    }
    return std::nullopt;
}

QString stickerRefusalCode(std::exception_ptr failure) {
    return failure ? net::refusalCode(failure) : QString();
}

QString stickerRefusalText(const i18n::Translator& tr, const QString& code, const char* fallbackKey) {
    struct Row {
        const char* code;
        const char* key;
    };
    static const Row rows[] = {
        {"link_format", i18n::trKey("stickers.error.linkFormat")},
        {"name_taken", i18n::trKey("stickers.error.nameTaken")},
        {"name_format", i18n::trKey("stickers.error.nameFormat")},
        {"stickers_max", i18n::trKey("stickers.error.stickersMax")},
        {"emoji_max", i18n::trKey("stickers.error.emojiMax")},
        {"not_owner", i18n::trKey("stickers.error.notOwner")},
        {"pack_not_found", i18n::trKey("stickers.error.packGone")},
    };
    for (const Row& row : rows)
        if (code == QLatin1String(row.code)) return tr.t(row.key);
    return tr.t(fallbackKey ? fallbackKey : i18n::trKey("stickers.error.failed"));
}

}  // namespace talemo::expressions
