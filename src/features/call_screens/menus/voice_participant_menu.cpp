#include "features/call_screens/menus/voice_participant_menu.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QWidget>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/call_room_ops.h"
#include "core/net/rest/rest_client.h"
#include "core/state/error_text.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/auth/auth_controller.h"
#include "features/call_screens/channel/call_room_cards.h"
#include "features/call_screens/common/call_rooms.h"
#include "features/call_screens/menus/voice_participant_menu_metrics.h"
#include "features/members/menu/member_menu.h"
#include "features/servers/servers_controller.h"
#include "features/shell/shell_slots.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::call_screens {

VoiceParticipantMenuKind voiceParticipantMenuKind(const VoiceParticipantMenuInputs& in) {
    if (!in.activeChannelId || !in.room || !in.room->hostId || !in.selfId)
        return VoiceParticipantMenuKind::member;
    if (*in.room->hostId != *in.selfId || in.participantId == *in.selfId)
        return VoiceParticipantMenuKind::member;
    // Host actions act on the room: only for people who sit in it.
    if (!in.participantInRoomChannel) return VoiceParticipantMenuKind::member;
    return VoiceParticipantMenuKind::host;
}

std::vector<QString> callRoomPersonItemKeys(const contracts::VoiceParticipant& person) {
    std::vector<QString> keys;
    if (!person.muted) keys.push_back(QStringLiteral("call-room-person:mic"));
    if (person.videoOn) keys.push_back(QStringLiteral("call-room-person:camera"));
    if (person.streaming) keys.push_back(QStringLiteral("call-room-person:screen"));
    keys.push_back(QStringLiteral("call-room-person:host"));
    keys.push_back(QStringLiteral("call-room-person:remove"));
    return keys;
}

namespace {

const voice::Roster* rosterOf(const voice::VoiceUiState& s, const QString& channelId) {
    return s.presence.rosterOf(channelId);
}

std::optional<contracts::CallRoomPayload> roomOfChannel(state::ProviderContainer& graph,
                                                        const QString& channelId) {
    return graph.read(callRoomOfChannelProvider(channelId));
}

// Runs one host action on a person of the room: the failure is logged and shown as a toast; a new host
// comes back with the room, which the call screens then follow.
QCoro::Task<> callRoomPersonAct(state::ProviderContainer* graph, QPointer<QWidget> context, QString what,
                                contracts::CallRoomPayload room, QString userId, QString name) {
    if (what == QLatin1String("remove")) {
        auto removing = removeFromCallRoom(context, room, name, userId);
        co_await std::move(removing);
        co_return;
    }
    if (what == QLatin1String("host")) {
        auto handing = actOnCallRoom(context, [room, userId](const net::CallRoomOps& ops) {
            return ops.callRoomMakeHost(room.id, userId);
        });
        co_await std::move(handing);
        co_return;
    }
    const net::CallRoomOps ops = graph->read(net::callRoomOpsProvider);
    auto turnOff = [ops, room, userId, what]() { return ops.callRoomTurnOff(room.id, userId, what); };
    auto acting = callRoomAct(context, turnOff);
    co_await std::move(acting);
}

QWidget* personHead(const contracts::VoiceParticipant& person, const QString& name, const QString& avatarUrl,
                    bool guest, const QString& guestLabel) {
    auto* head = new QWidget;
    head->setObjectName(QStringLiteral("call-room-person:head"));
    auto* row = new QHBoxLayout(head);
    using M = VoiceParticipantMenuMetrics;
    row->setContentsMargins(M::headLeft, M::headTop, M::headRight, M::headBottom);
    row->setSpacing(M::headGap);
    ui::AvatarSpec spec;
    spec.size = M::headAvatar;
    spec.name = name;
    spec.userId = person.userId;
    spec.imageUrl = avatarUrl;
    row->addWidget(new ui::Avatar(spec, head), 0, Qt::AlignVCenter);
    row->addWidget(
        new ui::TextBox(name, ui::TextStyle::of(M::headNameSize, 500).lines(1).ink(ui::Ink::text), head), 1,
        Qt::AlignVCenter);
    if (guest) {
        auto* chip = new ui::ClassicChip(ui::ClassicChipKind::neutral, guestLabel, std::nullopt, head);
        chip->setObjectName(QStringLiteral("call-room-person:guest"));
        row->addWidget(chip, 0, Qt::AlignVCenter);
    }
    return head;
}

}  // namespace

QCoro::Task<> showVoiceParticipantMenu(QWidget* context, contracts::VoiceParticipant participant,
                                       VoiceParticipantMenuOptions options) {
    if (!context) co_return;
    QPointer<QWidget> guard(context);
    state::ProviderContainer& graph = ui::envOf(context).requireContainer();
    const voice::VoiceUiState voiceState = graph.read(voice::voiceControllerProvider);
    const auto self = graph.read(auth::authControllerProvider).user;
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

    if (voiceParticipantMenuKind(in) == VoiceParticipantMenuKind::host) {
        const contracts::CallRoomPayload room = *in.room;
        const i18n::Translator tr = graph.read(i18n::translatorProvider);
        QString avatarUrl;
        try {
            if (const auto rest = graph.read(accounts::sharedRestClientProvider);
                rest && participant.avatarId)
                avatarUrl = rest->mediaObjectUrl(*participant.avatarId).value_or(QString());
        } catch (const std::exception&) {
        }
        // The guest mark: the person's member record in the open server says so.
        bool guest = false;
        try {
            guest = graph.read(voiceGuestsProvider).contains(participant.userId);
        } catch (const std::exception&) {
        }
        const QString guestLabel = tr.t("member.guestPill");
        state::ProviderContainer* g = &graph;
        ui::MenuRows rows = [=](ui::Layer& menu) {
            std::vector<QWidget*> out;
            QPointer<ui::Layer> layer(&menu);
            auto run = [layer, g, guard, room, participant](QString what) {
                return [layer, g, guard, room, participant, what] {
                    if (layer) layer->close();
                    if (g->disposed()) return;
                    state::spawn(
                        callRoomPersonAct(g, guard, what, room, participant.userId, participant.username),
                        QStringLiteral("call room person action"));
                };
            };
            out.push_back(personHead(participant, shownName, avatarUrl, guest, guestLabel));
            out.push_back(ui::contextMenuSeparator());
            for (const QString& key : callRoomPersonItemKeys(participant)) {
                ui::MenuItem item;
                item.key = key;
                if (key.endsWith(QLatin1String(":mic"))) {
                    item.label = tr.t("callRoom.person.micOff");
                    item.icon = ui::AppIconName::microphoneSlash;
                    item.onTap = run(QStringLiteral("mic"));
                } else if (key.endsWith(QLatin1String(":camera"))) {
                    item.label = tr.t("callRoom.person.cameraOff");
                    item.icon = ui::AppIconName::videoCamera;
                    item.onTap = run(QStringLiteral("camera"));
                } else if (key.endsWith(QLatin1String(":screen"))) {
                    item.label = tr.t("callRoom.person.screenOff");
                    item.icon = ui::AppIconName::monitor;
                    item.onTap = run(QStringLiteral("screen"));
                } else if (key.endsWith(QLatin1String(":host"))) {
                    item.label = tr.t("callRoom.person.makeHost");
                    item.icon = ui::AppIconName::crownSimple;
                    item.onTap = run(QStringLiteral("host"));
                } else {
                    out.push_back(ui::contextMenuSeparator());
                    item.label = tr.t("callRoom.person.remove");
                    item.icon = ui::AppIconName::prohibit;
                    item.danger = true;
                    item.onTap = run(QStringLiteral("remove"));
                }
                out.push_back(ui::contextMenuItem(std::move(item)));
            }
            return out;
        };
        ui::MenuOptions menu;
        menu.anchorRect = options.anchorRect;
        menu.globalPosition = options.globalPosition;
        menu.width = VoiceParticipantMenuMetrics::menuWidth;
        menu.sheetTitle = shownName;
        auto shown = ui::showAdaptiveMenu<int>(context, std::move(rows), menu);
        co_await std::move(shown);
        co_return;
    }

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
}

void registerVoiceParticipantMenu() {
    shell::setShellOpener(
        shell::ShellOpener::voiceParticipantMenu,
        [](state::ProviderContainer& graph, QWidget* from, const shell::ShellSlotArgs& args) {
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
            state::spawn(showVoiceParticipantMenu(from, *person, options),
                         QStringLiteral("voice participant menu"));
        });
}

}  // namespace talemo::call_screens
