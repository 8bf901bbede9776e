#pragma once

// One line of text about a direct chat: the row's preview (typing, the own draft, or the last message with
// its icon) and the status line of the person at the other end (blocked, typing, in a call, in voice,
// present, last seen).

#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>
#include <variant>

#include "core/contracts/social.gen.h"
#include "features/friends/peer_voice.h"

namespace talemo::i18n {
class Translator;
}  // namespace talemo::i18n

namespace talemo::friends {

enum class TypingKind { text, voice, video };
// The icon a preview carries, by role.
enum class PreviewIcon { none, videoCamera, image, gif, musicNote, microphone, file, phone };

struct DmPreviewTyping {
    TypingKind kind;
    bool operator==(const DmPreviewTyping&) const = default;
};
struct DmPreviewDraft {
    QString text;
    bool operator==(const DmPreviewDraft&) const = default;
};
struct DmPreviewMessage {
    QString text;
    PreviewIcon icon = PreviewIcon::none;
    bool operator==(const DmPreviewMessage&) const = default;
};
struct DmPreviewEmpty {
    bool operator==(const DmPreviewEmpty&) const = default;
};
using DmRowPreview = std::variant<DmPreviewTyping, DmPreviewDraft, DmPreviewMessage, DmPreviewEmpty>;

struct DmRowFlags {
    bool recording = false;
    bool recordingVideo = false;
};

DmRowPreview dmRowPreview(const contracts::DmPayload& dm, const std::optional<QString>& draft,
                          const QString& previewText, const std::optional<QString>& myId,
                          const i18n::Translator& tr, bool typing, int unread, DmRowFlags flags = {});
std::optional<DmPreviewMessage> dmMessagePreview(const contracts::DmPayload& dm, const QString& previewText,
                                                 const std::optional<QString>& myId,
                                                 const i18n::Translator& tr);
QString dmCallLabel(const contracts::DmPayload& dm, const std::optional<QString>& myId,
                    const i18n::Translator& tr);

enum class PeerCall { none, live, withMe };
enum class PeerStatusKind {
    blocked,
    typing,
    recording,
    inCall,
    callLive,
    voiceWithYou,
    streaming,
    voiceElsewhere,
    online,
    idle,
    dnd,
    offline,
    lastSeen
};
enum class PeerTone { quiet, presence, online, accent, danger };

struct PeerFacts {
    std::optional<QString> status = std::nullopt;
    std::optional<QString> lastSeenAt = std::nullopt;
    std::optional<PeerVoice> voice = std::nullopt;
    PeerCall call = PeerCall::none;
    std::optional<std::chrono::milliseconds> callDuration = std::nullopt;
    std::optional<TypingKind> activity = std::nullopt;
    bool blocked = false;
};

struct PeerStatus {
    PeerStatusKind kind;
    QString text;
    PeerTone tone;
    bool operator==(const PeerStatus&) const = default;
};

struct PeerStatusFlags {
    bool streaming = false;
    bool withYou = true;
};

PeerStatus peerStatusLine(const PeerFacts& facts, const QDateTime& now, const i18n::Translator& tr,
                          bool showActivity, PeerStatusFlags flags = {});
// "just now", minutes, "today at", "yesterday at", or the day and month; both times in local time.
QString formatPeerLastSeen(const QDateTime& seen, const QDateTime& now, const i18n::Translator& tr);

}  // namespace talemo::friends
