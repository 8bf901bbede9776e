#include "features/members/menu/member_menu_views.h"

#include <QPointer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/net/rest/rest_client.h"
#include "core/permissions/permissions.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/friends/friends_controller.h"
#include "features/invites/invite_errors.h"
#include "features/invites/invite_providers.h"
#include "features/members/menu/member_prompts.h"
#include "features/servers/servers_controller.h"
#include "features/voice/ui_state/voice_move.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/error_texts/refusal_texts.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/server_icon.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::members {

std::vector<contracts::ServerPayload> inviteToServerChoices(
    const contracts::ServerDetailPayload* active, const std::optional<QString>& viewerId,
    const std::vector<contracts::ServerPayload>& servers, const QString& personId) {
    std::vector<contracts::ServerPayload> out;
    for (const auto& server : servers) {
        if (active && active->id == server.id) {
            if (permissions::computeMemberPermissions(active, viewerId)
                    .contains(QStringLiteral("create_invite")) &&
                !permissions::memberById(active, personId))
                out.push_back(server);
            continue;
        }
        if (server.canInvite.value_or(true)) out.push_back(server);
    }
    return out;
}

namespace {

// The head of a list page: a row back to the menu (`prefix` + "-back") when `back` is given, and, for an
// empty list, one disabled row saying so (`prefix` + "-empty").
std::vector<QWidget*> headRows(const QString& prefix, const QString& title, std::function<void()> back,
                               bool empty, const QString& emptyText) {
    std::vector<QWidget*> out;
    if (back) {
        ui::MenuItem row;
        row.key = prefix + QStringLiteral("-back");
        row.label = title;
        row.icon = ui::AppIconName::caretLeft;
        row.muted = true;
        row.onTap = std::move(back);
        out.push_back(ui::contextMenuItem(std::move(row)));
        out.push_back(ui::contextMenuSeparator());
    }
    if (empty) {
        ui::MenuItem none;
        none.key = prefix + QStringLiteral("-empty");
        none.label = emptyText;
        none.enabled = false;
        out.push_back(ui::contextMenuItem(std::move(none)));
    }
    return out;
}

// A list page's items in one column, keyed as a whole.
std::vector<QWidget*> itemsColumn(const QString& key, const std::vector<QWidget*>& rows) {
    auto* column = new QWidget;
    column->setObjectName(key);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* row : rows) layout->addWidget(row);
    return {column};
}

}  // namespace

void sendServerInviteTo(QWidget* host, state::ProviderContainer& graph, contracts::ServerPayload server,
                        contracts::UserPayload person) {
    auto run = [](QPointer<QWidget> host, state::ProviderContainer* graph, contracts::ServerPayload server,
                  contracts::UserPayload person) -> QCoro::Task<> {
        const i18n::Translator tr = graph->read(i18n::translatorProvider);
        auto& serversController = graph->read(servers::serversControllerProvider.notifier());
        // The invitation is the account's: it ends with the container, the toast needs the host on its own.
        const state::Owner owner(graph->ownerToken());
        try {
            net::MemberOps::CreateInviteOptions options;
            options.expiresInHours = 168;
            options.reuse = true;
            auto making = state::owned(owner, serversController.createInvite(server.id, options));
            const contracts::InvitePayload invite = co_await making;
            auto sending = state::owned(owner, invites::sendInviteToUser(*graph, invite.url, person.id));
            co_await sending;
            if (host) {
                ui::ToastOptions told;
                told.kind = ui::StatusToastKind::success;
                ui::showStatusToast(host, tr.t("invite.toServer.sent", {{"server", QString(server.name)}}),
                                    told);
            }
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            const auto error = std::current_exception();
            if (host) ui::showStatusToast(host, invites::inviteSendErrorText(tr, error));
        }
    };
    state::spawnFor(graph.ownerToken())(
        run(QPointer<QWidget>(host), &graph, std::move(server), std::move(person)),
        QStringLiteral("member.invite"));
}

std::vector<QWidget*> inviteToServerRows(ui::Layer& menu, state::ProviderContainer& graph,
                                         contracts::UserPayload person, std::function<void()> back) {
    const i18n::Translator tr = graph.read(i18n::translatorProvider);
    const servers::ServersState state = graph.read(servers::serversControllerProvider);
    const std::vector<contracts::ServerPayload> all(state.servers.begin(), state.servers.end());
    const auto choices = inviteToServerChoices(graph.read(servers::activeServerDetailProvider).get(),
                                               graph.read(accounts::selfUserIdProvider), all, person.id);
    std::vector<QWidget*> out =
        headRows(QStringLiteral("invite-to-server"), tr.t("invite.toServer"), std::move(back),
                 choices.empty(), tr.t(all.empty() ? "invite.toServer.empty" : "invite.toServer.none"));
    const QString itemsKey = QStringLiteral("invite-to-server-items");
    if (choices.empty()) return itemsColumn(itemsKey, out);
    std::shared_ptr<net::RestClient> rest;
    try {
        rest = graph.read(accounts::sharedRestClientProvider);
    } catch (const std::exception&) {
    }
    QPointer<ui::Layer> layer(&menu);
    // The window outlives the menu: the outcome's toast shows there.
    QPointer<QWidget> host(menu.window());
    for (const auto& server : choices) {
        ui::MenuItem row;
        row.key = QStringLiteral("invite-to-server:") + server.id;
        row.label = server.name;
        ui::ServerIconSpec look;
        look.serverId = server.id;
        look.name = server.name;
        if (rest) look.imageUrl = rest->mediaObjectUrl(server.iconId).value_or(QString());
        look.size = 20;
        look.radius = 6;
        look.fontSize = 9;
        row.leading = new ui::ServerIcon(look);
        row.onTap = [layer, host, graph = &graph, server, person] {
            if (layer) layer->close();
            if (host) sendServerInviteTo(host, *graph, server, person);
        };
        out.push_back(ui::contextMenuItem(std::move(row)));
    }
    return itemsColumn(itemsKey, out);
}

std::vector<contracts::ChannelPayload> voiceMoveChoices(const contracts::ServerDetailPayload* server,
                                                        const std::optional<QString>& viewerId,
                                                        const std::optional<QString>& seatChannelId) {
    return voice::voiceMoveTargets(server, viewerId, seatChannelId);
}

std::vector<QWidget*> voiceMoveRows(ui::Layer& menu, state::ProviderContainer& graph, const QString& serverId,
                                    const QString& userId, std::function<void()> back) {
    const i18n::Translator tr = graph.read(i18n::translatorProvider);
    const servers::DetailPtr detail = graph.read(servers::activeServerDetailProvider);
    const contracts::ServerDetailPayload* server = detail && detail->id == serverId ? detail.get() : nullptr;
    // The channel the member sits in, hidden seats included: the menu is opened from their seat.
    const std::optional<QString> seat =
        voice::voiceSeatOf(graph.read(voice::voiceControllerProvider).presence.byChannel, userId);
    // A member seated nowhere has nowhere to be moved from.
    const auto choices = seat ? voiceMoveChoices(server, graph.read(accounts::selfUserIdProvider), seat)
                              : std::vector<contracts::ChannelPayload>{};
    std::vector<QWidget*> out = headRows(QStringLiteral("voice-move"), tr.t("member.moveTo"), std::move(back),
                                         choices.empty(), tr.t("voice.move.nowhere"));
    if (choices.empty()) return itemsColumn(QStringLiteral("voice-move-items"), out);
    QPointer<ui::Layer> layer(&menu);
    QPointer<QWidget> host(menu.window());
    for (const auto& channel : choices) {
        ui::MenuItem row;
        row.key = QStringLiteral("voice-move:") + channel.id;
        row.label = channel.name;
        row.icon = ui::AppIconName::speakerHigh;
        const QString channelId = channel.id;
        row.onTap = [layer, host, graph = &graph, serverId, userId, channelId] {
            if (layer) layer->close();
            voice::VoiceMoveToaster toast = [host](const QString& text) {
                if (host) ui::showStatusToast(host, text);
            };
            const state::Owner owner(graph->ownerToken());
            state::spawnFor(owner)(
                voice::moveVoiceMemberFromUi(graph, std::move(toast), channelId, serverId, userId),
                QStringLiteral("member.move"));
        };
        out.push_back(ui::contextMenuItem(std::move(row)));
    }
    return itemsColumn(QStringLiteral("voice-move-items"), out);
}

}  // namespace talemo::members
