#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "core/config/app_config.h"
#include "core/contracts/conversation.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/json/json_fwd.h"
#include "core/logging/app_logger.h"
#include "core/net/net_providers.h"
#include "core/net/ops/message_ops.h"
#include "core/net/rest/rest_client.h"
#include "core/permissions/permissions.h"
#include "core/platform/window_state.h"
#include "core/record_helpers/links.h"
#include "core/state/scoped_subscription.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/profile/pending_profile.h"
#include "features/accounts/profile/profile_links.h"
#include "features/accounts/screens/profile_actions.h"
#include "features/calls/rooms/call_room_links.h"
#include "features/chat/actions/message_clipboard.h"
#include "features/chat/actions/message_menu.h"
#include "features/chat/actions/reaction_picker.h"
#include "features/chat/actions/reactions_dialog.h"
#include "features/chat/actions/report_dialog.h"
#include "features/chat/actions/select_text_sheet.h"
#include "features/chat/list/cards/chat_cards.h"
#include "features/chat/list/list_input.h"
#include "features/chat/list/mention_maps.h"
#include "features/chat/list/message_list_screens.h"
#include "features/chat/list/message_list_view.h"
#include "features/chat/list/row_address.h"
#include "features/chat/list/rows/row_blocks.h"
#include "features/chat/list/unsent_menu.h"
#include "features/conversations/controller/message_selection.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/controller/reactions.h"
#include "features/conversations/data/read_state.h"
#include "features/conversations/data/voice_hold.h"
#include "features/conversations/outbox/outbox_uploads.h"
#include "features/expressions/emoji/custom_emoji.h"
#include "features/expressions/emoji/emoji_catalog.h"
#include "features/expressions/emoji/frequent_emoji.h"
#include "features/expressions/gifs/gifs_controller.h"
#include "features/expressions/pack_opener.h"
#include "features/expressions/stickers/sticker_frame_copy.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "features/friends/friends_controller.h"
#include "features/friends/self_chats.h"
#include "features/invites/invite_links.h"
#include "features/members/menu/member_menu.h"
#include "features/members/profile/profile_card.h"
#include "features/preferences/local_name.h"
#include "features/preferences/local_nicknames.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/server_channels.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "shared/markdown/message_tokens.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::messages {

namespace {

BubbleFeed feedOf(const QString& section) {
    if (section == u"dm") return BubbleFeed::directChat(false, std::nullopt);
    if (section == u"safe") return BubbleFeed::safe();
    if (section == u"voiceChat") return BubbleFeed::voiceChannelChat();
    return BubbleFeed::serverChannel();
}

// What the list reads of the controller's state for its slot.
struct SlotView {
    std::optional<QString> conversationId;
    BucketFlags flags;
    std::optional<QString> highlightId;
    bool operator==(const SlotView&) const = default;
};

// Whether the server announced the call rooms feature to the account of `from`.
bool callRoomsAnnounced(QWidget* from) {
    state::ProviderContainer* graph = from ? ui::envOf(from).container() : nullptr;
    if (!graph) return false;
    return graph->read(net::gatewayConnectionProvider).features.contains(QStringLiteral("callRooms"));
}

}  // namespace

QCoro::Task<> openRowAddress(QPointer<QWidget> from, i18n::Translator tr, QString url,
                             std::function<bool(const markdown::MessageLinkTarget&)> jump) {
    if (auto target = markdown::parseMessageLink(url); target && jump && jump(*target)) co_return;
    // An invite link shows the invite's preview; a call-room link joins the room when the server has
    // call rooms (else it is an ordinary address).
    if (const std::optional<QString> code = invites::inviteCodeFromHref(url)) {
        auto preview = showInvitePreview(from, *code);
        co_await std::move(preview);
        co_return;
    }
    if (const std::optional<QString> code = calls::callRoomCodeFromHref(url);
        code && callRoomsAnnounced(from)) {
        auto joining = joinCallRoomByLink(from, *code);
        co_await std::move(joining);
        co_return;
    }
    // A profile link of this service opens the person's profile in place.
    if (const std::optional<QString> userId = accounts::profileIdFromHref(url)) {
        auto opening = accounts::openProfileOf(from, *userId);
        co_await std::move(opening);
        co_return;
    }
    switch (attachmentOpenRoute(url)) {
        case OpenRoute::openNow:
            // A path of the REST endpoint (how uploaded files are addressed) opens on that endpoint.
            if (url.startsWith(QLatin1Char('/'))) {
                const QUrl base(config::AppConfig::current().api);
                url = base.resolved(QUrl(url, QUrl::StrictMode)).toString();
            }
            break;
        case OpenRoute::confirmFirst: {
            auto confirm = accounts::confirmExternalLink(from, tr, url);
            const bool chosen = co_await std::move(confirm);
            if (!chosen || !from) co_return;
            break;
        }
        case OpenRoute::refused:
            logging::AppLogger::root().warning(QStringLiteral("messages open.refused: ") +
                                               QUrl(url).scheme());
            co_return;
    }
    markdown::openExternalUrl(url);
}

namespace {

// Deletes an unsent message: at once when it surely never reached the server, else after the user
// confirms (unless Shift is held), since it may then be deleted for everybody.
QCoro::Task<> confirmUnsentDelete(QPointer<QWidget> from, state::ProviderContainer* graph, QString clientId,
                                  bool phone) {
    if (!from || !graph) co_return;
    auto& controller = graph->read(messagesControllerProvider.notifier());
    const bool shift = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    if (controller.unsentMayBeStored(clientId) && !shift) {
        auto dialog = showDeleteMessageDialog(from, graph->read(i18n::translatorProvider), phone);
        const bool confirmed = co_await std::move(dialog);
        if (!confirmed || !from) co_return;
    }
    auto removal = graph->read(messagesControllerProvider.notifier()).deleteUnsentOrStored(clientId);
    co_await std::move(removal);
}

// Retry and delete of an unsent message, from a menu that may outlive the screen that opened it (the chat
// was left while the menu stood): they go to the account's controller, not through the screen.
struct UnsentActions {
    state::ProviderContainer* graph = nullptr;
    state::AliveToken alive;  // the account's controller
    QPointer<QWidget> window;
    bool phone = false;

    static UnsentActions of(QWidget* from, state::ProviderContainer& graph) {
        return {&graph, graph.read(messagesControllerProvider.notifier()).aliveToken(), from->window(),
                platform::isMobileShell(from)};
    }
    void retry(const QString& clientId) const {
        if (alive) graph->read(messagesControllerProvider.notifier()).retryUnsent(clientId);
    }
    // The confirmation stands over `from` while it is there, else over the window.
    void remove(QWidget* from, const QString& clientId) const {
        if (!alive) return;
        state::spawn(confirmUnsentDelete(from ? from : window.data(), graph, clientId, phone),
                     QStringLiteral("messages deleteUnsent"));
    }
};

// Who reacted with an emoji, each by the server's name for them, else the user name.
QCoro::Task<> reactionUserNames(MessagesController& controller, QPointer<QWidget> alive, QString messageId,
                                QString emoji, std::function<void(std::vector<ReactionUserLine>)> done) {
    auto users = controller.listReactionUsers(messageId, emoji);
    const auto answer = co_await std::move(users);
    if (!alive) co_return;
    const servers::DisplayNames names =
        ui::envOf(alive).container() ? ui::envOf(alive).container()->read(servers::serverDisplayNamesProvider)
                                     : servers::DisplayNames{};
    std::vector<ReactionUserLine> out;
    for (const auto& u : answer) {
        const QString name = names.value(u.id).value_or(QString());
        out.push_back({u.id, name.isEmpty() ? u.username : name, u.avatarId.value_or(QString())});
    }
    done(std::move(out));
}

class MessageListScreen;
QCoro::Task<> jumpHere(QPointer<MessageListScreen> self, markdown::MessageLinkTarget target);
QCoro::Task<> openLocatedLink(QPointer<MessageListScreen> self, markdown::MessageLinkTarget target);

// Deletes a message from the list's menu: at once with Shift held, else after the user confirms. A failure
// is logged; nothing is shown.
QCoro::Task<> confirmMessageDelete(QPointer<QWidget> from, state::ProviderContainer* graph, QString messageId,
                                   bool phone, bool confirm) {
    if (!from || !graph) co_return;
    const bool shift = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    if (confirm && !shift) {
        auto dialog = showDeleteMessageDialog(from, graph->read(i18n::translatorProvider), phone);
        const bool confirmed = co_await std::move(dialog);
        if (!confirmed || !from) co_return;
    }
    try {
        auto removal = graph->read(messagesControllerProvider.notifier()).deleteMessage(messageId);
        co_await std::move(removal);
    } catch (const std::exception& e) {
        logging::AppLogger::root().warning(QStringLiteral("message delete.error: ") +
                                           QString::fromUtf8(e.what()));
    }
}

// Pins or unpins a message; a failure is logged and shown.
QCoro::Task<> toggleMessagePin(QPointer<QWidget> from, state::ProviderContainer* graph, QString messageId,
                               bool pinned, QString conversationId) {
    if (!graph) co_return;
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    try {
        auto pin =
            graph->read(messagesControllerProvider.notifier()).setPinned(messageId, pinned, conversationId);
        co_await std::move(pin);
    } catch (const std::exception& e) {
        logging::AppLogger::root().warning(QStringLiteral("message pin.error: ") +
                                           QString::fromUtf8(e.what()));
        if (from) ui::showStatusToast(from, tr.t("message.pinFailed"));
    }
}

// Opens the forward dialog of the chat areas for these messages of the conversation.
void openForwardDialog(QWidget* from, state::ProviderContainer& graph, const QString& conversationId,
                       const QStringList& messageIds) {
    shell_slots::ShellSlotArgs args;
    args.conversationId = conversationId;
    args.id = messageIds.join(QLatin1Char(','));
    shell_slots::openShell(shell_slots::ShellOpener::forwardDialog, graph, from, args);
}

// The file keys of the pending files of outbox rows ("local:" attachments).
std::vector<QString> pendingFileKeys(const std::vector<OutboxRow>& rows) {
    std::vector<QString> keys;
    for (const OutboxRow& row : rows) {
        for (const auto& a : row.message.attachments)
            if (a.url.startsWith(u"local:") && a.url.size() > 6) keys.push_back(a.url.mid(6));
    }
    return keys;
}

// The list of one slot's conversation: it watches the messages controller (the bucket's flags and rows), the
// read state's divider, the signed-in user and the translator, and hands the view a new input on each
// change (one per turn of the event loop).
class MessageListScreen final : public ui::Screen {
public:
    MessageListScreen(QString section, QWidget* parent) : Screen(parent), section_(std::move(section)) {
        setObjectName(QStringLiteral("message-list-screen"));
        dm_ = section_ == u"dm" || section_ == u"safe";
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        QPointer<MessageListScreen> self(this);
        MessageListActions actions;
        actions.loadOlder = [self] {
            if (!self) return;
            auto& c = self->controller();
            state::spawn(self->dm_ ? c.loadOlderDm() : c.loadOlder(), QStringLiteral("messages loadOlder"));
        };
        actions.loadNewer = [self] {
            if (!self) return;
            auto& c = self->controller();
            state::spawn(self->dm_ ? c.loadNewerDm() : c.loadNewer(), QStringLiteral("messages loadNewer"));
        };
        actions.dividerSeen = [self] {
            if (!self || !self->conversationId_) return;
            self->container()
                .read(readStateControllerProvider.notifier())
                .markDividerSeen(*self->conversationId_);
        };
        actions.returnToLatest = [self] {
            if (!self || !self->conversationId_) return;
            state::spawn(self->controller().returnToLatest(*self->conversationId_),
                         QStringLiteral("messages returnToLatest"));
        };
        actions.jumpToMessage = [self](const QString& conversationId, const QString& messageId) {
            if (!self) return;
            auto jump = self->controller().jumpToMessage(conversationId, messageId);
            state::spawn(std::move(jump), QStringLiteral("messages jumpToMessage"));
        };
        actions.openUrl = [self](const QString& url) {
            if (!self) return;
            auto jump = [self](const markdown::MessageLinkTarget& target) {
                if (!self) return false;
                if (self->conversationId_ && target.conversationId == *self->conversationId_) {
                    state::spawn(jumpHere(self, target), QStringLiteral("messages jumpToMessage"));
                    return true;
                }
                // A channel of the open server: the jump waits for it, and the channel opens.
                if (!self->dm_) {
                    const servers::DetailPtr detail = self->read(servers::activeServerDetailProvider);
                    if (detail) {
                        for (const auto& channel : detail->channels) {
                            if (!channel.conversationId || *channel.conversationId != target.conversationId)
                                continue;
                            state::spawn(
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
                    state::spawn(self->controller().requestJump(target.conversationId, target.messageId),
                                 QStringLiteral("messages requestJump"));
                    self->container()
                        .read(view::viewControllerProvider.notifier())
                        .selectDm(dm.conversationId);
                    return true;
                }
                // Elsewhere: the server says where the conversation is.
                state::spawn(openLocatedLink(self, target), QStringLiteral("messages locateLink"));
                return true;
            };
            state::spawn(openRowAddress(self.data(), self->read(i18n::translatorProvider), url, jump),
                         QStringLiteral("messages openAddress"));
        };
        actions.retryUnsent = [self](const QString& clientId) {
            if (self) self->controller().retryUnsent(clientId);
        };
        actions.unsentMenu = [self](const QString& clientId, QRect anchor, bool glyphRight) {
            if (!self) return;
            const UnsentActions unsent = UnsentActions::of(self->view_, self->container());
            auto retry = [self, unsent, clientId] {
                if (self) self->view_->noteUserRetry(clientId);
                unsent.retry(clientId);
            };
            auto remove = [self, unsent, clientId] { unsent.remove(self ? self->view_ : nullptr, clientId); };
            showUnsentMenu(self->view_, self->read(i18n::translatorProvider), anchor, glyphRight,
                           std::move(retry), std::move(remove));
        };
        actions.cancelUpload = [self](const QString& clientId, const QString& fileKey) {
            if (self) self->controller().cancelOutboxFile(clientId, fileKey);
        };
        actions.toggleReaction = [self](const QString& messageId, const QString& emoji, bool own) {
            if (!self) return;
            // Putting a reaction the conversation forbids is refused here; taking one's own away never is.
            if (!own && self->conversationId_ &&
                self->read(reactionGateProvider(*self->conversationId_)).access(emoji) ==
                    ReactionAccess::forbidden) {
                ui::showStatusToast(self->view_,
                                    self->read(i18n::translatorProvider).t("reactions.notAllowed"));
                return;
            }
            state::spawn(self->controller().toggleReaction(messageId, emoji, own),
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
            state::spawn(run(self->controller().toggleReaction(messageId, emoji, own), std::move(completed)),
                         QStringLiteral("messages reaction"));
        };
        actions.hoverOffer = [self](const UiMessage& m) {
            RowHoverOffer offer{false, false};
            if (!self) return offer;
            const bool vault = feedOf(self->section_).vault;
            const auto me = self->myId();
            offer.react = !vault && self->read(reactionGateProvider(m.conversationId)).mode !=
                                        contracts::ChannelReactionMode::off;
            offer.forward = !vault;
            offer.edit = canEditMessage(m, me);
            offer.remove = canDeleteMessage(m, me, self->managesMessages(m.conversationId));
            return offer;
        };
        actions.quickReactions = [self]() -> QStringList {
            if (!self || !self->conversationId_) return {};
            return self->offeredReactions(*self->conversationId_).mid(0, 3);
        };
        actions.barCommand = [self](const UiMessage& m, BarCommand command) {
            if (!self) return;
            switch (command) {
                case BarCommand::reply:
                    self->controller().startReply(m);
                    return;
                case BarCommand::edit:
                    self->controller().startEdit(m);
                    return;
                case BarCommand::forward:
                    openForwardDialog(self->view_, self->container(), m.conversationId, {m.id});
                    return;
                case BarCommand::deleteNow:
                    state::spawn(confirmMessageDelete(self->view_, &self->container(), m.id, false, false),
                                 QStringLiteral("messages delete"));
                    return;
            }
        };
        actions.openRowMenu = [self](const UiMessage& m, RowMenuRequest request,
                                     std::function<void()> closed) {
            if (!self) {
                if (closed) closed();
                return;
            }
            self->openRowMenu(m, std::move(request), std::move(closed));
        };
        actions.openReactionPanel = [self](const UiMessage& m, QRect bar, QRect bounds,
                                           std::function<void()> closed) -> ui::Layer* {
            if (!self) return nullptr;
            return self->openPanel(m, bar, bounds, std::move(closed));
        };
        actions.quickReact = [self](const UiMessage& m) {
            if (!self || m.sendState != MessageSendState::sent) return;
            const ReactionGate gate = self->read(reactionGateProvider(m.conversationId));
            const QString preferred = self->read(defaultReactionProvider);
            auto alive = self->reactionAlive();
            const auto emoji = gate.quick(preferred, alive);
            if (!emoji) return;
            state::spawn(self->controller().toggleReaction(m.id, *emoji, reactedByMe(m, *emoji)),
                         QStringLiteral("messages reaction"));
        };
        actions.reactionsSeen = [self](const QString& messageId) {
            if (!self || !self->conversationId_) return;
            self->container()
                .read(unreadReactionMessagesProvider(*self->conversationId_).notifier())
                .seen(messageId);
        };
        actions.reactionUsers = [self](const QString& messageId, const QString& emoji,
                                       std::function<void(std::vector<ReactionUserLine>)> done) {
            if (!self) return;
            state::spawn(reactionUserNames(self->container().read(messagesControllerProvider.notifier()),
                                           QPointer<QWidget>(self.data()), messageId, emoji, std::move(done)),
                         QStringLiteral("messages reactionUsers"));
        };
        actions.copySelection = [self](const QString& text) {
            if (!self) return;
            copySelectedText(text, self->emojiResolver());
        };
        actions.requestJump = [self](const QString& conversationId, const QString& messageId) {
            if (!self) return;
            state::spawn(self->controller().requestJump(conversationId, messageId),
                         QStringLiteral("messages requestJump"));
        };
        actions.openProfile = [self](const UiMessage& m, const QString& userId, QPoint globalPos,
                                     QRect element) {
            if (!self || userId.isEmpty()) return;
            // Nothing for a deleted author or a webhook's message.
            if (userId == m.authorId && (m.authorDeleted || m.webhookName())) return;
            std::optional<contracts::ServerMemberPayload> member = self->profileMember(m, userId);
            if (!member) return;
            // The card opens beside the pressed name, avatar or mention, on its right where it fits.
            std::optional<QRectF> anchor;
            if (!element.isEmpty()) anchor = QRectF(element);
            state::spawn(
                members::showProfileCard(self->view_, anchor, QPointF(globalPos), std::move(*member), false),
                QStringLiteral("messages openProfile"));
        };
        actions.callBack = [self](const UiMessage& m) {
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
            shell_slots::openShell(shell_slots::ShellOpener::startDmCall, self->container(), self->view_,
                                   args);
        };
        actions.notMe = [self](const QString& sessionId) {
            if (!self) return;
            shell_slots::ShellSlotArgs args;
            args.id = sessionId;
            shell_slots::openShell(shell_slots::ShellOpener::sessionsSettings, self->container(), self->view_,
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
            state::spawn(accounts::openProfileOf(self->view_, userId),
                         QStringLiteral("messages openContact"));
        };
        actions.openAuthorMenu = [self](const UiMessage& m, QPoint globalPos, QRect element) {
            // Nothing for a deleted author or a webhook's message.
            if (!self || m.authorDeleted || m.webhookName()) return;
            members::MemberMenuArgs args;
            args.globalPosition = QPointF(globalPos);
            args.profileAt = QRectF(element);
            args.profilePreferLeft = false;
            args.displayName = m.authorDisplayName;
            const servers::DetailPtr detail =
                self->dm_ ? nullptr : self->read(servers::activeServerDetailProvider);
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
            state::spawn(run(self->view_, std::move(args)), QStringLiteral("messages authorMenu"));
        };
        actions.toggleSelected = [self](const QString& messageId) {
            if (self) self->container().read(messageSelectionProvider.notifier()).toggle(messageId);
        };
        actions.nextUnreadReaction = [self] {
            if (!self || !self->conversationId_) return;
            const QString conversationId = *self->conversationId_;
            auto& graph = self->container();
            const QStringList ids = graph.read(unreadReactionMessagesProvider(conversationId));
            if (ids.isEmpty()) {
                // Nothing known yet: fetch the list again.
                graph.invalidate(unreadReactionMessagesProvider(conversationId));
                return;
            }
            state::spawn(self->controller().requestJump(conversationId, ids.front()),
                         QStringLiteral("messages unreadReactions"));
        };
        actions.readAllReactions = [self] {
            if (!self || !self->conversationId_) return;
            state::spawn(
                self->container().read(unreadReactionsProvider.notifier()).read(*self->conversationId_, true),
                QStringLiteral("messages unreadReactions.readAll"));
        };
        view_ = new MessageListView(feedOf(section_), std::move(actions), this);
        column->addWidget(view_);
        // A safe's messages open under its banner.
        if (section_ == u"safe") {
            view_->setHeader(QStringLiteral("safe-banner"), [self](QWidget* parent) -> QWidget* {
                if (!self) return new QWidget(parent);
                return shell_slots::makeShellSlot(shell_slots::ShellSlot::safeBanner, self->container(), {},
                                                  parent);
            });
        }

        const bool dm = dm_;
        watch(state::select(messagesControllerProvider, [dm](const MessagesState& s) {
            return SlotView{dm ? s.dmConversationId : s.channelConversationId, dm ? s.dm : s.channel,
                            s.highlightId};
        }));
        // The message being edited shows no hover bar.
        watch(state::select(messagesControllerProvider, [](const MessagesState& s) {
            return s.editing ? std::optional<QString>(s.editing->id) : std::nullopt;
        }));
        watch(state::select(readStateControllerProvider,
                            [](const ReadStateState& s) { return s.dividerAnchors; }));
        watch(state::select(accounts::authControllerProvider, [](const accounts::AuthState& s) {
            return s.user ? std::optional<QString>(s.user->id) : std::nullopt;
        }));
        watch(i18n::translatorProvider);
        watch(voiceHoldProvider);
        watch(unreadReactionsProvider);
        watch(deletedPeopleProvider);
        watch(messageSelectionProvider);
        watch(state::select(preferences::settingsControllerProvider,
                            [](const preferences::SettingsState& s) { return s.bigEmoji; }));
        // Catalog cards appear under the user's GIF messages.
        watch(state::select(gifs::gifsControllerProvider, [](const gifs::GifsState& s) { return s.cards; }));
        // The open direct chat's read ticks follow the peer's read cursor.
        if (section_ == u"dm")
            watch(state::select(friends::directChatsProvider, [](const friends::DirectChatsState& s) {
                QString marks;
                for (const auto& chat : s.dms)
                    marks += chat.conversationId + QLatin1Char(':') + chat.user.id + QLatin1Char(':') +
                             chat.peerLastReadId.value_or(QString()) + QLatin1Char(',');
                return marks;
            }));
        if (!dm_) {
            watch(servers::activeServerDetailProvider);
            watch(servers::serverDisplayNamesProvider);
        }
        // Avatar pictures come through the kit's cache of painted avatars, by the REST endpoint's address.
        std::shared_ptr<net::RestClient> rest;
        try {
            rest = read(accounts::sharedRestClientProvider);
        } catch (const std::exception&) {
            rest.reset();  // a graph without a REST client (tests) paints the letters
        }
        QPointer<QWidget> viewport = view_->scroll()->viewport();
        avatarPictureOf_ = [rest, viewport](const QString& avatarId, int pixels) -> QImage {
            if (!rest || !viewport) return {};
            const QString url = rest->mediaObjectUrl(avatarId).value_or(QString());
            return ui::paintedAvatarPicture(url, pixels, viewport);
        };
        // A replied video note's own picture, while the note is loaded in one of the open conversations.
        replyNotePictureOf_ = [self, viewport](const QString& messageId, int pixels) -> QImage {
            if (!self || !viewport) return {};
            for (const MessageBucket* bucket :
                 {&self->controller().dmBucket(), &self->controller().channelBucket()}) {
                const UiMessage* m = bucket->find(messageId);
                if (!m || !m->isVideoNote() || m->attachments.size() != 1) continue;
                const auto& note = m->attachments[0];
                const QString thumb = note.thumbUrl ? QString(*note.thumbUrl) : QString();
                if (thumb.isEmpty()) return {};
                return ui::paintedAvatarPicture(resolveApiUrl(thumb), pixels, viewport);
            }
            return {};
        };
        // One changed message is one change of the bucket's store.
        bucketSub_ = bucket().store().subscribe([self](const state::KeyedChanges<QString>& changes) {
            if (!self) return;
            self->noteStoreChanges(changes);
            self->markDirty();
        });
        refresh();
    }
    // The open direct chat's feed: its peer's read cursor, or no ticks at all in a notes-to-self chat.
    BubbleFeed dmFeed(const std::optional<QString>& selfId) {
        if (conversationId_) {
            for (const auto& chat : read(friends::directChatsProvider).dms) {
                if (chat.conversationId != *conversationId_) continue;
                if (friends::isSelfChat(chat, selfId)) return BubbleFeed::directChat(true, std::nullopt);
                return BubbleFeed::directChat(false, chat.peerLastReadId);
            }
        }
        return BubbleFeed::directChat(false, std::nullopt);
    }
    ~MessageListScreen() override {
        if (view_) view_->stopReporting();
    }

protected:
    void refresh() override {
        const MessagesState s = read(messagesControllerProvider);
        const BucketFlags& flags = dm_ ? s.dm : s.channel;
        conversationId_ = dm_ ? s.dmConversationId : s.channelConversationId;
        MessageListInput input;
        // The conversation's outbox rows, watched while it is the one shown.
        std::vector<OutboxRow> outboxRows;
        if (conversationId_) {
            if (outboxFor_ != *conversationId_) {
                outboxFor_ = *conversationId_;
                QPointer<MessageListScreen> self(this);
                outboxSub_ = container().listen(
                    outboxRowsProvider(outboxFor_),
                    [self](const auto*, const auto&) {
                        if (self) self->markDirty();
                    },
                    false);
            }
            outboxRows = read(outboxRowsProvider(*conversationId_));
            for (const OutboxRow& row : outboxRows)
                if (row.anchored && row.message.clientId())
                    input.anchoredClientIds.insert(*row.message.clientId());
        }
        std::optional<MessageListDelta> delta = deltaSinceShown(flags, outboxRows);
        if (!delta) input.messages = listInputMessages(bucket(), flags, outboxRows);
        input.hasMore = flags.hasMore;
        input.hasMoreNewer = flags.hasMoreNewer;
        input.loading = flags.loading;
        input.syncing = flags.syncing;
        input.anchorId = flags.anchorId;
        input.highlightId = s.highlightId;
        if (conversationId_) {
            const ReadStateDivider divider = read(readStateControllerProvider).divider(*conversationId_);
            input.showDivider = divider.show;
            input.dividerAfterId = divider.afterMessageId;
        }
        const auto& auth = read(accounts::authControllerProvider);
        if (auth.user) input.myUserId = auth.user->id;
        if (section_ == u"dm")
            view_->setFeed(dmFeed(auth.user ? std::optional(auth.user->id) : std::nullopt));
        const i18n::Translator tr = read(i18n::translatorProvider);
        input.language = tr.language() == u"ru" ? QStringLiteral("ru") : QStringLiteral("en");
        view_->setTexts(tr.t("dm.newMessages"), tr.t("chat.backToBottom"), tr.t("message.notSent"));
        view_->setHoverTexts({tr.t("message.hover.react"), tr.t("message.reply"), tr.t("message.forward"),
                              tr.t("message.cm.edit"), tr.t("message.hover.more"), tr.t("chat.action.delete"),
                              tr.t("message.hover.shiftDelete")});
        if (s.editing) input.editingId = s.editing->id;
        if (conversationId_) {
            // The quick reactions the bars keep follow the conversation's reaction rules.
            const ReactionGate gate = read(reactionGateProvider(*conversationId_));
            if (!shownGate_ || gateFor_ != *conversationId_ || !(*shownGate_ == gate)) {
                if (shownGate_) view_->dropQuickReactions();
                shownGate_ = gate;
                gateFor_ = *conversationId_;
                gateSub_ = container().listen(
                    reactionGateProvider(gateFor_),
                    [self = QPointer<MessageListScreen>(this)](const auto*, const auto&) {
                        if (self) self->markDirty();
                    },
                    false);
            }
        }
        view_->setPhone(platform::isMobileShell(this));
        view_->setVoiceHolding(read(voiceHoldProvider));
        int unreadReactions = 0;
        if (conversationId_ && !feedOf(section_).vault) {
            const auto counts = read(unreadReactionsProvider);
            if (auto it = counts.find(*conversationId_); it != counts.end()) unreadReactions = it->second;
            // The list of messages with unread reactions is kept watched while there are any; when it
            // arrives or changes the rows learn which of them to report once seen.
            if (unreadReactions > 0 && watchedReactions_ != *conversationId_) {
                watchedReactions_ = *conversationId_;
                QPointer<MessageListScreen> self(this);
                reactionsSub_ = container().listen(
                    unreadReactionMessagesProvider(*conversationId_),
                    [self](const auto*, const auto&) {
                        if (self) self->markDirty();
                    },
                    false);
            }
        }
        view_->setUnreadReactions(unreadReactions, tr.t("reactions.unread"), tr.t("reactions.readAll"));
        view_->setUnseenReactions(conversationId_ && unreadReactions > 0
                                      ? read(unreadReactionMessagesProvider(*conversationId_))
                                      : QStringList{});
        const MessageSelection selection = read(messageSelectionProvider);
        const bool selecting = selection.activeIn(conversationId_);
        view_->setRowEnv(rowEnvFor(tr, input.myUserId, selecting));
        if (delta)
            view_->updateInput(std::move(input), std::move(*delta));
        else
            view_->setInput(std::move(input));
        noteShown(flags, std::move(outboxRows));
        view_->setSelectedIds(selecting ? selection.ids : std::vector<QString>{});
        followProgress(shownOutbox_);
    }

private:
    // ---- the live path: one arriving or changed message costs what changed
    // The bucket's change sets since the last refresh. Inserts and updates are kept; anything else (a
    // removal, a move, a reset) makes the next refresh read the whole bucket.
    void noteStoreChanges(const state::KeyedChanges<QString>& changes) {
        if (changes.reset || !changes.removed.empty() || !changes.moved.empty()) storeUnknown_ = true;
        for (const QString& key : changes.inserted) pendingInserted_.push_back(key);
        for (const auto& [key, flags] : changes.updated) pendingUpdated_.push_back(key);
    }

    // The change of the shown messages since the last refresh when it is exactly known: the same
    // conversation, outbox rows and flags as shown, the new messages (only while no outbox row is merged
    // in) the newest ones of the bucket, the changed ones found where they are shown. None otherwise.
    std::optional<MessageListDelta> deltaSinceShown(const BucketFlags& flags,
                                                    const std::vector<OutboxRow>& outbox) {
        const bool known = shown_ && !storeUnknown_ && conversationId_ == shownConversation_ &&
                           outbox == shownOutbox_ && (outbox.empty() || flags == shownFlags_);
        if (!known) return std::nullopt;
        const MessageBucket& b = bucket();
        if (b.size() != shownBucketSize_ + pendingInserted_.size()) return std::nullopt;
        MessageListDelta delta;
        std::unordered_set<QString> inserted(pendingInserted_.begin(), pendingInserted_.end());
        if (!inserted.empty()) {
            if (!outbox.empty() || inserted.size() != pendingInserted_.size()) return std::nullopt;
            const auto& order = b.order();
            for (std::size_t i = order.size() - inserted.size(); i < order.size(); ++i) {
                const QString& key = order.at(i);
                const UiMessage* m = b.find(key);
                if (!inserted.count(key) || !m) return std::nullopt;
                delta.appended.push_back(*m);
            }
        }
        const std::vector<UiMessage>& shown = view_->input().messages;
        std::unordered_set<QString> done;
        for (const QString& key : pendingUpdated_) {
            if (inserted.count(key) || !done.insert(key).second) continue;
            const UiMessage* m = b.find(key);
            if (!m) return std::nullopt;
            // Recent messages change most: look from the newest end.
            std::optional<std::size_t> at;
            for (std::size_t i = shown.size(); i-- > 0;) {
                if (shown[i].id == key) {
                    at = i;
                    break;
                }
            }
            if (!at) return std::nullopt;
            // Which outbox row a stored message hides goes by its author and client id.
            if (!outbox.empty() &&
                (shown[*at].clientId() != m->clientId() || shown[*at].authorId != m->authorId))
                return std::nullopt;
            delta.replaced.emplace_back(*at, *m);
        }
        return delta;
    }

    void noteShown(const BucketFlags& flags, std::vector<OutboxRow> outbox) {
        shown_ = true;
        shownConversation_ = conversationId_;
        shownFlags_ = flags;
        shownOutbox_ = std::move(outbox);
        shownBucketSize_ = bucket().size();
        pendingInserted_.clear();
        pendingUpdated_.clear();
        storeUnknown_ = false;
    }

    // What the rows show of the server (names, roles, colours, channels), the texts and the selection.
    MessageRowEnv rowEnvFor(const i18n::Translator& tr, const std::optional<QString>& me, bool selecting) {
        MessageRowEnv env;
        env.tr = tr;
        env.selecting = selecting;
        env.bigEmoji = read(preferences::settingsControllerProvider).bigEmoji;
        env.deletedPeople = read(deletedPeopleProvider);
        if (!dm_) {
            const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
            const ServerRowNames names =
                serverRowNamesFor(detail, read(servers::serverDisplayNamesProvider), me);
            env.serverId = detail ? detail->id : QString();
            env.userNames = names.userNames;
            env.roleNames = names.roleNames;
            env.roleColors = names.roleColors;
            env.channelNames = names.channelNames;
            env.authorColors = names.authorColors;
            env.myRoleIds = names.myRoleIds;
            env.defaultRoleId = names.defaultRoleId;
        } else if (conversationId_) {
            // A direct chat names its peer by the nickname given here, else by the display name, and the
            // user by the user's own display name (mentions, reply quotes, copied text).
            // The peer's entry is watched, so its messages follow the nickname at once when it changes.
            for (const auto& chat : read(friends::directChatsProvider).dms) {
                if (chat.conversationId != *conversationId_) continue;
                shownNames_.watch(*this, chat.user.id);
                const QString* nickname = preferences::LocalNicknames::current().find(QString(chat.user.id));
                env.userNames.insert(chat.user.id, nickname && !nickname->isEmpty()
                                                       ? *nickname
                                                       : QString(chat.user.displayName));
                break;
            }
            if (const auto& user = read(accounts::authControllerProvider).user; user && me && user->id == *me)
                env.userNames.insert(user->id, user->displayName);
        }
        QPointer<MessageListScreen> self(this);
        env.uploadProgressOf = [self](const QString& fileKey) -> std::optional<double> {
            if (!self) return std::nullopt;
            return self->read(outbox::outboxFileProgressProvider(fileKey));
        };
        env.avatarPictureOf = avatarPictureOf_;
        env.replyNotePictureOf = replyNotePictureOf_;
        if (conversationId_)
            for (const auto& card : read(gifs::gifsControllerProvider).cards)
                if (card.conversationId == *conversationId_) env.gifCards.insert(card.messageId);
        return env;
    }

    // Keeps the upload progress of the pending files watched: each step repaints the rows.
    void followProgress(const std::vector<OutboxRow>& rows) {
        std::map<QString, state::ScopedSubscription> next;
        QPointer<MessageListScreen> self(this);
        for (const QString& key : pendingFileKeys(rows)) {
            if (next.count(key)) continue;
            if (auto found = progressSubs_.find(key); found != progressSubs_.end()) {
                next.emplace(key, std::move(found->second));
                continue;
            }
            next.emplace(key, container().listen(
                                  outbox::outboxFileProgressProvider(key),
                                  [self](const auto*, const auto&) {
                                      if (self) self->view_->repaintRows();
                                  },
                                  false));
        }
        progressSubs_ = std::move(next);
    }

    // The member record a profile card of a person shown in a message is made from: the person's record in
    // the open server, else one made from what the client knows of them (the message's author, the user,
    // a direct chat's peer, a friend); none for anybody else.
    std::optional<contracts::ServerMemberPayload> profileMember(const UiMessage& m,
                                                                const QString& userId) const {
        const servers::DetailPtr detail = dm_ ? nullptr : read(servers::activeServerDetailProvider);
        if (const auto* member = detail ? permissions::memberById(detail.get(), userId) : nullptr)
            return *member;
        contracts::ServerMemberPayload known;
        known.id = userId;
        if (userId == m.authorId) {
            known.username = m.authorUsername;
            known.displayName = m.authorDisplayName;
            known.avatarId = m.authorAvatarId;
            known.isBot = m.authorIsBot;
            return known;
        }
        if (const auto& auth = read(accounts::authControllerProvider); auth.user && auth.user->id == userId) {
            known.username = auth.user->username;
            known.displayName = auth.user->displayName;
            known.avatarId = auth.user->avatarId;
            return known;
        }
        for (const auto& dm : read(friends::directChatsProvider).dms)
            if (dm.user.id == userId) return accounts::memberOfUser(dm.user);
        for (const auto& person : read(friends::friendListProvider).friends)
            if (person.id == userId) return accounts::memberOfUser(person);
        return std::nullopt;
    }

    std::optional<QString> myId() const {
        const auto& auth = read(accounts::authControllerProvider);
        return auth.user ? std::optional<QString>(auth.user->id) : std::nullopt;
    }

    // Whether the signed-in user manages messages in the conversation's channel (never outside a server).
    bool managesMessages(const QString& conversationId) const {
        if (dm_) return false;
        const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
        return detail && permissions::canModerateMessages(detail.get(), myId(), conversationId);
    }

    // The pin right: the channel's "manage_messages" (the server-wide right where the channel is unknown).
    bool pinRight(const QString& conversationId) const {
        if (dm_) return false;
        const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
        if (!detail) return false;
        for (const auto& channel : detail->channels)
            if (channel.conversationId && *channel.conversationId == conversationId)
                return permissions::ChannelRights(detail.get(), myId(), &channel)
                    .can(QStringLiteral("manage_messages"));
        return permissions::can(detail.get(), myId(), QStringLiteral("manage_messages"));
    }

    // Custom emoji count as reactions while they still resolve.
    std::function<bool(const QString&)> reactionAlive() const {
        QPointer<const MessageListScreen> self(this);
        return [self](const QString& r) {
            if (!isCustomReaction(r)) return true;
            if (!self) return false;
            const QString id = r.mid(2, r.indexOf(QLatin1Char(':'), 2) - 2);
            return self->read(emoji::customEmojiInfoProvider(id)).has_value();
        };
    }

    NameResolver emojiResolver() const {
        QPointer<const MessageListScreen> self(this);
        return [self](const QString& id) -> std::optional<QString> {
            if (!self) return std::nullopt;
            const auto info = self->read(emoji::customEmojiInfoProvider(id));
            if (!info || !info->emoji) return std::nullopt;
            return *info->emoji;
        };
    }

    // The gate's offer over the signed-in user's emoji uses (at most six).
    QStringList offeredReactions(const QString& conversationId) const {
        const ReactionGate gate = read(reactionGateProvider(conversationId));
        std::vector<EmojiUse> uses;
        for (const emoji::EmojiUse& u : read(emoji::frequentEmojiProvider).usesOf(myId()))
            uses.push_back(EmojiUse{u.emoji, u.count, u.lastUse});
        return gate.offered(uses, reactionAlive());
    }

    static bool reactedByMe(const UiMessage& m, const QString& emoji) {
        for (const auto& r : m.reactions)
            if (r.emoji == emoji) return r.reactedByMe;
        return false;
    }

    // The content as shown: mentions as names, custom emoji as emoji.
    QString readableText(const UiMessage& m) const {
        const MessageRowEnv& env = view_->rowEnv();
        const i18n::Translator tr = read(i18n::translatorProvider);
        auto lookup = [](const QHash<QString, QString>& map) {
            return [map](const QString& id) -> std::optional<QString> {
                auto it = map.find(id);
                if (it == map.end()) return std::nullopt;
                return *it;
            };
        };
        QHash<QString, QString> users = env.userNames;
        if (!users.contains(m.authorId)) users.insert(m.authorId, m.authorDisplayName);
        const QString named =
            markdown::resolveMentionText(m.content, lookup(env.channelNames), lookup(env.roleNames),
                                         tr.t("channel.link.unknown"), lookup(users));
        return readableEmoji(named, emojiResolver());
    }

    // ---- the GIF of a message in the row menu
    // The menu's GIF: the first attachment flagged as a GIF that has an id, of a sent message outside a
    // safe, while the server offers GIFs.
    std::optional<contracts::AttachmentPayload> menuGifOf(const UiMessage& m) {
        if (feedOf(section_).vault || m.sendState != MessageSendState::sent) return std::nullopt;
        if (!read(net::gatewayConnectionProvider).features.contains(QStringLiteral("gifs")))
            return std::nullopt;
        for (const auto& a : m.attachments)
            if (a.gif && a.id && !a.id->isEmpty()) return a;
        return std::nullopt;
    }
    // What the GIF controller knows of the message's GIF.
    std::optional<contracts::GifOfMessage> knownGif(const UiMessage& m, const QString& gifId) {
        const auto& known = read(gifs::gifsControllerProvider).ofMessage;
        const auto it = known.constFind(gifs::GifsController::messageKey(m.conversationId, m.id, gifId));
        if (it == known.constEnd()) return std::nullopt;
        return *it;
    }

    // Opens the row menu; for a message with a GIF whose saved and catalog state is not known yet, asks
    // for it first and waits at most 300 ms (the answer, when later, serves the next opening).
    void openRowMenu(const UiMessage& m, RowMenuRequest request, std::function<void()> closed) {
        const auto gif = menuGifOf(m);
        if (!gif || knownGif(m, *gif->id)) {
            openRowMenuNow(m, std::move(request), std::move(closed));
            return;
        }
        struct Pending {
            bool opened = false;
        };
        auto pending = std::make_shared<Pending>();
        QPointer<MessageListScreen> self(this);
        auto open = [self, pending, m, request, closed]() mutable {
            if (pending->opened) return;
            pending->opened = true;
            if (!self) {
                if (closed) closed();
                return;
            }
            self->openRowMenuNow(m, std::move(request), std::move(closed));
        };
        QTimer::singleShot(300, this, open);
        auto learn = [](QPointer<MessageListScreen> self, state::ProviderContainer* graph, UiMessage m,
                        QString gifId, std::function<void()> open) -> QCoro::Task<> {
            auto asking =
                graph->read(gifs::gifsControllerProvider.notifier()).ofMessage(gifId, m.conversationId, m.id);
            co_await std::move(asking);
            if (!self) co_return;
            open();
        };
        state::spawn(learn(self, &container(), m, *gif->id, open), QStringLiteral("messages gifState"));
    }

    // The GIF part of the menu for the message's GIF.
    std::optional<GifMenuSpec> gifMenuFor(const UiMessage& m) {
        const auto gif = menuGifOf(m);
        if (!gif) return std::nullopt;
        const auto known = knownGif(m, *gif->id);
        const auto& auth = read(accounts::authControllerProvider);
        const bool guest = auth.user && auth.user->guestAccount;
        GifMenuSpec spec;
        QPointer<MessageListScreen> self(this);
        state::ProviderContainer* graph = &container();
        const contracts::AttachmentPayload attachment = *gif;
        if (known) spec.saved = known->savedId.has_value();
        // The GIF's save and catalog entries go through the GIF controller; a failure says "gifs.failed".
        enum class Deed { save, catalog };
        const auto deed = [self, graph, m, attachment](Deed what) {
            return [self, graph, m, attachment, what] {
                if (!self) return;
                auto run = [](QPointer<MessageListScreen> self, state::ProviderContainer* graph, UiMessage m,
                              QString gifId, Deed what) -> QCoro::Task<> {
                    auto& controller = graph->read(gifs::gifsControllerProvider.notifier());
                    const i18n::Translator tr = graph->read(i18n::translatorProvider);
                    try {
                        if (what == Deed::save) {
                            auto saving = controller.toggleMessageGif(gifId, m.conversationId, m.id);
                            const std::optional<QString> evicted = co_await std::move(saving);
                            if (self && evicted) {
                                ui::ToastOptions notice;
                                notice.kind = ui::StatusToastKind::notice;
                                ui::showStatusToast(self->view_, tr.t("gifs.evicted"), notice);
                            }
                        } else {
                            auto toggling = controller.toggleCatalog(gifId, m.conversationId, m.id);
                            co_await std::move(toggling);
                        }
                    } catch (const std::exception& e) {
                        logging::AppLogger::root().warning(
                            (what == Deed::save ? QStringLiteral("message gif.save.error: ")
                                                : QStringLiteral("message gif.catalog.error: ")) +
                            QString::fromUtf8(e.what()));
                        if (self) ui::showStatusToast(self->view_, tr.t("gifs.failed"));
                    }
                };
                state::spawn(run(self, graph, m, *attachment.id, what), QStringLiteral("messages gif"));
            };
        };
        if (!guest) spec.onToggleSaved = deed(Deed::save);
        if (!guest && known && known->mine) {
            spec.inCatalog = known->gifItemId.has_value();
            spec.onToggleCatalog = deed(Deed::catalog);
        }
        // A still of the GIF: its poster, as a picture.
        spec.onCopy = [self, attachment] {
            if (!self || !attachment.thumbUrl || !attachmentDeeds().copyImage) return;
            contracts::AttachmentPayload still = attachment;
            still.url = *attachment.thumbUrl;
            still.type = QStringLiteral("image/jpeg");
            attachmentDeeds().copyImage(self->view_, still);
        };
        // Saved to a file on the desktop, shared in the phone shell.
        spec.onDownload = [self, attachment] {
            if (!self) return;
            const auto& deeds = attachmentDeeds();
            const auto& save = platform::isMobileShell(self) && deeds.share ? deeds.share : deeds.saveAs;
            if (save) save(self->view_, attachment);
        };
        return spec;
    }

    void openRowMenuNow(const UiMessage& m, RowMenuRequest request, std::function<void()> closed) {
        const i18n::Translator tr = read(i18n::translatorProvider);
        const bool vault = feedOf(section_).vault;
        const auto me = myId();
        const bool phone = platform::isMobileShell(this);
        QPointer<MessageListScreen> self(this);
        state::ProviderContainer* graph = &container();
        MessageMenuInput in;
        in.message = m;
        in.anchorRect = request.anchorRect;
        in.globalPosition = request.globalPosition;
        in.selectedText = request.selectedText;
        in.phoneRect = request.phoneRect;
        in.mineSide = request.mineSide;
        in.liftedSelection = request.liftedSelection;
        in.liftedTextRect = request.liftedTextRect;
        in.canEdit = canEditMessage(m, me);
        in.canDelete = canDeleteMessage(m, me, managesMessages(m.conversationId));
        in.canPin = canPinMessage(m, me, vault, !dm_, pinRight(m.conversationId));
        in.notSafe = !vault;
        in.reactionsOn = !vault && read(reactionGateProvider(m.conversationId)).mode !=
                                       contracts::ChannelReactionMode::off;
        in.readableText = readableText(m);
        const QString readable = in.readableText;
        in.onReply = [self, m] {
            if (self) self->controller().startReply(m);
        };
        in.onEdit = [self, m] {
            if (self) self->controller().startEdit(m);
        };
        in.onDelete = [self, graph, m, phone] {
            if (self)
                state::spawn(confirmMessageDelete(self->view_, graph, m.id, phone, true),
                             QStringLiteral("messages delete"));
        };
        in.onPinToggle = [self, graph, m] {
            if (self)
                state::spawn(toggleMessagePin(self->view_, graph, m.id, !m.pinned, m.conversationId),
                             QStringLiteral("messages pin"));
        };
        in.onCopyText = [readable, content = m.content] { copyMessageText(readable, content); };
        in.onSelectText = [self, readable] {
            if (self) showSelectTextSheet(self->view_, readable);
        };
        if (in.reactionsOn) {
            const ReactionGate gate = read(reactionGateProvider(m.conversationId));
            in.reactionOffer = offeredReactions(m.conversationId).mid(0, 6);
            in.onReact = [self, m](const QString& emoji) {
                if (!self) return;
                bool own = false;
                for (const auto& r : m.reactions)
                    if (r.emoji == emoji && r.reactedByMe) own = true;
                state::spawn(self->controller().toggleReaction(m.id, emoji, own),
                             QStringLiteral("messages reaction"));
            };
            if (gate.hasMore() || in.reactionOffer.size() < offeredReactions(m.conversationId).size())
                in.onMoreReactions = [self, m] {
                    if (!self) return;
                    const QRect r = self->view_->elementRect(QStringLiteral("bubble:") + m.id);
                    const QRect bar(self->view_->mapToGlobal(r.topLeft()), r.size());
                    self->openPanel(m, bar, QRect(self->view_->mapToGlobal(QPoint()), self->view_->size()),
                                    {});
                };
        }
        in.onCopyLifted = [self](const QString& selected) {
            if (self) copySelectedText(selected, self->emojiResolver());
        };
        if (request.selectedText) {
            const QString selected = *request.selectedText;
            in.onCopySelection = [self, selected] {
                if (self) copySelectedText(selected, self->emojiResolver());
            };
        }
        if (!vault) {
            in.onForward = [self, m] {
                if (self) openForwardDialog(self->view_, self->container(), m.conversationId, {m.id});
            };
            in.onViewReactions = [self, m] {
                if (self) showReactionsDialog(self->view_, m.conversationId, m.id, m.reactions.toVector());
            };
            in.onChoose = [self, m] {
                if (self)
                    self->container().read(messageSelectionProvider.notifier()).start(m.conversationId, m.id);
            };
            in.onCopyLink = [self, m, phone] {
                if (!self) return;
                if (QClipboard* clipboard = QGuiApplication::clipboard())
                    clipboard->setText(markdown::buildMessageLink(m.conversationId, m.id));
                ui::ToastOptions options;
                options.kind = ui::StatusToastKind::success;
                if (phone) options.lifetime = std::chrono::seconds(2);
                ui::showStatusToast(self->view_, self->read(i18n::translatorProvider).t("message.linkCopied"),
                                    options);
            };
        }
        if (!vault && m.sticker()) {
            const contracts::StickerPayload sticker = *m.sticker();
            const bool faved = read(stickers::stickersControllerProvider).isFave(sticker.id);
            in.stickerFaved = faved;
            // Favourites are offered only where they are kept: not to a guest, and only while the server
            // keeps the sticker lists.
            const auto& auth = read(accounts::authControllerProvider);
            const bool keepsFaves = !(auth.user && auth.user->guestAccount) &&
                                    read(stickers::stickersControllerProvider.notifier()).listsKept();
            if (keepsFaves)
                in.onFave = [self, sticker, faved] {
                    if (!self) return;
                    // A favourite that pushed the oldest one out says so; a failure is told as an error.
                    auto run = [](decltype(self) screen, contracts::StickerPayload s,
                                  bool on) -> QCoro::Task<> {
                        try {
                            auto faving = screen->container()
                                              .read(stickers::stickersControllerProvider.notifier())
                                              .fave(s, on);
                            const std::optional<QString> evicted = co_await std::move(faving);
                            if (!screen || !evicted) co_return;
                            ui::ToastOptions notice;
                            notice.kind = ui::StatusToastKind::notice;
                            ui::showStatusToast(
                                screen->view_,
                                screen->read(i18n::translatorProvider).t("stickers.faves.evicted"), notice);
                        } catch (const std::exception& e) {
                            logging::AppLogger::root().warning(
                                QStringLiteral("message sticker.fave.error: ") + QString::fromUtf8(e.what()));
                            if (screen)
                                ui::showStatusToast(
                                    screen->view_,
                                    screen->read(i18n::translatorProvider).t("stickers.installFailed"));
                        }
                    };
                    state::spawn(run(self, sticker, !faved), QStringLiteral("messages stickerFave"));
                };
            in.onOpenPack = [self, packId = sticker.packId] {
                if (self) expressions::openPackWindow(self->view_, {.packId = packId, .shortName = {}});
            };
            // One still frame of the sticker to the clipboard as PNG (the first frame of an animated one).
            in.onCopySticker = [self, sticker] {
                if (self)
                    state::spawn(stickers::copyStickerFrame(self->container(), sticker),
                                 QStringLiteral("messages stickerCopy"));
            };
        }
        in.gifMenu = gifMenuFor(m);
        if (!vault && m.authorId != me.value_or(QString()) && !m.id.isEmpty()) {
            const QString name = m.controlName()   ? *m.controlName()
                                 : m.webhookName() ? *m.webhookName()
                                                   : m.authorDisplayName;
            in.onReport = [self, m, name] {
                if (self)
                    showReportDialog(self->view_, ReportTargetKind::message, name, m.conversationId, m.id,
                                     std::nullopt);
            };
        }
        if (m.clientId()) {
            const QString clientId = *m.clientId();
            const UnsentActions unsent = UnsentActions::of(view_, container());
            in.onRetry = [self, unsent, clientId] {
                if (self) self->view_->noteUserRetry(clientId);
                unsent.retry(clientId);
            };
            in.onDeleteUnsent = [self, unsent, clientId] {
                unsent.remove(self ? self->view_ : nullptr, clientId);
            };
        }
        showMessageContextMenu(view_, tr, std::move(in), std::move(closed));
    }

    ui::Layer* openPanel(const UiMessage& m, QRect bar, QRect bounds, std::function<void()> closed) {
        const ReactionGate gate = read(reactionGateProvider(m.conversationId));
        if (gate.mode == contracts::ChannelReactionMode::off) {
            if (closed) closed();
            return nullptr;
        }
        std::shared_ptr<const emoji::EmojiCatalog> catalog;
        try {
            catalog = emoji::loadedCatalog(read(emoji::emojiCatalogProvider));
        } catch (const std::exception&) {
            catalog.reset();
        }
        QPointer<MessageListScreen> self(this);
        auto layer = std::make_shared<QPointer<ui::Layer>>();
        const QString messageId = m.id;
        auto* grid = new ReactionPickerGrid(gate, catalog, [self, layer, messageId](const QString& emoji) {
            if (*layer) (*layer)->close();
            if (!self) return;
            bool own = false;
            for (const UiMessage& shown : self->view_->input().messages)
                if (shown.id == messageId) own = reactedByMe(shown, emoji);
            state::spawn(self->controller().toggleReaction(messageId, emoji, own),
                         QStringLiteral("messages reaction"));
        });
        // The channel's rules changed while the panel is open are followed at once.
        grid->follow(m.conversationId);
        // Three reactions of the user's own already: the line under the grid says how to choose another.
        int mine = 0;
        for (const auto& r : m.reactions) mine += r.reactedByMe ? 1 : 0;
        if (mine >= 3 && !m.conversationId.isEmpty() && !m.id.isEmpty()) {
            auto* line = new ReactionLimitLine(
                read(i18n::translatorProvider).t("reactions.limitHint", {{"emoji", QString(QChar(0))}}));
            grid->setFooter(line);
            askFirstReaction(line, view_, m.conversationId, m.id);
        }
        QPointer<QWidget> viewport = view_->scroll()->viewport();
        auto* opened = openReactionPanel(
            view_, grid, bar, bounds,
            [viewport](QWheelEvent* e) {
                if (viewport) QGuiApplication::sendEvent(viewport, e);
            },
            std::move(closed));
        *layer = opened;
        return opened;
    }

public:
    MessagesController& controller() const { return container().read(messagesControllerProvider.notifier()); }
    void linkMissing() {
        ui::showStatusToast(view_, read(i18n::translatorProvider).t("message.linkMissing"));
    }
    void linkUnavailable() {
        ui::showStatusToast(view_, read(i18n::translatorProvider).t("message.linkUnavailable"));
    }

private:
    MessageBucket& bucket() const { return dm_ ? controller().dmBucket() : controller().channelBucket(); }

    QString section_;
    bool dm_ = false;
    preferences::ShownNames shownNames_;  // the direct chat peers whose nickname the rows follow
    std::optional<QString> conversationId_;
    MessageListView* view_ = nullptr;
    state::KeyedSubscription bucketSub_;
    QString outboxFor_;
    state::ScopedSubscription outboxSub_;
    // What the server said of the GIFs of messages (saved, in the catalog, posted by the user), by
    // conversation, message and GIF id.
    QString watchedReactions_;
    state::ScopedSubscription reactionsSub_;
    std::map<QString, state::ScopedSubscription> progressSubs_;
    // What the last refresh showed, and the bucket's changes since.
    bool shown_ = false;
    std::optional<QString> shownConversation_;
    BucketFlags shownFlags_;
    std::vector<OutboxRow> shownOutbox_;
    std::size_t shownBucketSize_ = 0;
    std::vector<QString> pendingInserted_;
    std::vector<QString> pendingUpdated_;
    bool storeUnknown_ = false;
    std::function<QImage(const QString&, int)> avatarPictureOf_;
    std::function<QImage(const QString&, int)> replyNotePictureOf_;
    std::optional<ReactionGate> shownGate_;
    QString gateFor_;
    state::ScopedSubscription gateSub_;
};

// A link to a message of the open conversation: the list goes there; a message no longer stored is
// reported.
// A message link into a conversation the client does not have at hand: located by the server, then the
// channel (its server loaded and selected first) or the direct chat (the chat list reloaded first) opens
// with the jump waiting for it; "message.linkUnavailable" when it cannot be reached.
QCoro::Task<> openLocatedLink(QPointer<MessageListScreen> self, markdown::MessageLinkTarget target) {
    if (!self) co_return;
    state::ProviderContainer* graph = &self->container();
    contracts::ConversationLocationPayload where;
    try {
        auto locating = graph->read(net::messageOpsProvider).locateConversation(target.conversationId);
        where = co_await std::move(locating);
    } catch (const std::exception& e) {
        logging::AppLogger::root().info(QStringLiteral("message link.locate.miss: ") +
                                        QString::fromUtf8(e.what()));
        if (self) self->linkUnavailable();
        co_return;
    }
    if (!self) co_return;
    auto& messages = graph->read(messagesControllerProvider.notifier());
    if (where.kind == QStringLiteral("channel")) {
        if (!where.serverId || !where.channelId) {
            self->linkUnavailable();
            co_return;
        }
        state::spawn(messages.requestJump(target.conversationId, target.messageId),
                     QStringLiteral("messages requestJump"));
        graph->read(view::viewControllerProvider.notifier()).selectServer(*where.serverId, *where.channelId);
        co_return;
    }
    auto reloading = graph->read(friends::directChatsProvider.notifier()).refreshDms();
    co_await std::move(reloading);
    if (!self) co_return;
    for (const auto& dm : graph->read(friends::directChatsProvider).dms) {
        if (dm.conversationId != target.conversationId) continue;
        state::spawn(messages.requestJump(target.conversationId, target.messageId),
                     QStringLiteral("messages requestJump"));
        graph->read(view::viewControllerProvider.notifier()).selectDm(dm.conversationId);
        co_return;
    }
    self->linkUnavailable();
}

QCoro::Task<> jumpHere(QPointer<MessageListScreen> self, markdown::MessageLinkTarget target) {
    if (!self) co_return;
    auto jump = self->controller().jumpToMessage(target.conversationId, target.messageId);
    const bool found = co_await std::move(jump);
    if (!found && self) self->linkMissing();
}

}  // namespace

QWidget* makeMessageListScreen(state::ProviderContainer&, const shell_slots::ShellSlotArgs& args,
                               QWidget* parent) {
    return new MessageListScreen(args.section.isEmpty() ? QStringLiteral("channel") : args.section, parent);
}

void registerMessageListScreens() {
    shell_slots::shellSlotMakers.set(shell_slots::ShellSlot::messageList, &makeMessageListScreen);
}

}  // namespace talemo::messages
