#include "features/chat/list/message_list_screen.h"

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
#include "features/chat/list/message_list_actions.h"
#include "features/chat/list/message_list_deeds.h"
#include "features/chat/list/message_list_screen.h"
#include "features/chat/list/message_list_screens.h"
#include "features/chat/list/message_list_view.h"
#include "features/chat/list/message_row_menu.h"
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

namespace talemo::chat {

namespace {

// What the list reads of the controller's state for its slot.
struct SlotView {
    std::optional<QString> conversationId;
    conversations::BucketFlags flags;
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

// The file keys of the pending files of outbox rows ("local:" attachments).
std::vector<QString> pendingFileKeys(const std::vector<conversations::OutboxRow>& rows) {
    std::vector<QString> keys;
    for (const conversations::OutboxRow& row : rows) {
        for (const auto& a : row.message.attachments)
            if (a.url.startsWith(u"local:") && a.url.size() > 6) keys.push_back(a.url.mid(6));
    }
    return keys;
}

}  // namespace

MessageListScreen::MessageListScreen(QString section, QWidget* parent)
    : Screen(parent), section_(std::move(section)), rowMenu_(std::make_unique<MessageRowMenu>(this)) {
    setObjectName(QStringLiteral("message-list-screen"));
    dm_ = section_ == u"dm" || section_ == u"safe";
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    QPointer<MessageListScreen> self(this);
    view_ = new MessageListView(feedOf(section_), messageListActions(self), this);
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
    watch(
        state::select(conversations::messagesControllerProvider, [dm](const conversations::MessagesState& s) {
            return SlotView{dm ? s.dmConversationId : s.channelConversationId, dm ? s.dm : s.channel,
                            s.highlightId};
        }));
    // The message being edited shows no hover bar.
    watch(state::select(conversations::messagesControllerProvider, [](const conversations::MessagesState& s) {
        return s.editing ? std::optional<QString>(s.editing->id) : std::nullopt;
    }));
    watch(state::select(conversations::readStateControllerProvider,
                        [](const conversations::ReadStateState& s) { return s.dividerAnchors; }));
    watch(state::select(accounts::authControllerProvider, [](const accounts::AuthState& s) {
        return s.user ? std::optional<QString>(s.user->id) : std::nullopt;
    }));
    watch(i18n::translatorProvider);
    watch(conversations::voiceHoldProvider);
    watch(conversations::unreadReactionsProvider);
    watch(conversations::deletedPeopleProvider);
    watch(conversations::messageSelectionProvider);
    watch(state::select(preferences::settingsControllerProvider,
                        [](const preferences::SettingsState& s) { return s.bigEmoji; }));
    // Catalog cards appear under the user's GIF messages.
    watch(state::select(expressions::gifsControllerProvider,
                        [](const expressions::GifsState& s) { return s.cards; }));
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
        for (const conversations::MessageBucket* bucket :
             {&self->controller().dmBucket(), &self->controller().channelBucket()}) {
            const conversations::UiMessage* m = bucket->find(messageId);
            if (!m || !m->isVideoNote() || m->attachments.size() != 1) continue;
            const auto& note = m->attachments[0];
            const QString thumb = note.thumbUrl ? QString(*note.thumbUrl) : QString();
            if (thumb.isEmpty()) return {};
            return ui::paintedAvatarPicture(media::resolveApiUrl(thumb), pixels, viewport);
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

MessageListScreen::~MessageListScreen() {
    if (view_) view_->stopReporting();
}

BubbleFeed MessageListScreen::dmFeed(const std::optional<QString>& selfId) {
    if (conversationId_) {
        for (const auto& chat : read(friends::directChatsProvider).dms) {
            if (chat.conversationId != *conversationId_) continue;
            if (friends::isSelfChat(chat, selfId)) return BubbleFeed::directChat(true, std::nullopt);
            return BubbleFeed::directChat(false, chat.peerLastReadId);
        }
    }
    return BubbleFeed::directChat(false, std::nullopt);
}

void MessageListScreen::refresh() {
    const conversations::MessagesState s = read(conversations::messagesControllerProvider);
    const conversations::BucketFlags& flags = dm_ ? s.dm : s.channel;
    conversationId_ = dm_ ? s.dmConversationId : s.channelConversationId;
    MessageListInput input;
    // The conversation's outbox rows, watched while it is the one shown.
    std::vector<conversations::OutboxRow> outboxRows;
    if (conversationId_) {
        if (outboxFor_ != *conversationId_) {
            outboxFor_ = *conversationId_;
            QPointer<MessageListScreen> self(this);
            outboxSub_ = container().listen(
                conversations::outboxRowsProvider(outboxFor_),
                [self](const auto*, const auto&) {
                    if (self) self->markDirty();
                },
                false);
        }
        outboxRows = read(conversations::outboxRowsProvider(*conversationId_));
        for (const conversations::OutboxRow& row : outboxRows)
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
        const conversations::ReadStateDivider divider =
            read(conversations::readStateControllerProvider).divider(*conversationId_);
        input.showDivider = divider.show;
        input.dividerAfterId = divider.afterMessageId;
    }
    const auto& auth = read(accounts::authControllerProvider);
    if (auth.user) input.myUserId = auth.user->id;
    if (section_ == u"dm") view_->setFeed(dmFeed(auth.user ? std::optional(auth.user->id) : std::nullopt));
    const i18n::Translator tr = read(i18n::translatorProvider);
    input.language = tr.language() == u"ru" ? QStringLiteral("ru") : QStringLiteral("en");
    view_->setTexts(tr.t("dm.newMessages"), tr.t("chat.backToBottom"), tr.t("message.notSent"));
    view_->setHoverTexts({tr.t("message.hover.react"), tr.t("message.reply"), tr.t("message.forward"),
                          tr.t("message.cm.edit"), tr.t("message.hover.more"), tr.t("chat.action.delete"),
                          tr.t("message.hover.shiftDelete")});
    if (s.editing) input.editingId = s.editing->id;
    if (conversationId_) {
        // The quick reactions the bars keep follow the conversation's reaction rules.
        const conversations::ReactionGate gate = read(conversations::reactionGateProvider(*conversationId_));
        if (!shownGate_ || gateFor_ != *conversationId_ || !(*shownGate_ == gate)) {
            if (shownGate_) view_->dropQuickReactions();
            shownGate_ = gate;
            gateFor_ = *conversationId_;
            gateSub_ = container().listen(
                conversations::reactionGateProvider(gateFor_),
                [self = QPointer<MessageListScreen>(this)](const auto*, const auto&) {
                    if (self) self->markDirty();
                },
                false);
        }
    }
    view_->setPhone(platform::isMobileShell(this));
    view_->setVoiceHolding(read(conversations::voiceHoldProvider));
    int unreadReactions = 0;
    if (conversationId_ && !feedOf(section_).vault) {
        const auto counts = read(conversations::unreadReactionsProvider);
        if (auto it = counts.find(*conversationId_); it != counts.end()) unreadReactions = it->second;
        // The list of messages with unread reactions is kept watched while there are any; when it
        // arrives or changes the rows learn which of them to report once seen.
        if (unreadReactions > 0 && watchedReactions_ != *conversationId_) {
            watchedReactions_ = *conversationId_;
            QPointer<MessageListScreen> self(this);
            reactionsSub_ = container().listen(
                conversations::unreadReactionMessagesProvider(*conversationId_),
                [self](const auto*, const auto&) {
                    if (self) self->markDirty();
                },
                false);
        }
    }
    view_->setUnreadReactions(unreadReactions, tr.t("reactions.unread"), tr.t("reactions.readAll"));
    view_->setUnseenReactions(conversationId_ && unreadReactions > 0
                                  ? read(conversations::unreadReactionMessagesProvider(*conversationId_))
                                  : QStringList{});
    const conversations::MessageSelection selection = read(conversations::messageSelectionProvider);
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

void MessageListScreen::noteStoreChanges(const state::KeyedChanges<QString>& changes) {
    if (changes.reset || !changes.removed.empty() || !changes.moved.empty()) storeUnknown_ = true;
    for (const QString& key : changes.inserted) pendingInserted_.push_back(key);
    for (const auto& [key, flags] : changes.updated) pendingUpdated_.push_back(key);
}

std::optional<MessageListDelta> MessageListScreen::deltaSinceShown(
    const conversations::BucketFlags& flags, const std::vector<conversations::OutboxRow>& outbox) {
    const bool known = shown_ && !storeUnknown_ && conversationId_ == shownConversation_ &&
                       outbox == shownOutbox_ && (outbox.empty() || flags == shownFlags_);
    if (!known) return std::nullopt;
    const conversations::MessageBucket& b = bucket();
    if (b.size() != shownBucketSize_ + pendingInserted_.size()) return std::nullopt;
    MessageListDelta delta;
    std::unordered_set<QString> inserted(pendingInserted_.begin(), pendingInserted_.end());
    if (!inserted.empty()) {
        if (!outbox.empty() || inserted.size() != pendingInserted_.size()) return std::nullopt;
        const auto& order = b.order();
        for (std::size_t i = order.size() - inserted.size(); i < order.size(); ++i) {
            const QString& key = order.at(i);
            const conversations::UiMessage* m = b.find(key);
            if (!inserted.count(key) || !m) return std::nullopt;
            delta.appended.push_back(*m);
        }
    }
    const std::vector<conversations::UiMessage>& shown = view_->input().messages;
    std::unordered_set<QString> done;
    for (const QString& key : pendingUpdated_) {
        if (inserted.count(key) || !done.insert(key).second) continue;
        const conversations::UiMessage* m = b.find(key);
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
        if (!outbox.empty() && (shown[*at].clientId() != m->clientId() || shown[*at].authorId != m->authorId))
            return std::nullopt;
        delta.replaced.emplace_back(*at, *m);
    }
    return delta;
}

void MessageListScreen::noteShown(const conversations::BucketFlags& flags,
                                  std::vector<conversations::OutboxRow> outbox) {
    shown_ = true;
    shownConversation_ = conversationId_;
    shownFlags_ = flags;
    shownOutbox_ = std::move(outbox);
    shownBucketSize_ = bucket().size();
    pendingInserted_.clear();
    pendingUpdated_.clear();
    storeUnknown_ = false;
}

MessageRowEnv MessageListScreen::rowEnvFor(const i18n::Translator& tr, const std::optional<QString>& me,
                                           bool selecting) {
    MessageRowEnv env;
    env.tr = tr;
    env.selecting = selecting;
    env.bigEmoji = read(preferences::settingsControllerProvider).bigEmoji;
    env.deletedPeople = read(conversations::deletedPeopleProvider);
    if (!dm_) {
        const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
        const ServerRowNames names = serverRowNamesFor(detail, read(servers::serverDisplayNamesProvider), me);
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
            env.userNames.insert(
                chat.user.id, nickname && !nickname->isEmpty() ? *nickname : QString(chat.user.displayName));
            break;
        }
        if (const auto& user = read(accounts::authControllerProvider).user; user && me && user->id == *me)
            env.userNames.insert(user->id, user->displayName);
    }
    QPointer<MessageListScreen> self(this);
    env.uploadProgressOf = [self](const QString& fileKey) -> std::optional<double> {
        if (!self) return std::nullopt;
        return self->read(conversations::outboxFileProgressProvider(fileKey));
    };
    env.avatarPictureOf = avatarPictureOf_;
    env.replyNotePictureOf = replyNotePictureOf_;
    if (conversationId_)
        for (const auto& card : read(expressions::gifsControllerProvider).cards)
            if (card.conversationId == *conversationId_) env.gifCards.insert(card.messageId);
    return env;
}

void MessageListScreen::followProgress(const std::vector<conversations::OutboxRow>& rows) {
    std::map<QString, state::ScopedSubscription> next;
    QPointer<MessageListScreen> self(this);
    for (const QString& key : pendingFileKeys(rows)) {
        if (next.count(key)) continue;
        if (auto found = progressSubs_.find(key); found != progressSubs_.end()) {
            next.emplace(key, std::move(found->second));
            continue;
        }
        next.emplace(key, container().listen(
                              conversations::outboxFileProgressProvider(key),
                              [self](const auto*, const auto&) {
                                  if (self) self->view_->repaintRows();
                              },
                              false));
    }
    progressSubs_ = std::move(next);
}

std::optional<contracts::ServerMemberPayload> MessageListScreen::profileMember(
    const conversations::UiMessage& m, const QString& userId) const {
    const servers::DetailPtr detail = dm_ ? nullptr : read(servers::activeServerDetailProvider);
    if (const auto* member = detail ? permissions::memberById(detail.get(), userId) : nullptr) return *member;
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

std::optional<QString> MessageListScreen::myId() const {
    const auto& auth = read(accounts::authControllerProvider);
    return auth.user ? std::optional<QString>(auth.user->id) : std::nullopt;
}

bool MessageListScreen::managesMessages(const QString& conversationId) const {
    if (dm_) return false;
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    return detail && permissions::canModerateMessages(detail.get(), myId(), conversationId);
}

bool MessageListScreen::pinRight(const QString& conversationId) const {
    if (dm_) return false;
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    if (!detail) return false;
    for (const auto& channel : detail->channels)
        if (channel.conversationId && *channel.conversationId == conversationId)
            return permissions::ChannelRights(detail.get(), myId(), &channel)
                .can(QStringLiteral("manage_messages"));
    return permissions::can(detail.get(), myId(), QStringLiteral("manage_messages"));
}

std::function<bool(const QString&)> MessageListScreen::reactionAlive() const {
    QPointer<const MessageListScreen> self(this);
    return [self](const QString& r) {
        if (!conversations::isCustomReaction(r)) return true;
        if (!self) return false;
        const QString id = r.mid(2, r.indexOf(QLatin1Char(':'), 2) - 2);
        return self->read(expressions::customEmojiInfoProvider(id)).has_value();
    };
}

NameResolver MessageListScreen::emojiResolver() const {
    QPointer<const MessageListScreen> self(this);
    return [self](const QString& id) -> std::optional<QString> {
        if (!self) return std::nullopt;
        const auto info = self->read(expressions::customEmojiInfoProvider(id));
        if (!info || !info->emoji) return std::nullopt;
        return *info->emoji;
    };
}

QStringList MessageListScreen::offeredReactions(const QString& conversationId) const {
    const conversations::ReactionGate gate = read(conversations::reactionGateProvider(conversationId));
    std::vector<conversations::EmojiUse> uses;
    for (const expressions::EmojiUse& u : read(expressions::frequentEmojiProvider).usesOf(myId()))
        uses.push_back(conversations::EmojiUse{u.emoji, u.count, u.lastUse});
    return gate.offered(uses, reactionAlive());
}

bool MessageListScreen::reactedByMe(const conversations::UiMessage& m, const QString& emoji) {
    for (const auto& r : m.reactions)
        if (r.emoji == emoji) return r.reactedByMe;
    return false;
}

QString MessageListScreen::readableText(const conversations::UiMessage& m) const {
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

conversations::MessagesController& MessageListScreen::controller() const {
    return container().read(conversations::messagesControllerProvider.notifier());
}

void MessageListScreen::linkMissing() {
    ui::showStatusToast(view_, read(i18n::translatorProvider).t("message.linkMissing"));
}

void MessageListScreen::linkUnavailable() {
    ui::showStatusToast(view_, read(i18n::translatorProvider).t("message.linkUnavailable"));
}

conversations::MessageBucket& MessageListScreen::bucket() const {
    return dm_ ? controller().dmBucket() : controller().channelBucket();
}

QWidget* makeMessageListScreen(state::ProviderContainer&, const shell_slots::ShellSlotArgs& args,
                               QWidget* parent) {
    return new MessageListScreen(args.section.isEmpty() ? QStringLiteral("channel") : args.section, parent);
}

void registerMessageListScreens() {
    shell_slots::shellSlotMakers.set(shell_slots::ShellSlot::messageList, &makeMessageListScreen);
}

}  // namespace talemo::chat
