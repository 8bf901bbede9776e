#include "core/contracts/voice_note_track.h"

#include <QUrl>

#include "features/messages/links.h"

namespace talemo::contracts {

std::optional<QString> VoiceNoteTrack::sourceOf(const QString& address) {
    if (address.isEmpty()) return std::nullopt;
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
        if (url.hasQuery() || url.hasFragment()) return std::nullopt;
        return url.toLocalFile();
    }
    return messages::resolveApiUrl(address);
}

}  // namespace talemo::contracts
