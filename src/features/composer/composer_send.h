#pragma once

// The composer's send pipeline: the files that go with the next message (read from disk on a worker and
// staged, pictures held in memory, files uploaded at once while a message is edited, a safe's files sealed
// as they are picked), their previews and the notice under the field, and the send and edit save that hand
// the message over. One belongs to each composer and lives as long as it; its tasks hold it by QPointer.

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/message.gen.h"
#include "core/state/plug.h"
#include "features/conversations/data/ui_message.h"
#include "features/conversations/outbox/outbox_records.h"

class QMimeData;

namespace talemo::conversations {
class OutboxPreviews;
}  // namespace talemo::conversations

namespace talemo::composer {

// Runs on the worker that reads and decodes a preview, before it reads (tests: a slow disk); none: nothing.
// The function registered when the preview starts is the one that runs.
extern state::Plug<void()> previewReadHook;
// Runs on the worker that reads chosen files' sizes, types and headers, before it reads (tests: a slow disk);
// none: nothing. The function registered when the staging starts is the one that runs.
extern state::Plug<void()> stageReadHook;

class Composer;

// One file uploading at once while a message is edited, or one whose upload failed.
struct PendingUpload {
    int id = 0;
    QString name;
    std::int64_t size = 0;
    bool image = false;
    double progress = 0;
    bool failed = false;
};

// Staged on this device (a local file or picture), not yet on the service.
bool isLocalAttachment(const contracts::AttachmentPayload& a);

class ComposerSending : public QObject {
public:
    explicit ComposerSending(Composer& composer);
    ~ComposerSending() override;

    // The send action of Enter and the send button: the message, or the edit being saved.
    void send();
    // Whether the text at the send still waits for the outbox to store it.
    bool sending() const { return sendingText_.has_value(); }

    // Attaches local files by path (the attach button, paste and drop).
    void attachFiles(const QStringList& paths);
    // A picture held as bytes (pasted, dropped from another program): checked against the upload limit,
    // then staged, or uploaded at once while a message is edited.
    void attachPicture(const QByteArray& bytes, const QString& extension, const QString& mimeType,
                       const QString& name = {});
    // What the field's paste brings: files and pictures are attached, text goes in at the selection.
    bool pasteData(const QMimeData* data);
    void removeAttachment(int index);
    void removePending(int id);
    // The attach button: the file dialog, then the files go in as attachments.
    void pickAndAttach();

    const std::vector<contracts::AttachmentPayload>& attachments() const { return attachments_; }
    // The attachments as a draft or an edit sets them (held pictures stay until dropDetachedBytes()).
    void setAttachments(std::vector<contracts::AttachmentPayload> attachments);
    // The local file of a staged attachment, by its url (none: not staged here).
    const conversations::OutboxFile* localFile(const QString& url) const;
    // A draft's staged file comes back: its attachment joins, its picture's preview is read.
    void restoreLocal(const conversations::OutboxFile& file);
    // Forgets the bytes held for pictures no attachment shows any more.
    void dropDetachedBytes();

    const std::map<QString, QByteArray>& previews() const { return previews_; }
    const std::map<QString, QImage>& tilePictures() const { return tilePictures_; }
    const std::vector<PendingUpload>& pendingUploads() const { return pending_; }
    bool staging() const { return stagesApplied_ != stageTickets_; }
    bool uploading() const { return uploadsRunning_ > 0; }
    // The notice under the field (empty: none).
    const QString& uploadError() const { return uploadError_; }
    void setUploadError(const QString& text) { uploadError_ = text; }

private:
    void letGoOfSent(const std::vector<contracts::AttachmentPayload>& sent);
    static QCoro::Task<> runSend(QPointer<ComposerSending> self, QString content,
                                 std::vector<contracts::AttachmentPayload> sent,
                                 std::optional<QString> color);
    // The preview bytes go to the outbox before the send; answers the local keys held for it.
    std::vector<QString> handPreviews(conversations::OutboxPreviews& previews,
                                      const std::vector<contracts::AttachmentPayload>& sent) const;
    static QCoro::Task<> runSaveEdit(QPointer<ComposerSending> self, conversations::UiMessage message,
                                     QString content);
    static QCoro::Task<> runAttach(QPointer<ComposerSending> self, QStringList paths);
    // `names`: what readers see of each file (empty: its own name); `kept`: copies made for the upload,
    // let go of once it ended.
    static QCoro::Task<> runImmediateUpload(QPointer<ComposerSending> self, QStringList paths,
                                            QStringList names = {},
                                            std::vector<conversations::OutboxFile> kept = {});
    static QCoro::Task<> runAttachPicture(QPointer<ComposerSending> self, QByteArray bytes, QString extension,
                                          QString mimeType, QString name);
    // The server's limit for a staged picture: one that does not fit is taken out again with the notice.
    static QCoro::Task<> runCheckPicture(QPointer<ComposerSending> self, QString url, qint64 size,
                                         QString name);
    static QCoro::Task<> runPick(QPointer<ComposerSending> self);
    // Reads the files' sizes, types and picture headers on a worker, then adds them to the attachments.
    void stageFiles(const QStringList& paths);
    static QCoro::Task<> runStage(QPointer<ComposerSending> self, std::uint64_t ticket, QStringList paths);
    void applyStaged(std::vector<std::optional<conversations::OutboxFile>> files);
    void setPendingProgress(int id, double progress);
    // A picture held as bytes; `name` is what readers see (empty: "pasted_" and the time).
    // Answers the staged attachment's url.
    QString attachPastedImage(const QByteArray& bytes, const QString& extension, const QString& mimeType,
                              const QString& name = {});
    // Reads (from `path`, else `bytes`) and decodes a picture's preview on a worker; the tiles show it then.
    void rememberPreview(const QString& url, const QString& path);
    static QCoro::Task<> runPreview(QPointer<ComposerSending> self, QString url, QString path,
                                    QByteArray bytes);
    // Forgets what was kept for an attachment that went (sent or removed).
    void forget(const QString& url);

    Composer& c_;
    std::vector<contracts::AttachmentPayload> attachments_;
    std::vector<PendingUpload> pending_;
    int nextPendingId_ = 1;
    int uploadsRunning_ = 0;
    std::map<QString, conversations::OutboxFile> localFiles_;
    // Batches of chosen files being read (numbered as chosen) and those read ahead of an earlier batch.
    std::uint64_t stageTickets_ = 0;
    std::uint64_t stagesApplied_ = 0;
    std::map<std::uint64_t, std::vector<std::optional<conversations::OutboxFile>>> stagedBatches_;
    // The bytes of staged files that live only in memory (a pasted picture) by their local url; the outbox
    // keeps a copy of them when the message is sent.
    std::map<QString, QByteArray> heldBytes_;
    // The bytes of pictures shown in their tiles, by attachment url (images of at most 8 MB).
    std::map<QString, QByteArray> previews_;
    // The pictures of the tiles, decoded once from the previews at twice the tile's width.
    std::map<QString, QImage> tilePictures_;
    // The previews being decoded for attachments still staged (a removed one's is dropped when it comes).
    QSet<QString> previewsWanted_;
    QString uploadError_;
    // The field's text at the send waiting for the outbox to store it, and as the draft holds it (mentions
    // in their stored form).
    std::optional<QString> sendingText_;
    QString sendingDraftText_;
    // Texts sent with Enter while the message before them was still being written: each is sent once the
    // one before it is stored, in the order typed. `prefix` is the field's text up to and with it. Shared
    // with the send in flight, which sends the rest itself when the composer closes before it is stored.
    struct QueuedText {
        QString content;
        QString prefix;
        std::optional<QString> color;
        QString draftPrefix;  // `prefix` as the draft holds it
    };
    std::shared_ptr<std::deque<QueuedText>> queued_ = std::make_shared<std::deque<QueuedText>>();
    void queueWhileSending();
};

}  // namespace talemo::composer
