#include "features/calls/channel/voice_join.h"

#include <QPointer>

#include "core/contracts/server.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/voice_ops.h"
#include "core/net/ops/voice_results.gen.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/owner_token.h"
#include "core/state/provider_container.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/common/voice_switch.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::calls {

QCoro::Task<bool> requestJoinVoice(QPointer<QWidget> context, QString channelId, QString channelName) {
    if (!context) co_return false;
    // The window outlives the widget asked from (a row may be rebuilt while the dialog stands).
    const QPointer<QWidget> window(context->window());
    state::ProviderContainer* shown = ui::accountContainerOf(window);
    if (!shown) co_return false;
    const state::OwnerToken account = shown->ownerToken();
    auto asking = confirmVoiceSwitch(context, channelId, channelName);
    const bool go = co_await std::move(asking);
    state::ProviderContainer* graph = go ? ui::containerStillOf(window, account) : nullptr;
    if (!graph) co_return false;
    auto& voice = graph->read(voice::voiceControllerProvider.notifier());
    auto join = state::owned(voice.aliveToken(), voice.joinChannel(channelId, channelName));
    co_await join;
    co_return true;
}

QCoro::Task<std::optional<QString>> requestJoinRoom(QPointer<QWidget> context,
                                                    contracts::ChannelPayload entry) {
    if (!context) co_return std::nullopt;
    // The window outlives the widget asked from (a row may be rebuilt while the dialog stands).
    const QPointer<QWidget> window(context->window());
    state::ProviderContainer* graph = ui::accountContainerOf(window);
    if (!graph) co_return std::nullopt;
    const state::OwnerToken account = graph->ownerToken();
    const std::optional<QString> self = graph->read(accounts::selfUserIdProvider);
    const auto active = graph->read(voice::voiceControllerProvider).active;
    // Already in one of the user's own rooms of this entry: that room, nothing new.
    if (active && self)
        for (const contracts::ChannelPayload& channel : graph->read(servers::serverChannelsProvider).channels)
            if (channel.id == active->id && channel.room && channel.room->entryId == entry.id &&
                channel.room->ownerId == *self)
                co_return channel.id;
    auto asking = confirmVoiceSwitch(context, entry.id, entry.name);
    const bool go = co_await std::move(asking);
    state::ProviderContainer* asked = go ? ui::containerStillOf(window, account) : nullptr;
    if (!asked) co_return std::nullopt;
    // The room is made and joined for the account's voice controller; the screen is checked on its own.
    auto& voice = asked->read(voice::voiceControllerProvider.notifier());
    const state::Owner owner(voice.aliveToken());
    const auto user = asked->read(accounts::authControllerProvider).user;
    const i18n::Translator tr = asked->read(i18n::translatorProvider);
    const QString name = tr.t("voice.room.defaultName", {{"name", user ? user->username : QString()}});
    net::VoiceRoomAnswer answer;
    try {
        auto create = state::owned(owner, asked->read(net::voiceOpsProvider).createRoom(entry.id, name));
        answer = co_await create;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        const QString error = state::errorText(std::current_exception());
        logging::AppLogger::root().warning(QStringLiteral("voice.room.create.refused entry=") + entry.id +
                                           QStringLiteral(": ") + error);
        if (context)
            ui::showStatusToast(context, error.contains(QLatin1String("Rooms too often"))
                                             ? tr.t("voice.room.tooOften")
                                             : tr.t("voice.room.failed"));
        co_return std::nullopt;
    }
    auto join = state::owned(owner, voice.joinChannel(answer.channelId, answer.name));
    co_await join;
    co_return answer.channelId;
}

bool voiceViewFollowsClick(state::ProviderContainer& graph, const QString& channelId) {
    const voice::VoiceUiState& s = graph.read(voice::voiceControllerProvider);
    if (s.active && s.active->id == channelId) return true;
    return graph.read(preferences::settingsControllerProvider).openVoiceViewOnJoin;
}

}  // namespace talemo::calls
