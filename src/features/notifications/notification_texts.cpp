#include "features/notifications/notification_texts.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/i18n/translator.h"
#include "core/json/value.h"
#include "features/expressions/emoji/emoji_spans.h"
#include "shared/markdown/markdown_flatten.h"

namespace talemo::notifications {

using contracts::NotificationPayload;
using contracts::NotificationType;
using i18n::trKey;
using i18n::trPluralKey;

namespace {

// The placeholder a sentence's translation gets for the actor, replaced by an emphasised run.
const QChar kActorMark(0xFFFC);

const Json* dataValue(const NotificationPayload& n, const char* key) {
    const json::Value* value = n.data.find(QString::fromLatin1(key));
    if (!value || value->isNull()) return nullptr;
    return &value->json();
}

// data[key] written as text: a string as it is, another value as its JSON text, none when absent.
std::optional<QString> dataText(const NotificationPayload& n, const char* key) {
    const Json* j = dataValue(n, key);
    if (!j) return std::nullopt;
    if (j->is_string()) return QString::fromStdString(j->get<std::string>());
    return QString::fromStdString(j->dump());
}

bool dataTrue(const NotificationPayload& n, const char* key) {
    const Json* j = dataValue(n, key);
    return j && j->is_boolean() && j->get<bool>();
}

// A mention or reply with a conversation but neither server nor channel: one in a direct chat.
bool directMention(const NotificationPayload& n) {
    return (n.type == NotificationType::mention || n.type == NotificationType::reply) && !n.serverId &&
           !n.channelId && n.conversationId;
}

QString channelName(const NotificationPayload& n) {
    return dataText(n, "channelName").value_or(QStringLiteral("channel"));
}

QString serverName(const NotificationPayload& n) {
    return dataText(n, "serverName").value_or(QStringLiteral("Server"));
}

// The message text as one line of plain text with custom emoji resolved (or removed).
QString previewText(const NotificationPayload& n, const EmojiForMedia& emojiForMedia) {
    const QString flat = markdown::flattenMarkdown(dataText(n, "contentPreview").value_or(QString()));
    return expressions::resolveCustomEmojiPreview(flat,
                                                  [&](const QString& mediaId) -> std::optional<QString> {
                                                      if (!emojiForMedia) return std::nullopt;
                                                      return emojiForMedia(mediaId);
                                                  });
}

QString messagePreview(const NotificationPayload& n, const i18n::Translator& tr,
                       const EmojiForMedia& emojiForMedia) {
    const QString text = previewText(n, emojiForMedia);
    if (!text.isEmpty()) return text;
    if (dataTrue(n, "hasSticker")) return tr.t("stickers.previewLabel");
    const long long count = notificationDataInt(n, "attachmentCount");
    if (count < 1) return {};
    if (auto label = attachmentKindLabel(n, tr, count)) return *label;
    if (count == 1) return tr.t("notifications.body.attachment");
    return tr.plural("notifications.body.attachments", count);
}

QString reactionEmoji(const NotificationPayload& n, bool pictures) {
    if (pictures) {
        if (const auto custom = dataText(n, "customEmoji"); custom && isCustomEmojiReaction(*custom))
            return *custom;
    }
    return dataText(n, "emoji").value_or(QString());
}

// The translated text split at the actor's mark: the text before, the name emphasised, the text after.
std::vector<SentenceRun> splitActor(const QString& text, const QString& name) {
    const qsizetype at = text.indexOf(kActorMark);
    if (at < 0) return {SentenceRun{text, false}};
    std::vector<SentenceRun> runs;
    if (at > 0) runs.push_back({text.left(at), false});
    if (!name.isEmpty()) runs.push_back({name, true});
    if (at + 1 < text.size()) runs.push_back({text.mid(at + 1), false});
    return runs;
}

i18n::TrArgs actorMark(i18n::TrArgs more = {}) {
    more.emplace_back(QStringLiteral("actor"), QString(kActorMark));
    return more;
}

}  // namespace

QString SentenceRun::textForm() const {
    return bold ? QStringLiteral("**") + text + QStringLiteral("**") : text;
}

QString NotificationSentence::text() const {
    QString joined;
    for (const auto& run : runs) joined += run.text;
    return joined;
}

long long notificationDataInt(const NotificationPayload& n, const char* key) {
    const Json* j = dataValue(n, key);
    if (!j) return 0;
    if (j->is_number_integer()) return j->get<long long>();
    if (j->is_number_unsigned()) {
        const auto v = j->get<unsigned long long>();
        return v > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                   ? std::numeric_limits<long long>::max()
                   : static_cast<long long>(v);
    }
    if (j->is_number_float()) {
        const double d = std::trunc(j->get<double>());
        if (!std::isfinite(d)) return 0;
        if (d >= 9.2e18) return std::numeric_limits<long long>::max();
        if (d <= -9.2e18) return std::numeric_limits<long long>::min();
        return static_cast<long long>(d);
    }
    if (j->is_string()) {
        bool ok = false;
        const long long v = QString::fromStdString(j->get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? v : 0;
    }
    return 0;
}

QString notificationActorName(const NotificationPayload& n) {
    if (const auto nick = dataText(n, "actorNickname"); nick && !nick->trimmed().isEmpty())
        return nick->trimmed();
    if (n.actor && !n.actor->username.isEmpty()) return n.actor->username;
    if (dataValue(n, "displayName")) return dataText(n, "displayName").value_or(QString());
    return dataText(n, "authorDisplayName").value_or(QString());
}

QString notificationTitle(const NotificationPayload& n, const i18n::Translator& tr) {
    const QString name = notificationActorName(n);
    if (directMention(n)) return name.isEmpty() ? tr.t("notifications.title.dm") : name;
    switch (n.type) {
        case NotificationType::friendRequest:
            return tr.t("notifications.title.friendRequest");
        case NotificationType::dmMessage:
            return name.isEmpty() ? tr.t("notifications.title.dm") : name;
        case NotificationType::channelMessage:
            return tr.t("notifications.title.channel", {{QStringLiteral("server"), serverName(n)},
                                                        {QStringLiteral("channel"), channelName(n)}});
        case NotificationType::mention:
            return tr.t("notifications.title.mention",
                        {{QStringLiteral("actor"), name}, {QStringLiteral("channel"), channelName(n)}});
        case NotificationType::reply:
            return tr.t("notifications.title.reply",
                        {{QStringLiteral("actor"), name}, {QStringLiteral("channel"), channelName(n)}});
        case NotificationType::missedCall:
            return name.isEmpty() ? tr.t("notifications.kind.missedCall") : name;
        case NotificationType::reaction:
            return name.isEmpty() ? tr.t("notifications.kind.reaction") : name;
        case NotificationType::loginAlert:
            return tr.t("notifications.title.loginAlert");
    }
    return {};
}

QString notificationBody(const NotificationPayload& n, const i18n::Translator& tr,
                         const EmojiForMedia& emojiForMedia) {
    switch (n.type) {
        case NotificationType::friendRequest:
            return tr.t("notifications.body.friendRequest",
                        {{QStringLiteral("actor"), notificationActorName(n)}});
        case NotificationType::dmMessage:
        case NotificationType::channelMessage:
        case NotificationType::mention:
        case NotificationType::reply:
            return messagePreview(n, tr, emojiForMedia);
        case NotificationType::missedCall:
            return tr.t("notifications.body.missedCall");
        case NotificationType::reaction:
            return tr.t("notifications.body.reaction", {{QStringLiteral("emoji"), reactionEmoji(n, false)}});
        case NotificationType::loginAlert:
            return tr.t("notifications.body.loginAlert", {{QStringLiteral("where"), loginAlertWhere(n)}});
    }
    return {};
}

std::optional<QString> attachmentKindLabel(const NotificationPayload& n, const i18n::Translator& tr,
                                           long long count) {
    if (dataTrue(n, "videoNote")) return tr.t("videoMsg.name");
    const QString kind = dataText(n, "attachmentKind").value_or(QString());
    const bool single = count == 1;
    // Single forms are plain texts; album forms are counted.
    const auto one = [&](const char* key) { return tr.t(key); };
    const auto many = [&](const char* key) { return tr.plural(key, count); };
    if (kind == QLatin1String("voice")) return one(trKey("chat.preview.voice"));
    if (kind == QLatin1String("photo"))
        return single ? one(trKey("chat.preview.photo")) : many(trPluralKey("chat.preview.album.photos"));
    if (kind == QLatin1String("video"))
        return single ? one(trKey("chat.preview.video")) : many(trPluralKey("chat.preview.album.videos"));
    if (kind == QLatin1String("gif"))
        return single ? one(trKey("chat.preview.gif")) : many(trPluralKey("chat.preview.album.media"));
    if (kind == QLatin1String("media")) return many(trPluralKey("chat.preview.album.media"));
    if (kind == QLatin1String("audio"))
        return single ? one(trKey("chat.preview.audio")) : many(trPluralKey("chat.preview.album.files"));
    if (kind == QLatin1String("file"))
        return single ? one(trKey("chat.preview.file")) : many(trPluralKey("chat.preview.album.files"));
    return std::nullopt;
}

QString loginAlertWhere(const NotificationPayload& n) {
    const QString device = (dataValue(n, "deviceShort") ? dataText(n, "deviceShort") : dataText(n, "device"))
                               .value_or(QString())
                               .trimmed();
    const QString place =
        dataText(n, "place").value_or(QString()).split(QStringLiteral(", ")).value(0).trimmed();
    QStringList where;
    if (!device.isEmpty()) where << device;
    if (!place.isEmpty()) where << place;
    return where.join(QStringLiteral(" · "));
}

bool isCustomEmojiReaction(const QString& token) {
    // One whole token whose media id is a decimal id of at most 20 digits (64 bits), in a known format:
    // only then does the id go into a media address.
    const auto match = expressions::customEmojiRe().match(token);
    return match.hasMatch() && match.capturedStart() == 0 && match.capturedLength() == token.size() &&
           match.capturedLength(1) <= 20;
}

NotificationSentence notificationSentence(const NotificationPayload& n, const i18n::Translator& tr,
                                          const EmojiForMedia& emojiForMedia, bool pictures) {
    const QString name = notificationActorName(n);
    const auto asDm = [&] {
        const QString body = notificationBody(n, tr, emojiForMedia);
        const QString shown = name.isEmpty() ? tr.t("notifications.title.dm") : name;
        return NotificationSentence{
            splitActor(tr.t("notifications.dmMessage", actorMark({{QStringLiteral("preview"), body}})),
                       shown),
            QString()};
    };
    if (directMention(n)) return asDm();
    switch (n.type) {
        case NotificationType::friendRequest:
            return {splitActor(tr.t("notifications.body.friendRequest", actorMark()), name), QString()};
        case NotificationType::dmMessage:
            return asDm();
        case NotificationType::channelMessage:
            return {{SentenceRun{notificationTitle(n, tr), false}}, notificationBody(n, tr, emojiForMedia)};
        case NotificationType::mention:
            return {splitActor(tr.t("notifications.title.mention",
                                    actorMark({{QStringLiteral("channel"), channelName(n)}})),
                               name),
                    notificationBody(n, tr, emojiForMedia)};
        case NotificationType::reply:
            return {splitActor(tr.t("notifications.title.reply",
                                    actorMark({{QStringLiteral("channel"), channelName(n)}})),
                               name),
                    notificationBody(n, tr, emojiForMedia)};
        case NotificationType::missedCall:
            return {{name.isEmpty() ? SentenceRun{tr.t("notifications.kind.missedCall"), false}
                                    : SentenceRun{name, true}},
                    tr.t("notifications.body.missedCall")};
        case NotificationType::reaction:
            return {splitActor(tr.t("notifications.reaction",
                                    actorMark({{QStringLiteral("emoji"), reactionEmoji(n, pictures)}})),
                               name),
                    previewText(n, emojiForMedia)};
        case NotificationType::loginAlert:
            return {{SentenceRun{tr.t("notifications.title.loginAlert"), true}}, notificationBody(n, tr)};
    }
    return {};
}

std::optional<QString> notificationPlace(const NotificationPayload& n, const i18n::Translator& tr) {
    switch (n.type) {
        case NotificationType::dmMessage:
        case NotificationType::channelMessage:
        case NotificationType::mention:
        case NotificationType::reply:
        case NotificationType::reaction:
            break;
        default:
            return std::nullopt;
    }
    if (n.serverId) {
        const QString server = dataText(n, "serverName").value_or(QString()).trimmed();
        if (server.isEmpty()) return std::nullopt;
        return server;
    }
    if (n.conversationId) return tr.t("notifications.place.dm");
    return std::nullopt;
}

std::optional<QString> notificationIconId(const NotificationPayload& n,
                                          const std::map<QString, std::optional<QString>>& serverIcons) {
    if (n.actor) return n.actor->avatarId;
    if (n.actorId) return std::nullopt;
    if ((n.type == NotificationType::channelMessage || n.type == NotificationType::mention) && n.serverId) {
        if (const auto found = serverIcons.find(*n.serverId); found != serverIcons.end())
            return found->second;
    }
    return std::nullopt;
}

std::optional<NotificationRoute> notificationRoute(const NotificationPayload& n) {
    const auto t = n.type;
    if (t == NotificationType::friendRequest) return FriendsRoute{};
    if ((t == NotificationType::dmMessage || t == NotificationType::missedCall ||
         t == NotificationType::loginAlert) &&
        n.conversationId && n.actorId)
        return DmRoute{*n.conversationId};
    if ((t == NotificationType::channelMessage || t == NotificationType::mention ||
         t == NotificationType::reply || t == NotificationType::reaction) &&
        n.serverId && n.channelId)
        return ChannelRoute{*n.serverId, *n.channelId};
    if ((t == NotificationType::reaction || directMention(n)) && n.conversationId && n.actorId)
        return DmRoute{*n.conversationId};
    return std::nullopt;
}

}  // namespace talemo::notifications
