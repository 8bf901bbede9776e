#include "features/call_screens/common/call_rooms.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <nlohmann/json.hpp>

#include "core/config/app_config.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/platform/window_state.h"
#include "core/state/provider_container.h"
#include "core/state/ref.h"
#include "features/auth/auth_controller.h"
#include "features/call_screens/common/show_voice_channel.h"
#include "features/call_screens/entered_call_rooms.h"
#include "features/servers/server_members.h"
#include "features/servers/servers_controller.h"
#include "features/shell/shell_slots.h"
#include "features/voice/presence/voice_directory.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::call_screens {

const state::NotifierProvider<CallRoomsController> callRoomsControllerProvider("callRoomsControllerProvider");

std::vector<contracts::CallRoomKnockPayload> CallRoomsState::knocksOf(const QString& roomId) const {
    std::vector<contracts::CallRoomKnockPayload> out;
    for (const auto& k : knocks)
        if (k.roomId == roomId) out.push_back(k);
    return out;
}

const state::NotifierProvider<CallRoomKnocksController> callRoomKnocksProvider("callRoomKnocksProvider");

CallRoomKnocksController::CallRoomKnocksController()
    : gateway_(std::make_unique<net::GatewayFeature>(QStringLiteral("callRooms"))) {}

CallRoomKnocksController::~CallRoomKnocksController() = default;

std::vector<contracts::CallRoomKnockPayload> CallRoomKnocksController::build() {
    gateway_->attach(ref());
    gateway_->on<contracts::CallRoomKnockPayload>(
        "call-room:knock", [this](const contracts::CallRoomKnockPayload& knock) { onKnock(knock); });
    gateway_->on("call-room:knock-gone", [this](const Json& payload) { onKnockGone(payload); });
    return {};
}

CallRoomsState CallRoomsController::build() {
    knocks_ = ref().watch(callRoomKnocksProvider);
    seated_.clear();
    voice::VoiceDirectoryState directory;
    try {
        directory = ref().watch(voice::voiceDirectoryProvider);
    } catch (const std::exception&) {
        // A graph without the servers feature (a screen on its own) knows no seated rooms.
    }
    for (const auto& [channelId, meta] : directory) {
        if (!meta.callRoom) continue;
        contracts::CallRoomPayload room;
        room.id = meta.callRoomId.value_or(channelId);
        room.channelId = channelId;
        room.serverId = meta.serverId;
        room.name = meta.channelName;
        seated_.emplace(channelId, std::move(room));
    }
    learned_ = ref().watch(enteredCallRoomsProvider);
    return merged();
}

CallRoomsState CallRoomsController::merged() const {
    CallRoomsState next;
    next.roomOfChannel = seated_;
    for (const auto& [channelId, room] : learned_) next.roomOfChannel.insert_or_assign(channelId, room);
    next.knocks = knocks_;
    return next;
}

void CallRoomKnocksController::onKnock(const contracts::CallRoomKnockPayload& knock) {
    // A repeated knock of the same person at the same room replaces the earlier one at the end.
    auto next = state();
    std::erase_if(next,
                  [&](const auto& k) { return k.roomId == knock.roomId && k.user.id == knock.user.id; });
    next.push_back(knock);
    setState(std::move(next));
}

void CallRoomKnocksController::onKnockGone(const Json& payload) {
    if (!payload.is_object() || !payload.contains("roomId") || !payload.contains("userId") ||
        !payload.at("roomId").is_string() || !payload.at("userId").is_string())
        return;
    const QString roomId = QString::fromStdString(payload.at("roomId").get<std::string>());
    const QString userId = QString::fromStdString(payload.at("userId").get<std::string>());
    auto next = state();
    std::erase_if(next, [&](const auto& k) { return k.roomId == roomId && k.user.id == userId; });
    setState(std::move(next));
}

void CallRoomsController::learn(contracts::CallRoomPayload room) {
    // Through the entered rooms, whose change builds this state again.
    ref().container().read(enteredCallRoomsProvider.notifier()).entered(room);
}

QCoro::Task<> CallRoomsController::open(contracts::CallRoomPayload room, bool join, QWidget* context) {
    state::ProviderContainer* graph = &ref().container();
    const state::AliveToken alive = aliveToken();
    const QPointer<QWidget> from(context);
    auto showing = showVoiceChannel(graph, alive, room.serverId, room.channelId,
                                    QStringLiteral("callRooms.open.failed: "));
    co_await std::move(showing);
    if (!alive.alive() || !join || !from) co_return;
    const auto& voice = graph->read(voice::voiceControllerProvider);
    if (voice.active && voice.active->id == room.channelId) co_return;
    // Joined the way every join runs: with the switch question when the user is elsewhere in voice.
    shell::openShell(shell::ShellOpener::joinVoiceChannel, *graph, from,
                     {.serverId = room.serverId, .channelId = room.channelId, .name = room.name});
}

const state::ProviderFamily<std::optional<contracts::CallRoomPayload>, QString> callRoomOfChannelProvider(
    "callRoomOfChannelProvider",
    [](state::Ref& ref, const QString& channelId) -> std::optional<contracts::CallRoomPayload> {
        const auto room = ref.watch(
            state::select(callRoomsControllerProvider,
                          [channelId](const CallRoomsState& s) -> std::optional<contracts::CallRoomPayload> {
                              const auto at = s.roomOfChannel.find(channelId);
                              if (at == s.roomOfChannel.end()) return std::nullopt;
                              return at->second;
                          }));
        return room;
    },
    state::Disposal::autoDispose);

const state::Provider<QString> voiceLeaveLabelProvider("voiceLeaveLabelProvider", [](state::Ref& ref) {
    const auto active =
        ref.watch(state::select(voice::voiceControllerProvider, [](const voice::VoiceUiState& s) {
            return s.active ? std::optional<QString>(s.active->id) : std::nullopt;
        }));
    const auto rooms = ref.watch(callRoomsControllerProvider);
    const i18n::Translator tr = ref.watch(i18n::translatorProvider);
    if (active && rooms.roomOfChannel.count(*active)) return tr.t("callRoom.leave");
    return tr.t("voice.controls.leave");
});

QString voiceLeaveLabel(state::ProviderContainer& graph) {
    return graph.read(voiceLeaveLabelProvider);
}

const state::Provider<QSet<QString>> voiceGuestsProvider("voiceGuestsProvider", [](state::Ref& ref) {
    QSet<QString> guests;
    try {
        guests =
            ref.watch(state::select(servers::serverMembersProvider, [](const servers::ServerMembersState& s) {
                QSet<QString> ids;
                for (const auto& m : s.members)
                    if (m.guest) ids.insert(m.id);
                return ids;
            }));
    } catch (const std::exception&) {
        // A graph without the servers feature (a screen's test): no server members to read.
    }
    const auto self = ref.watch(state::select(auth::authControllerProvider, [](const auth::AuthState& a) {
        return a.user && a.user->guestAccount ? std::optional<QString>(a.user->id) : std::nullopt;
    }));
    if (self) guests.insert(*self);
    return guests;
});

QString callRoomLink(const contracts::CallRoomPayload& room) {
    if (room.url && !room.url->isEmpty()) return *room.url;
    if (room.code.isEmpty()) return {};
    QString base = config::AppConfig::current().site;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base + QStringLiteral("/c/") + room.code;
}

void copyCallRoomLink(QWidget* context, const contracts::CallRoomPayload& room) {
    const QString link = callRoomLink(room);
    if (link.isEmpty() || !context) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(link);
    ui::ToastOptions options;
    options.kind = ui::StatusToastKind::success;
    if (platform::isMobileShell(context)) options.lifetime = std::chrono::seconds(2);
    ui::showStatusToast(context, ui::envOf(context).text(i18n::trKey("callRoom.linkCopied")), options);
}

}  // namespace talemo::call_screens
