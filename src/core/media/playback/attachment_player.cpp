#include "core/media/playback/attachment_player.h"
#include "core/state/error_text.h"

#include <QUrl>
#include <exception>
#include <set>

#include "core/logging/app_logger.h"
#include "core/media/playback/mpv_player.h"

namespace talemo::media {

namespace {

QStringList formatsOf(AttachmentMediaKind kind) {
    switch (kind) {
        case AttachmentMediaKind::video:
            return {"mov", "mp4", "m4a", "matroska", "webm", "ogg"};
        case AttachmentMediaKind::sticker:
            return {"matroska", "webm"};
        case AttachmentMediaKind::voiceNote:
            return {"mov", "mp4", "m4a", "aac", "matroska", "webm", "ogg"};
    }
    return {};
}

// Kinds and silence states already logged in this run (UI thread only).
std::set<AttachmentMediaKind>& reported() {
    static std::set<AttachmentMediaKind> kinds;
    return kinds;
}
std::set<bool>& silenceReported() {
    static std::set<bool> states;
    return states;
}

}  // namespace

const char* attachmentMediaKindName(AttachmentMediaKind kind) {
    switch (kind) {
        case AttachmentMediaKind::video:
            return "video";
        case AttachmentMediaKind::sticker:
            return "sticker";
        case AttachmentMediaKind::voiceNote:
            return "voiceNote";
    }
    return "?";
}

QStringList attachmentProtocols(const std::optional<QString>& url) {
    if (url) {
        const QUrl parsed(*url, QUrl::StrictMode);
        const QString scheme = parsed.isValid() ? parsed.scheme().toLower() : QString();
        if (scheme == QLatin1String("https")) return {"https", "tls", "tcp"};
        if (scheme == QLatin1String("http")) return {"http", "tcp"};
    }
    return {"file"};
}

std::vector<std::pair<QString, QString>> attachmentPlayerProperties(AttachmentMediaKind kind,
                                                                    const std::optional<QString>& url) {
    std::vector<std::pair<QString, QString>> properties;
    properties.emplace_back("demuxer-lavf-o", QStringLiteral("strict=experimental,protocol_whitelist=[") +
                                                  attachmentProtocols(url).join(',') +
                                                  QStringLiteral("],format_whitelist=[") +
                                                  formatsOf(kind).join(',') + QLatin1Char(']'));
    // Every kind, stickers too: without it, bytes that are a playlist reach libmpv's own playlist reader,
    // which opens the links inside with its own HTTP layer.
    properties.emplace_back("demuxer", "lavf");
    properties.emplace_back("load-unsafe-playlists", "no");
    properties.emplace_back("ytdl", "no");
    return properties;
}

bool secureAttachmentPlayer(MpvPlayer* player, AttachmentMediaKind kind, const std::optional<QString>& url) {
    if (!player) return false;
    const QString name = QString::fromLatin1(attachmentMediaKindName(kind));
    try {
        const auto properties = attachmentPlayerProperties(kind, url);
        for (const auto& [property, value] : properties) player->setProperty(property, value);
        if (reported().insert(kind).second) {
            QStringList entries;
            for (const auto& entry : properties)
                entries << entry.first + QLatin1Char('=') + player->property(entry.first);
            logging::AppLogger::root().info(QStringLiteral("media.secure ") + name + QLatin1Char(' ') +
                                            entries.join(QLatin1Char(' ')));
        }
        return true;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("media.secure ") + name +
                                           QStringLiteral(" refused: ") +
                                           state::errorText(std::current_exception()));
        return false;
    }
}

void silenceAttachmentPlayer(MpvPlayer* player, bool silent) {
    if (!player) return;
    try {
        player->setProperty(QStringLiteral("aid"), silent ? QStringLiteral("no") : QStringLiteral("auto"));
        if (silenceReported().insert(silent).second) {
            logging::AppLogger::root().info(QStringLiteral("media.silence ") + (silent ? "on" : "off") +
                                            QStringLiteral(" aid=") +
                                            player->property(QStringLiteral("aid")));
        }
    } catch (...) {
        logging::AppLogger::root().info(QStringLiteral("media.silence skipped: ") +
                                        state::errorText(std::current_exception()));
    }
}

}  // namespace talemo::media
