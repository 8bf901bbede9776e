#include "features/composer/wiring/composer_screens.h"

#include <QFileInfo>

#include "core/contracts/user_tag.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/net_providers.h"
#include "core/net/rest/rest_client.h"
#include "core/permissions/permissions.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/ai/screens/agent_steps_panel.h"
#include "features/chat/areas/chat_areas.h"
#include "features/chat/areas/message_color_memory.h"
#include "features/composer/composer.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/friends/direct_chats_controller.h"
#include "features/friends/friends_controller.h"
#include "features/friends/self_chats.h"
#include "features/safes/safe_keyring.h"
#include "features/safes/sealed_upload.h"
#include "features/servers/servers_controller.h"
#include "shared/shell_slots/shell_slots.h"

namespace talemo::composer {

namespace {

ComposerActions messagesActions(bool dm) {
    ComposerActions a;
    a.onSend = [dm](state::ProviderContainer& graph, QString content,
                    std::vector<contracts::AttachmentPayload> uploaded, std::optional<QString> color,
                    std::vector<conversations::OutboxFile> files) -> QCoro::Task<> {
        auto& messages = graph.read(conversations::messagesControllerProvider.notifier());
        if (dm)
            return messages.sendDmMessage(std::move(content), std::move(uploaded), std::move(files),
                                          std::move(color));
        return messages.sendChannelMessage(std::move(content), std::move(uploaded), std::move(color),
                                           std::move(files));
    };
    a.saveEdit = [](state::ProviderContainer& graph, QString messageId, QString content,
                    std::vector<contracts::AttachmentPayload> attachments,
                    std::optional<QString> color) -> QCoro::Task<> {
        return graph.read(conversations::messagesControllerProvider.notifier())
            .saveEdit(std::move(messageId), std::move(content), std::move(attachments), std::move(color));
    };
    a.lastEditableFor = [](state::ProviderContainer& graph, const QString& userId, bool isDm) {
        return graph.read(conversations::messagesControllerProvider.notifier()).lastEditableFor(userId, isDm);
    };
    a.startEdit = [](state::ProviderContainer& graph, const conversations::UiMessage& message) {
        graph.read(conversations::messagesControllerProvider.notifier()).startEdit(message);
    };
    a.uploadPolicy = [](state::ProviderContainer& graph) -> QCoro::Task<contracts::UploadPolicy> {
        auto rest = std::dynamic_pointer_cast<net::RestClient>(graph.read(net::restClientProvider));
        if (!rest) throw std::runtime_error("no connection to the server");
        auto asking = rest->getUploadPolicy();
        co_return co_await std::move(asking);
    };
    a.uploadFile = [](state::ProviderContainer& graph, QString path, QString name,
                      std::function<void(qint64)> progress) -> QCoro::Task<contracts::UploadResult> {
        auto rest = std::dynamic_pointer_cast<net::RestClient>(graph.read(net::restClientProvider));
        if (!rest) throw std::runtime_error("no connection to the server");
        net::UploadFileOptions options;
        if (!name.isEmpty()) options.filename = name;
        auto sending = rest->uploadFile(
            std::move(path),
            [progress](qint64 sent, qint64) {
                if (progress) progress(sent);
            },
            std::move(options));
        co_return co_await std::move(sending);
    };
    a.uploadSealed = [](state::ProviderContainer& graph, QString conversationId, QString path,
                        std::function<void(qint64)> progress) -> QCoro::Task<contracts::AttachmentPayload> {
        auto rest = graph.read(net::restPortProvider);
        auto& keyring = graph.read(safes::safeKeyringProvider.notifier());
        auto sealer = keyring.ensureSealer();
        if (!sealer || !keyring.state().isOpen(conversationId))
            throw std::runtime_error("outbox: vault locked");
        const safes::SafePickedFile file{path, QString()};
        const QString type = safes::safeFileType(file);
        const qint64 size = QFileInfo(path).size();
        // The upload ends with the account: its keyring takes the file's description afterwards.
        const state::Owner owner(graph.ownerToken());
        auto looking = state::owned(owner, graph.read(safes::safeLookMakerProvider)->look(file, type));
        safes::SafeFileLook look = co_await looking;
        auto sending = state::owned(owner, safes::uploadSafeFile(
                                               conversationId, file, std::move(look),
                                               [progress](qint64 sent, qint64) {
                                                   if (progress) progress(sent);
                                               },
                                               rest, sealer, size));
        safes::SafeUpload upload = co_await sending;
        // The safe may have been locked meanwhile: its keyring then takes no description, and the send
        // refuses the file.
        graph.read(safes::safeKeyringProvider.notifier())
            .enterFile(upload.attachment.id.value_or(QString()), conversationId, upload.file);
        safes::zeroBytes(upload.file.key);
        co_return upload.attachment;
    };
    a.shownSealed = [](state::ProviderContainer& graph, const contracts::AttachmentPayload& attachment) {
        return graph.read(safes::safeKeyringProvider.notifier()).shown(attachment);
    };
    a.rememberedColor = [](state::ProviderContainer& graph, const QString& userId,
                           const QString& conversationId) {
        return graph.read(chat::messageColorMemoryProvider).colorFor(userId, conversationId);
    };
    a.rememberColor = [](state::ProviderContainer& graph, const QString& userId,
                         const QString& conversationId, const std::optional<QString>& color) {
        auto& memory = graph.read(chat::messageColorMemoryProvider.notifier());
        if (color) {
            memory.remember(userId, conversationId, *color);
        } else {
            memory.forget(userId, conversationId);
        }
    };
    // Above the composer the panel is the compact one, on the desktop and on the phone alike.
    a.agentSteps = [](state::ProviderContainer&, const QString& conversationId, bool) -> QWidget* {
        return new ai::AgentStepsPanel(true, conversationId);
    };
    a.onColorMemoryLoaded = [](state::ProviderContainer& graph, std::function<void()> loaded) {
        return graph.listen(chat::messageColorMemoryProvider,
                            [loaded](const chat::MessageColorMemoryState* previous,
                                     const chat::MessageColorMemoryState& next) {
                                if (next.hydrated && !(previous && previous->hydrated)) loaded();
                            });
    };
    return a;
}

}  // namespace

void registerComposerScreens() {
    shell_slots::shellSlotMakers.set(
        shell_slots::ShellSlot::composer,
        [](state::ProviderContainer& graph, const shell_slots::ShellSlotArgs& args,
           QWidget* parent) -> QWidget* {
            const i18n::Translator& tr = graph.read(i18n::translatorProvider);
            ComposerParams p;
            p.title = args.name;
            if (!args.conversationId.isEmpty()) p.conversationId = args.conversationId;
            if (!args.serverId.isEmpty()) p.serverId = args.serverId;
            bool dm = false;
            if (args.section == QLatin1String("dm")) {
                dm = true;
                p.isDm = true;
                p.allowVoiceNotes = true;
                p.allowAi = true;
                // The chat with oneself is a notebook.
                if (const auto self = graph.read(accounts::selfUserIdProvider); self && *self == args.userId)
                    p.placeholder = tr.t("favorites.placeholder");
                if (!args.userId.isEmpty()) {
                    // The peer, with the tag under the name.
                    QString tag;
                    for (const auto& dm : graph.read(friends::directChatsProvider).dms)
                        if (dm.conversationId == args.conversationId && dm.user.id == args.userId)
                            tag = contracts::tagSubtitle(dm.user.username, dm.user.discriminator);
                    p.mentionables = std::vector<Mentionable>{
                        {MentionKind::user, args.userId, args.name, tag, std::nullopt}};
                }
                // The drop overlay names the peer by user name, a chat with oneself by its own title.
                const std::optional<QString> self = graph.read(accounts::selfUserIdProvider);
                for (const auto& dm : graph.read(friends::friendsControllerProvider).dms) {
                    if (dm.conversationId != args.conversationId) continue;
                    p.dropName = friends::isSelfChat(dm, self) ? friends::selfChatName(dm, tr)
                                                               : QString(dm.user.username);
                }
            } else if (args.section == QLatin1String("safe")) {
                dm = true;
                p.isDm = true;
                p.vault = true;
                p.placeholder = tr.t("favorites.placeholder");
                p.mentionables = std::vector<Mentionable>{};
            } else if (args.section == QLatin1String("voiceChat")) {
                // A voice channel's chat: files and voice notes need the attach right (no verdict counts
                // as allowed), an account that is not a guest and a channel that is not a call room's; a
                // call room's chat has its own placeholder and neither the assistant, stickers nor GIFs.
                p.compact = true;
                p.placeholder = tr.t("voice.chat.placeholder", {{"channel", args.name}});
                const auto channels = graph.read(servers::serverChannelsProvider).channels;
                const auto& auth = graph.read(accounts::authControllerProvider);
                const bool guest = auth.user && auth.user->guestAccount;
                for (const auto& c : channels) {
                    if (c.id != args.channelId) continue;
                    const bool room = c.callRoomId.has_value();
                    const bool attach =
                        permissions::canAttachFilesIn(graph.read(servers::activeServerDetailProvider).get(),
                                                      graph.read(accounts::selfUserIdProvider), c)
                            .value_or(true);
                    p.allowAttachments = attach && !guest && !room;
                    p.allowVoiceNotes = p.allowAttachments;
                    p.allowAi = !room && c.canUseAi.value_or(false);
                    if (room) {
                        p.allowExpressions = false;
                        p.placeholder = tr.t("callRoom.chat.placeholder");
                    }
                }
            } else {
                // A text channel: what it offers follows the user's rights and guest state; the chat of a
                // call room has its own placeholder.
                for (const auto& c : graph.read(servers::serverChannelsProvider).channels) {
                    if (c.id != args.channelId) continue;
                    const chat::ChannelComposerOffer offer = chat::channelComposerOffer(graph, c);
                    p.allowAttachments = offer.attach;
                    p.allowVoiceNotes = offer.voiceNotes;
                    p.allowAi = offer.ai;
                    p.allowExpressions = offer.expressions;
                    if (offer.callRoom) p.placeholder = tr.t("callRoom.chat.placeholder");
                }
            }
            return new Composer(std::move(p), messagesActions(dm), parent);
        });
}

}  // namespace talemo::composer
