#include "app/domain_wiring.h"
#include "features/notifications/notifications_controller.h"
#include "features/notifications/poke_controller.h"
#include "features/notifications/service_chat.h"

#include <memory>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/media/fetch/media_cache_provider.h"
#include "core/media/playback/app_sound_player.h"
#include "core/state/provider_container.h"
#include "core/state/ref.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/calls/rooms/screens/call_room_chat_card.h"
#include "features/chat/areas/contact_card.h"
#include "features/chat/link_preview/link_preview_card.h"
#include "features/chat/list/cards/chat_cards.h"
#include "features/chat/media/attachment_tiles.h"
#include "features/chat/voice_notes/voice_note_storage.h"
#include "features/chat/voice_notes/voice_note_views.h"
#include "features/chat/voice_notes/voice_notes_controller.h"
#include "features/control/cards/view/control_card_view.h"
#include "features/control/control_controller.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/dialogs/webhooks_pane.h"
#include "features/control/pins/control_pins.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/controller/reactions.h"
#include "features/conversations/data/conversation_data.h"
#include "features/conversations/data/typing.h"
#include "features/conversations/data/voice_hold.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/conversations/outbox/outbox_controller.h"
#include "features/expressions/emoji/emoji_catalog.h"
#include "features/expressions/emoji/frequent_emoji.h"
#include "features/expressions/expression_pictures.h"
#include "features/friends/friends_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "features/shell/frame/gateway_activity_reactor.h"
#include "features/view/view_controller.h"
#include "features/voice/devices/audio_device_service.h"
#include "features/voice/presence/voice_directory.h"
#include "features/voice/sidebar_bridge/voice_sidebar_bridge.h"
#include "features/voice/thumb_bar/thumb_bar_sync.h"
#include "features/voice/ui_state/call_kit.h"
#include "features/voice/ui_state/call_ring_attention.h"
#include "features/voice/ui_state/dm_calls.h"
#include "features/voice/ui_state/voice_grid_model.h"
#include "features/voice/ui_state/voice_resume.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/voice_engine.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::app {

namespace {

template <class Reader>
void readInOrder(Reader& reader) {
    reader.read(bootstrap::bootstrapControllerProvider);
    reader.read(preferences::settingsControllerProvider);
    reader.read(voice::audioDeviceServiceProvider);
    reader.read(voice::voiceControllerProvider);
    reader.read(voice::callKitControllerProvider);
    reader.read(voice::pttSoundReactorProvider);
    reader.read(voice::callRingAttentionReactorProvider);
    reader.read(shell::gatewayActivityReactorProvider);
    reader.read(view::viewControllerProvider);
    reader.read(servers::serversControllerProvider);
    // The control channels' dots follow "control:state" from the start, before any control screen opens.
    reader.read(control::controlControllerProvider);
    reader.read(control::controlScenariosControllerProvider);
    // The pinned buttons listen before the ready snapshot that brings them.
    reader.read(control::controlPinsControllerProvider);
    reader.read(friends::friendsControllerProvider);
    // The direct calls that run, from the first pushed call event on.
    reader.read(voice::dmCallsProvider);
    reader.read(conversations::mutesControllerProvider);
    reader.read(notifications::notificationsControllerProvider);
    // Pokes are heard (their sound played, the window shaken) from sign-in on.
    reader.read(notifications::pokeControllerProvider);
    reader.read(notifications::pokeSoundReactorProvider);
    // The push permission (none on this platform, where there is no push bridge).
    reader.read(notifications::pushControllerProvider);
    reader.read(conversations::readStateControllerProvider);
    // The outbox hydrates for the signed-in user and sends what it restored.
    reader.read(conversations::outboxControllerProvider);
    reader.read(conversations::messagesControllerProvider);
    reader.read(conversations::typingControllerProvider);
    // The voice presence and directory, and the server sidebar following them.
    reader.read(voice::voiceEngineProvider);
    reader.read(voice::voiceDirectoryProvider);
    reader.read(voice::voiceSidebarBridgeProvider);
    // The taskbar thumbnail's call buttons (none where the host has no thumb bar).
    reader.read(voice::thumbBarSyncProvider);
    // The member list folds away while the user watches a stream.
    reader.read(voice::streamMembersReactorProvider);
    reader.read(expressions::frequentEmojiProvider);
    // The unread reactions listen from the shell's start, so no count pushed before the first screen that
    // shows them is lost.
    reader.read(conversations::unreadReactionsProvider);
}

}  // namespace

void readDomainControllers(state::ProviderContainer& container) {
    readInOrder(container);
}

void readDomainControllers(state::Ref& ref) {
    readInOrder(ref);
}

void wireAppSoundOutput(state::ProviderContainer& container, state::AliveToken shell) {
    // The channel the user is in is remembered for the next start.
    container.read(voice::voiceResumeProvider);
    const std::shared_ptr<media::AppSoundPlayer> player = container.read(media::appSoundPlayerProvider);
    if (!player) return;
    // The player lives in the container, so the container outlives every call of the resolver.
    state::ProviderContainer* graph = &container;
    player->outputDeviceResolver = [graph, shell]() -> std::optional<QString> {
        if (!shell) return std::nullopt;
        return graph->read(preferences::settingsControllerProvider).outputDeviceId;
    };
}

void eagerInitDomainControllers(state::ProviderContainer& container, state::AliveToken shell) {
    readDomainControllers(container);
    // Emoji and custom emoji of message texts are drawn as pictures of this account.
    container.read(expressions::emojiCatalogProvider);
    expressions::installExpressionPictures({&container, shell});
    // Pictures, GIFs and stickers of message rows are drawn by their views, and a press opens the viewer.
    chat::installMediaViews({&container, shell});
    // Voice notes of message rows play in their bubbles.
    chat::installVoiceNoteViews(&container, shell);
    // A recording held down on the phone makes room under the messages.
    {
        state::ProviderContainer* graph = &container;
        auto& hold = container.read(conversations::voiceHoldProvider.notifier());
        hold.follow(container.listen(
            chat::voiceNotesControllerProvider,
            [graph](const contracts::VoiceRecordState*, const contracts::VoiceRecordState& next) {
                graph->read(conversations::voiceHoldProvider.notifier())
                    .set(next.phase == voice_notes::VoiceRecordPhase::holding);
            }));
    }
    // Link embeds of message rows are drawn as preview cards.
    chat::installLinkPreviewViews({&container, shell});
    // Invite and call-room links of message rows show their cards.
    chat::installChatCardViews({&container, shell});
    calls::installCallRoomChatCards(&container, shell);
    chat::installContactCardViews(&container, shell);
    // Control card messages show their live cards.
    control::installControlCardViews({&container, shell});
    // Text channels' settings show their webhooks.
    control::installChannelWebhooks();
    // Unsent messages that could not be restored (a damaged outbox file, set aside) are told once.
    state::ProviderContainer* outboxGraph = &container;
    container.read(conversations::outboxControllerProvider.notifier()).setRestoreNotice([outboxGraph, shell] {
        if (!shell) return;
        ui::ToastOptions options;
        options.kind = ui::StatusToastKind::notice;
        const auto& tr = outboxGraph->read(i18n::translatorProvider);
        outboxGraph->read(ui::statusToastsProvider.notifier()).show(tr.t("outbox.restoreLost"), options);
    });
    // Messages sent while the stored outbox cannot be read, and cannot be written beside it, are kept in
    // memory only: the user is told, for as long as it lasts.
    container.read(conversations::outboxControllerProvider.notifier())
        .setMemoryOnlyNotice([outboxGraph, shell] {
            if (!shell) return;
            ui::ToastOptions options;
            options.kind = ui::StatusToastKind::notice;
            options.lifetime = std::chrono::seconds(30);
            const auto& tr = outboxGraph->read(i18n::translatorProvider);
            outboxGraph->read(ui::statusToastsProvider.notifier()).show(tr.t("outbox.memoryOnly"), options);
        });
    // The outbox deletes the recordings of sent and withdrawn voice notes, sweeps those no item holds, and
    // keeps its copies of picked files beside them.
    if (auto storage = container.read(chat::voiceNoteStorageProvider)) {
        container.read(conversations::outboxControllerProvider.notifier())
            .setVoiceFiles({.remove = [storage](const QString& path) { storage->remove(path); },
                            .sweep = [storage](const QString& userId,
                                               const QSet<QString>& keep) { storage->sweep(userId, keep); },
                            .wipe = [storage](const QString& userId) { storage->wipe(userId); },
                            .newPath =
                                [storage](const QString& ownerId, const QString& extension) {
                                    return storage->newPath(ownerId, extension);
                                }});
    }
    // Own pictures show from memory and their local files once stored, instead of being downloaded again.
    container.read(conversations::outboxControllerProvider.notifier())
        .setMediaCache(container.read(media::mediaCacheProvider));
    // The emoji of sent texts count for the frequent-emoji list of the emoji picker.
    container.read(conversations::messagesControllerProvider.notifier())
        .setSentTextNote([outboxGraph, shell](const QString& text) {
            if (!shell) return;
            const auto catalog =
                expressions::loadedCatalog(outboxGraph->read(expressions::emojiCatalogProvider));
            outboxGraph->read(expressions::frequentEmojiProvider.notifier()).noteSent(text, catalog.get());
        });
    container.read(conversations::messagesControllerProvider.notifier())
        .setReactionNote([outboxGraph, shell](const QString& emoji) {
            if (!shell) return;
            outboxGraph->read(expressions::frequentEmojiProvider.notifier()).noteReaction(emoji);
        });
    // The channel the user is in is remembered for the next start.
    container.read(voice::voiceResumeProvider);
    const std::shared_ptr<media::AppSoundPlayer> player = container.read(media::appSoundPlayerProvider);
    if (!player) return;
    state::ProviderContainer* graph = &container;
    player->deafenedResolver = [graph, shell] {
        if (!shell) return false;
        return graph->read(voice::voiceControllerProvider).deafened;
    };
    wireAppSoundOutput(container, std::move(shell));
}

}  // namespace talemo::app
