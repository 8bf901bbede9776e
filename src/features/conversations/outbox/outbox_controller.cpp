#include "features/conversations/outbox/outbox_controller.h"

#include <QFile>
#include <algorithm>

#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/rest/rest_client.h"
#include "core/platform/app_paths.h"
#include "core/state/clock_provider.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/outbox/outbox_files.h"
#include "features/conversations/outbox/outbox_store.h"
#include "features/conversations/outbox/outbox_uploads.h"

namespace talemo::conversations {

std::shared_ptr<const std::vector<OutboxItem>> OutboxState::itemsOf(const QString& conversationId) const {
    static const auto empty = std::make_shared<const std::vector<OutboxItem>>();
    const auto it = items.find(conversationId);
    return it == items.end() ? empty : it->second;
}

const state::NotifierProvider<OutboxController> outboxControllerProvider("outboxControllerProvider");

OutboxState OutboxController::build() {
    const state::Ref& r = ref();
    OutboxCollaborators c;
    // The port is read at every use, never kept: the account's gateway (or a test's fake).
    auto port = r.read(net::gatewayPortProvider);
    std::weak_ptr<net::GatewayPort> weakPort = port;
    c.gateway = [weakPort] { return weakPort.lock(); };
    c.isConnected = [weakPort] {
        auto p = weakPort.lock();
        return p && p->connected();
    };
    auto token = aliveToken();
    c.currentUserId = [this, token]() -> std::optional<QString> {
        if (!token) return std::nullopt;
        return user_;
    };
    c.clock = r.read(state::clockProvider);
    c.store = r.read(outboxStoreProvider);
    c.onChanged = [this, token](const QSet<QString>& changed) {
        if (token) publish(changed);
    };
    c.onRestoreLost = [this, token](const QString&) {
        if (!token) return;
        auto next = state();
        next.restoreLost += 1;
        setState(std::move(next));
        if (restoreNotice_ && restoreToldUpTo_ < state().restoreLost) {
            restoreToldUpTo_ = state().restoreLost;
            restoreNotice_();
        }
    };
    c.onMemoryOnly = [this, token](bool memoryOnly) {
        if (!token || state().memoryOnly == memoryOnly) return;
        auto next = state();
        next.memoryOnly = memoryOnly;
        setState(std::move(next));
        if (memoryOnly && memoryOnlyNotice_) memoryOnlyNotice_();
    };
    // The outbox's own copies of picked files go when their item no longer needs them.
    auto files = r.read(outboxFileSourceProvider);
    files_ = files;
    c.onFileGone = [files](const OutboxFile& file) { files->release(file); };
    // The preview bytes of an uploaded file now belong to its attachment id (and the user's own file is
    // remembered for the media cache).
    previews_ = r.read(outboxPreviewsProvider);
    auto previews = previews_;
    c.onFileUploaded = [previews](const OutboxItem&, const OutboxFile& file,
                                  const contracts::AttachmentPayload& uploaded) {
        previews->adoptLocal(file.key, uploaded, file);
    };
    // A recording goes with the item that held it: sent, withdrawn or expired.
    c.onVoiceFileGone = [this, token](const QString& path) {
        if (token && voiceFiles_.remove) voiceFiles_.remove(path);
    };
    c.confirmedTail = [this, token](const QString& conversationId) -> std::optional<QString> {
        if (!token || !hooks_.confirmedTail) return std::nullopt;
        return hooks_.confirmedTail(conversationId);
    };
    c.onStored = [this, token](const OutboxItem& item, const contracts::MessagePayload& stored) {
        if (!token) return OutboxStoredDisposition::absorbed;
        const auto disposition =
            hooks_.onStored ? hooks_.onStored(item, stored) : OutboxStoredDisposition::absorbed;
        seedMedia(stored);
        return disposition;
    };
    c.onRefused = [this, token](const OutboxItem& item, const QString& reason) {
        if (token && hooks_.onRefused) hooks_.onRefused(item, reason);
    };
    // Uploads go to the account's REST client, read at each upload (a container without one fails the
    // upload as a retryable error). The coroutines take everything by value: the engine may go meanwhile.
    uploadCancels_ = std::make_shared<OutboxUploadCancels>();
    auto cancels = uploadCancels_;
    auto rest = [this, token]() -> std::shared_ptr<net::RestClient> {
        if (!token) return nullptr;
        try {
            return std::dynamic_pointer_cast<net::RestClient>(ref().read(net::restClientProvider));
        } catch (const std::exception&) {
            return nullptr;
        }
    };
    c.uploadFile = [rest, cancels](OutboxItem, OutboxFile file, Progress progress) {
        return uploadOutboxFile(rest(), cancels, std::move(file), std::move(progress));
    };
    c.uploadVoice = [rest](OutboxItem item, Progress progress) {
        return uploadOutboxVoice(rest(), item.voice.value_or(OutboxVoice{}), std::move(progress));
    };
    c.abortUpload = [cancels](const QString& fileKey) { cancels->abort(fileKey); };
    c.onFileProgress = [this, token](const QString& fileKey, std::optional<double> fraction) {
        if (token) ref().read(outboxFileProgressProvider(fileKey).notifier()).set(fraction);
    };
    c.onVoiceProgress = [this, token](const QString& clientId, std::optional<double> fraction) {
        if (token) ref().read(voiceUploadProgressProvider(clientId).notifier()).set(fraction);
    };
    engine_ = std::make_shared<OutboxEngine>(std::move(c));
    user_ = r.read(accounts::selfUserIdProvider);
    auto engine = engine_;
    r.onDispose([engine] { engine->dispose(); });
    r.listen(accounts::selfUserIdProvider,
             [this, token](const std::optional<QString>*, const std::optional<QString>& next) {
                 if (!token || next == user_) return;
                 const std::optional<QString> previous = user_;
                 user_ = next;
                 sweepDue_.reset();
                 // Signing out (or deleting the account) takes the user's unsent messages and recordings
                 // from this device, so that nothing is sent at the next sign-in; on an account switch or
                 // a lost session the stored outbox of the previous user stays.
                 const auto& auth = ref().read(accounts::authControllerProvider);
                 const bool signedOut =
                     previous && !next && auth.lastSignOut == accounts::SignOutKind::explicitSignOut;
                 engine_->reset(false);
                 if (signedOut) wipeUser(*previous);
                 if (next) hydrateFor(*next);
             });
    // Containers without a gateway client of their own (a test's in-process gateway) have no connection
    // state to follow: the engine then reads the port's flag at every pump.
    try {
        r.listen(net::gatewayConnectionProvider,
                 [this, token](const net::GatewayConnectionState*, const net::GatewayConnectionState& next) {
                     if (token) engine_->onConnectionChanged(next.connected);
                 });
    } catch (const std::exception& e) {
        logging::AppLogger::root().fine(QStringLiteral("outbox: no connection state: ") +
                                        QString::fromUtf8(e.what()));
    }
    if (user_) hydrateFor(*user_);
    return {};
}

void OutboxController::wipeUser(const QString& userId) {
    logging::AppLogger::root().info(QStringLiteral("outbox.wipe user=") + userId);
    ref().read(outboxStoreProvider)->wipe(userId);
    if (voiceFiles_.wipe)
        voiceFiles_.wipe(userId);
    else if (voiceFiles_.sweep)
        voiceFiles_.sweep(userId, {});
}

void OutboxController::hydrateFor(const QString& userId) {
    auto done = engine_->hydrate(userId);
    auto token = aliveToken();
    std::weak_ptr<OutboxEngine> weakEngine = engine_;
    done.then([this, token, weakEngine, userId] {
        if (!token || weakEngine.lock() != engine_ || user_ != userId) return;
        sweepDue_ = userId;
        sweepVoiceFiles();
    });
}

void OutboxController::setVoiceFiles(OutboxVoiceFiles files) {
    voiceFiles_ = std::move(files);
    if (files_) files_->setStorage({.newPath = voiceFiles_.newPath});
    sweepVoiceFiles();
}

// The recordings of the user that no item holds any more (sent or withdrawn while the program was not
// running, or left behind by a crash). Never while the stored outbox could not be read: every recording
// may still belong to an unsent message then.
void OutboxController::sweepVoiceFiles() {
    if (!sweepDue_ || !voiceFiles_.sweep || !engine_ || sweepDue_ != user_) return;
    const auto paths = engine_->voicePaths();
    if (!paths) return;
    const QString userId = *sweepDue_;
    sweepDue_.reset();
    QSet<QString> keep;
    for (const QString& path : *paths) keep.insert(path);
    voiceFiles_.sweep(userId, keep);
}

void OutboxController::setRestoreNotice(std::function<void()> notice) {
    restoreNotice_ = std::move(notice);
    if (restoreNotice_ && restoreToldUpTo_ < state().restoreLost) {
        restoreToldUpTo_ = state().restoreLost;
        restoreNotice_();
    }
}

void OutboxController::seedMedia(const contracts::MessagePayload& stored) {
    if (!mediaCache_ || std::find(seeded_.begin(), seeded_.end(), stored.id) != seeded_.end()) return;
    if (!stored.attachments ||
        std::none_of(stored.attachments->begin(), stored.attachments->end(),
                     [](const contracts::AttachmentPayload& a) { return seedsOwnMedia(a); }))
        return;
    seeded_.push_back(stored.id);
    while (seeded_.size() > 512) seeded_.pop_front();
    // A picture larger than a preview may hold is left to the download.
    OutboxFileReader read = [](const OutboxFile& file) -> std::optional<QByteArray> {
        const auto opened = OutboxFileSource::open(file);
        if (!opened) return std::nullopt;
        QFile f(opened->path);
        if (f.size() > OutboxPreviews::maxEntry || !f.open(QIODevice::ReadOnly)) return std::nullopt;
        return f.readAll();
    };
    state::spawnFor(aliveToken())(seedOwnMedia(stored, mediaCache_, previews_, std::move(read)),
                                  QStringLiteral("outbox.seedMedia"));
}

void OutboxController::publish(const QSet<QString>& changed) {
    auto next = state();
    for (const QString& id : changed) {
        auto items = engine_->itemsOf(id);
        if (items->empty())
            next.items.erase(id);
        else
            next.items[id] = items;
    }
    setState(std::move(next));
}

OutboxAuthor OutboxController::author() const {
    OutboxAuthor a;
    const auto& auth = ref().read(accounts::authControllerProvider);
    if (auth.user) {
        a.id = auth.user->id;
        a.username = auth.user->username;
        a.displayName = auth.user->displayName;
        a.discriminator = auth.user->discriminator;
        a.avatarId = auth.user->avatarId;
        a.guest = auth.user->guestAccount;
    } else if (user_) {
        a.id = *user_;
    }
    return a;
}

namespace {
OutboxDraft draftOf(const QString& conversationId, OutboxSendOptions options) {
    OutboxDraft d;
    d.conversationId = conversationId;
    d.replyToId = std::move(options.replyToId);
    d.replyPreview = std::move(options.replyPreview);
    d.color = std::move(options.color);
    d.aiSource = std::move(options.aiSource);
    d.afterId = std::move(options.afterId);
    d.autoRetry = options.autoRetry;
    return d;
}
}  // namespace

OutboxTicket OutboxController::enqueue(OutboxDraft draft) {
    if (draft.author.id.isEmpty()) draft.author = author();
    // Pictures uploaded before the send keep their preview bytes under their attachment ids.
    if (!draft.attachments.empty() && previews_) previews_->adopt(draft.attachments);
    return engine_->enqueue(std::move(draft));
}

OutboxTicket OutboxController::enqueueText(const QString& conversationId, const QString& content,
                                           std::vector<contracts::AttachmentPayload> attachments,
                                           OutboxSendOptions options) {
    OutboxDraft d = draftOf(conversationId, std::move(options));
    d.content = content;
    d.attachments = std::move(attachments);
    return enqueue(std::move(d));
}

OutboxTicket OutboxController::enqueueSticker(const QString& conversationId,
                                              contracts::StickerPayload sticker, OutboxSendOptions options) {
    OutboxDraft d = draftOf(conversationId, std::move(options));
    d.sticker = std::move(sticker);
    return enqueue(std::move(d));
}

OutboxTicket OutboxController::enqueueGif(const QString& conversationId, OutboxGif gif,
                                          OutboxSendOptions options) {
    OutboxDraft d = draftOf(conversationId, std::move(options));
    d.gif = std::move(gif);
    return enqueue(std::move(d));
}

OutboxTicket OutboxController::enqueueFiles(const QString& conversationId, const QString& content,
                                            std::vector<OutboxFile> files, OutboxSendOptions options) {
    OutboxDraft d = draftOf(conversationId, std::move(options));
    d.content = content;
    d.files = std::move(files);
    return enqueue(std::move(d));
}

OutboxTicket OutboxController::enqueueVoice(const QString& conversationId, OutboxVoice voice,
                                            OutboxSendOptions options) {
    OutboxDraft d = draftOf(conversationId, std::move(options));
    d.voice = std::move(voice);
    return enqueue(std::move(d));
}

}  // namespace talemo::conversations
