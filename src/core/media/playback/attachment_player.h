#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace talemo::media {

class MpvPlayer;

// What an attachment player plays; the name appears in log lines.
enum class AttachmentMediaKind { video, sticker, voiceNote };

const char* attachmentMediaKindName(AttachmentMediaKind kind);

// The network protocols a player may open for a link: its scheme's ("https": https, tls, tcp; "http": http,
// tcp), else local files only.
QStringList attachmentProtocols(const std::optional<QString>& url);

// The libmpv properties that restrict an attachment player, in the order they are set: the demuxer may open
// only the container formats of the kind over the link's protocols, unsafe playlists are refused and the
// web-video downloader hook is off.
std::vector<std::pair<QString, QString>> attachmentPlayerProperties(AttachmentMediaKind kind,
                                                                    const std::optional<QString>& url);

// Restricts a player before it opens an attachment (call it first, so the first demuxer is restricted).
// Logs the applied properties once per kind and run; never throws. False when a property was refused (the
// player must then open nothing: it would demux anything) or the player is null.
[[nodiscard]] bool secureAttachmentPlayer(MpvPlayer* player, AttachmentMediaKind kind,
                                          const std::optional<QString>& url = {});

// Turns the player's audio track off ("aid" = "no") or back on ("auto"); logs each state once per run.
void silenceAttachmentPlayer(MpvPlayer* player, bool silent);

}  // namespace talemo::media
