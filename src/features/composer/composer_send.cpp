#include "features/composer/composer_send.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QMimeDatabase>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/platform/file_picker.h"
#include "core/platform/native_modal.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "core/state/worker.h"
#include "features/ai/screens/ai_consent_dialog.h"
#include "features/composer/composer.h"
#include "features/composer/composer_field.h"
#include "features/composer/composer_metrics.h"
#include "features/composer/composer_paste.h"
#include "features/composer/composer_texts.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/data/composer_drafts.h"
#include "features/conversations/outbox/outbox_engine.h"
#include "features/conversations/outbox/outbox_files.h"
#include "features/safes/sealed_file.h"

namespace talemo::composer {

using conversations::UiMessage;

namespace {

// Pictures up to this size are read for their tile's preview.
constexpr qint64 previewMaxBytes = 8 * 1024 * 1024;
using Tile = ComposerTileMetrics;

// Keeps copies of the staged files held only in memory (`held`, by their place in `files`) and hands back
// the files with the copies in place. Once the account has gone nobody is left to send them: the copies
// made so far go again, and nothing is handed back.
QCoro::Task<std::optional<std::vector<conversations::OutboxFile>>> keepHeldCopies(
    std::shared_ptr<conversations::OutboxFileSource> source, std::vector<conversations::OutboxFile> files,
    std::vector<std::pair<std::size_t, QByteArray>> held, QString userId, state::OwnerToken account) {
    for (const auto& [index, bytes] : held) {
        auto keeping = source->keep(bytes, files[index], userId);
        files[index] = co_await std::move(keeping);
        if (!account.alive()) {
            for (const auto& [kept, unused] : held)
                if (files[kept].owned) source->release(files[kept]);
            co_return std::nullopt;
        }
    }
    co_return files;
}

}  // namespace

bool isLocalAttachment(const contracts::AttachmentPayload& a) {
    return a.url.startsWith(QLatin1String("local:"));
}

ComposerSending::ComposerSending(Composer& composer) : c_(composer) {}

ComposerSending::~ComposerSending() = default;

// ---- sending

void ComposerSending::send() {
    if (c_.editing_) {
        // Files still uploading for the edit must land first.
        if (uploadsRunning_ > 0) return;
        const QString content = c_.mentionDraft_.serialize(c_.field_->text().trimmed());
        if (content.isEmpty() && attachments_.empty()) return;
        auto task = runSaveEdit(this, *c_.editing_, content);
        state::spawnFor(this)(std::move(task), QStringLiteral("composer editSave"));
        return;
    }
    // One send at a time: the text stays in the field until the outbox has stored it. What is typed and
    // sent meanwhile follows as a message of its own.
    if (sendingText_) {
        queueWhileSending();
        return;
    }
    const QString content = c_.mentionDraft_.serialize(c_.field_->text().trimmed());
    if (content.isEmpty() && attachments_.empty()) return;
    // A question to the assistant waits for the user's consent first; once given, the send runs again.
    if (c_.pimQuestionOf(content, !attachments_.empty()) &&
        ai::deferForAiConsent(&c_, [self = QPointer<ComposerSending>(this)] {
            if (self) self->send();
        }))
        return;
    std::vector<contracts::AttachmentPayload> sent = attachments_;
    const std::optional<QString> sentColor = c_.color_;
    // The device draft holds the text until then as well.
    sendingText_ = c_.field_->text();
    sendingDraftText_ = c_.mentionDraft_.serialize(*sendingText_);
    c_.stashDraftNow();
    c_.hideMention();
    if (c_.panelOpen()) c_.closePanel();
    auto task = runSend(this, content, std::move(sent), sentColor);
    state::spawnFor(this)(std::move(task), QStringLiteral("composer send"));
}

void ComposerSending::queueWhileSending() {
    const QString typed = c_.field_->text();
    const QString covered = queued_->empty() ? sendingText_.value_or(QString()) : queued_->back().prefix;
    // Text typed after what is being sent goes as a message of its own; a field whose earlier text was
    // edited meanwhile goes whole, as the user sees it.
    const QString extra = (typed.startsWith(covered) ? typed.mid(covered.size()) : typed).trimmed();
    if (extra.isEmpty()) return;
    const QString content = c_.mentionDraft_.serialize(extra);
    // A question to the assistant asks for consent first: it waits in the field.
    if (c_.pimQuestionOf(content, false)) return;
    queued_->push_back({content, typed, c_.color_, c_.mentionDraft_.serialize(typed)});
}

namespace {

// `text` once `sent` (the text stored) is no longer at its start; text that does not start with it is kept.
QString withoutSent(const QString& text, const QString& sent) {
    return text.startsWith(sent) ? text.mid(sent.size()).trimmed() : text;
}

}  // namespace

// The outbox holds the message now: the field and the device draft let go of it (of what the user typed
// after it, nothing).
void ComposerSending::letGoOfSent(const std::vector<contracts::AttachmentPayload>& sent) {
    const QString typed = c_.field_->text();
    const QString was = sendingText_.value_or(QString());
    const QString wasDraft = sendingDraftText_;
    sendingText_.reset();
    c_.field_->setValue(withoutSent(typed, was));
    // What was sent after it is now at the start of the field; the next of it goes out.
    for (QueuedText& q : *queued_) {
        q.prefix = withoutSent(q.prefix, was);
        q.draftPrefix = withoutSent(q.draftPrefix, wasDraft);
    }
    if (!queued_->empty()) {
        QueuedText next = std::move(queued_->front());
        queued_->pop_front();
        sendingText_ = next.prefix;
        sendingDraftText_ = next.draftPrefix;
        auto task = runSend(this, next.content, {}, next.color);
        state::spawnFor(this)(std::move(task), QStringLiteral("composer send"));
    }
    std::erase_if(attachments_, [&](const contracts::AttachmentPayload& a) {
        return std::any_of(sent.begin(), sent.end(),
                           [&](const contracts::AttachmentPayload& s) { return s.url == a.url; });
    });
    // On the phone a colour goes with one message only.
    if (c_.dock_) c_.color_.reset();
    std::erase_if(pending_, [](const PendingUpload& p) { return p.failed; });
    uploadError_.clear();
    c_.updateTiles();
    c_.stashDraftNow();
    c_.updateChrome();
}

// The preview bytes go to the outbox before the send, so the pending row and then the stored message draw
// the pictures without reading or downloading them: a local file's under its file key, an uploaded one's
// under its url. Answers the local keys held, which a send that fails lets go of again.
std::vector<QString> ComposerSending::handPreviews(
    conversations::OutboxPreviews& previews, const std::vector<contracts::AttachmentPayload>& sent) const {
    std::vector<QString> heldLocal;
    for (const auto& a : sent) {
        // A picture held only in memory (a pasted one) is its own preview, also while the staged preview is
        // still being made.
        QByteArray picture;
        if (const auto bytes = previews_.find(a.url); bytes != previews_.end())
            picture = bytes->second;
        else if (const auto kept = heldBytes_.find(a.url);
                 kept != heldBytes_.end() && a.type.startsWith(QLatin1String("image/")))
            picture = kept->second;
        else
            continue;
        if (const auto key = conversations::localAttachmentKey(a)) {
            previews.holdLocal(*key, picture);
            heldLocal.push_back(*key);
        } else if (a.sealed && a.id) {
            previews.stashById(*a.id, picture);
        } else {
            previews.stashByUrl(a.url, picture);
        }
    }
    return heldLocal;
}

namespace {

// The composer went while the outbox wrote: the draft it left of the conversation starts with the field's
// text up to the last text stored since (`stored`, as the draft holds it), and holds the files sent with the
// first; they go, and what was typed and attached after them stays.
void dropSentDraft(state::ProviderContainer& graph, const QString& conversationId, const QString& stored,
                   const std::vector<contracts::AttachmentPayload>& sentAttachments,
                   const std::vector<conversations::OutboxFile>& sentFiles) {
    auto& drafts = graph.read(conversations::composerDraftsProvider.notifier());
    const auto& handed = drafts.state();
    std::optional<conversations::ComposerDraft> left;
    if (const auto it = handed.find(conversationId); it != handed.end()) left = it->second;
    if (!left) left = drafts.onDevice(conversationId);
    if (!left) return;
    conversations::ComposerDraft rest = *left;
    rest.text = withoutSent(left->text.trimmed(), stored.trimmed());
    std::vector<contracts::AttachmentPayload> kept;
    for (const auto& a : left->attachments)
        if (std::none_of(sentAttachments.begin(), sentAttachments.end(),
                         [&](const contracts::AttachmentPayload& s) { return s.url == a.url; }))
            kept.push_back(a);
    rest.attachments = std::move(kept);
    QStringList sentFileRecords;
    for (const auto& f : sentFiles) sentFileRecords << QString::fromStdString(f.toJson().dump());
    rest.files.clear();
    for (const QString& f : left->files)
        if (!sentFileRecords.contains(f)) rest.files.push_back(f);
    if (rest == *left) return;
    drafts.save(conversationId, rest.empty() ? conversations::ComposerDraft{} : rest);
}

}  // namespace

QCoro::Task<> ComposerSending::runSend(QPointer<ComposerSending> self, QString content,
                                       std::vector<contracts::AttachmentPayload> sent,
                                       std::optional<QString> color) {
    std::vector<contracts::AttachmentPayload> uploaded;
    std::vector<conversations::OutboxFile> files;
    // Staged files held only in memory, by their place in `files`: the outbox keeps copies of them.
    std::vector<std::pair<std::size_t, QByteArray>> held;
    for (const auto& a : sent) {
        if (!isLocalAttachment(a)) uploaded.push_back(a);
        if (auto it = self->localFiles_.find(a.url); it != self->localFiles_.end()) {
            files.push_back(it->second);
            if (auto bytes = self->heldBytes_.find(a.url); bytes != self->heldBytes_.end())
                held.emplace_back(files.size() - 1, bytes->second);
        }
    }
    auto onSend = self->c_.actions_.onSend;
    const std::optional<QString> conversationId = self->c_.params_.conversationId;
    const auto queued = self->queued_;
    const QString draftText = self->sendingDraftText_;
    // A question to the assistant (taken now: the composer may close while the send goes on).
    const std::optional<QString> question = self->c_.pimQuestionOf(content, !sent.empty());
    // The message goes out even when the composer closes while copies are made (the text has left the
    // field already); only the account's end stops it.
    state::ProviderContainer* graph = &self->c_.container();
    const state::OwnerToken account = graph->ownerToken();
    const state::Owner owner(account);
    const auto previews = graph->read(conversations::outboxPreviewsProvider);
    const std::vector<QString> heldLocal = self->handPreviews(*previews, sent);
    std::optional<QString> failure;
    std::exception_ptr error;
    try {
        if (!onSend) throw std::logic_error("composer: no send");
        if (!held.empty()) {
            const QString userId = self->c_.selfId();
            if (userId.isEmpty()) throw std::logic_error("outbox: no signed-in user");
            auto keeping =
                state::owned(owner, keepHeldCopies(graph->read(conversations::outboxFileSourceProvider),
                                                   files, held, userId, account));
            auto kept = co_await keeping;
            if (!kept) co_return;
            files = std::move(*kept);
        }
        if (question) {
            // The question is posted as an ordinary message; the agent runs once the server stored it.
            auto& messages = graph->read(conversations::messagesControllerProvider.notifier());
            conversations::OutboxTicket ticket = messages.enqueueSend(
                *conversationId,
                conversations::SendOptions{.content = content, .color = color, .takesDraft = true});
            auto storing = state::owned(owner, messages.awaitStored(ticket));
            co_await storing;
            if (self)
                state::spawnFor (&self->c_)(
                    Composer::runPimOnceStored(QPointer<Composer>(&self->c_), ticket, *question),
                    QStringLiteral("composer pim"));
        } else {
            auto sending = state::owned(owner, onSend(*graph, content, uploaded, color, files));
            co_await sending;
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        error = std::current_exception();
    }
    if (!failure) {
        if (!self) {
            // The composer went while the outbox wrote: the texts sent after this one with Enter go out
            // here, to the conversation they were typed in, each once the one before it is stored; the
            // draft it left holds them, and they go.
            QString stored = draftText;
            if (conversationId) {
                auto& messages = graph->read(conversations::messagesControllerProvider.notifier());
                while (!queued->empty()) {
                    QueuedText next = std::move(queued->front());
                    queued->pop_front();
                    try {
                        conversations::OutboxTicket ticket = messages.enqueueSend(
                            *conversationId,
                            conversations::SendOptions{
                                .content = next.content, .color = next.color, .takesDraft = true});
                        auto storing = state::owned(owner, messages.awaitStored(ticket));
                        co_await storing;
                    } catch (const std::exception& e) {
                        composerLog().warning(QStringLiteral("composer send.error: ") +
                                              QString::fromUtf8(e.what()));
                        break;
                    }
                    stored = next.draftPrefix;
                }
                dropSentDraft(*graph, *conversationId, stored, sent, files);
            }
            co_return;
        }
        self->letGoOfSent(sent);
        for (const auto& a : sent) self->forget(a.url);
        co_return;
    }
    composerLog().warning(QStringLiteral("composer send.error: ") + *failure);
    for (const QString& key : heldLocal) previews->releaseLocal(key);
    if (!self) co_return;
    // The text never left the field: it stays as the user wrote it, with what was typed since (also what
    // was sent after it, which waits for the user again).
    self->sendingText_.reset();
    self->queued_->clear();
    self->c_.updateChrome();
    self->c_.showFailure(error, state::caughtAs<conversations::OutboxNotStored>(error)
                                    ? "message.notStored"
                                    : "message.sendFailed");
}

QCoro::Task<> ComposerSending::runSaveEdit(QPointer<ComposerSending> self, UiMessage message,
                                           QString content) {
    if (!self || !self->c_.actions_.saveEdit) co_return;
    std::vector<contracts::AttachmentPayload> attachments = self->attachments_;
    std::optional<QString> color = self->c_.color_;
    auto saveEdit = self->c_.actions_.saveEdit;
    std::exception_ptr error;
    try {
        auto saving = saveEdit(self->c_.container(), message.id, content, attachments, color);
        co_await std::move(saving);
    } catch (const std::exception& e) {
        composerLog().warning(QStringLiteral("composer editSave.error: ") + QString::fromUtf8(e.what()));
        error = std::current_exception();
    }
    if (!self || !error) co_return;
    self->c_.showFailure(error, "message.editFailed");
}

// ---- attachments

void ComposerSending::attachFiles(const QStringList& paths) {
    if (!c_.params_.allowAttachments || (c_.editing_ && c_.params_.vault) || paths.isEmpty()) return;
    // A safe's files are sealed and uploaded as they are picked: nothing plain waits in the outbox.
    if (c_.params_.vault) {
        if (!c_.actions_.uploadSealed || !c_.params_.conversationId) return;
        const std::size_t held = attachments_.size() + pending_.size();
        if (held + static_cast<std::size_t>(paths.size()) > kSafeFilesMax) {
            uploadError_ = trText(&c_, "safe.file.tooMany", {{"n", QString::number(kSafeFilesMax)}});
            c_.updateTiles();
            c_.updateChrome();
            return;
        }
        auto task = runImmediateUpload(this, paths);
        state::spawnFor(this)(std::move(task), QStringLiteral("composer seal"));
        return;
    }
    if (c_.editing_) {
        if (!c_.actions_.uploadFile) return;
        auto task = runImmediateUpload(this, paths);
        state::spawnFor(this)(std::move(task), QStringLiteral("composer upload"));
        return;
    }
    uploadError_.clear();
    if (!c_.actions_.uploadPolicy) {
        stageFiles(paths);
        return;
    }
    auto task = runAttach(this, paths);
    state::spawnFor(this)(std::move(task), QStringLiteral("composer attach"));
}

namespace {

// The notice of a file over the server's limit.
QString tooLargeText(const QWidget* w, const QString& name, const contracts::UploadPolicy& policy) {
    return name + QStringLiteral(": ") +
           trText(w, "upload.tooLarge",
                  {{"size", policy.maxSizeMb.isInteger() ? QString::number(policy.maxSizeMb.toInt64())
                                                         : QString::number(policy.maxSizeMb.toDouble())}});
}

// The first file of the batch over the server's limit, as the notice names it (by `names` where given);
// empty when all fit.
QString tooLargeNotice(const QWidget* w, const QStringList& paths, const contracts::UploadPolicy& policy,
                       const QStringList& names = {}, bool sealed = false) {
    for (int i = 0; i < paths.size(); ++i) {
        const QFileInfo info(paths[i]);
        // A safe's file travels sealed: its sealed length is what the server counts.
        const qint64 size = sealed ? safes::safeSealedLength(info.size()) : info.size();
        if (size > policy.maxSizeBytes)
            return tooLargeText(w, i < names.size() && !names[i].isEmpty() ? names[i] : info.fileName(),
                                policy);
    }
    return {};
}

bool looksLikeImage(const QString& name, const QString& mimeType) {
    if (!mimeType.isEmpty()) return mimeType.startsWith(QLatin1String("image/"));
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    static const QStringList images = {QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                       QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp")};
    return images.contains(name.mid(dot + 1).toLower());
}

}  // namespace

QCoro::Task<> ComposerSending::runAttach(QPointer<ComposerSending> self, QStringList paths) {
    if (!self) co_return;
    self->c_.updateChrome();
    auto policyOf = self->c_.actions_.uploadPolicy;
    std::optional<contracts::UploadPolicy> policy;
    QString failure;
    try {
        auto asking = policyOf(self->c_.container());
        policy = co_await std::move(asking);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (!policy) {
        composerLog().warning(QStringLiteral("composer attach.policy.error: ") + failure);
        self->uploadError_ = failure;
        self->c_.updateChrome();
        co_return;
    }
    const QString notice = tooLargeNotice(&self->c_, paths, *policy);
    if (!notice.isEmpty()) {
        self->uploadError_ = notice;
        self->c_.updateChrome();
        co_return;
    }
    self->stageFiles(paths);
}

state::Plug<void()> stageReadHook;

namespace {
// What staging learns of each chosen file: its size, its type sniffed from its first bytes and a picture's
// size from its header. Read on a worker: the disk (a slow or network folder) never holds the window.
std::vector<std::optional<conversations::OutboxFile>> readStagedFiles(const QStringList& paths) {
    static const QMimeDatabase mimes;
    std::vector<std::optional<conversations::OutboxFile>> out;
    out.reserve(static_cast<std::size_t>(paths.size()));
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isFile() || !info.isReadable()) {
            out.emplace_back();
            continue;
        }
        conversations::OutboxFile file;
        const QString absolute = info.absoluteFilePath();
        file.path = absolute;
        // Only the file's own name is shown to readers, never the folders it sits in.
        file.name = info.fileName();
        file.size = info.size();
        file.type = mimes.mimeTypeForFile(info).name();
        // The picture's size from its header alone; its preview is read and decoded later, on a worker too.
        if (file.type.startsWith(QLatin1String("image/"))) {
            QImageReader header(absolute);
            const QSize natural = header.size();
            if (natural.isValid()) {
                file.width = natural.width();
                file.height = natural.height();
            }
        }
        out.push_back(std::move(file));
    }
    return out;
}
}  // namespace

void ComposerSending::stageFiles(const QStringList& paths) {
    // Batches join the attachments in the order they were chosen, however long each one's reading takes.
    const std::uint64_t ticket = stageTickets_++;
    state::spawnFor(this)(runStage(QPointer<ComposerSending>(this), ticket, paths),
                          QStringLiteral("composer stage"));
}

QCoro::Task<> ComposerSending::runStage(QPointer<ComposerSending> self, std::uint64_t ticket,
                                        QStringList paths) {
    std::vector<std::optional<conversations::OutboxFile>> files;
    try {
        auto reading = state::runInWorker([paths, hook = stageReadHook.registered()] {
            if (hook) hook();
            return readStagedFiles(paths);
        });
        files = co_await std::move(reading);
    } catch (const std::exception& e) {
        composerLog().warning(QStringLiteral("composer attach.read.error: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    self->stagedBatches_[ticket] = std::move(files);
    while (!self->stagedBatches_.empty() && self->stagedBatches_.begin()->first == self->stagesApplied_) {
        auto batch = std::move(self->stagedBatches_.begin()->second);
        self->stagedBatches_.erase(self->stagedBatches_.begin());
        ++self->stagesApplied_;
        self->applyStaged(std::move(batch));
    }
}

void ComposerSending::applyStaged(std::vector<std::optional<conversations::OutboxFile>> files) {
    bool added = false;
    for (auto& staged : files) {
        if (!staged) continue;
        conversations::OutboxFile file = std::move(*staged);
        file.key = conversations::mintFileKey();
        const bool picture = file.type.startsWith(QLatin1String("image/"));
        const auto a = file.localAttachment();
        localFiles_[a.url] = file;
        if (picture && file.size <= previewMaxBytes) rememberPreview(a.url, *file.path);
        attachments_.push_back(a);
        added = true;
    }
    c_.updateChrome();
    if (!added) return;
    c_.updateTiles();
    c_.scheduleDraftStash();
    c_.updateChrome();
    c_.field_->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> ComposerSending::runImmediateUpload(QPointer<ComposerSending> self, QStringList paths,
                                                  QStringList names,
                                                  std::vector<conversations::OutboxFile> kept) {
    // The copies made for this upload go however it ends.
    struct LetGo {
        std::shared_ptr<conversations::OutboxFileSource> source;
        std::vector<conversations::OutboxFile> files;
        ~LetGo() {
            if (source)
                for (const auto& f : files) source->release(f);
        }
    } letGo{
        kept.empty() || !self ? nullptr : self->c_.container().read(conversations::outboxFileSourceProvider),
        std::move(kept)};
    if (!self) co_return;
    const auto nameOf = [&names, &paths](int i) {
        return i < names.size() && !names[i].isEmpty() ? names[i] : QFileInfo(paths[i]).fileName();
    };
    self->uploadError_.clear();
    ++self->uploadsRunning_;
    self->c_.updateChrome();
    auto policyOf = self->c_.actions_.uploadPolicy;
    auto upload = self->c_.actions_.uploadFile;
    std::vector<int> batch;
    std::vector<contracts::AttachmentPayload> done;
    QString failure;
    bool failed = false;
    try {
        std::optional<contracts::UploadPolicy> policy;
        if (policyOf) {
            auto asking = policyOf(self->c_.container());
            policy = co_await std::move(asking);
            if (!self) co_return;
        }
        const bool sealed = self->c_.params_.vault;
        const QString notice = policy ? tooLargeNotice(&self->c_, paths, *policy, names, sealed) : QString();
        if (!notice.isEmpty()) {
            self->uploadError_ = notice;
        } else {
            static const QMimeDatabase mimes;
            for (int i = 0; i < paths.size(); ++i) {
                const QFileInfo info(paths[i]);
                PendingUpload p;
                p.id = self->nextPendingId_++;
                p.name = nameOf(i);
                p.size = info.size();
                p.image = looksLikeImage(p.name, mimes.mimeTypeForFile(info).name());
                self->pending_.push_back(p);
                batch.push_back(p.id);
            }
            self->c_.updateTiles();
            for (std::size_t i = 0; i < batch.size(); ++i) {
                const int id = batch[i];
                const QString path = paths[static_cast<int>(i)];
                const std::int64_t size = QFileInfo(path).size();
                auto progress = [self, id, size](qint64 sent) {
                    if (!self) return;
                    self->setPendingProgress(id,
                                             size == 0 ? 1.0 : double(std::min<qint64>(sent, size)) / size);
                };
                if (sealed) {
                    auto sealing = self->c_.actions_.uploadSealed(
                        self->c_.container(), *self->c_.params_.conversationId, path, progress);
                    contracts::AttachmentPayload a = co_await std::move(sealing);
                    if (!self) co_return;
                    self->setPendingProgress(id, 1.0);
                    // The picture stays in memory for the composer's tile and the pending row (the server
                    // has only the sealed file, whose type says nothing).
                    const auto staged = std::find_if(self->pending_.begin(), self->pending_.end(),
                                                     [id](const PendingUpload& p) { return p.id == id; });
                    if (staged != self->pending_.end() && staged->image) self->rememberPreview(a.url, path);
                    done.push_back(std::move(a));
                    continue;
                }
                auto sending = upload(
                    self->c_.container(), path,
                    i < static_cast<std::size_t>(names.size()) ? names[static_cast<int>(i)] : QString(),
                    progress);
                const contracts::UploadResult r = co_await std::move(sending);
                if (!self) co_return;
                self->setPendingProgress(id, 1.0);
                contracts::AttachmentPayload a;
                a.id = r.id;
                a.url = r.url;
                a.filename = r.originalFilename.value_or(nameOf(static_cast<int>(i)));
                a.type = r.contentType;
                a.size = r.sizeBytes;
                a.width = r.width;
                a.height = r.height;
                if (a.type.startsWith(QLatin1String("image/"))) self->rememberPreview(a.url, path);
                done.push_back(a);
            }
        }
    } catch (const std::exception& e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (failed) {
        composerLog().warning(QStringLiteral("composer upload.error: ") + failure);
        self->uploadError_ = failure;
        for (PendingUpload& p : self->pending_) {
            if (std::find(batch.begin(), batch.end(), p.id) != batch.end()) p.failed = true;
        }
    } else if (!batch.empty()) {
        self->attachments_.insert(self->attachments_.end(), done.begin(), done.end());
        std::erase_if(self->pending_, [&](const PendingUpload& p) {
            return std::find(batch.begin(), batch.end(), p.id) != batch.end();
        });
        self->c_.scheduleDraftStash();
        self->c_.field_->setFocus(Qt::OtherFocusReason);
    }
    --self->uploadsRunning_;
    self->c_.updateTiles();
    self->c_.updateChrome();
}

void ComposerSending::setPendingProgress(int id, double progress) {
    for (PendingUpload& p : pending_) {
        if (p.id != id) continue;
        p.progress = progress;
        if (auto* tile = c_.tiles_->findChild<QWidget*>(QStringLiteral("composer-pending:%1").arg(id))) {
            if (auto* ring = tile->findChild<QWidget*>(QStringLiteral("composer-tile-ring"))) {
                ring->setProperty("progress", progress);
                ring->update();
            }
        }
    }
}

void ComposerSending::removePending(int id) {
    std::erase_if(pending_, [id](const PendingUpload& p) { return p.id == id; });
    c_.updateTiles();
    c_.updateChrome();
}

void ComposerSending::pickAndAttach() {
    if (!c_.params_.allowAttachments || (c_.editing_ && c_.params_.vault)) return;
    if (c_.actions_.pickFiles) {
        attachFiles(c_.actions_.pickFiles(&c_));
        return;
    }
    auto task = runPick(this);
    state::spawnFor(this)(std::move(task), QStringLiteral("composer pickFiles"));
}

QCoro::Task<> ComposerSending::runPick(QPointer<ComposerSending> self) {
    auto dialog = [] { return platform::FilePicker::openFiles(); };
    auto picking = platform::NativeModal::run(dialog);
    const QList<platform::PickedFile> files = co_await std::move(picking);
    if (!self || files.isEmpty()) co_return;
    QStringList paths;
    for (const auto& f : files) paths << f.path;
    self->attachFiles(paths);
}

void ComposerSending::removeAttachment(int index) {
    if (index < 0 || index >= static_cast<int>(attachments_.size())) return;
    const QString url = attachments_[static_cast<std::size_t>(index)].url;
    attachments_.erase(attachments_.begin() + index);
    forget(url);
    c_.updateTiles();
    c_.scheduleDraftStash();
    c_.updateChrome();
}

void ComposerSending::forget(const QString& url) {
    localFiles_.erase(url);
    heldBytes_.erase(url);
    previews_.erase(url);
    tilePictures_.erase(url);
    previewsWanted_.remove(url);
}

void ComposerSending::setAttachments(std::vector<contracts::AttachmentPayload> attachments) {
    attachments_ = std::move(attachments);
}

const conversations::OutboxFile* ComposerSending::localFile(const QString& url) const {
    const auto it = localFiles_.find(url);
    return it == localFiles_.end() ? nullptr : &it->second;
}

void ComposerSending::restoreLocal(const conversations::OutboxFile& file) {
    const auto a = file.localAttachment();
    localFiles_[a.url] = file;
    if (a.type.startsWith(QLatin1String("image/")) && file.path) rememberPreview(a.url, *file.path);
    attachments_.push_back(a);
}

void ComposerSending::dropDetachedBytes() {
    std::erase_if(heldBytes_, [this](const auto& held) {
        return std::none_of(attachments_.begin(), attachments_.end(),
                            [&](const contracts::AttachmentPayload& a) { return a.url == held.first; });
    });
}

bool ComposerSending::pasteData(const QMimeData* data) {
    const bool attachments = c_.params_.allowAttachments && !(c_.editing_ && c_.params_.vault);
    const PastedMedia media = readPastedMedia(*data, attachments, !c_.params_.vault);
    switch (media.kind) {
        case PastedMedia::Kind::files:
            attachFiles(media.paths);
            return true;
        case PastedMedia::Kind::image:
            attachPicture(media.bytes, media.extension, media.mimeType);
            return true;
        case PastedMedia::Kind::message:
            c_.field_->insertAtSelection(c_.humanize(media.text));
            return true;
        case PastedMedia::Kind::text:
            c_.field_->insertAtSelection(media.text);
            return true;
        case PastedMedia::Kind::none:
            return true;
    }
    return true;
}

void ComposerSending::attachPicture(const QByteArray& bytes, const QString& extension,
                                    const QString& mimeType, const QString& name) {
    if (!c_.params_.allowAttachments || (c_.editing_ && c_.params_.vault) || bytes.isEmpty()) return;
    if (c_.editing_) {
        if (!c_.actions_.uploadFile) return;
        state::spawnFor(this)(runAttachPicture(this, bytes, extension, mimeType, name),
                              QStringLiteral("composer picture"));
        return;
    }
    // Staged at once, so that a message sent right after the paste carries it; the server's limit is checked
    // meanwhile and takes the picture back out, with the notice, when it does not fit.
    const QString shownName =
        !name.isEmpty()
            ? name
            : QStringLiteral("pasted_%1.%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(extension);
    uploadError_.clear();
    const QString url = attachPastedImage(bytes, extension, mimeType, shownName);
    if (c_.actions_.uploadPolicy)
        state::spawnFor(this)(runCheckPicture(this, url, bytes.size(), shownName),
                              QStringLiteral("composer picture"));
}

QCoro::Task<> ComposerSending::runCheckPicture(QPointer<ComposerSending> self, QString url, qint64 size,
                                               QString name) {
    if (!self) co_return;
    std::optional<contracts::UploadPolicy> policy;
    QString failure;
    try {
        auto asking = self->c_.actions_.uploadPolicy(self->c_.container());
        policy = co_await std::move(asking);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (policy && size <= policy->maxSizeBytes) co_return;
    if (!policy) composerLog().warning(QStringLiteral("composer attach.policy.error: ") + failure);
    // Sent already: the outbox reports it.
    const auto it = std::find_if(self->attachments_.begin(), self->attachments_.end(),
                                 [&](const contracts::AttachmentPayload& a) { return a.url == url; });
    if (it == self->attachments_.end()) co_return;
    self->removeAttachment(static_cast<int>(it - self->attachments_.begin()));
    self->uploadError_ = policy ? tooLargeText(&self->c_, name, *policy) : failure;
    self->c_.updateChrome();
}

QCoro::Task<> ComposerSending::runAttachPicture(QPointer<ComposerSending> self, QByteArray bytes,
                                                QString extension, QString mimeType, QString name) {
    if (!self) co_return;
    const QString shownName =
        !name.isEmpty()
            ? name
            : QStringLiteral("pasted_%1.%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(extension);
    if (self->c_.editing_) {
        // A message being edited takes server attachments only: the picture is kept in a file of the
        // outbox's storage (written off the UI thread) and uploaded from there at once, under its name.
        self->uploadError_.clear();
        conversations::OutboxFile file;
        file.key = conversations::mintFileKey();
        file.name = shownName;
        file.size = bytes.size();
        file.type = mimeType;
        std::optional<conversations::OutboxFile> kept;
        QString failure;
        // The edit is not saved while its picture is on its way.
        ++self->uploadsRunning_;
        self->c_.updateChrome();
        try {
            auto source = self->c_.container().read(conversations::outboxFileSourceProvider);
            auto keeping = source->keep(bytes, file, self->c_.selfId());
            kept = co_await std::move(keeping);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!self) {
            // Nothing uploads it any more.
            if (kept) conversations::OutboxFileSource().release(*kept);
            co_return;
        }
        --self->uploadsRunning_;
        if (!kept || !kept->path) {
            composerLog().warning(QStringLiteral("composer picture.keep.error: ") + failure);
            self->uploadError_ = failure;
            self->c_.updateChrome();
            co_return;
        }
        QStringList paths{*kept->path};
        QStringList names{shownName};
        std::vector<conversations::OutboxFile> copies{*kept};
        auto uploading = runImmediateUpload(self, std::move(paths), std::move(names), std::move(copies));
        co_await std::move(uploading);
    }
}

QString ComposerSending::attachPastedImage(const QByteArray& bytes, const QString& extension,
                                           const QString& mimeType, const QString& name) {
    // The picture stays in memory, without a path, until the message is sent; the outbox then keeps a copy
    // of it beside its other files (named by its key, with only the letters and digits of the extension) and
    // deletes that copy once it is no longer needed.
    conversations::OutboxFile file;
    file.key = conversations::mintFileKey();
    file.name = !name.isEmpty()
                    ? name
                    : QStringLiteral("pasted_%1.%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(extension);
    file.size = bytes.size();
    file.type = mimeType;
    // The size from the picture's header; the preview is decoded on a worker.
    QBuffer header;
    header.setData(bytes);
    header.open(QIODevice::ReadOnly);
    const QSize natural = QImageReader(&header).size();
    if (natural.isValid()) {
        file.width = natural.width();
        file.height = natural.height();
    }
    const auto a = file.localAttachment();
    localFiles_[a.url] = file;
    heldBytes_[a.url] = bytes;
    attachments_.push_back(a);
    if (natural.isValid() && bytes.size() <= previewMaxBytes) {
        previewsWanted_.insert(a.url);
        state::spawnFor(this)(runPreview(QPointer<ComposerSending>(this), a.url, QString(), bytes),
                              QStringLiteral("composer preview"));
    }
    c_.updateTiles();
    c_.scheduleDraftStash();
    c_.updateChrome();
    return a.url;
}

void ComposerSending::rememberPreview(const QString& url, const QString& path) {
    previewsWanted_.insert(url);
    state::spawnFor(this)(runPreview(QPointer<ComposerSending>(this), url, path, QByteArray()),
                          QStringLiteral("composer preview"));
}

state::Plug<void()> previewReadHook;

QCoro::Task<> ComposerSending::runPreview(QPointer<ComposerSending> self, QString url, QString path,
                                          QByteArray bytes) {
    struct Preview {
        QByteArray bytes;
        QImage picture;
        QString skipped;
    };
    // The file (a preview's size at most) is read and the picture decoded at the tile's size, once, on a
    // worker; the tile shows it when it is ready.
    auto work = state::runInWorker([path, bytes, hook = previewReadHook.registered()]() mutable {
        if (hook) hook();
        Preview out;
        if (!path.isEmpty()) {
            QFile in(path);
            if (in.size() > previewMaxBytes) return out;
            if (!in.open(QIODevice::ReadOnly)) {
                out.skipped = in.errorString();
                return out;
            }
            bytes = in.readAll();
        }
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QSize natural = reader.size();
        if (natural.isValid() && natural.width() > Tile::decodedWidth)
            reader.setScaledSize(
                QSize(Tile::decodedWidth,
                      std::max(1, int(qint64(natural.height()) * Tile::decodedWidth / natural.width()))));
        out.picture = reader.read();
        if (out.picture.isNull()) {
            out.skipped = reader.errorString();
            return out;
        }
        out.bytes = std::move(bytes);
        return out;
    });
    const Preview preview = co_await std::move(work);
    if (!self) co_return;
    if (preview.picture.isNull()) {
        if (!preview.skipped.isEmpty())
            composerLog().fine(QStringLiteral("composer preview.skipped: ") + preview.skipped);
        co_return;
    }
    // The attachment went meanwhile: nothing to show.
    if (!self->previewsWanted_.remove(url)) co_return;
    self->previews_[url] = preview.bytes;
    self->tilePictures_[url] = preview.picture;
    self->c_.updateTiles();
}

}  // namespace talemo::composer
