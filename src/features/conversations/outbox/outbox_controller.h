#pragma once

// The outbox of one account container: it owns the container's OutboxEngine (made on first read, disposed
// with the container), hydrates it for the signed-in user and again after a switch, forwards the gateway's
// connection changes, and publishes the pending items of every conversation. The messages controller
// bridges the composer and the message list to it.
//
// Per-conversation items with change notifications: `ref.select(outboxControllerProvider,
// [id](const OutboxState& s) { return s.itemsOf(id); })` changes exactly when that conversation's lane does.

#include <QSet>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/conversations/outbox/outbox_engine.h"
#include "features/conversations/outbox/outbox_surfaces.h"

namespace talemo::media {
class MediaCache;
}  // namespace talemo::media

namespace talemo::conversations {

class OutboxPreviews;
class OutboxFileSource;

struct OutboxState {
    // The items of each conversation with items, in sequence order; one shared list per lane version.
    std::map<QString, std::shared_ptr<const std::vector<OutboxItem>>> items = {};
    // Incremented each time a stored outbox had to be set aside (unsent messages could not be restored).
    int restoreLost = 0;
    // The stored outbox cannot be read now (the keyring is locked) and the messages sent since cannot be
    // written beside it either: they are kept in memory only, until it can be read again.
    bool memoryOnly = false;

    std::shared_ptr<const std::vector<OutboxItem>> itemsOf(const QString& conversationId) const;
    bool operator==(const OutboxState&) const = default;
};

// What a send carries besides the conversation; the author is the signed-in user.
struct OutboxSendOptions {
    std::optional<QString> replyToId = std::nullopt;
    std::optional<contracts::ReplyPreviewPayload> replyPreview = std::nullopt;
    std::optional<QString> color = std::nullopt;
    std::optional<QString> aiSource = std::nullopt;
    std::optional<QString> afterId = std::nullopt;
    bool autoRetry = true;
};

// What the conversation controller answers for the engine: the newest confirmed message it shows in a
// conversation, what becomes of a confirmed item (placed in the open list, or kept until a page holds it),
// and a refused send. Installed by the messages controller; without it the engine places nothing.
struct OutboxMessageHooks {
    std::function<std::optional<QString>(const QString& conversationId)> confirmedTail = nullptr;
    std::function<OutboxStoredDisposition(const OutboxItem&, const contracts::MessagePayload&)> onStored =
        nullptr;
    std::function<void(const OutboxItem&, const QString& reason)> onRefused = nullptr;
};

// The recording files of voice and video notes, which the outbox owns once a take is handed over:
// `remove` deletes the file of an item that is done with it (sent, or withdrawn), `sweep` every file of a
// user but the ones kept, `newPath` names a new file of an owner (where the file source keeps its copies
// of picked files). Installed by the voice notes feature; without it no file is touched.
struct OutboxVoiceFiles {
    std::function<void(const QString& path)> remove = nullptr;
    std::function<void(const QString& userId, const QSet<QString>& keep)> sweep = nullptr;
    // Every recording of the user, also this run's (signing out); without it a sweep that keeps nothing.
    std::function<void(const QString& userId)> wipe = nullptr;
    std::function<QString(const QString& ownerId, const QString& extension)> newPath = nullptr;
};

class OutboxUploadCancels;

class OutboxController : public state::Notifier<OutboxState> {
public:
    OutboxState build() override;

    OutboxTicket enqueueText(const QString& conversationId, const QString& content,
                             std::vector<contracts::AttachmentPayload> attachments = {},
                             OutboxSendOptions options = {});
    OutboxTicket enqueueSticker(const QString& conversationId, contracts::StickerPayload sticker,
                                OutboxSendOptions options = {});
    OutboxTicket enqueueGif(const QString& conversationId, OutboxGif gif, OutboxSendOptions options = {});
    OutboxTicket enqueueFiles(const QString& conversationId, const QString& content,
                              std::vector<OutboxFile> files, OutboxSendOptions options = {});
    // Throws "outbox: a voice waveform holds 64 levels" for a voice note whose waveform is not 64 levels.
    OutboxTicket enqueueVoice(const QString& conversationId, OutboxVoice voice,
                              OutboxSendOptions options = {});
    // The general form (the draft's author is filled in when empty).
    OutboxTicket enqueue(OutboxDraft draft);

    void retry(const QString& clientId) { engine_->retry(clientId); }
    void cancel(const QString& clientId) { engine_->deleteItem(clientId); }
    void cancelFile(const QString& clientId, const QString& fileKey) {
        engine_->cancelFile(clientId, fileKey);
    }
    bool mayBeStored(const QString& clientId) const { return engine_->mayBeStored(clientId); }

    // The engine itself, for echoes, twins, deletions and tombstones.
    OutboxEngine& engine() { return *engine_; }

    // Tells the user that unsent messages could not be restored; called once per set-aside outbox, also
    // for one set aside before the notice was installed.
    void setRestoreNotice(std::function<void()> notice);
    // Tells the user that the messages sent now are kept in memory only; called each time that starts.
    void setMemoryOnlyNotice(std::function<void()> notice) { memoryOnlyNotice_ = std::move(notice); }
    void setMessageHooks(OutboxMessageHooks hooks) { hooks_ = std::move(hooks); }
    // Also sweeps the recordings of the signed-in user that no restored item holds, when the engine has
    // hydrated before the files were installed.
    void setVoiceFiles(OutboxVoiceFiles files);
    // The media cache that own stored pictures are put into (none: nothing is seeded).
    void setMediaCache(std::shared_ptr<media::MediaCache> cache) { mediaCache_ = std::move(cache); }

private:
    void publish(const QSet<QString>& changed);
    void hydrateFor(const QString& userId);
    void wipeUser(const QString& userId);
    void seedMedia(const contracts::MessagePayload& stored);
    void sweepVoiceFiles();
    OutboxAuthor author() const;
    std::shared_ptr<OutboxEngine> engine_;
    std::optional<QString> user_;
    std::function<void()> restoreNotice_;
    std::function<void()> memoryOnlyNotice_;
    OutboxMessageHooks hooks_;
    std::shared_ptr<OutboxUploadCancels> uploadCancels_;
    int restoreToldUpTo_ = 0;
    OutboxVoiceFiles voiceFiles_;
    // The user whose recordings are swept once the files are installed (hydration finished first).
    std::optional<QString> sweepDue_;
    std::shared_ptr<OutboxPreviews> previews_;
    std::shared_ptr<OutboxFileSource> files_;
    std::shared_ptr<media::MediaCache> mediaCache_;
    // Stored own messages whose pictures were seeded already, oldest first (at most 512).
    std::deque<QString> seeded_;
};

extern const state::NotifierProvider<OutboxController> outboxControllerProvider;

}  // namespace talemo::conversations
