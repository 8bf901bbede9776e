#include <QPointer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/platform/window_state.h"
#include "core/state/spawn.h"
#include "features/auth/auth_controller.h"
#include "features/messages/data/controller/messages_controller.h"
#include "features/messages/data/controller/reactions.h"
#include "features/messages/data/read_state.h"
#include "features/messages/list/list_input.h"
#include "features/messages/list/message_list_screens.h"
#include "features/messages/list/message_list_view.h"
#include "features/messages/markdown/message_tokens.h"
#include "features/profile/profile_actions.h"
#include "features/shell/shell_slots.h"
#include "shared/widgets/kit/screen.h"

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

// Opens an attachment's address: the client's own hosts at once, any other allowed address after the user
// confirms it; other schemes never.
QCoro::Task<> openAttachment(QPointer<QWidget> from, i18n::Translator tr, QString url) {
    if (markdown::classifyExternalLink(url) != markdown::ExternalLink::open) {
        markdown::openExternalUrl(url);  // logs the refusal
        co_return;
    }
    if (!markdown::isTrustedAppLink(url)) {
        auto confirm = profile::confirmExternalLink(from, tr, url);
        const bool chosen = co_await std::move(confirm);
        if (!chosen || !from) co_return;
    }
    markdown::openExternalUrl(url);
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
            state::spawn(openAttachment(self.data(), self->read(i18n::translatorProvider), url),
                         QStringLiteral("messages openAttachment"));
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

        const bool dm = dm_;
        watch(state::select(messagesControllerProvider, [dm](const MessagesState& s) {
            return SlotView{dm ? s.dmConversationId : s.channelConversationId, dm ? s.dm : s.channel,
                            s.highlightId};
        }));
        watch(state::select(readStateControllerProvider,
                            [](const ReadStateState& s) { return s.dividerAnchors; }));
        watch(state::select(auth::authControllerProvider, [](const auth::AuthState& s) {
            return s.user ? std::optional<QString>(s.user->id) : std::nullopt;
        }));
        watch(i18n::translatorProvider);
        watch(unreadReactionsProvider);
        // One changed message is one change of the bucket's store.
        bucketSub_ = bucket().store().subscribe([self](const state::KeyedChanges<QString>&) {
            if (self) self->markDirty();
        });
        refresh();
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
        }
        input.messages = listInputMessages(bucket(), flags, outboxRows);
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
        const auto& auth = read(auth::authControllerProvider);
        if (auth.user) input.myUserId = auth.user->id;
        const i18n::Translator tr = read(i18n::translatorProvider);
        input.language = tr.language() == u"ru" ? QStringLiteral("ru") : QStringLiteral("en");
        view_->setTexts(tr.t("dm.newMessages"), tr.t("chat.backToBottom"), tr.t("message.notSent"));
        view_->setPhone(platform::isMobileShell(this));
        int unreadReactions = 0;
        if (conversationId_ && !feedOf(section_).vault) {
            const auto counts = read(unreadReactionsProvider);
            if (auto it = counts.find(*conversationId_); it != counts.end()) unreadReactions = it->second;
            // The list of messages with unread reactions is kept watched while there are any.
            if (unreadReactions > 0 && watchedReactions_ != *conversationId_) {
                watchedReactions_ = *conversationId_;
                reactionsSub_ = container().listen(
                    unreadReactionMessagesProvider(*conversationId_), [](const auto*, const auto&) {}, false);
            }
        }
        view_->setUnreadReactions(unreadReactions, tr.t("reactions.unread"), tr.t("reactions.readAll"));
        view_->setInput(std::move(input));
    }

private:
    MessagesController& controller() const { return container().read(messagesControllerProvider.notifier()); }
    MessageBucket& bucket() const { return dm_ ? controller().dmBucket() : controller().channelBucket(); }

    QString section_;
    bool dm_ = false;
    std::optional<QString> conversationId_;
    MessageListView* view_ = nullptr;
    state::KeyedSubscription bucketSub_;
    QString outboxFor_;
    state::ProviderSubscription outboxSub_;
    QString watchedReactions_;
    state::ProviderSubscription reactionsSub_;
};

}  // namespace

QWidget* makeMessageListScreen(state::ProviderContainer&, const shell::ShellSlotArgs& args, QWidget* parent) {
    return new MessageListScreen(args.section.isEmpty() ? QStringLiteral("channel") : args.section, parent);
}

void registerMessageListScreens() {
    shell::setShellSlotMaker(shell::ShellSlot::messageList, &makeMessageListScreen);
}

}  // namespace talemo::messages
