// Sending, replying and editing: every send goes through the one enqueue step into the outbox; the
// operations here choose the conversation and the options. Editing is one acknowledged gateway call.
#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <stdexcept>

#include "core/contracts/auth.gen.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/message_ops.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/data/message_kind.h"
#include "features/conversations/data/sealed_text.h"
#include "features/conversations/outbox/outbox_engine.h"
#include "features/conversations/outbox/outbox_store.h"
#include "features/friends/friends_controller.h"
#include "features/safes/safe_keyring.h"

namespace talemo::conversations {

using namespace std::chrono_literals;

namespace {

contracts::ReplyPreviewPayload replyPreviewOf(const UiMessage& m) {
    contracts::ReplyPreviewPayload p{.id = m.id,
                                     .authorId = m.authorId,
                                     .authorDisplayName = m.authorDisplayName,
                                     .content = replyPreviewText(m.content)};
    p.attachmentCount = static_cast<std::int64_t>(m.attachments.size());
    p.hasSticker = m.sticker() != nullptr;
    return p;
}

conversations::OutboxAuthor authorOf(const accounts::AuthUser& user) {
    conversations::OutboxAuthor a;
    a.id = user.id;
    a.username = user.username;
    a.displayName = user.displayName;
    a.discriminator = user.discriminator;
    a.avatarId = user.avatarId;
    a.guest = user.guestAccount;
    return a;
}

}  // namespace

contracts::AttachmentPayload gifPreviewAttachment(const contracts::GifPayload& gif) {
    contracts::AttachmentPayload a{.id = QStringLiteral("gif:") + gif.id,
                                   .url = gif.url,
                                   .filename = QStringLiteral("gif.mp4"),
                                   .type = QStringLiteral("video/mp4"),
                                   .size = 0};
    if (gif.width >= 1) a.width = gif.width;
    if (gif.height >= 1) a.height = gif.height;
    a.thumbUrl = gif.posterUrl;
    if (gif.durationMs >= 1) a.durationMs = gif.durationMs;
    a.gif = true;
    a.videoUrl = gif.url;
    return a;
}

std::optional<UiMessage> pickLastEditable(const MessageBucket& bucket, const QString& userId) {
    const auto& order = bucket.order();
    for (std::size_t i = order.size(); i > 0; --i) {
        const UiMessage* m = bucket.find(order.at(i - 1));
        if (!m || m->authorId != userId) continue;
        // A call's entry, a notice or a card is no text of the user's to edit.
        if (m->kind != message_kind::ordinary) continue;
        // Nor a safe message that did not open: its text is not the user's.
        if (isSealedUnreadable(m->content)) continue;
        // A sticker alone has nothing to edit; one with a caption does.
        if (!m->sticker() || !m->content.trimmed().isEmpty()) return *m;
    }
    return std::nullopt;
}

QString MessagesController::sealForSafe(const QString& conversationId, const QString& text,
                                        const std::vector<contracts::AttachmentPayload>& attachments,
                                        bool unsealedFiles) {
    auto& keyring = ref().read(safes::safeKeyringProvider.notifier());
    if (!keyring.state().isOpen(conversationId)) throw std::logic_error("outbox: vault locked");
    if (unsealedFiles) throw std::logic_error("outbox: safe files are sent sealed");
    const auto files =
        keyring.filesFor(conversationId, json::List<contracts::AttachmentPayload>(attachments));
    const auto envelope = keyring.seal(conversationId, text, files);
    if (!envelope) throw std::logic_error("outbox: vault locked");
    return *envelope;
}

bool MessagesController::lockedVault(const QString& conversationId) const {
    return isVault(conversationId) &&
           !ref().read(safes::safeKeyringProvider.notifier()).state().isOpen(conversationId);
}

bool MessagesController::isVault(const QString& conversationId) const {
    const auto& friends = ref().read(friends::friendsControllerProvider);
    for (const auto& safe : friends.safes)
        if (safe.conversationId == conversationId) return true;
    return false;
}

conversations::OutboxTicket MessagesController::enqueueSend(const QString& conversationId,
                                                            SendOptions options) {
    const auto& auth = ref().read(accounts::authControllerProvider);
    if (!outbox_ || !auth.user) throw std::logic_error("outbox: no signed-in user");
    if (conversationId.isEmpty()) throw std::logic_error("outbox: no conversation");
    // A reply can only point at a stored message of this conversation.
    std::optional<UiMessage> target;
    if (options.consumeReply && state().replyingTo && state().replyingTo->conversationId == conversationId &&
        !conversations::isLocalMessageId(state().replyingTo->id))
        target = state().replyingTo;
    // A safe's text and file descriptions travel sealed under its key: the outbox keeps only the envelope.
    // A closed safe refuses, and so does anything that would reach the server in the clear (files not yet
    // sealed, a voice note).
    const bool vault = isVault(conversationId);
    QString content = options.content;
    if (vault)
        content = sealForSafe(conversationId, content, options.attachments,
                              !options.files.empty() || options.voice.has_value());
    conversations::OutboxDraft draft;
    draft.conversationId = conversationId;
    draft.content = content;
    draft.attachments = std::move(options.attachments);
    draft.files = std::move(options.files);
    if (target) {
        draft.replyToId = target->id;
        draft.replyPreview = replyPreviewOf(*target);
        // The outbox is kept on disk: a safe's quoted text stays out of it.
        if (vault) draft.replyPreview->content = QString();
    }
    draft.sticker = std::move(options.sticker);
    draft.color = std::move(options.color);
    draft.aiSource = std::move(options.aiSource);
    draft.voice = std::move(options.voice);
    draft.gif = std::move(options.gif);
    draft.autoRetry = options.autoRetry;
    // A safe's draft never reaches the device: there is nothing to take.
    draft.takesDraft = options.takesDraft && !vault;
    draft.author = authorOf(*auth.user);
    draft.afterId = confirmedTailOf(conversationId);
    conversations::OutboxTicket ticket = outbox_->enqueue(std::move(draft));
    if (target) clearReply();
    if (!vault && !options.content.isEmpty() && sentTextNote_) {
        try {
            sentTextNote_(options.content);
        } catch (const std::exception& e) {
            logging::AppLogger::root().warning(QStringLiteral("messages.sentTextNote.failed: ") +
                                               QString::fromUtf8(e.what()));
        }
    }
    // Reading older history: the newest page comes back so the new row is in view.
    if (const auto slot = slotOf(conversationId); slot && flagsOf(*slot).hasMoreNewer)
        state::spawnFor(aliveToken())(returnToLatest(conversationId), QStringLiteral("messages latest"));
    return ticket;
}

// A message the composer sends is done once it is on this device (appended to the outbox's journal as it
// was enqueued, else with the next save): the composer lets go of the text only then. When the outbox could
// not write it, it is withdrawn again (a copy the server may already hold is deleted too), so that the text
// the composer keeps is the one copy.
QCoro::Task<> MessagesController::awaitStored(conversations::OutboxTicket ticket) {
    const conversations::OutboxFuture<conversations::Done> persisted = ticket.persisted;
    const QString clientId = ticket.item.clientId;
    auto settled = state::owned(aliveToken(), persisted.settled());
    co_await settled;
    if (!persisted.hasError()) co_return;
    const std::exception_ptr failure = persisted.error();
    if (state::caughtAs<conversations::OutboxAbandoned>(failure)) std::rethrow_exception(failure);
    // Nothing can be written now (the keyring is locked): the message is kept in memory and sent, and the
    // user has been told.
    if (state::caughtAs<conversations::OutboxStoreBlocked>(failure)) co_return;
    const QString why = state::errorText(failure);
    logging::AppLogger::root().warning(QStringLiteral("messages.send.notStored ") + clientId +
                                       QStringLiteral(" err=") + why);
    deleteUnsent(clientId);
    throw conversations::OutboxNotStored(
        ("outbox: the message could not be stored on this device: " + why).toStdString());
}

QCoro::Task<> MessagesController::sendChannelMessage(QString content,
                                                     std::vector<contracts::AttachmentPayload> attachments,
                                                     std::optional<QString> color,
                                                     std::vector<conversations::OutboxFile> files) {
    if (!channelOpen_.conversationId) throw std::logic_error("outbox: no conversation");
    conversations::OutboxTicket ticket =
        enqueueSend(*channelOpen_.conversationId, SendOptions{.content = std::move(content),
                                                              .attachments = std::move(attachments),
                                                              .files = std::move(files),
                                                              .color = std::move(color),
                                                              .takesDraft = true});
    auto stored = awaitStored(std::move(ticket));
    co_await std::move(stored);
}

QCoro::Task<> MessagesController::sendDmMessage(QString content,
                                                std::vector<contracts::AttachmentPayload> attachments,
                                                std::vector<conversations::OutboxFile> files,
                                                std::optional<QString> color) {
    if (!dmOpen_.conversationId) throw std::logic_error("outbox: no conversation");
    conversations::OutboxTicket ticket =
        enqueueSend(*dmOpen_.conversationId, SendOptions{.content = std::move(content),
                                                         .attachments = std::move(attachments),
                                                         .files = std::move(files),
                                                         .color = std::move(color),
                                                         .takesDraft = true});
    auto stored = awaitStored(std::move(ticket));
    co_await std::move(stored);
}

QCoro::Task<> MessagesController::sendMessageTo(QString conversationId, QString content) {
    enqueueSend(conversationId, SendOptions{.content = std::move(content), .consumeReply = false});
    co_return;
}

QCoro::Task<> MessagesController::sendSticker(QString conversationId, contracts::StickerPayload sticker) {
    enqueueSend(conversationId, SendOptions{.sticker = std::move(sticker)});
    co_return;
}

QCoro::Task<> MessagesController::sendGif(QString conversationId, contracts::GifPayload gif) {
    const contracts::AttachmentPayload preview = gifPreviewAttachment(gif);
    conversations::OutboxGif pending{
        .gifItemId = gif.gifItemId(), .savedId = gif.savedId, .preview = preview};
    enqueueSend(conversationId, SendOptions{.attachments = {preview}, .gif = std::move(pending)});
    co_return;
}

QCoro::Task<> MessagesController::sendVoice(QString conversationId, conversations::OutboxVoice voice) {
    // As for a text: done once it is on this device, withdrawn again when it could not be written (the
    // recorder then lets go of the take).
    conversations::OutboxTicket ticket = enqueueSend(conversationId, SendOptions{.voice = std::move(voice)});
    auto stored = awaitStored(std::move(ticket));
    co_await std::move(stored);
}

QCoro::Task<QString> MessagesController::sendAndConfirm(QString content, QString conversationId) {
    conversations::OutboxTicket ticket =
        enqueueSend(conversationId, SendOptions{.content = std::move(content),
                                                .aiSource = QStringLiteral("agent"),
                                                .autoRetry = false,
                                                .consumeReply = false});
    // The stored id, or a time-out after 15 s. A time-out also withdraws the item, so that a caller that
    // sends again does not get the message twice (a copy the server may hold already is deleted too).
    auto outcome = std::make_shared<conversations::OutboxPromise<QString>>();
    auto timer = std::make_shared<std::unique_ptr<state::ClockTimer>>();
    const QString clientId = ticket.item.clientId;
    auto alive = aliveToken();
    *timer = ref().read(state::clockProvider)->createTimer([this, alive, outcome, clientId] {
        if (outcome->isReady()) return;
        // The time-out is the answer; the withdrawal's own cancellation comes after it.
        outcome->fail(
            std::make_exception_ptr(std::runtime_error("outbox: the message was not confirmed within 15 s")));
        if (alive) deleteUnsent(clientId);
    });
    (*timer)->start(15s);
    std::weak_ptr<conversations::OutboxFuture<QString>::State> weakStored = ticket.serverId.state();
    ticket.serverId.then([outcome, timer, weakStored] {
        if (*timer) (*timer)->stop();
        const auto stored = weakStored.lock();
        if (!stored) return;
        if (stored->error)
            outcome->fail(stored->error);
        else if (stored->value)
            outcome->complete(*stored->value);
    });
    const conversations::OutboxFuture<QString> result = outcome->future();
    const QString id = co_await result;
    co_return id;
}

void MessagesController::startReply(const UiMessage& message) {
    if (conversations::isLocalMessageId(message.id)) return;
    MessagesState next = state();
    next.replyingTo = message;
    next.editing.reset();
    setState(std::move(next));
}

void MessagesController::startEdit(const UiMessage& message) {
    if (conversations::isLocalMessageId(message.id)) return;
    MessagesState next = state();
    next.editing = message;
    next.replyingTo.reset();
    setState(std::move(next));
}

std::optional<UiMessage> MessagesController::lastEditableFor(const QString& userId, bool dm) const {
    return pickLastEditable(dm ? dm_ : channel_, userId);
}

QCoro::Task<> MessagesController::saveEdit(QString messageId, QString content,
                                           std::vector<contracts::AttachmentPayload> attachments,
                                           std::optional<QString> colorKey) {
    if (conversations::isLocalMessageId(messageId)) co_return;
    const std::optional<QString> conversationId = conversationOf(messageId);
    // As for a send: a safe's edit goes sealed, and a closed safe refuses it.
    if (conversationId && isVault(*conversationId))
        content = sealForSafe(*conversationId, content, attachments, false);
    const auto ops = ref().read(net::messageOpsProvider);
    auto request =
        state::owned(aliveToken(), ops.editMessage(messageId, content,
                                                   json::List<contracts::AttachmentPayload>(attachments),
                                                   colorKey, conversationId));
    const contracts::MessagePayload edited = co_await request;
    onMessageEdited(edited.toJson());
    if (state().editing && state().editing->id == messageId) clearEdit();
}

}  // namespace talemo::conversations
