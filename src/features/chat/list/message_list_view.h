#pragma once

// MessageListView: the scrolling view of one conversation. It turns the conversation's messages (stored and
// pending, merged oldest first) into render rows, shows them in one painted VirtualList with the newest at
// the bottom, asks for older and newer pages near the two ends, keeps what the reader sees still while
// pages, estimates and new messages arrive (the position is an anchor row plus a pixel offset), sticks to
// the newest message while the reader is at the bottom, follows the user's own sends, counts messages that
// arrive while the reader is further up, opens at the unread divider or around a jump's anchor, rebuilds
// its day labels at midnight, and draws its overlays (day pill, syncing bar, jump-to-latest button with its
// count, the middle-button auto-scroll mark).
//
// The view holds no conversation data of its own: its host hands it a MessageListInput whenever the
// conversation changes, and the view hands the VirtualList a change set by row key (never a reload).
//
// It composes three parts: MessageRowModel turns the input into rows and their change set, ScrollPolicy
// keeps what the position decides (moves, the jump button, arrivals, follows, the unread opening), and
// ListOverlays draws the overlays; the view measures, scrolls and dispatches the reader's input between
// them (the hover bar, the menus and the text selection are in message_list_hover.cpp).

#include <QDate>
#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/state/keyed_store.h"
#include "features/chat/actions/message_hover_bar.h"
#include "features/chat/list/bubble_feed.h"
#include "features/chat/list/list_items.h"
#include "features/chat/list/message_row_model.h"
#include "features/chat/list/message_scroll_policy.h"
#include "features/chat/list/render_rows.h"

class QLabel;
class QMouseEvent;

namespace talemo::state {
class ClockTimer;
}

namespace talemo::ui {
class CountBadge;
class Layer;
class LiftedSelection;
class SwipeToReply;
class Tween;
class VirtualList;
}  // namespace talemo::ui

namespace talemo::chat {

class ListOverlays;
class MessageScroll;

// What the list shows; its host builds a new one whenever the conversation changes.
struct MessageListInput {
    std::vector<conversations::UiMessage> messages;  // merged, oldest first (listInputMessages)
    bool hasMore = false;                            // older history exists on the server
    bool hasMoreNewer = false;                       // newer history exists beyond the loaded window
    bool loading = false;                            // a page load is in flight
    bool syncing = false;                            // the bucket is repaired after a reconnect
    std::optional<QString> anchorId;                 // the message a jump placed the window around
    std::optional<QString> highlightId;
    bool showDivider = false;
    std::optional<QString> dividerAfterId;
    std::optional<QString> myUserId;
    QString language = QStringLiteral("en");
    QString serverId;                  // the channel's server; empty in a direct chat
    std::optional<QString> editingId;  // the message being edited (it shows no hover bar)
    // The client ids of pending rows that stay after the message they were written after: a retry of one
    // is not followed to the newest end.
    std::set<QString> anchoredClientIds;
};

// What the hover bar of one message offers (the host decides by the member's rights and the conversation's
// reaction rules).
struct RowHoverOffer {
    bool react = true;
    bool forward = true;
    bool edit = false;
    bool remove = false;
};

// One person of the "who reacted" card: the id (for the avatar's colours), the name as the server shows
// it and the avatar's media id (empty for none).
struct ReactionUserLine {
    QString id;
    QString name;
    QString avatarId;
    bool operator==(const ReactionUserLine&) const = default;
};

// What a bar button asks of the host.
enum class BarCommand { reply, forward, edit, deleteNow };

// How the row menu opens: at the hover bar's more button (global), or at the pointer (global), with the
// row's selected text.
struct RowMenuRequest {
    std::optional<QRect> anchorRect;
    std::optional<QPoint> globalPosition;
    std::optional<QString> selectedText;
    // The phone's lifted message: the bubble's global rectangle, whether it stands on the own side, and,
    // when its text is laid out, the shared selection of the lifted text and where that text is (global).
    std::optional<QRect> phoneRect;
    bool mineSide = false;
    ui::LiftedSelection* liftedSelection = nullptr;
    std::function<std::optional<QRect>()> liftedTextRect;
};

// What the list asks of its host; each may be called when it does not apply and must ignore such calls.
struct MessageListActions {
    std::function<void()> loadOlder;
    std::function<void()> loadNewer;
    std::function<void()> dividerSeen;
    std::function<void()> returnToLatest;  // none: the jump button scrolls within the loaded window
    // The reader is at the newest end of a live window (no jump window, no page loading): the host may let
    // go of the pages far above, which page in again when the reader scrolls up there.
    std::function<void()> reachedNewestEnd;
    // Reloads the window around a message (open at unread when every loaded message is unread).
    std::function<void(const QString& conversationId, const QString& messageId)> jumpToMessage;
    // An address from a row to open (a file, a photo, a link in the text): the host routes it
    // (attachmentOpenRoute).
    std::function<void(const QString& url)> openUrl;
    // Presses on the rows' own controls. The unsent menu opens at the glyph's global rectangle, aligned to
    // its start edge when the glyph stands on the right.
    std::function<void(const QString& clientId)> retryUnsent;
    std::function<void(const QString& clientId, QRect anchor, bool glyphRight)> unsentMenu;
    std::function<void(const QString& clientId, const QString& fileKey)> cancelUpload;
    std::function<void(const QString& messageId, const QString& emoji, bool ownPresent)> toggleReaction;
    // The same for a quick cell of the hover bar; `completed` runs once the request has its answer (either
    // way). None: `toggleReaction`, and the cell waits for the echo.
    std::function<void(const QString& messageId, const QString& emoji, bool ownPresent,
                       std::function<void()> completed)>
        quickToggleReaction;
    std::function<void(const QString& conversationId, const QString& messageId)> requestJump;
    // A tap on a person the row shows (the author's avatar or name, a mention, a forwarded author): the
    // profile card of that user, opened at the global point beside `element` (the pressed piece's global
    // rectangle).
    std::function<void(const conversations::UiMessage&, const QString& userId, QPoint globalPos,
                       QRect element)>
        openProfile;
    // A tap on a link to a channel of the open server in a message's text: that channel opens.
    std::function<void(const QString& channelId)> openChannel;
    // A tap on a contact card: the person's full profile.
    std::function<void(const QString& userId)> openContact;
    // A tap on a missed or ended call's pill: calls back in the message's conversation.
    std::function<void(const conversations::UiMessage&)> callBack;
    // "Not me" of a sign-in notice: the signed-in sessions, at the notice's session (empty: none named).
    std::function<void(const QString& sessionId)> notMe;
    // A tap on a sent message while the selection is active.
    std::function<void(const QString& messageId)> toggleSelected;
    // The unread-reactions button: walks to the next message with unread reactions; its menu reads all.
    std::function<void()> nextUnreadReaction;
    std::function<void()> readAllReactions;

    // ---- acting on one message (the hover bar, the row menu, double clicks, the clipboard)
    std::function<RowHoverOffer(const conversations::UiMessage&)>
        hoverOffer;  // none: the bar offers reply and more
    // The quick reactions the bars of this list offer (most used first); read once and kept while bars
    // with quick cells come and go.
    std::function<QStringList()> quickReactions;
    std::function<void(const conversations::UiMessage&, BarCommand)> barCommand;
    // Opens the row's context menu; `closed` runs when it has gone.
    std::function<void(const conversations::UiMessage&, RowMenuRequest, std::function<void()> closed)>
        openRowMenu;
    // A secondary click on the author's name or avatar: the member menu of the author at the global point;
    // `element` is the name's or avatar's global rectangle (where a profile opened from it is anchored).
    std::function<void(const conversations::UiMessage&, QPoint globalPos, QRect element)> openAuthorMenu;
    // Opens the reaction panel beside the bar (global rectangles of the bar and of the visible feed);
    // answers its layer, `closed` runs when it has gone.
    std::function<ui::Layer*(const conversations::UiMessage&, QRect bar, QRect bounds,
                             std::function<void()> closed)>
        openReactionPanel;
    // A double click on a message outside its text and chips.
    std::function<void(const conversations::UiMessage&)> quickReact;
    // Ctrl+C with message text selected.
    std::function<void(const QString& selected)> copySelection;
    // A message with unseen reactions was seen: at least half of it (or of the list, for a taller one) on
    // screen while the application is active.
    std::function<void(const QString& messageId)> reactionsSeen;
    // Who reacted to a message with an emoji (in the server's order); `done` runs once with the answer
    // (empty on failure).
    std::function<void(const QString& messageId, const QString& emoji,
                       std::function<void(std::vector<ReactionUserLine> users)> done)>
        reactionUsers;
};

// How the messages of a new input differ from the shown ones, when the host knows it exactly (from its
// bucket's change set): messages replaced in place (by index in the shown messages; the same message in a
// new version) and messages added after the last one.
struct MessageListDelta {
    std::vector<std::pair<std::size_t, conversations::UiMessage>> replaced;
    std::vector<conversations::UiMessage> appended;
};

class MessageListView : public QWidget {
public:
    MessageListView(BubbleFeed feed, MessageListActions actions, QWidget* parent = nullptr);
    ~MessageListView() override;

    // From now on a scroll reports nothing to the actions: the owner is being torn down, and a resize while
    // its widgets go must not page, mark the divider seen or reach a half-destroyed owner.
    void stopReporting() { stopped_ = true; }

    void setInput(MessageListInput input);
    // The same as setInput with the shown messages changed by `delta` (the input's own messages are not
    // read). Rows are built for the changed and added messages only, unless the change reaches further
    // (another day, the divider, the user, the language or the highlight changed, or a replaced message
    // moves to another place in its runs). An index past the shown messages is a programming error.
    void updateInput(MessageListInput input, MessageListDelta delta);
    const MessageListInput& input() const { return input_; }
    const BubbleFeed& feed() const { return feed_; }
    // A direct chat's feed follows its peer's read cursor (read ticks) and whether it is a notes-to-self
    // chat (no ticks); the rows are made again when it changes.
    void setFeed(BubbleFeed feed);
    // Texts of the list's own items ("dm.newMessages", "chat.backToBottom", "message.notSent").
    void setTexts(QString newMessages, QString backToBottom, QString notSent);
    void setPhone(bool phone);
    // A voice recording held down: on the phone the list makes room under its rows and hides its buttons.
    void setVoiceHolding(bool held);
    // What the rows show of the conversation's server and the selection (names, roles, colours, the live
    // sources); the list fills in the user, the language, the feed and the shell itself. Rows are laid out
    // again only when it differs from the last one (sameRowInputs).
    void setRowEnv(MessageRowEnv env);
    const MessageRowEnv& rowEnv() const { return *rowEnv_; }
    // The selected messages (ids) while the selection is active: their rows show checked.
    void setSelectedIds(const std::vector<QString>& ids);
    // Repaints the rows on screen (a live source changed: upload progress).
    void repaintRows();
    // The conversation's count of unread reactions (the unread-reactions button shows from 1), and the texts
    // of its tooltip and its menu entry.
    void setUnreadReactions(int count, QString label, QString readAll);
    bool unreadReactionsShown() const;
    // The header above the oldest message once no older history remains (the channel's or the direct
    // chat's welcome): a widget of the host's, made by `make` for the list (keyed `key`); an empty maker
    // leaves the empty box.
    void setHeader(QString key, ListHeaderBlock::Maker make);

    // ---- the test interface of the painted list
    // Every row key, oldest first, and the keys of the rows on screen.
    std::vector<QString> rowKeys() const;
    // Whether the list still holds a laid-out height for the row of that key.
    bool heightKnown(const QString& key) const;
    std::vector<QString> visibleRowKeys() const;
    const std::vector<MessageRenderRow>& rows() const { return model_.rows(); }
    // How many bubble looks and chip states the list's fades hold (one per row laid out, at most).
    std::size_t fadeStates() const;
    // The message of one of rows().
    const conversations::UiMessage& messageOf(const MessageRow& row) const {
        return input_.messages.at(row.at);
    }
    // A row's rectangle in the view's coordinates (empty when not on screen).
    QRect rowRect(const QString& key) const;
    // A painted element's rectangle by its key ("bubble:" + render key, "date-chip:" + label,
    // "new-messages-line", "new-messages-label", ...) in the view's coordinates; empty when not on screen.
    QRect elementRect(const QString& elementKey) const;
    // The key of the element at a point of the view ("" over nothing), and the row key there.
    QString elementAt(QPoint pos) const;
    std::optional<QString> rowAt(QPoint pos) const;
    // Distances (px) from the viewport's bottom to the newest end and from its top to the oldest end, each
    // counted up to `bound` (a larger distance answers bound + 1); unmeasured rows count as estimates.
    int distanceFromBottom(int bound) const;
    int distanceFromTop(int bound) const;
    bool atNewestEnd() const;
    int arrivals() const { return policy_.arrivals(); }
    bool jumpShown() const;
    std::optional<QString> pillLabel() const;
    bool pillVisible() const;
    bool autoScrollActive() const { return autoOrigin_.has_value(); }
    // How many times "message.notSent" was announced (the hidden label's alert).
    int announcements() const { return announcements_; }
    ui::VirtualList* scroll() const;

    // ---- the hover bar, the row menu and text selection
    void setHoverTexts(HoverBarTexts texts);
    // The bar shown for a row (none when hidden), and every bar on screen.
    MessageHoverBar* hoverBarOf(const QString& rowKey) const;
    // The people whose whole line the "who reacted" card shows (none while it is hidden).
    QStringList reactionCardNames() const;
    std::vector<QString> rowsWithBar() const;
    // The pointer is at a point of the view (as a mouse move there does; none: it left the list), with
    // the bar decision taken at once (tests and the benchmark).
    void hoverAt(std::optional<QPoint> pos);
    // Drops the kept quick reactions (the reaction rules changed).
    void dropQuickReactions();
    // The selected message text and its row ("" when none).
    QString selectedText() const;
    QString selectedRow() const { return selKey_; }
    void clearTextSelection();
    // The row whose text is lifted above the phone menu ("" when none) and its shared selection.
    const QString& liftedRow() const { return liftedKey_; }
    ui::LiftedSelection* liftedSelection() const { return lifted_.get(); }
    // Opens the row menu of a message row at a global point (a secondary click there).
    void openRowMenuAt(const QString& rowKey, QPoint globalPos);
    // The attachment's own menu when the point is on a picture, video or file of a sent message.
    bool openAttachmentMenuAt(const QString& rowKey, QPoint globalPos);
    // The messages whose reactions the user has not seen; each is reported once while it stays listed.
    void setUnseenReactions(const QStringList& messageIds);

    // ---- what the user does
    void scrollBy(int dy);
    void jumpToLatest();
    // The user retried an unsent row (it follows when it is sent again within 5 s).
    void noteUserRetry(const QString& clientId);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A list shown again looks for rows with unseen reactions it shows now.
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class MessageScroll;

    struct RowSource;
    struct LiveSources {
        std::function<std::optional<double>(const QString&)> progress;
        std::function<QImage(const QString&, int)> avatar;
        std::function<QImage(const QString&, int)> replyNote;
    };

    void takeInput(MessageListInput input,
                   const std::vector<std::pair<std::size_t, conversations::UiMessage>>* replacedOld,
                   std::size_t shownBefore, std::map<QString, conversations::MessageSendState> pendingBefore);
    // `was`: the messages the rows shown so far were built from, when the input replaced them whole.
    void rebuild(const std::vector<std::pair<std::size_t, conversations::UiMessage>>* replacedOld = nullptr,
                 std::size_t shownBefore = 0, const std::vector<conversations::UiMessage>* was = nullptr);
    void applyChanges(state::KeyedChanges<QString> changes, std::optional<std::pair<QString, int>> keep);
    void jumpPressed();
    void syncTopFill();
    void syncSpin();
    std::unique_ptr<ui::ListItem> makeItem(const QString& key);
    int heightOrEstimate(const QString& key) const;
    void positionChanged();
    void onScroll();
    void layoutOverlays();
    void syncJump();
    void followOwnSend();
    void snapToAnchor();
    void afterRows(bool anchorChanged, bool highlightToAnchor);
    void openAtUnreadStep();
    void takeOver();
    void checkDividerSeen();
    void schedulePillMeasure();
    void measurePill();
    void armMidnight();
    void announceNotSent();
    // A primary press released on a row (none: from the keyboard).
    void activated(const QString& key, std::optional<QPoint> viewportPos);
    void dispatch(const MessageRow& row, const RowAction& action, const QRect& element, QPoint globalPos);
    void syncSelected();
    bool syncRowEnv();
    MessageRowEnv composeRowEnv() const;
    std::optional<QString> newestMessageId() const;
    QDateTime now() const;

    // the hover bar, the menus and the text selection (message_list_hover.cpp)
    enum class HoverPopup { none, emoji, menu };
    // What one row remembers of the pointer and its popups.
    struct HoverRow {
        QString key;
        bool zone = false;
        bool bar = false;
        HoverPopup popup = HoverPopup::none;
        bool quickHeld = false;
        std::optional<QPoint> holdOrigin;  // global
        MessageHoverBar* shown = nullptr;
        QStringList quick;
    };
    void initHover();
    void disposeHover();
    HoverRow& hoverRow(const QString& key);
    HoverRow* findHover(const QString& key);
    // Hands the row on screen whether its menu is open (its sticker's box lights then).
    void syncMenuOpen(const QString& key);
    const conversations::UiMessage* messageOf(const QString& key) const;
    std::optional<QRect> zoneRect(const QString& key) const;  // viewport coordinates
    std::optional<QString> zoneAt(QPoint viewportPos) const;
    void setZone(std::optional<QString> key);
    void syncBars();
    void syncBarsNow();
    void syncBarsAfterFrame();
    void layoutBars();
    void showBar(HoverRow& row);
    void hideBar(HoverRow& row);
    HoverBarSpec specFor(const HoverRow& row, const conversations::UiMessage& m);
    QStringList readQuick();
    void onScrolling(bool scrolling);
    void dropQuickHold();
    void barQuick(const QString& key, const QString& emoji);
    void barReact(const QString& key);
    void barMore(const QString& key, QRect anchor);
    void barCommandFor(const QString& key, BarCommand command);
    void closePanel();
    void settleQuickAsked();
    bool onViewportEvent(QEvent* event);
    void pointerMoved(QPoint viewportPos, Qt::MouseButtons buttons, QPoint globalPos);
    bool textPress(QMouseEvent* event);
    bool textDoubleClick(QMouseEvent* event);
    // Whether a press of the primary button alone is the second of a double click on the desktop: within
    // 300 ms and 100 px of the press before it (a third press starts afresh).
    bool secondClick(const QMouseEvent* event);
    void liftedPress(QMouseEvent* event);
    void applySelection();
    bool copySelected();
    void chipHovered(const QString& chipKey);
    void scheduleSeenCheck();
    void checkSeen();

    // auto-scroll
    bool onListPress(QMouseEvent* event);
    void startAutoScroll(QPoint origin);
    void stopAutoScroll(const QString& reason, bool rebuild = true);
    void autoScrollTick();

    BubbleFeed feed_;
    MessageListActions actions_;
    bool stopped_ = false;
    MessageListInput input_;
    std::unique_ptr<RowSource> source_;
    std::shared_ptr<HeightBook> heights_;
    MessageRowModel model_;  // the rows and the keys the VirtualList shows
    std::shared_ptr<const MessageRowEnv> rowEnv_;
    MessageRowEnv hostEnv_;
    std::shared_ptr<LiveSources> live_;
    // Code blocks the reader unfolded ("message id:index"), kept across the rows made anew.
    std::shared_ptr<std::set<QString>> expandedCode_ = std::make_shared<std::set<QString>>();
    std::shared_ptr<BubbleFades> fades_;
    // What the views of the rows' blocks remember (a card's expanded table, typed text), by kind of view.
    std::shared_ptr<ui::RowBlockStates> blockStates_ = std::make_shared<ui::RowBlockStates>();
    std::unique_ptr<state::ClockTimer> fadeTimer_;  // repaints the bubbles whose look fades
    std::vector<QString> selectedIds_;
    MessageScroll* scroll_ = nullptr;
    std::unique_ptr<ListOverlays> overlays_;
    QLabel* announcer_ = nullptr;
    bool phone_ = false;
    bool voiceHolding_ = false;
    // The room under the rows for a held recording, eased in and out (0 … 90).
    double holdRoom_ = 0;
    std::unique_ptr<ui::Tween> holdTween_;
    void applyHoldRoom(double room);
    // The phone's swipe to reply: the row it began on follows the finger.
    QPointer<ui::SwipeToReply> swipe_;
    QString swipeKey_;
    void syncSwipe();
    // The phone's long press on a message: where it started, on which row, and whether it opened the menu.
    void startHold(QPoint at, QPointF global);
    void cancelHold();
    std::optional<QPointF> holdAt_;
    QString holdKey_;
    bool holdFired_ = false;
    std::unique_ptr<state::ClockTimer> holdTimer_;
    QString newMessagesText_ = QStringLiteral("New messages");
    QString backToBottomText_ = QStringLiteral("Back to the latest");
    QString notSentText_ = QStringLiteral("Not sent");
    ListEndItem::Look topLook_ = ListEndItem::Look::header;
    ListEndItem::Look tailLook_ = ListEndItem::Look::tail;
    int topFill_ = 0;
    std::shared_ptr<const ListHeaderBlock> header_;
    QPointer<QWidget> headerMeasure_;
    int announcements_ = 0;

    // the position and its listeners
    bool follow_ = false;  // the rows being applied keep the list at its newest end
    ScrollPolicy policy_;  // what the position decides: moves, the jump button, arrivals, follows
    bool scrolling_ = false;
    std::unique_ptr<state::ClockTimer> motionTimer_;
    std::unique_ptr<state::ClockTimer> pillHideTimer_;
    std::unique_ptr<state::ClockTimer> midnightTimer_;
    std::unique_ptr<state::ClockTimer> spinTimer_;  // turns the page spinners while one shows
    bool pillMeasureScheduled_ = false;
    std::unique_ptr<ui::Tween> jumpTween_;
    int jumpTweenDone_ = 0;

    // hover
    std::vector<std::unique_ptr<HoverRow>> hover_;
    MessageHoverBar* bars_[2] = {nullptr, nullptr};
    HoverBarTexts hoverTexts_;
    std::optional<QString> zoneKey_;
    std::optional<QPoint> zonePressAt_;
    bool dragSelecting_ = false;
    bool windowFocused_ = true;
    bool syncQueued_ = false;
    std::optional<std::chrono::milliseconds> lastGone_;
    std::optional<QStringList> quickCache_;
    std::unique_ptr<state::ClockTimer> quickExpiry_;
    std::optional<QPoint> barPressAt_;
    std::optional<QPoint> lastQuickAt_;
    QString lastQuickMessageId_;
    bool quickWindowOpen_ = false;
    std::unique_ptr<state::ClockTimer> quickWindowTimer_;
    struct QuickAsk {
        bool mine;
        std::chrono::milliseconds releaseAt;
    };
    std::map<std::pair<QString, QString>, QuickAsk> quickAsked_;  // (message id, emoji)
    QPointer<ui::Layer> panel_;
    QString panelKey_;
    // the users card of a reaction chip
    QWidget* chipCard_ = nullptr;
    QString chipKey_;
    int chipLoad_ = 0;
    std::unique_ptr<state::ClockTimer> chipClose_;
    // unseen reactions
    QStringList unseen_;
    QSet<QString> seenReported_;
    bool seenPending_ = false;
    // text selection
    QString selKey_;
    int selAnchor_ = -1, selHead_ = -1;
    bool selDragging_ = false;
    bool suppressRelease_ = false;
    std::optional<quint64> lastClickAt_;  // the last press's time stamp (a double click's first press)
    QPointF lastClickPos_;
    // The phone menu's lifted row: its text takes presses (selecting) and its selection reaches lifted_.
    QString liftedKey_;
    std::unique_ptr<ui::LiftedSelection> lifted_;
    std::optional<QRect> liftedTextRect(const QString& key) const;  // global
    void lower();

    // auto-scroll
    std::optional<QPoint> autoOrigin_;
    std::optional<QPoint> autoPointer_;
    bool autoDragged_ = false;
    bool autoPressHeld_ = false;
    double autoCarry_ = 0;
    std::chrono::milliseconds autoLastTick_{0};
    std::unique_ptr<state::ClockTimer> autoTicker_;
};

}  // namespace talemo::chat
