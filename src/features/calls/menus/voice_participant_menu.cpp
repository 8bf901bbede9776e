#include "features/calls/menus/voice_participant_menu.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QWidget>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/call_room_ops.h"
#include "core/net/rest/rest_client.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/menus/voice_participant_menu_metrics.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/calls/rooms/screens/stage/call_room_stage.h"
#include "features/calls/rooms/screens/stage/guest_marks.h"
#include "features/members/menu/member_menu.h"
#include "features/servers/servers_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::calls {

VoiceParticipantMenuKind voiceParticipantMenuKind(const VoiceParticipantMenuInputs& in) {
    if (!in.activeChannelId || !in.room || !in.room->hostId || !in.selfId)
        return VoiceParticipantMenuKind::member;
    if (*in.room->hostId != *in.selfId || in.participantId == *in.selfId)
        return VoiceParticipantMenuKind::member;
    // Host actions act on the room: only for people who sit in it.
    if (!in.participantInRoomChannel) return VoiceParticipantMenuKind::member;
    return VoiceParticipantMenuKind::host;
}

namespace {

const voice::Roster* rosterOf(const voice::VoiceUiState& s, const QString& channelId) {
    return s.presence.rosterOf(channelId);
}

std::optional<contracts::CallRoomPayload> roomOfChannel(state::ProviderContainer& graph,
                                                        const QString& channelId) {
    return graph.read(callRoomOfChannelProvider(channelId));
}

}  // namespace

QCoro::Task<> showVoiceParticipantMenu(QWidget* context, contracts::VoiceParticipant participant,
                                       VoiceParticipantMenuOptions options) {
    if (!context) co_return;
    QPointer<QWidget> guard(context);
    state::ProviderContainer& graph = ui::envOf(context).requireContainer();
    const voice::VoiceUiState voiceState = graph.read(voice::voiceControllerProvider);
    const auto self = graph.read(accounts::authControllerProvider).user;
    VoiceParticipantMenuInputs in;
    in.selfId = self ? std::optional<QString>(self->id) : std::nullopt;
    in.participantId = participant.userId;
    if (voiceState.active) {
        in.activeChannelId = voiceState.active->id;
        in.room = roomOfChannel(graph, voiceState.active->id);
    }
    if (in.room) {
        if (const auto* roster = rosterOf(voiceState, in.room->channelId))
            for (const auto& p : *roster) in.participantInRoomChannel |= p.userId == participant.userId;
    }
    if (options.anchorRect) options.globalPosition.reset();
    const QString shownName = options.displayName.value_or(participant.username);

    // Everything the menus read of the graph is read before a menu is awaited: neither branch touches the
    // graph once its menu is open.
    const bool host = voiceParticipantMenuKind(in) == VoiceParticipantMenuKind::host;
    // The guest mark: the person's member record in the open server says so.
    bool guest = false;
    if (host) {
        try {
            guest = graph.read(calls::voiceGuestsOf).contains(participant.userId);
        } catch (const std::exception&) {
        }
    }

    if (!host) {
        members::MemberMenuArgs args;
        args.anchorRect = options.anchorRect;
        args.globalPosition = options.globalPosition;
        args.displayName = shownName;
        args.participant = participant;
        // Server items only in a server's channel that is not a call room.
        if (voiceState.active && voiceState.active->serverId && !in.room)
            args.serverId = *voiceState.active->serverId;
        if (!args.serverId.isEmpty()) {
            const auto detail = graph.read(servers::activeServerDetailProvider);
            if (detail && detail->id == args.serverId)
                for (const auto& m : detail->members)
                    if (m.id == participant.userId) args.member = m;
        }
        auto shown = members::showMemberMenu(context, std::move(args));
        co_await std::move(shown);
        co_return;
    }

    const contracts::CallRoomPayload room = *in.room;
    ui::MenuRows rows = [=](ui::Layer& menu) {
        QPointer<ui::Layer> layer(&menu);
        auto run = [layer](std::function<void()> step) {
            if (layer) layer->close();
            step();
        };
        return callRoomPersonItems(guard, room, participant, shownName, guest, run);
    };
    ui::MenuOptions menu;
    menu.anchorRect = options.anchorRect;
    menu.globalPosition = options.globalPosition;
    menu.width = VoiceParticipantMenuMetrics::menuWidth;
    menu.sheetTitle = shownName;
    auto shown = ui::showAdaptiveMenu<int>(context, std::move(rows), menu);
    co_await std::move(shown);
}

void registerVoiceParticipantMenu() {
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::voiceParticipantMenu,
        [](state::ProviderContainer& graph, QWidget* from, const shell_slots::ShellSlotArgs& args) {
            if (!from) return;
            const voice::VoiceUiState s = graph.read(voice::voiceControllerProvider);
            std::optional<contracts::VoiceParticipant> person;
            if (const auto* roster = rosterOf(s, args.channelId))
                for (const auto& p : *roster)
                    if (p.userId == args.userId) person = p;
            if (!person) {
                contracts::VoiceParticipant bare;
                bare.userId = args.userId;
                bare.username = args.name;
                bare.displayName = args.name;
                person = bare;
            }
            VoiceParticipantMenuOptions options;
            if (!args.name.isEmpty()) options.displayName = args.name;
            if (args.at) options.globalPosition = QPointF(*args.at);
            state::spawnFor(from)(showVoiceParticipantMenu(from, *person, options),
                                  QStringLiteral("voice participant menu"));
        });
}

}  // namespace talemo::calls
