#include "features/members/menu/member_menu.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <array>
#include "core/net/rest/rest_client.h"
#include "core/platform/window_state.h"
#include "features/accounts/accounts_providers.h"
#include "features/members/members_metrics.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/kit/tokens.h"

#include <nlohmann/json.hpp>
#include "core/contracts/user_tag.h"
#include "core/i18n/i18n_providers.h"

#include "core/json/json_fwd.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/permissions/permissions.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/screens/profile_actions.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/friends/friends_controller.h"
#include "features/friends/screens/friends_rules.h"
#include "features/home/peer_deeds.h"
#include "features/home/poke_feedback.h"
#include "features/members/menu/member_menu_views.h"
#include "features/members/menu/member_prompts.h"
#include "features/members/menu/member_volume_slider.h"
#include "features/members/profile/profile_card.h"
#include "features/members/profile/profile_deeds.h"
#include "features/members/profile/profile_voice.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "shared/error_texts/refusal_texts.h"
#include "shared/shell_slots/shell_reveal.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::members {

namespace {

constexpr std::array<const char*, 22> kItemKeys{
    "copy-link", "share-contact", "profile",       "message", "call",       "join-voice",
    "poke",      "friend",        "invite",        "mute",    "local-nick", "local-mute",
    "volume",    "stream-mute",   "stream-volume", "roles",   "nickname",   "voice-mute",
    "move",      "block",         "kick",          "ban",
};

}  // namespace

QString memberMenuItemKey(MemberMenuItem item) {
    return QString::fromLatin1(kItemKeys.at(static_cast<std::size_t>(item)));
}

std::vector<std::vector<MemberMenuItem>> memberMenuGroups(const MemberMenuInputs& in) {
    using I = MemberMenuItem;
    const bool self = in.viewerId && *in.viewerId == in.targetId;
    std::vector<std::vector<I>> groups;
    auto add = [&groups](std::vector<I> group) {
        if (!group.empty()) groups.push_back(std::move(group));
    };
    if (in.guestAccount) {
        if (in.withProfile) add({I::profile});
        if (!self) add({I::localNick});
        if (!self && in.inVoice) add({I::localMute, I::volume});
        if (!self && in.inVoice && in.streaming) add({I::streamMute, I::streamVolume});
        return groups;
    }
    if (in.withShare) add({I::copyLink, I::shareContact});
    {
        std::vector<I> g;
        if (in.withProfile) g.push_back(I::profile);
        if (!self) {
            g.push_back(I::message);
            g.push_back(I::call);
            // A voice row already shows where they sit: no join from there.
            if (in.voiceVisible && !in.inVoice) g.push_back(I::joinVoice);
            if (in.relation == FriendRelationKind::friends) g.push_back(I::poke);
        }
        add(std::move(g));
    }
    if (!self) add({I::friendAction, I::invite, I::mute, I::localNick});
    if (!self && in.inVoice) add({I::localMute, I::volume});
    if (!self && in.inVoice && in.streaming) add({I::streamMute, I::streamVolume});
    const contracts::ServerDetailPayload* server = in.server;
    const permissions::UserId target = in.targetId;
    if (server) {
        std::vector<I> g;
        if (permissions::canManageRolesOf(server, in.viewerId, target)) {
            const double top = permissions::memberTopPosition(server, in.viewerId);
            const auto roles = permissions::rolesSortedDesc(server);
            if (std::any_of(roles.begin(), roles.end(),
                            [top](const auto& r) { return static_cast<double>(r.position) < top; })) {
                g.push_back(I::roles);
            }
        }
        if (self ? permissions::can(server, in.viewerId, QStringLiteral("change_nickname"))
                 : permissions::can(server, in.viewerId, QStringLiteral("manage_nicknames")) &&
                       permissions::canActOn(*server, in.viewerId, target)) {
            g.push_back(I::nickname);
        }
        if (!self && permissions::can(server, in.viewerId, QStringLiteral("mute_members")) &&
            permissions::canActOn(*server, in.viewerId, target))
            g.push_back(I::voiceMute);
        if (in.inVoice && in.moveSupported &&
            permissions::canMoveVoiceMember(server, in.viewerId, target, in.seatChannel))
            g.push_back(I::move);
        add(std::move(g));
    }
    {
        std::vector<I> g;
        if (!self) g.push_back(I::block);
        if (server && permissions::canActOn(*server, in.viewerId, target) &&
            permissions::can(server, in.viewerId, QStringLiteral("kick_members")))
            g.push_back(I::kick);
        if (server && permissions::canActOn(*server, in.viewerId, target) &&
            permissions::can(server, in.viewerId, QStringLiteral("ban_members")))
            g.push_back(I::ban);
        add(std::move(g));
    }
    return groups;
}

namespace {

struct Subject {
    QString userId;
    QString username;
    QString discriminator;
    std::optional<QString> avatarId;
    std::optional<contracts::ServerMemberPayload> member;
    std::optional<QString> status;
};

Subject subjectOf(const MemberMenuArgs& args) {
    if (args.member) {
        const auto& m = *args.member;
        return {m.id, m.username, m.discriminator, m.avatarId, m, m.status};
    }
    if (args.participant) {
        const auto& v = *args.participant;
        return {v.userId, v.username, v.discriminator, v.avatarId, std::nullopt, std::nullopt};
    }
    if (args.user) {
        const auto& u = *args.user;
        return {u.id, u.username, u.discriminator, u.avatarId, std::nullopt, u.status};
    }
    return {};
}

contracts::ServerMemberPayload asMember(const Subject& subject, const contracts::ServerDetailPayload* server,
                                        const friends::FriendsState* friendsNow = nullptr) {
    if (const auto* found = permissions::memberById(server, subject.userId)) return *found;
    if (subject.member) return *subject.member;
    // A person met outside the server: their presence as the friends list knows it (the last entry wins).
    std::optional<QString> status = subject.status;
    if (friendsNow)
        for (const auto& f : friendsNow->friends)
            if (f.id == subject.userId && f.status) status = f.status;
    Json json{{"id", subject.userId.toStdString()},
              {"username", subject.username.toStdString()},
              {"discriminator", subject.discriminator.toStdString()},
              {"displayName", subject.username.toStdString()}};
    if (subject.avatarId) json["avatarId"] = subject.avatarId->toStdString();
    if (status) json["status"] = status->toStdString();
    return contracts::ServerMemberPayload::fromJson(json);
}

FriendRelationKind relationOf(const friends::FriendsState& s, const QString& target, const QString& viewer) {
    switch (s.relationTo(target, viewer)) {
        case friends::FriendRelation::friend_:
            return FriendRelationKind::friends;
        case friends::FriendRelation::outgoing:
            return FriendRelationKind::outgoing;
        case friends::FriendRelation::incoming:
            return FriendRelationKind::incoming;
        case friends::FriendRelation::none:
            break;
    }
    return FriendRelationKind::none;
}

// Runs an action after the menu closed; a failure shows as a toast on the window.
void runAfterMenu(QWidget* host, QString what, std::function<QCoro::Task<>()> action) {
    auto run = [](QPointer<QWidget> host, std::function<QCoro::Task<>()> action) -> QCoro::Task<> {
        try {
            auto task = action();
            co_await std::move(task);
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            const auto error = std::current_exception();
            if (!host) co_return;
            const i18n::Translator tr = ui::envOf(host).container()->read(i18n::translatorProvider);
            ui::showStatusToast(host, memberFailureText(tr, error));
        }
    };
    state::spawnFor(host)(run(QPointer<QWidget>(host), std::move(action)), what);
}

// Asks for a text on the window, then runs `act` on the account the window shows by then: the prompt's
// answer is the window's, the account is read again after it.
QCoro::Task<> askThenRun(QPointer<QWidget> host, MemberTextPrompt prompt, QString what,
                         std::function<QCoro::Task<>(state::ProviderContainer*, QString)> act) {
    auto asked = state::owned(host.data(), promptMemberText(host, prompt));
    const std::optional<QString> text = co_await asked;
    if (!text) co_return;
    state::ProviderContainer* graph = ui::envOf(host).container();
    if (!graph) co_return;
    const QString trimmed = text->trimmed();
    runAfterMenu(host, what, [act, graph, trimmed] { return act(graph, trimmed); });
}

// The menu's own runner: while an action runs every row waits; a failure shows under the list and the
// menu stays; a success closes the menu unless the action keeps it open. A result that arrives after the
// menu closed changes nothing.
struct MenuRunner {
    QPointer<ui::Layer> menu;
    i18n::Translator tr;
    bool busy = false;
    std::vector<std::pair<QPointer<ui::MenuRow>, bool>> rows;  // each row and whether it may be used
    QPointer<ui::TextBox> error;

    void enable() {
        for (auto& [row, usable] : rows)
            if (row) row->setItemEnabled(!busy && usable);
    }
};

// The failure text of a friend action: as any member action's, with the friend request's own words where
// the privacy gate has none.
QString friendFailureText(const i18n::Translator& tr, const std::exception_ptr& error) {
    if (net::gatewayRefusal(error) && !error_texts::linkFailureText(tr, error) &&
        !error_texts::quarantineErrorText(tr, error) && !error_texts::privacyGateErrorKey(error))
        return tr.t(friends::friendRequestErrorKey(error));
    return memberFailureText(tr, error);
}

QCoro::Task<> runInMenu(std::weak_ptr<MenuRunner> weak, std::function<QCoro::Task<>()> action, bool close,
                        bool friendAction) {
    auto runner = weak.lock();
    if (!runner || runner->busy) co_return;
    runner->busy = true;
    if (runner->error) runner->error->hide();
    runner->enable();
    const i18n::Translator tr = runner->tr;
    runner.reset();
    std::optional<QString> failure;
    try {
        auto task = action();
        co_await std::move(task);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        const auto error = std::current_exception();
        failure = friendAction ? friendFailureText(tr, error) : memberFailureText(tr, error);
    }
    runner = weak.lock();
    if (!runner || !runner->menu) co_return;
    runner->busy = false;
    runner->enable();
    if (failure) {
        if (runner->error) {
            runner->error->setText(*failure);
            runner->error->show();
            // A menu at the window's edge scrolls: the line is brought into view once it is laid out.
            QPointer<ui::TextBox> line = runner->error;
            QTimer::singleShot(0, line, [line] {
                for (QWidget* up = line ? line->parentWidget() : nullptr; up; up = up->parentWidget())
                    if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                        scroll->ensureWidgetVisible(line, 0, 0);
                        break;
                    }
            });
        }
        co_return;
    }
    if (close) runner->menu->close();
}

}  // namespace

QCoro::Task<std::optional<MemberMenuChoice>> showMemberMenu(QWidget* context, MemberMenuArgs args) {
    if (!context) co_return std::nullopt;
    ui::Env& env = ui::envOf(context);
    state::ProviderContainer* graph = env.container();
    if (!graph) co_return std::nullopt;
    const Subject subject = subjectOf(args);
    if (subject.userId.isEmpty()) co_return std::nullopt;
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    const preferences::SettingsState settingsNow = graph->read(preferences::settingsControllerProvider);
    QString displayName = args.displayName;
    if (displayName.isEmpty()) {
        if (const QString* local = settingsNow.localNicknames.find(subject.userId);
            local && !local->isEmpty()) {
            displayName = *local;
        } else if (subject.member && subject.member->nickname && !subject.member->nickname->isEmpty()) {
            displayName = *subject.member->nickname;
        } else {
            displayName = subject.username;
        }
    }
    const QPointF position = args.globalPosition ? *args.globalPosition
                             : args.anchorRect   ? args.anchorRect->bottomLeft()
                                                 : QPointF(0, 0);

    const servers::DetailPtr open = graph->read(servers::activeServerDetailProvider);
    const servers::DetailPtr detail = open && open->id == args.serverId ? open : nullptr;
    const std::optional<QString> viewer = graph->read(accounts::selfUserIdProvider);
    const auto auth = graph->read(accounts::authControllerProvider);
    const friends::FriendsState friendsNow = graph->read(friends::friendsControllerProvider);
    const FriendRelationKind relation = relationOf(friendsNow, subject.userId, viewer.value_or(QString()));
    contracts::ServerMemberPayload target = asMember(subject, detail.get(), &friendsNow);

    const bool self = viewer && *viewer == subject.userId;
    const bool inVoice = args.participant.has_value();
    // Where the person sits: for a voice row their seat (hidden ones too) and its channel in the server; for
    // anyone else a seat the viewer may see, not in the viewer's own channel.
    const contracts::ChannelPayload* seatChannel = nullptr;
    if (inVoice && detail) {
        if (const auto seat = peerVoiceOf(*graph, subject.userId, true)) {
            for (const auto& channel : detail->channels)
                if (channel.id == seat->channelId) seatChannel = &channel;
        }
    }
    bool voiceVisible = false;
    if (!inVoice && !self) {
        if (const auto presence = peerVoiceOf(*graph, subject.userId); presence && !presence->withYou) {
            const std::optional<QString> status = target.status ? target.status : subject.status;
            voiceVisible = permissions::memberVoiceVisible(detail.get(), viewer, presence->channelId, status);
        }
    }
    bool moveSupported = false;
    if (auto port = graph->read(net::gatewayPortProvider))
        moveSupported = port->hasFeature(QStringLiteral("voiceMove"));

    MemberMenuInputs inputs{.guestAccount = auth.user && auth.user->guestAccount,
                            .inVoice = inVoice,
                            .voiceVisible = voiceVisible,
                            .moveSupported = moveSupported,
                            .relation = relation,
                            .viewerId = viewer,
                            .server = detail.get(),
                            .streaming = args.participant && args.participant->streaming,
                            .targetId = subject.userId,
                            .seatChannel = seatChannel,
                            .withProfile = args.withProfile,
                            .withShare = args.withShare};
    const auto groups = memberMenuGroups(inputs);

    QPointer<QWidget> host(context->window());
    const QString serverId = args.serverId;
    const QString userId = subject.userId;
    const QString username = subject.username;

    // Where the menu is a sheet (the phone shell) there is no cascade: a row with a list of its own opens it
    // as a page, headed by a row back to the menu.
    using PageRows = std::function<std::vector<QWidget*>(ui::Layer&, std::function<void()>)>;
    auto openPage = [host, args, displayName](PageRows make) {
        if (!host) return;
        ui::MenuRows rows = [host, args, make](ui::Layer& view) {
            QPointer<ui::Layer> viewLayer(&view);
            auto back = [viewLayer, host, args] {
                if (viewLayer) viewLayer->close();
                if (host) {
                    const state::Owner owner(host.data());
                    state::spawnFor(owner)(showMemberMenu(host, args), QStringLiteral("member.menu"));
                }
            };
            return make(view, back);
        };
        ui::MenuOptions options;
        options.width = MemberMenuMetrics::width;
        options.sheetTitle = displayName;
        ui::openAdaptiveMenu(host, std::move(rows), options);
    };

    // The rows of the items this build carries out; the others are left out of the menu.
    auto rowFor = [&](MemberMenuItem item, ui::Layer& menu,
                      const std::shared_ptr<MenuRunner>& runner) -> QWidget* {
        using I = MemberMenuItem;
        QPointer<ui::Layer> layer(&menu);
        const std::weak_ptr<MenuRunner> run = runner;
        ui::MenuItem row;
        row.key = QStringLiteral("member-menu:") + memberMenuItemKey(item);
        switch (item) {
            case I::profile:
                row.label = tr.t("mobile.me.title");
                row.icon = ui::AppIconName::user;
                row.onTap = [layer] {
                    if (layer) layer->close(MemberMenuChoice::profile);
                };
                break;
            case I::message:
                row.label = tr.t("member.message");
                row.icon = ui::AppIconName::chatCircle;
                row.onTap = [run, graph, userId] {
                    auto action = [graph, userId]() -> QCoro::Task<> {
                        const state::Owner owner(graph->ownerToken());
                        auto start = state::owned(
                            owner, graph->read(friends::directChatsProvider.notifier()).startDm(userId));
                        const contracts::DmPayload dm = co_await start;
                        graph->read(view::viewControllerProvider.notifier()).selectDm(dm.conversationId);
                        graph->read(shell_slots::shellRevealRequestProvider.notifier()).dm(dm.conversationId);
                    };
                    state::spawnFor(graph->ownerToken())(runInMenu(run, action, true, false),
                                                         QStringLiteral("member.message"));
                };
                break;
            case I::friendAction: {
                row.key = QStringLiteral("member-friend-action");
                const char* label = relation == FriendRelationKind::friends    ? "member.removeFriend"
                                    : relation == FriendRelationKind::outgoing ? "friends.cancelRequest"
                                    : relation == FriendRelationKind::incoming ? "friends.acceptRequest"
                                                                               : "member.addFriend";
                row.label = tr.t(i18n::trKey(label));
                row.icon = relation == FriendRelationKind::none || relation == FriendRelationKind::incoming
                               ? ui::AppIconName::userPlus
                               : ui::AppIconName::userMinus;
                const QString tag = contracts::userTag(subject.username, subject.discriminator);
                const QString requestedName = subject.username;
                row.onTap = [layer, run, host, graph, userId, relation, tag, displayName, requestedName] {
                    if (!host) return;
                    if (relation == FriendRelationKind::friends) {
                        if (layer) layer->close();
                        auto ask = [](QPointer<QWidget> host, QString userId, QString name) -> QCoro::Task<> {
                            // The question is the window's: it ends when the window goes.
                            auto question = state::owned(host.data(), confirmRemoveFriend(host, name));
                            const bool yes = co_await question;
                            if (!yes) co_return;
                            state::ProviderContainer* graph = ui::envOf(host).container();
                            if (!graph) co_return;
                            runAfterMenu(host, QStringLiteral("member.removeFriend"), [graph, userId] {
                                return graph->read(friends::friendListProvider.notifier())
                                    .removeFriend(userId);
                            });
                        };
                        state::spawnFor(host.data())(ask(host, userId, displayName),
                                                     QStringLiteral("member.removeFriend"));
                        return;
                    }
                    QPointer<QWidget> toastHost(host);
                    auto action = [graph, userId, relation, tag, toastHost,
                                   requestedName]() -> QCoro::Task<> {
                        const state::Owner owner(graph->ownerToken());
                        auto& f = graph->read(friends::friendRequestsProvider.notifier());
                        if (relation == FriendRelationKind::outgoing) {
                            auto cancelling = state::owned(owner, f.cancelFriendRequest(userId));
                            co_await cancelling;
                        } else if (relation == FriendRelationKind::incoming) {
                            auto accepting = state::owned(owner, f.acceptFriend(userId));
                            co_await accepting;
                        } else {
                            auto sending = state::owned(owner, f.sendFriendRequest(tag));
                            co_await sending;
                            // A request that went out says so.
                            if (toastHost) {
                                home::showPokeToast(
                                    toastHost,
                                    graph->read(i18n::translatorProvider)
                                        .t("friends.requestSentTo", {{"name", requestedName}}),
                                    ui::StatusToastKind::success);
                            }
                        }
                    };
                    state::spawnFor(graph->ownerToken())(runInMenu(run, action, true, true),
                                                         QStringLiteral("member.friend"));
                };
                break;
            }
            case I::localNick:
                row.key = QStringLiteral("member-local-nickname");
                row.label = tr.t("member.localNickname");
                row.icon = ui::AppIconName::pencilSimple;
                row.onTap = [layer, host, graph, userId, username] {
                    if (layer) layer->close();
                    if (!host) return;
                    const state::Owner owner(host.data());
                    state::spawnFor(owner)(promptLocalNickname(host, *graph, userId, username),
                                           QStringLiteral("member.localNickname"));
                };
                break;
            case I::nickname:
                row.label = tr.t("member.changeNickname");
                row.icon = ui::AppIconName::pencilLine;
                row.onTap = [layer, host, serverId, userId, username,
                             current = target.nickname.value_or(QString()), tr] {
                    if (layer) layer->close();
                    auto act = [serverId, userId](state::ProviderContainer* graph, QString nick) {
                        return graph->read(servers::serverMembersProvider.notifier())
                            .setMemberNickname(serverId, userId,
                                               nick.isEmpty() ? std::nullopt : std::optional<QString>(nick));
                    };
                    MemberTextPrompt prompt{.title = tr.t("member.nicknameTitle"),
                                            .fieldLabel = tr.t("member.changeNickname"),
                                            .hint = username,
                                            .confirm = tr.t("common.save"),
                                            .initial = current,
                                            .maxLength = 32};
                    const state::Owner owner(host.data());
                    state::spawnFor(owner)(askThenRun(host, prompt, QStringLiteral("member.nickname"), act),
                                           QStringLiteral("member.nickname"));
                };
                break;
            case I::voiceMute: {
                const bool muted = target.voiceMuted.value_or(false);
                row.label = tr.t(muted ? "member.voiceUnmute" : "member.voiceMute");
                row.icon = ui::AppIconName::microphoneSlash;
                // The menu stays open: each tap asks the members' state what it is now, and the row then
                // says what the next tap does (also after a refused change put the old value back).
                const auto mutedNow = [graph, serverId, userId, muted] {
                    const servers::ServerMembersState& members = graph->read(servers::serverMembersProvider);
                    const auto* member = members.holds(serverId) ? members.find(userId) : nullptr;
                    return member ? member->voiceMuted.value_or(false) : muted;
                };
                const QString rowKey = row.key;
                const auto relabel = [layer, rowKey, mutedNow, tr] {
                    if (!layer) return;
                    if (auto* shown = layer->findChild<ui::MenuRow*>(rowKey))
                        shown->setLabel(tr.t(mutedNow() ? "member.voiceUnmute" : "member.voiceMute"));
                };
                row.onTap = [run, graph, serverId, userId, mutedNow, relabel] {
                    const bool next = !mutedNow();
                    auto action = [graph, serverId, userId, next, relabel]() -> QCoro::Task<> {
                        // The row is relabelled from the account's members: only while its container lives.
                        auto task = state::owned(graph->ownerToken(),
                                                 graph->read(servers::serverMembersProvider.notifier())
                                                     .setMemberVoiceMute(serverId, userId, next));
                        try {
                            co_await task;
                        } catch (const state::OwnerGone&) {
                            throw;
                        } catch (...) {
                            relabel();
                            throw;
                        }
                        relabel();
                    };
                    const state::Owner owner(graph->ownerToken());
                    state::spawnFor(owner)(runInMenu(run, action, false, false),
                                           QStringLiteral("member.voiceMute"));
                    relabel();
                };
                break;
            }
            case I::roles: {
                row.label = tr.t("member.manageRoles");
                row.icon = ui::AppIconName::userGear;
                row.caret = true;
                row.submenuWidth = MemberMenuMetrics::rolesWidth;
                row.submenu = [graph, serverId, userId](ui::Layer& sub) {
                    return memberRoleRows(sub, *graph, serverId, userId);
                };
                row.onTap = [layer, openPage, graph, serverId, userId, tr]() {
                    if (layer) layer->close();
                    openPage([graph, serverId, userId, tr](ui::Layer& view, std::function<void()> back) {
                        std::vector<QWidget*> out;
                        ui::MenuItem head;
                        head.key = QStringLiteral("member-menu:roles-back");
                        head.label = tr.t("member.manageRoles");
                        head.icon = ui::AppIconName::caretLeft;
                        head.muted = true;
                        head.onTap = std::move(back);
                        out.push_back(ui::contextMenuItem(std::move(head)));
                        out.push_back(ui::contextMenuSeparator());
                        for (QWidget* w : memberRoleRows(view, *graph, serverId, userId, true))
                            out.push_back(w);
                        return out;
                    });
                };
                break;
            }
            case I::joinVoice:
                row.label = tr.t("member.joinVoice");
                row.icon = ui::AppIconName::speakerHigh;
                row.onTap = [layer] {
                    if (layer) layer->close(MemberMenuChoice::joinVoice);
                };
                break;
            case I::invite: {
                row.label = tr.t("invite.toServer");
                row.icon = ui::AppIconName::userPlus;
                row.caret = true;
                contracts::UserPayload person;
                person.id = userId;
                person.username = username;
                person.discriminator = subject.discriminator;
                person.displayName = username;
                person.avatarId = subject.avatarId;
                row.submenu = [graph, person](ui::Layer& sub) {
                    return inviteToServerRows(sub, *graph, person);
                };
                row.onTap = [layer, openPage, graph, person] {
                    if (layer) layer->close();
                    openPage([graph, person](ui::Layer& view, std::function<void()> back) {
                        return inviteToServerRows(view, *graph, person, std::move(back));
                    });
                };
                break;
            }
            case I::move:
                row.label = tr.t("member.moveTo");
                row.icon = ui::AppIconName::arrowsLeftRight;
                row.caret = true;
                row.submenu = [graph, serverId, userId](ui::Layer& sub) {
                    return voiceMoveRows(sub, *graph, serverId, userId);
                };
                row.onTap = [layer, openPage, graph, serverId, userId] {
                    if (layer) layer->close();
                    openPage([graph, serverId, userId](ui::Layer& view, std::function<void()> back) {
                        return voiceMoveRows(view, *graph, serverId, userId, std::move(back));
                    });
                };
                break;
            case I::kick:
                row.label = tr.t("member.kick");
                row.icon = ui::AppIconName::signOut;
                row.danger = true;
                row.onTap = [layer, host, serverId, userId, username, tr] {
                    if (layer) layer->close();
                    auto ask = [](QPointer<QWidget> host, QString serverId, QString userId, QString title,
                                  QString confirm) -> QCoro::Task<> {
                        auto question =
                            state::owned(host.data(), confirmMemberAction(host, confirm, title, {}));
                        const bool yes = co_await question;
                        if (!yes) co_return;
                        state::ProviderContainer* graph = ui::envOf(host).container();
                        if (!graph) co_return;
                        runAfterMenu(host, QStringLiteral("member.kick"), [graph, serverId, userId] {
                            return graph->read(servers::serverMembersProvider.notifier())
                                .kickMember(serverId, userId);
                        });
                    };
                    const state::Owner owner(host.data());
                    state::spawnFor(owner)(
                        ask(host, serverId, userId, tr.t("member.kickConfirm", {{"name", username}}),
                            tr.t("member.kick")),
                        QStringLiteral("member.kick"));
                };
                break;
            case I::ban:
                row.label = tr.t("member.ban");
                row.icon = ui::AppIconName::gavel;
                row.danger = true;
                row.onTap = [layer, host, serverId, userId, username, tr] {
                    if (layer) layer->close();
                    auto act = [serverId, userId](state::ProviderContainer* graph, QString reason) {
                        return graph->read(servers::serverMembersProvider.notifier())
                            .banMember(serverId, userId,
                                       reason.isEmpty() ? std::nullopt : std::optional<QString>(reason));
                    };
                    MemberTextPrompt prompt{.title = tr.t("member.banConfirm", {{"name", username}}),
                                            .fieldLabel = tr.t("member.banReason"),
                                            .hint = tr.t("member.banReason"),
                                            .confirm = tr.t("member.ban"),
                                            .danger = true,
                                            .maxLength = 512};
                    const state::Owner owner(host.data());
                    state::spawnFor(owner)(askThenRun(host, prompt, QStringLiteral("member.ban"), act),
                                           QStringLiteral("member.ban"));
                };
                break;
            case I::copyLink:
                row.label = tr.t("profile.copyLink");
                row.icon = ui::AppIconName::linkSimple;
                row.onTap = [layer, host, userId] {
                    if (layer) layer->close();
                    if (host) {
                        const state::Owner owner(host.data());
                        state::spawnFor(owner)(accounts::copyProfileLink(host, userId),
                                               QStringLiteral("member.copyLink"));
                    }
                };
                break;
            case I::shareContact:
                row.label = tr.t("profile.shareContact");
                row.icon = ui::AppIconName::shareFat;
                row.onTap = [layer] {
                    if (layer) layer->close(MemberMenuChoice::shareContact);
                };
                break;
            case I::call:
                row.label = tr.t("friends.action.call");
                row.icon = ui::AppIconName::phone;
                row.onTap = [layer, host, userId, displayName] {
                    if (!host) return;
                    const state::Owner owner(host.data());
                    state::spawnFor(owner)(callPerson(
                                               host,
                                               [layer] {
                                                   if (layer) layer->close();
                                               },
                                               displayName, userId),
                                           QStringLiteral("member.call"));
                };
                break;
            case I::poke:
                row.label = tr.t("poke.action");
                row.icon = ui::AppIconName::handPointing;
                row.onTap = [layer, host, userId] {
                    if (!host) return;
                    const state::Owner owner(host.data());
                    state::spawnFor(owner)(home::sendPokeWithFeedback(
                                               host,
                                               [layer] {
                                                   if (layer) layer->close();
                                               },
                                               userId),
                                           QStringLiteral("member.poke"));
                };
                break;
            case I::mute: {
                const bool muted = graph->read(conversations::mutesControllerProvider).isUserMuted(userId);
                row.label = tr.t(muted ? "mute.unmuteUser" : "mute.muteUser");
                row.icon = ui::AppIconName::bellOff;
                row.onTap = [run, graph, userId, muted] {
                    auto action = [graph, userId, muted] {
                        auto& m = graph->read(conversations::mutesControllerProvider.notifier());
                        return muted ? m.unmuteSource(contracts::MuteSourceType::user, userId)
                                     : m.muteSource(contracts::MuteSourceType::user, userId);
                    };
                    const state::Owner owner(graph->ownerToken());
                    state::spawnFor(owner)(runInMenu(run, action, true, false),
                                           QStringLiteral("member.mute"));
                };
                break;
            }
            case I::block: {
                const bool blocked = home::isBlocked(*graph, userId);
                row.label = tr.t(blocked ? "member.unblock" : "member.block");
                row.icon = ui::AppIconName::prohibit;
                row.danger = !blocked;
                contracts::UserPayload person;
                person.id = userId;
                person.username = username;
                person.discriminator = subject.discriminator;
                person.displayName = displayName;
                row.onTap = [layer, host, person, blocked] {
                    if (layer) layer->close();
                    if (host) {
                        const state::Owner owner(host.data());
                        state::spawnFor(owner)(home::toggleBlock(host, person, blocked),
                                               QStringLiteral("member.block"));
                    }
                };
                break;
            }
            case I::localMute:
            case I::streamMute: {
                const bool stream = item == I::streamMute;
                row.key =
                    stream ? QStringLiteral("voice-menu-stream-mute") : QStringLiteral("voice-menu-mute");
                row.label = tr.t(stream ? "voice.menu.streamLocalMute" : "voice.menu.localMute");
                row.icon = ui::AppIconName::speakerSlash;
                const auto audio = settingsNow.participantAudio(userId);
                const bool on = stream ? audio.streamMuted : audio.muted;
                auto flip = [graph, userId, stream] {
                    auto& settings = graph->read(preferences::settingsControllerProvider.notifier());
                    const auto now =
                        graph->read(preferences::settingsControllerProvider).participantAudio(userId);
                    if (stream) {
                        settings.setParticipantStreamMuted(userId, !now.streamMuted);
                    } else {
                        settings.setParticipantMuted(userId, !now.muted);
                    }
                };
                auto* knob = new ui::ClassicSwitch(on, [flip](bool) { flip(); });
                knob->setObjectName(stream ? QStringLiteral("voice-menu-stream-mute-switch")
                                           : QStringLiteral("voice-menu-mute-switch"));
                row.trailing = knob;
                // The menu stays open; the switch shows the new state.
                QPointer<ui::ClassicSwitch> shown(knob);
                row.onTap = [flip, shown, graph, userId, stream] {
                    flip();
                    const auto now =
                        graph->read(preferences::settingsControllerProvider).participantAudio(userId);
                    if (shown) shown->setValue(stream ? now.streamMuted : now.muted);
                };
                break;
            }
            case I::volume:
            case I::streamVolume: {
                const bool stream = item == I::streamVolume;
                const auto audio = settingsNow.participantAudio(userId);
                auto* slider = new MemberVolumeSlider(
                    tr.t(stream ? "voice.menu.streamVolume" : "voice.menu.volume"),
                    static_cast<int>(stream ? audio.streamVolume : audio.volume), true, nullptr);
                QPointer<MemberVolumeSlider> shown(slider);
                auto changed = [graph, userId, stream, shown](int value) {
                    auto& settings = graph->read(preferences::settingsControllerProvider.notifier());
                    if (stream) {
                        settings.setParticipantStreamVolume(userId, value);
                    } else {
                        settings.setParticipantVolume(userId, value);
                    }
                    const auto now =
                        graph->read(preferences::settingsControllerProvider).participantAudio(userId);
                    if (shown) shown->setValue(static_cast<int>(stream ? now.streamVolume : now.volume));
                };
                slider->setChangeHandler(std::move(changed));
                slider->setObjectName(stream ? QStringLiteral("voice-menu-stream-volume")
                                             : QStringLiteral("voice-menu-volume"));
                return slider;
            }
            default:
                return nullptr;
        }
        return ui::contextMenuItem(std::move(row));
    };

    // The header: the avatar, the name in the colour of the person's top colour role and their status line
    // (not on touch input, where the sheet's title names the person).
    const bool touch = platform::isMobileShell(context);
    QString avatarUrl;
    try {
        if (auto rest = graph->read(accounts::sharedRestClientProvider))
            avatarUrl = rest->mediaObjectUrl(subject.avatarId).value_or(QString());
    } catch (const std::exception&) {
    }
    const std::optional<contracts::RolePayload> colorRole = permissions::topColorRole(detail.get(), &target);
    std::optional<QString> headerStatus = target.status;
    std::optional<QString> headerSeen = target.lastSeenAt;
    for (const auto& f : friendsNow.friends) {
        if (f.id != subject.userId) continue;
        if (!headerStatus) headerStatus = f.status;
        if (!headerSeen) headerSeen = f.lastSeenAt;
    }
    const std::optional<friends::PeerStatus> headerLine =
        memberStatusLine(*graph, headerSeen, viewer, detail.get(), headerStatus, tr, subject.userId,
                         {.quietWords = true, .seatSeen = inVoice});
    ui::MenuRows rows = [groups, rowFor, displayName, touch, avatarUrl, colorRole, headerLine, tr,
                         userId = subject.userId](ui::Layer& menu) {
        std::vector<QWidget*> out;
        auto runner = std::make_shared<MenuRunner>();
        runner->menu = &menu;
        runner->tr = tr;
        if (!touch) {
            auto* headerBox = new QWidget;
            headerBox->setObjectName(QStringLiteral("member-menu-header"));
            auto* headerRow = new QHBoxLayout(headerBox);
            headerRow->setContentsMargins(MemberMenuMetrics::headerInsetX, MemberMenuMetrics::headerInsetY,
                                          MemberMenuMetrics::headerInsetX, MemberMenuMetrics::headerInsetY);
            headerRow->setSpacing(MemberMenuMetrics::headerSpacing);
            ui::AvatarSpec look;
            look.imageUrl = avatarUrl;
            look.name = displayName;
            look.userId = userId;
            look.size = MemberMenuMetrics::avatar;
            headerRow->addWidget(new ui::Avatar(look, headerBox), 0, Qt::AlignVCenter);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(MemberMenuMetrics::headerTextSpacing);
            const ui::Tokens& t = ui::tokensOf(&menu);
            ui::TextStyle nameLook =
                ui::TextStyle::of(MemberMenuMetrics::nameText, MemberMenuMetrics::nameWeight)
                    .lines(1)
                    .ink(ui::Ink::text);
            if (colorRole && colorRole->color)
                nameLook = nameLook.ink(ui::roleTextColor(*colorRole->color, t));
            auto* name = new ui::TextBox(displayName, nameLook, headerBox);
            name->setObjectName(QStringLiteral("member-menu-name"));
            texts->addWidget(name);
            if (headerLine) {
                const QColor ink = headerLine->tone == friends::PeerTone::online   ? t.online
                                   : headerLine->tone == friends::PeerTone::danger ? t.danger
                                   : headerLine->tone == friends::PeerTone::accent ? t.accent
                                                                                   : t.step(400);
                auto* line = new ui::TextBox(
                    headerLine->text, ui::TextStyle::of(MemberMenuMetrics::statusText).lines(1).ink(ink),
                    headerBox);
                line->setObjectName(QStringLiteral("member-menu-status"));
                texts->addWidget(line);
            }
            headerRow->addLayout(texts, 1);
            out.push_back(headerBox);
        }
        for (const auto& group : groups) {
            std::vector<QWidget*> made;
            for (MemberMenuItem item : group) {
                QWidget* row = rowFor(item, menu, runner);
                if (!row) continue;
                if (auto* menuRow = qobject_cast<ui::MenuRow*>(row))
                    runner->rows.emplace_back(menuRow, menuRow->item().enabled);
                made.push_back(row);
            }
            if (made.empty()) continue;
            out.push_back(ui::contextMenuSeparator());
            out.insert(out.end(), made.begin(), made.end());
        }
        // On touch input the list starts with the first group.
        if (touch && !out.empty()) out.erase(out.begin());
        // Under the list: what went wrong with the last action run in the menu.
        auto* error =
            new ui::TextBox({}, ui::TextStyle::of(MemberMenuMetrics::errorText).ink(ui::Ink::danger));
        error->setObjectName(QStringLiteral("member-menu-error"));
        error->setContentsMargins(MemberMenuMetrics::errorInsetX, MemberMenuMetrics::errorInsetY,
                                  MemberMenuMetrics::errorInsetX, MemberMenuMetrics::errorInsetY);
        error->hide();
        runner->error = error;
        // The runner lives as long as the menu's rows.
        QObject::connect(error, &QObject::destroyed, [runner] {});
        out.push_back(error);
        return out;
    };
    ui::MenuOptions options;
    options.anchorRect = args.anchorRect;
    if (!args.anchorRect) options.globalPosition = position;
    options.width = MemberMenuMetrics::width;
    options.sheetTitle = displayName;
    // The menu is the window's: its answer is taken while the window is there, and the account's state is
    // read again from it.
    auto shown =
        state::owned(host.data(), ui::showAdaptiveMenu<MemberMenuChoice>(context, std::move(rows), options));
    const std::optional<MemberMenuChoice> choice = co_await shown;
    if (!choice) co_return std::nullopt;
    state::ProviderContainer* picked = ui::envOf(host).container();
    if (*choice == MemberMenuChoice::joinVoice) {
        // Read again: the person may have left or moved while the menu was open.
        if (!picked) co_return std::nullopt;
        if (const auto presence = peerVoiceOf(*picked, subject.userId); presence && !presence->withYou)
            joinPeerVoiceAfterClose(host, *presence, {});
        co_return std::nullopt;
    }
    if (*choice == MemberMenuChoice::profile) {
        if (!picked) co_return std::nullopt;
        const servers::DetailPtr now = picked->read(servers::activeServerDetailProvider);
        const friends::FriendsState friendsAtPick = picked->read(friends::friendsControllerProvider);
        state::spawnFor(host.data())(
            showProfileCard(host, args.profileAt, position, asMember(subject, now.get(), &friendsAtPick),
                            args.profilePreferLeft),
            QStringLiteral("member menu profile"));
        co_return std::nullopt;
    }
    co_return choice;
}

}  // namespace talemo::members
