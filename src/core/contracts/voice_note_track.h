#pragma once

#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace talemo::conversations {
class UiMessage;  // the view model of a message row; the track only holds it
}  // namespace talemo::conversations

namespace talemo::contracts {

struct AttachmentPayload;

// One playable voice note for the voice-note player. The recording preview builds one directly with the id
// "preview:" and the recording's path, no message and `mine` false.
struct VoiceNoteTrack {
    // Identifies the track in the player's state.
    QString id;
    // Local file path or absolute URL to play.
    QString source;
    // Expected length.
    std::chrono::milliseconds duration{0};
    // The row of the message that carries the voice note; none for previews.
    std::shared_ptr<const conversations::UiMessage> message;
    // The user's own note: playing it does not mark the message as listened.
    bool mine = false;

    // The track of a voice-note attachment, or none when its address gives nothing to play. A file URI
    // plays only for the user's own pending item (`ownPending`: recorded here, not yet delivered): a
    // delivered message never names a file of this machine, not even one under the user's own account.
    static std::optional<VoiceNoteTrack> of(std::shared_ptr<const conversations::UiMessage> message,
                                            const AttachmentPayload& attachment, const QString& id, bool mine,
                                            bool ownPending);
    // What to play for an attachment address: the local path of a file URI, an absolute address for
    // http(s) and relative ones (those against the REST endpoint); none for the empty text, for file URIs
    // that name no plain local path (with a query or a fragment) and for any other scheme.
    static std::optional<QString> sourceOf(const QString& address);
};

}  // namespace talemo::contracts
