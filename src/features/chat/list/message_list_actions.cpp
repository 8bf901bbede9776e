#include "features/chat/list/message_list_actions.h"

#include <QPointer>
#include <nlohmann/json.hpp>

#include "core/contracts/conversation.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/permissions/permissions.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/screens/profile_actions.h"
#include "features/chat/actions/message_clipboard.h"
#include "features/chat/actions/message_menu.h"
#include "features/chat/list/message_list_deeds.h"
#include "features/chat/list/message_list_screen.h"
#include "features/chat/list/message_row_menu.h"
#include "features/chat/list/row_address.h"
#include "features/chat/list/unsent_menu.h"
#include "features/conversations/controller/message_selection.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/controller/reactions.h"
#include "features/conversations/data/read_state.h"
#include "features/friends/friends_controller.h"
#include "features/members/menu/member_menu.h"
#include "features/members/profile/profile_card.h"
#include "features/servers/server_channels.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::chat {

namespace {

// Paging, the divider, the latest messages, jumps, addresses, and unsent messages.
void pagingActions(MessageListActions& actions, const QPointer<MessageListScreen>& self) {
    actions.loadOlder = [self] {
        if (!self) return;
        auto& c = self->controller();
        const state::Owner owner(self->controller().aliveToken());
        state::spawnFor(owner)(self->dm() ? c.loadOlderDm() : c.loadOlder(),
                               QStringLiteral("messages loadOlder"));
    };
    actions.loadNewer = [self] {
        if (!self) return;
        auto& c = self->controller();
        const state::Owner owner(self->controller().aliveToken());
        state::spawnFor(owner)(self->dm() ? c.loadNewerDm() : c.loadNewer(),
                               QStringLiteral("messages loadNewer"));
    };
    actions.reachedNewestEnd = [self] {
        if (!self) return;
        if (self->dm())
            self->controller().dropOlderPagesDm();
        else
            self->controller().dropOlderPages();
    };
    actions.dividerSeen = [self] {
        if (!self || !self->conversationId()) return;
        self->container()
            .read(conversations::readStateControllerProvider.notifier())
            .markDividerSeen(*self->conversationId());
    };
    actions.returnToLatest = [self] {
        if (!self || !self->conversationId()) return;
        const state::Owner owner(self->controller().aliveToken());
        state::spawnFor(owner)(self->controller().returnToLatest(*self->conversationId()),
                               QStringLiteral("messages returnToLatest"));
    };
    actions.jumpToMessage = [self](const QString& conversationId, const QString& messageId) {
        if (!self) return;
        auto jump = self->controller().jumpToMessage(conversationId, messageId);
        const state::Owner owner(self->controller().aliveToken());
        state::spawnFor(owner)(std::move(jump), QStringLiteral("messages jumpToMessage"));
    };
    actions.openUrl = [self](const QString& url) {
        if (!self) return;
        auto jump = [self](const markdown::MessageLinkTarget& target) {
            if (!self) return false;
            if (self->conversationId() && target.conversationId == *self->conversationId()) {
                state::spawnFor(self.data())(jumpHere(self, target),
                                             QStringLiteral("messages jumpToMessage"));
                return true;
            }
            // A channel of the open server: the jump waits for it, and the channel opens.
            if (!self->dm()) {
                const servers::DetailPtr detail = self->read(servers::activeServerDetailProvider);
                if (detail) {
                    for (const auto& channel : detail->channels) {
                        if (!channel.conversationId || *channel.conversationId != target.conversationId)
                            continue;
                        state::spawnFor(self->controller().aliveToken())(
                            self->controller().requestJump(target.conversationId, target.messageId),
                            QStringLiteral("messages requestJump"));
                        self->container()
                            .read(view::viewControllerProvider.notifier())
                            .selectChannel(channel.id);
                        return true;
                    }
                }
            }
            // A direct chat the user has: the jump waits for it, and the chat opens.
            for (const auto& dm : self->read(friends::directChatsProvider).dms) {
                if (dm.conversationId != target.conversationId) continue;
                state::spawnFor(self->controller().aliveToken())(
                    self->controller().requestJump(target.conversationId, target.messageId),
                    QStringLiteral("messages requestJump"));
                self->container().read(view::viewControllerProvider.notifier()).selectDm(dm.conversationId);
                return true;
            }
            // Elsewhere: the server says where the conversation is.
            const state::Owner owner(self.data());
            state::spawnFor(owner)(openLocatedLink(self, target), QStringLiteral("messages locateLink"));
            return true;
        };
        const state::Owner owner(self.data());
        state::spawnFor(owner)(openRowAddress(self.data(), self->read(i18n::translatorProvider), url, jump),
                               QStringLiteral("messages openAddress"));
    };
    actions.retryUnsent = [self](const QString& clientId) {
        if (self) self->controller().retryUnsent(clientId);
    };
    actions.unsentMenu = [self](const QString& clientId, QRect anchor, bool glyphRight) {
        if (!self) return;
        const UnsentActions unsent = UnsentActions::of(self->view(), self->container());
        auto retry = [self, unsent, clientId] {
            if (self) self->view()->noteUserRetry(clientId);
            unsent.retry(clientId);
        };
        auto remove = [self, unsent, clientId] { unsent.remove(self ? self->view() : nullptr, clientId); };
        showUnsentMenu(self->view(), self->read(i18n::translatorProvider), anchor, glyphRight,
                       std::move(retry), std::move(remove));
    };
    actions.cancelUpload = [self](const QString& clientId, const QString& fileKey) {
        if (self) self->controller().cancelOutboxFile(clientId, fileKey);
    };
    actions.requestJump = [self](const QString& conversationId, const QString& messageId) {
        if (!self) return;
        const state::Owner owner(self->controller().aliveToken());
        state::spawnFor(owner)(self->controller().requestJump(conversationId, messageId),
                               QStringLiteral("messages requestJump"));
    };
}

// Reactions: toggled, the quick ones of the bars, the unread ones, who reacted.
void reactionActions(MessageListActions& actions, const QPointer<MessageListScreen>& self) {
    actions.toggleReaction = [self](const QString& messageId, const QString& emoji, bool own) {
        if (!self) return;
        // Putting a reaction the conversation forbids is refused here; taking one's own away never is.
        if (!own && self->conversationId() &&
            self->read(conversations::reactionGateProvider(*self->conversationId())).access(emoji) ==
                conversations::ReactionAccess::forbidden) {
            ui::showStatusToast(self->view(), self->read(i18n::translatorProvider).t("reactions.notAllowed"));
            return;
        }
        const state::Owner owner(self->controller().aliveToken());
        state::spawnFor(owner)(self->controller().toggleReaction(messageId, emoji, own),
                               QStringLiteral("messages reaction"));
    };
    actions.quickToggleReaction = [self](const QString& messageId, const QString& emoji, bool own,
                                         std::function<void()> completed) {
        if (!self) return;
        auto run = [](QCoro::Task<> toggle, std::function<void()> completed) -> QCoro::Task<> {
            try {
                co_await std::move(toggle);
            } catch (...) {
                completed();
                throw;
            }
            completed();
        };
        const state::Owner owner(self->controller().aliveToken());
        state::spawnFor(owner)(
            run(self->controller().toggleReaction(messageId, emoji, own), std::move(completed)),
            QStringLiteral("messages reaction"));
    };
    actions.quickReactions = [self]() -> QStringList {
        if (!self || !self->conversationId()) return {};
        return self->offeredReactions(*self->conversationId()).mid(0, 3);
    };
    actions.quickReact = [self](const conversations::UiMessage& m) {
        if (!self || m.sendState != conversations::MessageSendState::sent) return;
        const conversations::ReactionGate gate =
            self->read(conversations::reactionGateProvider(m.conversationId));
        const QString preferred = self->read(conversations::defaultReactionProvider);
        auto alive = self->reactionAlive();
        const auto emoji = gate.quick(preferred, alive);
        if (!emoji) return;
        const state::Owner owner(self->controller().aliveToken());
        state::spawnFor(owner)(
            self->controller().toggleReaction(m.id, *emoji, MessageListScreen::reactedByMe(m, *emoji)),
            QStringLiteral("messages reaction"));
    };
    actions.reactionsSeen = [self](const QString& messageId) {
        if (!self || !self->conversationId()) return;
        self->container()
            .read(conversations::unreadReactionMessagesProvider(*self->conversationId()).notifier())
            .seen(messageId);
    };
    actions.reactionUsers = [self](const QString& messageId, const QString& emoji,
                                   std::function<void(std::vector<ReactionUserLine>)> done) {
        if (!self) return;
        const state::Owner owner(self.data());
        state::spawnFor(owner)(
            reactionUserNames(self->container().read(conversations::messagesControllerProvider.notifier()),
                              QPointer<QWidget>(self.data()), messageId, emoji, std::move(done)),
            QStringLiteral("messages reactionUsers"));
    };
    actions.nextUnreadReaction = [self] {
        if (!self || !self->conversationId()) return;
        const QString conversationId = *self->conversationId();
        auto& graph = self->container();
        const QStringList ids = graph.read(conversations::unreadReactionMessagesProvider(conversationId));
        if (ids.isEmpty()) {
            // Nothing known yet: fetch the list again.
            graph.invalidate(conversations::unreadReactionMessagesProvider(conversationId));
            return;
        }
        const state::Owner owner(self->controller().aliveToken());
        state::spawnFor(owner)(self->controller().requestJump(conversationId, ids.front()),
                               QStringLiteral("messages unreadReactions"));
    };
    actions.readAllReactions = [self] {
        if (!self || !self->conversationId()) return;
        const state::Owner owner(self->container().ownerToken());
        state::spawnFor(owner)(self->container()
                                   .read(conversations::unreadReactionsProvider.notifier())
                                   .read(*self->conversationId(), true),
                               QStringLiteral("messages unreadReactions.readAll"));
    };
}

// The hover bar's offer and commands, the row menu, the reaction panel, copying and choosing.
void rowActions(MessageListActions& actions, const QPointer<MessageListScreen>& self) {
    actions.hoverOffer = [self](const conversations::UiMessage& m) {
        RowHoverOffer offer{false, false};
        if (!self) return offer;
        const bool vault = feedOf(self->section()).vault;
        const auto me = self->myId();
        offer.react = !vault && self->read(conversations::reactionGateProvider(m.conversationId)).mode !=
                                    contracts::ChannelReactionMode::off;
        offer.forward = !vault;
        offer.edit = canEditMessage(m, me);
        offer.remove = canDeleteMessage(m, me, self->managesMessages(m.conversationId));
        return offer;
    };
    actions.barCommand = [self](const conversations::UiMessage& m, BarCommand command) {
        if (!self) return;
        switch (command) {
            case BarCommand::reply:
                self->controller().startReply(m);
                return;
            case BarCommand::edit:
                self->controller().startEdit(m);
                return;
            case BarCommand::forward:
                openForwardDialog(self->view(), self->container(), m.conversationId, {m.id});
                return;
            case BarCommand::deleteNow:
                state::spawnFor(self->container().ownerToken())(
                    confirmMessageDelete(self->view(), &self->container(), m.id, false, false),
                    QStringLiteral("messages delete"));
                return;
        }
    };
    actions.openRowMenu = [self](const conversations::UiMessage& m, RowMenuRequest request,
                                 std::function<void()> closed) {
        if (!self) {
            if (closed) closed();
            return;
        }
        self->rowMenu().open(m, std::move(request), std::move(closed));
    };
    actions.openReactionPanel = [self](const conversations::UiMessage& m, QRect bar, QRect bounds,
                                       std::function<void()> closed) -> ui::Layer* {
        if (!self) return nullptr;
        return self->rowMenu().openPanel(m, bar, bounds, std::move(closed));
    };
    actions.copySelection = [self](const QString& text) {
        if (!self) return;
        copySelectedText(text, self->emojiResolver());
    };
    actions.toggleSelected = [self](const QString& messageId) {
        if (self)
            self->container().read(conversations::messageSelectionProvider.notifier()).toggle(messageId);
    };
}

// Profiles, the author's menu, calls back, sessions, channels and contacts.
void peopleActions(MessageListActions& actions, const QPointer<MessageListScreen>& self) {
    actions.openProfile = [self](const conversations::UiMessage& m, const QString& userId, QPoint globalPos,
                                 QRect element) {
        if (!self || userId.isEmpty()) return;
        // Nothing for a deleted author or a webhook's message.
        if (userId == m.authorId && (m.authorDeleted || m.webhookName())) return;
        std::optional<contracts::ServerMemberPayload> member = self->profileMember(m, userId);
        if (!member) return;
        // The card opens beside the pressed name, avatar or mention, on its right where it fits.
        std::optional<QRectF> anchor;
        if (!element.isEmpty()) anchor = QRectF(element);
        const state::Owner owner(self.data());
        state::spawnFor(owner)(
            members::showProfileCard(self->view(), anchor, QPointF(globalPos), std::move(*member), false),
            QStringLiteral("messages openProfile"));
    };
    actions.callBack = [self](const conversations::UiMessage& m) {
        if (!self) return;
        // Whom the call goes to: the peer of the chat when the user placed the missed or ended call,
        // else the one who did.
        QString name;
        if (self->myId() == m.authorId) {
            for (const auto& dm : self->read(friends::directChatsProvider).dms) {
                if (dm.conversationId != m.conversationId) continue;
                name = dm.user.username;
                break;
            }
        } else {
            name = m.authorDisplayName;
        }
        shell_slots::ShellSlotArgs args;
        args.conversationId = m.conversationId;
        args.name = name;
        shell_slots::openShell(shell_slots::ShellOpener::startDmCall, self->container(), self->view(), args);
    };
    actions.notMe = [self](const QString& sessionId) {
        if (!self) return;
        shell_slots::ShellSlotArgs args;
        args.id = sessionId;
        shell_slots::openShell(shell_slots::ShellOpener::sessionsSettings, self->container(), self->view(),
                               args);
    };
    actions.openChannel = [self](const QString& channelId) {
        if (!self || channelId.isEmpty()) return;
        // A text channel is opened as a tap in the sidebar opens it, so the server remembers it; a voice
        // channel opens its view.
        bool voice = false;
        for (const auto& ch : self->container().read(servers::serverChannelsProvider).channels)
            if (ch.id == channelId) voice = ch.type == QStringLiteral("voice");
        auto& view = self->container().read(view::viewControllerProvider.notifier());
        if (voice)
            view.selectChannel(channelId);
        else
            view.selectTextChannel(channelId);
    };
    actions.openContact = [self](const QString& userId) {
        if (!self || userId.isEmpty()) return;
        const state::Owner owner(self.data());
        state::spawnFor(owner)(accounts::openProfileOf(self->view(), userId),
                               QStringLiteral("messages openContact"));
    };
    actions.openAuthorMenu = [self](const conversations::UiMessage& m, QPoint globalPos, QRect element) {
        // Nothing for a deleted author or a webhook's message.
        if (!self || m.authorDeleted || m.webhookName()) return;
        members::MemberMenuArgs args;
        args.globalPosition = QPointF(globalPos);
        args.profileAt = QRectF(element);
        args.profilePreferLeft = false;
        args.displayName = m.authorDisplayName;
        const servers::DetailPtr detail =
            self->dm() ? nullptr : self->read(servers::activeServerDetailProvider);
        if (detail) args.serverId = detail->id;
        if (const auto* member = detail ? permissions::memberById(detail.get(), m.authorId) : nullptr) {
            args.member = *member;
        } else {
            // Not a member of the open server: a user record made from the message.
            Json user{{"id", m.authorId.toStdString()},
                      {"username", m.authorUsername.toStdString()},
                      {"discriminator", "0000"},
                      {"displayName", m.authorDisplayName.toStdString()}};
            if (m.authorAvatarId) user["avatarId"] = m.authorAvatarId->toStdString();
            args.user = contracts::UserPayload::fromJson(user);
        }
        auto run = [](QPointer<QWidget> from, members::MemberMenuArgs args) -> QCoro::Task<> {
            if (!from) co_return;
            auto menu = members::showMemberMenu(from, std::move(args));
            co_await std::move(menu);
        };
        const state::Owner owner(self.data());
        state::spawnFor(owner)(run(self->view(), std::move(args)), QStringLiteral("messages authorMenu"));
    };
}

}  // namespace

MessageListActions messageListActions(QPointer<MessageListScreen> self) {
    MessageListActions actions;
    pagingActions(actions, self);
    reactionActions(actions, self);
    rowActions(actions, self);
    peopleActions(actions, self);
    return actions;
}

}  // namespace talemo::chat
