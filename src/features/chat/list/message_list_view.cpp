#include "features/chat/list/message_list_view.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPointingDevice>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "core/logging/app_logger.h"
#include "core/state/clock.h"
#include "features/chat/actions/message_clipboard.h"
#include "features/chat/list/list_chrome_metrics.h"
#include "features/chat/list/list_items.h"
#include "features/chat/list/list_overlays.h"
#include "features/chat/list/message_row_model.h"
#include "features/chat/list/message_scroll_policy.h"
#include "features/chat/list/rows/row_blocks.h"
#include "features/conversations/data/message_bucket.h"
#include "features/conversations/data/outbox_rows.h"
#include "features/conversations/data/sealed_text.h"
#include "features/expressions/pack_opener.h"
#include "shared/markdown_view/link_context_menu.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/inline_selection.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"
#include "shared/widgets/swipe_to_reply.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::chat {

namespace {

using Ms = std::chrono::milliseconds;

constexpr int kPagingReach = 240;                 // px from either end where the next page is asked for
constexpr int kAtEnd = ScrollPolicy::atEndReach;  // px from the newest end that count as at it
constexpr Ms kMotionHold{120};
constexpr Ms kPillHide{1000};
constexpr int kAutoDeadZone = 8;
constexpr double kAutoSpeedPerPx = 6.0;
constexpr double kAutoMaxSpeed = 3000.0;

Ms monotonicNow() {
    return ui::kitClock().monotonicNow();
}

std::int64_t wallNowMs() {
    return ui::kitClock().wallNowMs();
}

}  // namespace

// ---- the painted scroll area

class MessageScroll final : public ui::VirtualList {
public:
    explicit MessageScroll(MessageListView* view) : VirtualList(view), view_(view) {
        setObjectName(QStringLiteral("message-scroll"));
        setSelectionMode(Selection::none);
        setEstimatedHeight(64);
        // The list paints the ground it stands on itself (the content column's, or the side panel's surface
        // for a voice channel's chat), so following the newest message or scrolling moves the rows already
        // painted and paints only what came into view.
        const bool panel = view->feed_.voiceChat;
        setGround([panel](const ui::Tokens& t) { return panel ? t.surface : t.bg; });
    }
    void forwardWheel(QWheelEvent* event) { wheelEvent(event); }

protected:
    void wheelEvent(QWheelEvent* event) override {
        view_->takeOver();
        VirtualList::wheelEvent(event);
        view_->positionChanged();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Copy) && view_->copySelected()) return;
        // Space on the keyboard's row picks it while messages are picked.
        if (view_->rowEnv_->selecting && event->key() == Qt::Key_Space) {
            if (!currentKey().isEmpty()) view_->activated(currentKey(), std::nullopt);
            return;
        }
        VirtualList::keyPressEvent(event);
        view_->positionChanged();
    }
    void scrollContentsBy(int dx, int dy) override {
        VirtualList::scrollContentsBy(dx, dy);
        view_->positionChanged();
    }
    void resizeEvent(QResizeEvent* event) override {
        // A list at its newest end stays there when it shrinks (a bar appearing above it).
        const bool atEnd = atBottom();
        VirtualList::resizeEvent(event);
        if (atEnd && !atBottom()) scrollToBottom();
        // A short conversation stands at the bottom of the new height (its rows may have come before the
        // list had any).
        view_->syncTopFill();
        view_->positionChanged();
    }
    bool viewportEvent(QEvent* event) override {
        if (view_->onViewportEvent(event)) return true;
        if (event->type() == QEvent::MouseButtonPress) {
            if (view_->onListPress(static_cast<QMouseEvent*>(event))) return true;
            // While messages are picked a press only picks (the list's own selection stays out of it).
            if (view_->rowEnv_->selecting && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                return true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && !std::exchange(view_->suppressRelease_, false)) {
                if (auto key = keyAt(mouse->position().toPoint()))
                    view_->activated(*key, mouse->position().toPoint());
            }
        }
        return VirtualList::viewportEvent(event);
    }

private:
    MessageListView* view_;
};

// The list's keys: the top item, the render rows, the bottom item.
struct MessageListView::RowSource final : ui::VirtualListSource {
    explicit RowSource(MessageListView* v) : view(v) {}
    std::size_t count() const override { return view->model_.keys().size(); }
    QString keyAt(std::size_t index) const override { return view->model_.keys().at(index); }
    std::optional<std::size_t> indexOf(const QString& key) const override {
        if (key == kListTopKey) return 0;
        if (key == kListTailKey) return view->model_.keys().size() - 1;
        auto found = view->model_.rowIndex().find(key);
        if (found == view->model_.rowIndex().end()) return std::nullopt;
        return found->second + 1;
    }
    std::unique_ptr<ui::ListItem> makeItem(const QString& key) override { return view->makeItem(key); }
    MessageListView* view;
};

// ---- the view

MessageListView::MessageListView(BubbleFeed feed, MessageListActions actions, QWidget* parent)
    : QWidget(parent),
      feed_(std::move(feed)),
      actions_(std::move(actions)),
      heights_(std::make_shared<HeightBook>()),
      model_(heights_) {
    setObjectName(QStringLiteral("message-list"));
    // The link menus of the rows and of their link previews open the client's own links (a message
    // link) as a tap on them does.
    markdown::setInsideLinkRoute(this, [self = QPointer<MessageListView>(this)](const QString& link) {
        if (self && self->actions_.openUrl) self->actions_.openUrl(link);
    });
    // The rows read the live sources through the list, so a host that hands in new ones reaches rows laid
    // out before.
    live_ = std::make_shared<LiveSources>();
    // A change of a bubble's look fades from the colours the list shows at that moment.
    fades_ = std::make_shared<BubbleFades>(
        [view = QPointer<QWidget>(this)]() -> const ui::Tokens& { return ui::tokensOf(view.data()); });
    fadeTimer_ = ui::kitClock().createTimer([this] {
        const std::vector<QString> keys = fades_->running();
        for (const QString& key : keys) {
            const QRect r = scroll_->itemRect(key);
            if (!r.isEmpty()) scroll_->viewport()->update(r);
        }
        if (keys.empty()) fadeTimer_->stop();
    });
    fades_->setOnStart([this] {
        if (!fadeTimer_->isActive()) fadeTimer_->start(std::chrono::milliseconds(16), true);
    });
    rowEnv_ = std::make_shared<MessageRowEnv>(composeRowEnv());
    // Rows with unseen reactions that came into view while the application was in the background count
    // once it is in front again.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) scheduleSeenCheck();
    });
    scroll_ = new MessageScroll(this);
    source_ = std::make_unique<RowSource>(this);
    scroll_->setSource(source_.get());
    scroll_->scrollToBottom();
    // A block of a message's row grew or shrank while the row is off screen: it is laid out again now, on
    // the next turn, so the position keeps its anchor and the row does not jump as it comes into view.
    QPointer<MessageListView> self(this);
    blockStates_->remeasureMessage = [self](const QString& messageId) {
        QTimer::singleShot(0, self, [self, messageId] {
            if (!self) return;
            for (const conversations::UiMessage& m : self->input_.messages) {
                if (m.id != messageId) continue;
                const QString key = conversations::renderKeyOf(m, self->input_.myUserId);
                if (self->model_.rowIndex().count(key)) self->scroll_->remeasure(key);
                return;
            }
        });
    };
    OverlayHooks hooks;
    hooks.press = [this](QMouseEvent* event) {
        takeOver();
        if (!autoScrollActive()) return false;
        onListPress(event);
        return true;
    };
    hooks.wheel = [this](QWheelEvent* event) { scroll_->forwardWheel(event); };
    hooks.jump = [this] { jumpPressed(); };
    hooks.nextUnreadReaction = [this] {
        if (actions_.nextUnreadReaction) actions_.nextUnreadReaction();
    };
    hooks.readAllReactions = [this] {
        if (actions_.readAllReactions) actions_.readAllReactions();
    };
    overlays_ = std::make_unique<ListOverlays>(this, std::move(hooks));
    // The accessibility announcement of a message that could not be sent: an alert on a hidden label (the
    // toolkit has no announcement event of its own).
    announcer_ = new QLabel(this);
    announcer_->setObjectName(QStringLiteral("message-not-sent-announcer"));
    announcer_->setTextFormat(Qt::PlainText);
    announcer_->setGeometry(0, 0, 1, 1);
    announcer_->hide();
    jumpTween_ = std::make_unique<ui::Tween>([this](double v) {
        // The tween runs from 0 to the distance; each step scrolls by what is left of it.
        const int target = static_cast<int>(std::lround(v));
        const int step = target - jumpTweenDone_;
        jumpTweenDone_ = target;
        if (step != 0) scroll_->scrollBy(step);
        if (!jumpTween_ || !jumpTween_->running()) scroll_->scrollToBottom();
        positionChanged();
    });
    motionTimer_ = ui::kitClock().createTimer([this] {
        scrolling_ = false;
        pillHideTimer_->start(kPillHide);
        onScrolling(false);
    });
    pillHideTimer_ = ui::kitClock().createTimer([this] { overlays_->hidePill(); });
    midnightTimer_ = ui::kitClock().createTimer([this] {
        rebuild();
        armMidnight();
    });
    spinTimer_ = ui::kitClock().createTimer([this] {
        for (const QString& key : {kListTopKey, kListTailKey}) {
            const QRect r = scroll_->itemRect(key);
            if (!r.isEmpty()) scroll_->viewport()->update(r);
        }
    });
    armMidnight();
    initHover();
}

MessageListView::~MessageListView() {
    stopped_ = true;
    disposeHover();
    stopAutoScroll(QStringLiteral("dispose"), false);
    jumpTween_.reset();
    fades_->setOnStart({});
    if (scroll_) scroll_->setSource(nullptr);
}

void MessageListView::setTexts(QString newMessages, QString backToBottom, QString notSent) {
    newMessagesText_ = std::move(newMessages);
    backToBottomText_ = std::move(backToBottom);
    notSentText_ = std::move(notSent);
    overlays_->setJumpToolTip(backToBottomText_);
}

MessageRowEnv MessageListView::composeRowEnv() const {
    MessageRowEnv env = hostEnv_;
    env.myUserId = input_.myUserId;
    env.language = input_.language;
    env.feed = feed_;
    env.phone = phone_;
    if (env.serverId.isEmpty()) env.serverId = input_.serverId;
    std::weak_ptr<LiveSources> live = live_;
    env.uploadProgressOf = [live](const QString& fileKey) -> std::optional<double> {
        const auto sources = live.lock();
        return sources && sources->progress ? sources->progress(fileKey) : std::nullopt;
    };
    env.avatarPictureOf = [live](const QString& avatarId, int pixels) -> QImage {
        const auto sources = live.lock();
        return sources && sources->avatar ? sources->avatar(avatarId, pixels) : QImage();
    };
    env.replyNotePictureOf = [live](const QString& messageId, int pixels) -> QImage {
        const auto sources = live.lock();
        return sources && sources->replyNote ? sources->replyNote(messageId, pixels) : QImage();
    };
    std::weak_ptr<const std::set<QString>> expanded = expandedCode_;
    env.codeExpanded = [expanded](const QString& codeKey) {
        const auto keys = expanded.lock();
        return keys && keys->count(codeKey) > 0;
    };
    env.fades = fades_;
    env.blockStates = blockStates_;
    return env;
}

bool MessageListView::syncRowEnv() {
    MessageRowEnv env = composeRowEnv();
    if (rowEnv_ && sameRowInputs(env, *rowEnv_)) return false;
    rowEnv_ = std::make_shared<const MessageRowEnv>(std::move(env));
    return true;
}

void MessageListView::setRowEnv(MessageRowEnv env) {
    live_->progress = std::move(env.uploadProgressOf);
    live_->avatar = std::move(env.avatarPictureOf);
    live_->replyNote = std::move(env.replyNotePictureOf);
    env.uploadProgressOf = {};
    env.avatarPictureOf = {};
    env.replyNotePictureOf = {};
    hostEnv_ = std::move(env);
    if (!syncRowEnv()) return;
    // Every row is laid out again for the new names; the rows themselves stay.
    const bool atEnd = scroll_->atBottom();
    state::KeyedChanges<QString> changes;
    changes.reset = true;
    scroll_->apply(changes);
    if (atEnd) scroll_->scrollToBottom();
    syncTopFill();
    syncSelected();
    positionChanged();
}

void MessageListView::setFeed(BubbleFeed feed) {
    if (feed == feed_) return;
    feed_ = std::move(feed);
    syncRowEnv();
    const bool atEnd = scroll_->atBottom();
    state::KeyedChanges<QString> changes;
    changes.reset = true;
    scroll_->apply(changes);
    if (atEnd) scroll_->scrollToBottom();
    syncTopFill();
    syncSelected();
    positionChanged();
}

void MessageListView::setSelectedIds(const std::vector<QString>& ids) {
    if (ids == selectedIds_) return;
    selectedIds_ = ids;
    syncSelected();
}

void MessageListView::syncSelected() {
    if (!rowEnv_->selecting) {
        if (!scroll_->selectedKeys().empty()) scroll_->setSelectionMode(ui::VirtualList::Selection::none);
        return;
    }
    scroll_->setSelectionMode(ui::VirtualList::Selection::multi);
    // Rows are keyed by message id, except the user's own messages with a client id ("c:" keys).
    std::unordered_set<QString> wanted;
    std::vector<QString> missing;
    for (const QString& id : selectedIds_) {
        auto found = model_.rowIndex().find(id);
        if (found != model_.rowIndex().end() &&
            std::holds_alternative<MessageRow>(model_.rows()[found->second]))
            wanted.insert(id);
        else
            missing.push_back(id);
    }
    if (!missing.empty()) {
        const std::unordered_set<QString> lookFor(missing.begin(), missing.end());
        for (const MessageRenderRow& row : model_.rows()) {
            if (const auto* m = messageRowOf(row); m && lookFor.count(messageOf(*m).id))
                wanted.insert(m->key);
        }
    }
    const std::unordered_set<QString> shown = scroll_->selectedKeys();
    for (const QString& key : shown)
        if (!wanted.count(key)) scroll_->setSelected(key, false);
    for (const QString& key : wanted)
        if (!shown.count(key)) scroll_->setSelected(key, true);
}

void MessageListView::repaintRows() {
    scroll_->viewport()->update();
}

void MessageListView::setPhone(bool phone) {
    if (phone_ == phone) return;
    phone_ = phone;
    if (phone && !swipe_) {
        swipe_ = new ui::SwipeToReply(scroll_->viewport(), [this] {
            const conversations::UiMessage* m = messageOf(swipeKey_);
            if (m && m->sendState == conversations::MessageSendState::sent)
                barCommandFor(swipeKey_, BarCommand::reply);
        });
        swipe_->changed = [this] { syncSwipe(); };
        // Installed after the swipe's own filter, so this one sees a press first and names its row.
        scroll_->viewport()->installEventFilter(this);
    } else if (!phone && swipe_) {
        delete swipe_.data();
    }
    rebuild();
}

void MessageListView::syncSwipe() {
    if (!swipe_) return;
    // A swipe is no long press.
    if (swipe_->dragging()) cancelHold();
    if (auto* holder = dynamic_cast<MessageHolderItem*>(scroll_->visibleItem(swipeKey_)))
        holder->setSwipe(swipe_->offset(), swipe_->progress());
    scroll_->viewport()->update();
}

void MessageListView::setVoiceHolding(bool held) {
    if (voiceHolding_ == held) return;
    voiceHolding_ = held;
    if (!phone_) return;
    // The recorder's own 200 ms, on its curve.
    if (!holdTween_) holdTween_ = std::make_unique<ui::Tween>([this](double room) { applyHoldRoom(room); });
    holdTween_->start(holdRoom_, held ? MessageListOverlayMetrics::phoneVoiceHoldRoom : 0,
                      std::chrono::milliseconds(200), ui::CubicBezier(0.25, 0.8, 0.25, 1.0));
    syncJump();
}

void MessageListView::applyHoldRoom(double room) {
    holdRoom_ = room;
    state::KeyedChanges<QString> changes;
    changes.updated.emplace_back(kListTailKey, state::kAllChanges);
    scroll_->apply(changes, scroll_->atBottom());
}

ui::VirtualList* MessageListView::scroll() const {
    return scroll_;
}

void MessageListView::setUnreadReactions(int count, QString label, QString readAll) {
    overlays_->setUnreadReactions(count, label, std::move(readAll));
    layoutOverlays();
}

std::size_t MessageListView::fadeStates() const {
    return fades_->size();
}

bool MessageListView::unreadReactionsShown() const {
    return overlays_->reactionsShown();
}

QDateTime MessageListView::now() const {
    return QDateTime::fromMSecsSinceEpoch(wallNowMs()).toLocalTime();
}

namespace {

// The send states of the pending messages (by client id).
std::map<QString, conversations::MessageSendState> pendingStatesOf(
    const std::vector<conversations::UiMessage>& messages) {
    std::map<QString, conversations::MessageSendState> states;
    for (const conversations::UiMessage& m : messages) {
        if (m.sendState != conversations::MessageSendState::sent && m.clientId())
            states[*m.clientId()] = m.sendState;
    }
    return states;
}

}  // namespace

void MessageListView::setInput(MessageListInput input) {
    syncBars();
    std::map<QString, conversations::MessageSendState> pending = pendingStatesOf(input_.messages);
    takeInput(std::move(input), nullptr, 0, std::move(pending));
}

void MessageListView::updateInput(MessageListInput input, MessageListDelta delta) {
    syncBars();
    std::vector<conversations::UiMessage> messages = std::move(input_.messages);
    const std::size_t shown = messages.size();
    for (const auto& [index, message] : delta.replaced) {
        if (index >= shown) throw std::logic_error("message list: a replaced message past the shown ones");
    }
    // The pending states before the change.
    std::map<QString, conversations::MessageSendState> pending = pendingStatesOf(messages);
    std::vector<std::pair<std::size_t, conversations::UiMessage>> replacedOld;
    replacedOld.reserve(delta.replaced.size());
    for (auto& [index, message] : delta.replaced)
        replacedOld.emplace_back(index, std::exchange(messages[index], std::move(message)));
    for (conversations::UiMessage& m : delta.appended) messages.push_back(std::move(m));
    input.messages = std::move(messages);
    takeInput(std::move(input), &replacedOld, shown, std::move(pending));
}

void MessageListView::takeInput(
    MessageListInput input, const std::vector<std::pair<std::size_t, conversations::UiMessage>>* replacedOld,
    std::size_t shownBefore, std::map<QString, conversations::MessageSendState> pendingBefore) {
    MessageListInput before = std::move(input_);
    input_ = std::move(input);
    const std::optional<QString> previousNewest = policy_.newestKnown();
    const bool anchorChanged = before.anchorId != input_.anchorId;
    const bool highlightToAnchor =
        input_.anchorId && before.highlightId != input_.highlightId && input_.highlightId == input_.anchorId;
    // Follow the newest end only while the loaded window reaches it, before and after this change (a newer
    // page that lands below is not followed).
    follow_ = !before.hasMoreNewer && !input_.hasMoreNewer && !anchorChanged && atNewestEnd();
    rebuild(replacedOld, shownBefore, replacedOld ? nullptr : &before.messages);
    follow_ = false;
    overlays_->setSyncing(input_.syncing);
    afterRows(anchorChanged, highlightToAnchor);
    policy_.countArrivals(input_, previousNewest);
    if (policy_.noteOutbox(input_, pendingBefore)) announceNotSent();
    followOwnSend();
    // Open at the unread divider, once.
    if (feed_.openAtUnread && !policy_.openAtUnreadDone() && !policy_.openAtUnreadStarted() &&
        !input_.loading && !input_.anchorId && !input_.hasMoreNewer) {
        const bool hasDivider =
            std::any_of(model_.rows().begin(), model_.rows().end(),
                        [](const MessageRenderRow& r) { return std::holds_alternative<UnreadRow>(r); });
        if (hasDivider) {
            policy_.startOpenAtUnread();
            QTimer::singleShot(0, this, [this] { openAtUnreadStep(); });
        }
    }
    positionChanged();
    syncJump();
}

void MessageListView::rebuild(
    const std::vector<std::pair<std::size_t, conversations::UiMessage>>* replacedOld, std::size_t shownBefore,
    const std::vector<conversations::UiMessage>* was) {
    const bool envChanged = syncRowEnv();
    // While the reader is at the oldest end (the top item anchors the view), an older page would otherwise
    // land where the reader's rows are: the first row that stays keeps its place.
    const auto keepOf = [this](const QString& key) -> MessageRowModel::Keep {
        if (scroll_->atBottom() || scroll_->position().anchor != kListTopKey) return std::nullopt;
        const QRect r = scroll_->itemRect(key);
        if (r.isNull()) return std::nullopt;
        return std::make_pair(key, r.top());
    };
    MessageRowModel::Update update =
        model_.rebuild(input_, now(), replacedOld, shownBefore, was, envChanged, keepOf);
    if (update.rowsLeft) fades_->retain([this](const QString& key) { return model_.listed(key); });
    applyChanges(std::move(update.changes), update.keep);
    if (update.messagesChanged) {
        settleQuickAsked();
        syncBars();
    }
    if (envChanged || rowEnv_->selecting) syncSelected();
}

// Hands the rows' change set to the list with the ends' looks, and keeps the position: at the newest end
// the list stays there (arrivals below are followed); elsewhere the anchor row, or `keep`, keeps its place.
void MessageListView::applyChanges(state::KeyedChanges<QString> changes,
                                   std::optional<std::pair<QString, int>> keep) {
    const ListEndItem::Look top = input_.hasMore                              ? ListEndItem::Look::spinner
                                  : input_.loading && input_.messages.empty() ? ListEndItem::Look::empty
                                                                              : ListEndItem::Look::header;
    const ListEndItem::Look tail = input_.hasMoreNewer ? ListEndItem::Look::spinner : ListEndItem::Look::tail;
    if (top != topLook_) changes.updated.emplace_back(kListTopKey, state::kAllChanges);
    if (tail != tailLook_) changes.updated.emplace_back(kListTailKey, state::kAllChanges);
    topLook_ = top;
    tailLook_ = tail;
    syncSpin();
    model_.noteShown(input_);
    if (changes.empty()) return;
    const bool follow = follow_ || (changes.reset && scroll_->atBottom());
    scroll_->apply(changes, follow);
    if (!follow && keep && model_.listed(keep->first)) {
        scroll_->scrollTo(keep->first, -keep->second);
    }
    syncTopFill();
}

void MessageListView::syncSpin() {
    if (!spinTimer_) return;
    const bool spinning = topLook_ == ListEndItem::Look::spinner || tailLook_ == ListEndItem::Look::spinner;
    if (spinning && !spinTimer_->isActive()) spinTimer_->start(std::chrono::milliseconds(16), true);
    if (!spinning) spinTimer_->stop();
}

void MessageListView::setHeader(QString key, ListHeaderBlock::Maker make) {
    if (header_ && header_->key() == key) return;
    if (headerMeasure_) headerMeasure_->deleteLater();
    header_.reset();
    if (make) {
        // A hidden copy answers the header's height for a width; the list shows its own live copy.
        headerMeasure_ = make(this);
        if (headerMeasure_) {
            headerMeasure_->hide();
            headerMeasure_->setAttribute(Qt::WA_DontShowOnScreen);
            // Only the shown copy carries the header's keys.
            headerMeasure_->setObjectName(QStringLiteral("list-header-measure"));
            for (QWidget* child : headerMeasure_->findChildren<QWidget*>()) child->setObjectName(QString());
        }
        header_ = std::make_shared<ListHeaderBlock>(std::move(key), std::move(make), headerMeasure_);
    }
    heights_->forget(kListTopKey);
    state::KeyedChanges<QString> changes;
    changes.updated.emplace_back(kListTopKey, state::kAllChanges);
    scroll_->apply(changes);
    syncTopFill();
}

// A conversation shorter than the viewport stands at its bottom, as a longer one does when it is read at
// its newest end: the top item takes the room left above the rows.
void MessageListView::syncTopFill() {
    const int vh = scroll_->viewport()->height();
    if (vh <= 0) return;
    const auto visible = scroll_->visibleKeys();
    int fill = 0;
    if (!visible.empty() && visible.front() == kListTopKey && visible.back() == kListTailKey) {
        const QRect top = scroll_->itemRect(kListTopKey);
        const QRect tail = scroll_->itemRect(kListTailKey);
        const int content = tail.bottom() + 1 - top.top() - topFill_;
        fill = std::max(0, vh - content);
    }
    if (fill == topFill_) return;
    topFill_ = fill;
    state::KeyedChanges<QString> changes;
    changes.updated.emplace_back(kListTopKey, state::kAllChanges);
    scroll_->apply(changes);
    scroll_->scrollToBottom();
}

std::unique_ptr<ui::ListItem> MessageListView::makeItem(const QString& key) {
    const FeedColumn column{feed_.voiceChat, phone_};
    if (key == kListTopKey)
        return std::make_unique<ListEndItem>(key, topLook_, phone_, heights_, topFill_, header_);
    if (key == kListTailKey) {
        // Room for the held recording's controls under the rows.
        const int room = phone_ && tailLook_ == ListEndItem::Look::tail ? qRound(holdRoom_) : 0;
        return std::make_unique<ListEndItem>(key, tailLook_, phone_, heights_, room);
    }
    auto found = model_.rowIndex().find(key);
    if (found == model_.rowIndex().end()) return nullptr;
    const MessageRenderRow& row = model_.rows()[found->second];
    if (const auto* date = std::get_if<DateRow>(&row))
        return std::make_unique<DateDividerItem>(key, date->label, column, heights_);
    if (std::holds_alternative<UnreadRow>(row))
        return std::make_unique<UnreadDividerItem>(key, newMessagesText_, column, heights_);
    const MessageRow& m = std::get<MessageRow>(row);
    const conversations::UiMessage& message = messageOf(m);
    // The jumped-to message and the message being edited wear the ring.
    const bool highlighted = (input_.highlightId && message.id == *input_.highlightId) ||
                             (input_.editingId && message.id == *input_.editingId);
    auto inner = makeMessageRowItem(m, message, MessageBubbleSpec::of(m, feed_, highlighted), rowEnv_);
    if (!inner) return nullptr;
    if (key == selKey_ && selAnchor_ >= 0 && selHead_ >= 0)
        inner->setTextSelection(std::min(selAnchor_, selHead_), std::max(selAnchor_, selHead_));
    if (const HoverRow* hover = findHover(key); hover && hover->popup == HoverPopup::menu)
        inner->setMenuOpen(true);
    // A safe message that did not open reads as the row's notice, never as the keyring's marker.
    QString accessible = conversations::isSealedUnreadable(message.content) ? inner->accessibleName()
                                                                            : accessibleMessageText(message);
    return std::make_unique<MessageHolderItem>(key, std::move(inner), std::move(accessible), heights_);
}

int MessageListView::heightOrEstimate(const QString& key) const {
    const int known = heights_->heightOf(key, scroll_->viewport()->width());
    if (known >= 0) return known;
    if (key == kListTopKey || key == kListTailKey) return topLook_ == ListEndItem::Look::spinner ? 52 : 12;
    auto found = model_.rowIndex().find(key);
    if (found != model_.rowIndex().end() && !std::holds_alternative<MessageRow>(model_.rows()[found->second]))
        return 36;
    return 64;
}

// ---- the test interface

bool MessageListView::heightKnown(const QString& key) const {
    return heights_->knows(key);
}

std::vector<QString> MessageListView::rowKeys() const {
    std::vector<QString> out;
    out.reserve(model_.rows().size());
    for (const MessageRenderRow& r : model_.rows()) out.push_back(keyOf(r));
    return out;
}

std::vector<QString> MessageListView::visibleRowKeys() const {
    std::vector<QString> out;
    for (const QString& key : scroll_->visibleKeys()) {
        if (key != kListTopKey && key != kListTailKey) out.push_back(key);
    }
    return out;
}

QRect MessageListView::rowRect(const QString& key) const {
    const QRect r = scroll_->itemRect(key);
    if (r.isNull()) return {};
    return r.translated(scroll_->viewport()->mapTo(this, QPoint(0, 0)));
}

QRect MessageListView::elementRect(const QString& elementKey) const {
    const QPoint origin = scroll_->viewport()->mapTo(this, QPoint(0, 0));
    for (const QString& key : scroll_->visibleKeys()) {
        ui::ListItem* item = scroll_->visibleItem(key);
        if (!item) continue;
        const QRect row = scroll_->itemRect(key).translated(origin);
        QRect local;
        if (auto* date = dynamic_cast<DateDividerItem*>(item)) {
            if (elementKey == QStringLiteral("date-chip:") + date->label()) local = date->chipRect();
        } else if (auto* unread = dynamic_cast<UnreadDividerItem*>(item)) {
            if (elementKey == u"new-messages-line") local = QRect(0, 0, row.width(), row.height());
            if (elementKey == u"new-messages-label") local = unread->labelRect();
        } else if (auto* message = dynamic_cast<MessageHolderItem*>(item)) {
            local = message->inner().elementRect(elementKey);
        }
        if (!local.isNull()) return local.translated(row.topLeft());
    }
    return {};
}

std::optional<QString> MessageListView::rowAt(QPoint pos) const {
    const QPoint origin = scroll_->viewport()->mapTo(this, QPoint(0, 0));
    auto key = scroll_->keyAt(pos - origin);
    if (!key || *key == kListTopKey || *key == kListTailKey) return std::nullopt;
    return key;
}

QString MessageListView::elementAt(QPoint pos) const {
    const auto key = rowAt(pos);
    if (!key) return {};
    const QPoint origin = scroll_->viewport()->mapTo(this, QPoint(0, 0));
    const QRect row = scroll_->itemRect(*key).translated(origin);
    ui::ListItem* item = scroll_->visibleItem(*key);
    if (auto* date = dynamic_cast<DateDividerItem*>(item)) {
        return date->chipRect().contains(pos - row.topLeft()) ? QStringLiteral("date-chip:") + date->label()
                                                              : QString();
    }
    if (dynamic_cast<UnreadDividerItem*>(item)) return QStringLiteral("new-messages-line");
    if (auto* message = dynamic_cast<MessageHolderItem*>(item))
        return message->inner().elementAt(pos - row.topLeft());
    return {};
}

int MessageListView::distanceFromBottom(int bound) const {
    const auto visible = scroll_->visibleKeys();
    if (visible.empty()) return 0;
    const QString& last = visible.back();
    const int vh = scroll_->viewport()->height();
    long long d = scroll_->itemRect(last).bottom() + 1 - vh;
    const auto at = source_->indexOf(last);
    for (std::size_t j = at ? *at + 1 : model_.keys().size(); j < model_.keys().size() && d <= bound; ++j)
        d += heightOrEstimate(model_.keys()[j]);
    if (d > bound) return bound + 1;
    return static_cast<int>(std::max(0LL, d));
}

int MessageListView::distanceFromTop(int bound) const {
    const auto visible = scroll_->visibleKeys();
    if (visible.empty()) return 0;
    const QString& first = visible.front();
    long long d = -scroll_->itemRect(first).top();
    const auto at = source_->indexOf(first);
    for (std::size_t j = at.value_or(0); j > 0 && d <= bound; --j)
        d += heightOrEstimate(model_.keys()[j - 1]);
    if (d > bound) return bound + 1;
    return static_cast<int>(std::max(0LL, d));
}

bool MessageListView::atNewestEnd() const {
    return scroll_->atBottom() || distanceFromBottom(kAtEnd) <= kAtEnd;
}

bool MessageListView::jumpShown() const {
    return overlays_->jumpShown();
}

bool MessageListView::pillVisible() const {
    return overlays_->pillVisible();
}

std::optional<QString> MessageListView::pillLabel() const {
    return overlays_->pillLabel();
}

// ---- what the user does

void MessageListView::scrollBy(int dy) {
    takeOver();
    scroll_->scrollBy(dy);
    positionChanged();
}

void MessageListView::jumpToLatest() {
    policy_.setArrivals(0);
    const int vh = std::max(1, scroll_->viewport()->height());
    int d = distanceFromBottom(3 * vh);
    if (d > 2 * vh) {
        // Far away: come to two screens above the newest end at once, and move the rest.
        scroll_->scrollToBottom();
        scroll_->scrollBy(-2 * vh);
        d = distanceFromBottom(3 * vh);
    }
    jumpTweenDone_ = 0;
    jumpTween_->start(0, d, Ms(300), ui::curves::easeOutCubic);
    syncJump();
}

void MessageListView::jumpPressed() {
    if (input_.anchorId && actions_.returnToLatest) {
        actions_.returnToLatest();
        return;
    }
    jumpToLatest();
}

void MessageListView::noteUserRetry(const QString& clientId) {
    policy_.noteUserRetry(clientId);
}

void MessageListView::takeOver() {
    policy_.takeOver();
    if (jumpTween_ && jumpTween_->running()) jumpTween_->stop();
}

void MessageListView::activated(const QString& key, std::optional<QPoint> viewportPos) {
    auto found = model_.rowIndex().find(key);
    if (found == model_.rowIndex().end()) return;
    const auto* m = messageRowOf(model_.rows()[found->second]);
    if (!m) return;
    // While messages are picked a tap anywhere on a sent message picks it; the bubble takes no presses.
    if (rowEnv_->selecting) {
        if (messageOf(*m).sendState == conversations::MessageSendState::sent && actions_.toggleSelected)
            actions_.toggleSelected(messageOf(*m).id);
        return;
    }
    if (!viewportPos) return;
    auto* message = dynamic_cast<MessageHolderItem*>(scroll_->visibleItem(key));
    if (!message) return;
    const QRect row = scroll_->itemRect(key);
    const QPoint local = *viewportPos - row.topLeft();
    if (auto action = message->inner().actionAt(local)) {
        if (action->kind == RowAction::Kind::copyCode) {
            // The check shows for 1.5 s; the row is painted again when it goes.
            if (message->inner().copyCode(action->extra.toInt())) {
                ui::ToastOptions options;
                options.kind = ui::StatusToastKind::success;
                ui::showStatusToast(this, rowEnv_->tr.t("message.code.copied"), std::move(options));
                scroll_->viewport()->update();
                QTimer::singleShot(1600, scroll_->viewport(), qOverload<>(&QWidget::update));
            }
            return;
        }
        if (action->kind == RowAction::Kind::toggleCode) {
            const QString codeKey = action->target + QLatin1Char(':') + action->extra;
            if (!expandedCode_->erase(codeKey)) expandedCode_->insert(codeKey);
            state::KeyedChanges<QString> changes;
            changes.updated.emplace_back(key, state::kAllChanges);
            scroll_->apply(changes);
            return;
        }
        const QRect element = action->rect.isNull()
                                  ? message->inner().elementRect(message->inner().elementAt(local))
                                  : action->rect;
        dispatch(*m, *action, element.translated(row.topLeft()),
                 scroll_->viewport()->mapToGlobal(*viewportPos));
    }
}

void MessageListView::dispatch(const MessageRow& row, const RowAction& action, const QRect& element,
                               QPoint globalPos) {
    using K = RowAction::Kind;
    // A copy: an action may hand the list a new input, and the row's message with it.
    const conversations::UiMessage m = messageOf(row);
    switch (action.kind) {
        case K::retryUnsent:
            // The retried row is followed when it goes out again.
            noteUserRetry(action.target);
            if (actions_.retryUnsent) actions_.retryUnsent(action.target);
            return;
        case K::unsentMenu:
            if (actions_.unsentMenu && !element.isNull()) {
                const QRect anchor(scroll_->viewport()->mapToGlobal(element.topLeft()), element.size());
                actions_.unsentMenu(action.target, anchor,
                                    element.center().x() > scroll_->viewport()->width() / 2);
            }
            return;
        case K::cancelUpload:
            if (actions_.cancelUpload) actions_.cancelUpload(action.target, action.extra);
            return;
        case K::openFile:
            for (const auto& a : m.attachments) {
                if (QString(a.url) != action.target || !a.sealed) continue;
                // A sealed file's link is its ciphertext: it opens through the safe's private copy or not at
                // all.
                if (attachmentDeeds().openSealed) attachmentDeeds().openSealed(this, a);
                return;
            }
            if (actions_.openUrl) actions_.openUrl(action.target);
            return;
        case K::openLink:
            // A pack link of this service opens the pack's window rather than the browser.
            if (expressions::openPackWindowForLink(this, action.target)) return;
            if (actions_.openUrl) actions_.openUrl(action.target);
            return;
        case K::copyCode:
        case K::toggleCode:
            return;  // carried out where the press lands (activated)
        case K::openPack:
            expressions::openPackWindow(this, {.packId = action.target, .shortName = std::nullopt});
            return;
        case K::openCustomEmoji: {
            // The card of the emoji's pack, below the emoji; a copy goes through the message clipboard.
            const QRectF anchor(scroll_->viewport()->mapToGlobal(element.topLeft()), element.size());
            expressions::openCustomEmojiCard(this, {.mediaId = action.target,
                                                    .format = action.extra,
                                                    .anchor = anchor,
                                                    .copy = &copyMessageText});
            return;
        }
        case K::openMedia:
            // The media viewer, where one is installed; else the photo or video opens by its address.
            if (mediaOpener(this, m, action.target)) return;
            for (const auto& a : m.attachments) {
                if ((a.id ? *a.id : QString(a.url)) == action.target && !a.withheld) {
                    if (actions_.openUrl) actions_.openUrl(a.url);
                    return;
                }
            }
            return;
        case K::toggleReaction: {
            bool own = false;
            for (const auto& r : m.reactions)
                if (r.emoji == action.target) own = r.reactedByMe;
            if (actions_.toggleReaction) actions_.toggleReaction(m.id, action.target, own);
            return;
        }
        case K::jumpToReply:
            if (actions_.requestJump) actions_.requestJump(m.conversationId, action.target);
            return;
        case K::openProfile:
            if (actions_.openProfile) {
                const QRect anchor =
                    element.isNull()
                        ? QRect()
                        : QRect(scroll_->viewport()->mapToGlobal(element.topLeft()), element.size());
                actions_.openProfile(m, action.target, globalPos, anchor);
            }
            return;
        case K::openChannel:
            if (actions_.openChannel) actions_.openChannel(action.target);
            return;
        case K::openContact:
            if (actions_.openContact) actions_.openContact(action.target);
            return;
        case K::callBack:
            if (actions_.callBack) actions_.callBack(m);
            return;
        case K::notMe:
            if (actions_.notMe) actions_.notMe(action.target);
            return;
    }
}

// ---- the scroll listener

void MessageListView::positionChanged() {
    if (stopped_) return;
    const auto pos = scroll_->position();
    // The distance from the newest end is the position: a list that stays at its newest end while rows
    // arrive below (or the newest rows change height) has not scrolled.
    const bool moved = policy_.notePosition(pos.anchor, pos.offset, scroll_->atBottom());
    if (moved) {
        // The scrolling flag: on with each move, off 120 ms after the last.
        if (!scrolling_) {
            scrolling_ = true;
            pillHideTimer_->stop();
            if (overlays_->pillLabel()) {
                overlays_->setPillVisible(true);
            }
            onScrolling(true);
        }
        motionTimer_->start(kMotionHold);
        schedulePillMeasure();
    }
    onScroll();
    layoutOverlays();
}

void MessageListView::onScroll() {
    const int vh = std::max(1, scroll_->viewport()->height());
    const int d = distanceFromBottom(vh + 1);
    // Back at the newest end after leaving it: the unread divider counts as seen.
    if (policy_.noteDistance(d, vh, input_.hasMoreNewer) && actions_.dividerSeen && input_.showDivider)
        actions_.dividerSeen();
    checkDividerSeen();
    syncJump();
    if (input_.loading) return;
    if (input_.hasMore && actions_.loadOlder && distanceFromTop(kPagingReach) <= kPagingReach)
        actions_.loadOlder();
    if (input_.hasMoreNewer && actions_.loadNewer && d <= kPagingReach) actions_.loadNewer();
    if (!input_.hasMoreNewer && !input_.anchorId && actions_.reachedNewestEnd && d <= kAtEnd)
        actions_.reachedNewestEnd();
}

void MessageListView::checkDividerSeen() {
    if (!actions_.dividerSeen) return;
    for (const QString& key : scroll_->visibleKeys()) {
        if (!key.startsWith(u"unread:")) continue;
        if (key == policy_.dividerReported()) return;
        const QRect r = scroll_->itemRect(key);
        if (r.bottom() >= 0 && r.top() < scroll_->viewport()->height()) {
            policy_.noteDividerReported(key);
            actions_.dividerSeen();
        }
        return;
    }
}

void MessageListView::syncJump() {
    const bool returnMode = input_.anchorId && actions_.returnToLatest;
    const bool show = (returnMode || policy_.showJump()) && !(phone_ && voiceHolding_);
    overlays_->setJump(show, returnMode ? 0 : policy_.arrivals());
    layoutOverlays();
}

void MessageListView::layoutOverlays() {
    const QRect r = rect();
    scroll_->setGeometry(r);
    OverlayPlacement at;
    at.rect = r;
    at.phone = phone_;
    at.reactionsShown = overlays_->unreadReactions() >= 1 && !input_.messages.empty() && !feed_.vault &&
                        !(phone_ && voiceHolding_);
    at.pillSpan = FeedColumn{feed_.voiceChat, phone_}.serviceWidth(r.width());
    at.autoOrigin = autoOrigin_;
    overlays_->layout(at);
    layoutBars();
}

void MessageListView::resizeEvent(QResizeEvent*) {
    layoutOverlays();
    syncTopFill();
    positionChanged();
}

// ---- the day pill

void MessageListView::schedulePillMeasure() {
    if (pillMeasureScheduled_) return;
    pillMeasureScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        pillMeasureScheduled_ = false;
        measurePill();
    });
}

void MessageListView::measurePill() {
    const int h = scroll_->viewport()->height();
    for (const int probe : {36, 48, 64, 88}) {
        if (h <= probe) return;
        const auto key = scroll_->keyAt(QPoint(scroll_->viewport()->width() / 2, probe));
        if (!key) continue;
        auto found = model_.rowIndex().find(*key);
        if (found == model_.rowIndex().end()) continue;
        QString label;
        if (const auto* date = std::get_if<DateRow>(&model_.rows()[found->second])) label = date->label;
        if (const auto* m = messageRowOf(model_.rows()[found->second])) label = m->dayLabel;
        if (label.isEmpty()) continue;
        overlays_->setPillLabel(label);
        if (scrolling_ || pillHideTimer_->isActive()) overlays_->setPillVisible(true);
        layoutOverlays();
        return;
    }
}

// ---- rows, anchors and arrivals

std::optional<QString> MessageListView::newestMessageId() const {
    if (input_.messages.empty()) return std::nullopt;
    return input_.messages.back().id;
}

void MessageListView::afterRows(bool anchorChanged, bool highlightToAnchor) {
    if (anchorChanged && !input_.anchorId) {
        // Back to the newest end (the window was reloaded there).
        scroll_->scrollToBottom();
    }
    if (input_.anchorId && (anchorChanged || highlightToAnchor)) {
        policy_.finishOpenAtUnread();
        snapToAnchor();
    }
}

void MessageListView::snapToAnchor() {
    if (!input_.anchorId) return;
    QString key;
    for (auto it = model_.rows().rbegin(); it != model_.rows().rend(); ++it) {
        if (const auto* m = messageRowOf(*it); m && messageOf(*m).id == *input_.anchorId) {
            key = m->key;
            break;
        }
    }
    if (key.isEmpty()) {
        scroll_->scrollToBottom();
        return;
    }
    // The anchored message's bottom 30 % of the viewport above the viewport's bottom (or the newest end,
    // when fewer rows follow it).
    scroll_->scrollTo(key, 0);
    const int vh = scroll_->viewport()->height();
    const int h = heightOrEstimate(key);
    scroll_->scrollTo(key, h - static_cast<int>(std::lround(0.7 * vh)));
}

void MessageListView::announceNotSent() {
    if (!isVisible()) return;
    announcer_->setText(notSentText_);
    QAccessibleEvent event(announcer_, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
    ++announcements_;
}

void MessageListView::followOwnSend() {
    if (!policy_.takeFollow(input_)) return;
    QPointer<MessageListView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        if (self->distanceFromBottom(kAtEnd) > kAtEnd) {
            self->jumpToLatest();
        } else {
            self->policy_.setArrivals(0);
            self->syncJump();
        }
    });
}

void MessageListView::openAtUnreadStep() {
    if (policy_.openAtUnreadDone()) return;
    if (input_.anchorId || input_.hasMoreNewer) {
        policy_.finishOpenAtUnread();
        return;
    }
    if (scroll_->viewport()->height() <= 0) {
        QTimer::singleShot(16, this, [this] { openAtUnreadStep(); });
        return;
    }
    // The reader moved the list already.
    if (distanceFromBottom(1) > 0) {
        policy_.finishOpenAtUnread();
        return;
    }
    std::optional<std::size_t> unread;
    std::optional<std::size_t> firstMessage;
    for (std::size_t i = 0; i < model_.rows().size(); ++i) {
        if (!unread && std::holds_alternative<UnreadRow>(model_.rows()[i])) unread = i;
        if (!firstMessage && std::holds_alternative<MessageRow>(model_.rows()[i])) firstMessage = i;
    }
    policy_.finishOpenAtUnread();
    if (!unread) return;
    // Every loaded message is unread and older history may exist: reload around the last one read.
    if (input_.hasMore && !input_.messages.empty() && firstMessage && *unread < *firstMessage) {
        if (input_.dividerAfterId && actions_.jumpToMessage)
            actions_.jumpToMessage(input_.messages.front().conversationId, *input_.dividerAfterId);
        return;
    }
    const QString key = keyOf(model_.rows()[*unread]);
    const QRect r = scroll_->itemRect(key);
    if (r.isNull() || r.top() < 8) scroll_->scrollTo(key, -8);
    positionChanged();
    if (distanceFromBottom(kAtEnd) > kAtEnd) {
        int peers = 0;
        for (std::size_t i = *unread + 1; i < model_.rows().size(); ++i) {
            const auto* m = messageRowOf(model_.rows()[i]);
            if (m && (!input_.myUserId || messageOf(*m).authorId != *input_.myUserId)) ++peers;
        }
        policy_.setArrivals(peers);
        syncJump();
    }
}

void MessageListView::armMidnight() {
    const QDateTime at = now();
    const QDateTime midnight(at.date().addDays(1), QTime(0, 0));
    const qint64 ms = std::max<qint64>(1000, at.msecsTo(midnight) + 50);
    midnightTimer_->start(Ms(ms));
}

// ---- middle-button auto-scroll

bool MessageListView::onListPress(QMouseEvent* event) {
    takeOver();
    if (autoOrigin_) {
        stopAutoScroll(QStringLiteral("button ") + QString::number(static_cast<int>(event->buttons())));
        return true;
    }
    const bool mouse =
        event->source() == Qt::MouseEventNotSynthesized &&
        (!event->pointingDevice() || event->pointingDevice()->type() == QInputDevice::DeviceType::Mouse);
    if (!mouse || event->buttons() != Qt::MiddleButton || event->button() != Qt::MiddleButton) return false;
    startAutoScroll(mapFromGlobal(event->globalPosition().toPoint()));
    return true;
}

void MessageListView::startAutoScroll(QPoint origin) {
    logging::AppLogger::root().info(QStringLiteral("chat.autoscroll.start"));
    autoOrigin_ = origin;
    autoPointer_ = origin;
    autoDragged_ = false;
    autoPressHeld_ = true;
    autoCarry_ = 0;
    autoLastTick_ = monotonicNow();
    qApp->installEventFilter(this);
    scroll_->viewport()->setCursor(Qt::SizeAllCursor);
    if (!autoTicker_) autoTicker_ = ui::kitClock().createTimer([this] { autoScrollTick(); });
    autoTicker_->start(Ms(16), true);
    layoutOverlays();
}

void MessageListView::stopAutoScroll(const QString& reason, bool rebuild) {
    if (!autoOrigin_) return;
    logging::AppLogger::root().info(QStringLiteral("chat.autoscroll.stop reason=") + reason);
    if (autoTicker_) autoTicker_->stop();
    qApp->removeEventFilter(this);
    autoOrigin_.reset();
    autoPointer_.reset();
    if (scroll_) scroll_->viewport()->unsetCursor();
    if (rebuild) layoutOverlays();
}

void MessageListView::autoScrollTick() {
    const Ms t = monotonicNow();
    const double dt = std::chrono::duration<double>(t - autoLastTick_).count();
    autoLastTick_ = t;
    if (!autoOrigin_ || !autoPointer_ || dt <= 0) return;
    const int d = autoPointer_->y() - autoOrigin_->y();
    const int a = std::abs(d);
    if (a <= kAutoDeadZone) return;
    const double speed = std::min((a - kAutoDeadZone) * kAutoSpeedPerPx, kAutoMaxSpeed);
    // Below the mark: towards the newest messages; above: towards older ones.
    autoCarry_ += (d > 0 ? 1.0 : -1.0) * speed * dt;
    const int step = static_cast<int>(autoCarry_);
    autoCarry_ -= step;
    if (step == 0) return;
    scroll_->scrollBy(step);
    positionChanged();
}

bool MessageListView::eventFilter(QObject* watched, QEvent* event) {
    // A press on the phone: only a sent message that is not lifted can be swiped to reply.
    if (swipe_ && watched == scroll_->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto key = scroll_->keyAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        const conversations::UiMessage* m = key ? messageOf(*key) : nullptr;
        const bool swipeable =
            m && m->sendState == conversations::MessageSendState::sent && liftedKey_.isEmpty();
        swipe_->setDisabled(!swipeable);
        swipeKey_ = swipeable ? *key : QString();
    }
    // The pointer on a row block's live widget has left the reaction chip it came from.
    if (event->type() == QEvent::Enter && watched->parent() == scroll_->viewport()) chipHovered({});
    if (!autoOrigin_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            stopAutoScroll(QStringLiteral("button ") + QString::number(static_cast<int>(mouse->buttons())));
            // A press on the list itself ends auto-scroll and nothing else.
            auto* w = qobject_cast<QWidget*>(watched);
            return w && (w == scroll_->viewport() || w == overlays_->jumpButton());
        }
        case QEvent::MouseButtonRelease: {
            autoPressHeld_ = false;
            if (autoDragged_) stopAutoScroll(QStringLiteral("drag-release"));
            return false;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            autoPointer_ = mapFromGlobal(mouse->globalPosition().toPoint());
            if (autoPressHeld_ && mouse->buttons() != Qt::NoButton) {
                const QPoint delta = *autoPointer_ - *autoOrigin_;
                if (std::hypot(delta.x(), delta.y()) > kAutoDeadZone) autoDragged_ = true;
            }
            return false;
        }
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape) {
                stopAutoScroll(QStringLiteral("esc"));
                return true;
            }
            return false;
        }
        default:
            return QWidget::eventFilter(watched, event);
    }
}

}  // namespace talemo::chat
