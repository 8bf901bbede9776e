#pragma once

// The list of one slot's conversation: it watches the messages controller (the bucket's flags and rows), the
// read state's divider, the signed-in user and the translator, and hands the view a new input on each
// change (one per turn of the event loop). What its rows ask for goes through the actions of
// message_list_actions.h; the row menu and the reaction panel are MessageRowMenu's.

#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/server.gen.h"
#include "core/state/keyed_store.h"
#include "core/state/scoped_subscription.h"
#include "features/chat/actions/message_clipboard.h"
#include "features/chat/list/bubble_feed.h"
#include "features/chat/list/message_list_view.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/controller/reactions.h"
#include "features/conversations/data/outbox_rows.h"
#include "features/preferences/local_name.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::chat {

class MessageRowMenu;

class MessageListScreen final : public ui::Screen {
public:
    MessageListScreen(QString section, QWidget* parent);
    ~MessageListScreen() override;

    conversations::MessagesController& controller() const;
    MessageListView* view() const { return view_; }
    MessageRowMenu& rowMenu() const { return *rowMenu_; }
    // The slot's section ("channel", "dm", "safe", "voiceChat"), and whether it shows a direct chat's feed.
    const QString& section() const { return section_; }
    bool dm() const { return dm_; }
    const std::optional<QString>& conversationId() const { return conversationId_; }

    void linkMissing();
    void linkUnavailable();

    // The member record a profile card of a person shown in a message is made from: the person's record in
    // the open server, else one made from what the client knows of them (the message's author, the user,
    // a direct chat's peer, a friend); none for anybody else.
    std::optional<contracts::ServerMemberPayload> profileMember(const conversations::UiMessage& m,
                                                                const QString& userId) const;
    std::optional<QString> myId() const;
    // Whether the signed-in user manages messages in the conversation's channel (never outside a server).
    bool managesMessages(const QString& conversationId) const;
    // The pin right: the channel's "manage_messages" (the server-wide right where the channel is unknown).
    bool pinRight(const QString& conversationId) const;
    // Custom emoji count as reactions while they still resolve.
    std::function<bool(const QString&)> reactionAlive() const;
    NameResolver emojiResolver() const;
    // The gate's offer over the signed-in user's emoji uses (at most six).
    QStringList offeredReactions(const QString& conversationId) const;
    static bool reactedByMe(const conversations::UiMessage& m, const QString& emoji);
    // The content as shown: mentions as names, custom emoji as emoji.
    QString readableText(const conversations::UiMessage& m) const;

protected:
    void refresh() override;

private:
    // The open direct chat's feed: its peer's read cursor, or no ticks at all in a notes-to-self chat.
    BubbleFeed dmFeed(const std::optional<QString>& selfId);
    // ---- the live path: one arriving or changed message costs what changed
    // The bucket's change sets since the last refresh. Inserts and updates are kept; anything else (a
    // removal, a move, a reset) makes the next refresh read the whole bucket.
    void noteStoreChanges(const state::KeyedChanges<QString>& changes);
    // The change of the shown messages since the last refresh when it is exactly known: the same
    // conversation, outbox rows and flags as shown, the new messages (only while no outbox row is merged
    // in) the newest ones of the bucket, the changed ones found where they are shown. None otherwise.
    std::optional<MessageListDelta> deltaSinceShown(const conversations::BucketFlags& flags,
                                                    const std::vector<conversations::OutboxRow>& outbox);
    void noteShown(const conversations::BucketFlags& flags, std::vector<conversations::OutboxRow> outbox);
    // What the rows show of the server (names, roles, colours, channels), the texts and the selection.
    MessageRowEnv rowEnvFor(const i18n::Translator& tr, const std::optional<QString>& me, bool selecting);
    // Keeps the upload progress of the pending files watched: each step repaints the rows.
    void followProgress(const std::vector<conversations::OutboxRow>& rows);
    conversations::MessageBucket& bucket() const;

    QString section_;
    bool dm_ = false;
    std::unique_ptr<MessageRowMenu> rowMenu_;
    preferences::ShownNames shownNames_;  // the direct chat peers whose nickname the rows follow
    std::optional<QString> conversationId_;
    MessageListView* view_ = nullptr;
    state::KeyedSubscription bucketSub_;
    QString outboxFor_;
    state::ScopedSubscription outboxSub_;
    QString watchedReactions_;
    state::ScopedSubscription reactionsSub_;
    std::map<QString, state::ScopedSubscription> progressSubs_;
    // What the last refresh showed, and the bucket's changes since.
    bool shown_ = false;
    std::optional<QString> shownConversation_;
    conversations::BucketFlags shownFlags_;
    std::vector<conversations::OutboxRow> shownOutbox_;
    std::size_t shownBucketSize_ = 0;
    std::vector<QString> pendingInserted_;
    std::vector<QString> pendingUpdated_;
    bool storeUnknown_ = false;
    std::function<QImage(const QString&, int)> avatarPictureOf_;
    std::function<QImage(const QString&, int)> replyNotePictureOf_;
    std::optional<conversations::ReactionGate> shownGate_;
    QString gateFor_;
    state::ScopedSubscription gateSub_;
};

}  // namespace talemo::chat
