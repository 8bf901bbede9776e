#include "features/call_screens/common/call_rooms.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QWidget>
#include <nlohmann/json.hpp>

#include "core/config/app_config.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/platform/window_state.h"
#include "core/state/provider_container.h"
#include "core/state/ref.h"
#include "features/auth/auth_controller.h"
#include "features/servers/server_members.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::call_screens {

const state::Provider<QString> voiceLeaveLabelProvider("voiceLeaveLabelProvider", [](state::Ref& ref) {
    const auto active =
        ref.watch(state::select(voice::voiceControllerProvider, [](const voice::VoiceUiState& s) {
            return s.active ? std::optional<QString>(s.active->id) : std::nullopt;
        }));
    const auto rooms = ref.watch(callRoomsControllerProvider);
    const i18n::Translator tr = ref.watch(i18n::translatorProvider);
    if (active && rooms.roomOfChannel(*active)) return tr.t("callRoom.leave");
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
