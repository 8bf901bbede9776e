#include "core/contracts/voice_note_track.h"

#include <QUrl>

#include "core/contracts/message.gen.h"
#include "core/record_helpers/links.h"

namespace talemo::contracts {

std::optional<QString> VoiceNoteTrack::sourceOf(const QString& address) {
    if (address.isEmpty()) return std::nullopt;
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
        if (url.hasQuery() || url.hasFragment()) return std::nullopt;
        return url.toLocalFile();
    }
    QString resolved = media::resolveApiUrl(address);
    if (resolved.isEmpty()) return std::nullopt;
    return resolved;
}

std::optional<VoiceNoteTrack> VoiceNoteTrack::of(std::shared_ptr<const conversations::UiMessage> message,
                                                 const AttachmentPayload& attachment, const QString& id,
                                                 bool mine, bool ownPending) {
    // A delivered note never names a file of this machine: only the user's own pending items play from
    // their local file.
    const QUrl url(attachment.url, QUrl::StrictMode);
    if (!ownPending && url.isValid() && url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    std::optional<QString> source = sourceOf(attachment.url);
    if (!source) return std::nullopt;
    return VoiceNoteTrack{.id = id,
                          .source = std::move(*source),
                          .duration = std::chrono::milliseconds(attachment.durationMs.value_or(0)),
                          .message = std::move(message),
                          .mine = mine};
}

}  // namespace talemo::contracts
