#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/state/keyed_store.h"
#include "shared/widgets/inline_selection.h"

class QPainter;

namespace talemo::state {
class ClockTimer;
}

namespace talemo::ui {

class DragSession;
struct Tokens;

// How an item is drawn this time.
struct ItemState {
    bool hovered = false;
    bool selected = false;
    bool current = false;  // the keyboard's item
    bool focused = false;  // current, and the list has the keyboard's focus (a click shows no ring)
    bool pressed = false;  // the left button is held down on it, with the pointer still over it
    // The part of the item's selection pieces that the text selection across rows covers (the list has
    // painted its band behind the item already), when it covers any.
    std::optional<std::pair<SelectionPoint, SelectionPoint>> text;
};

// What lies under the pointer in an item or a block.
struct ItemHit {
    Qt::CursorShape cursor = Qt::ArrowCursor;
    QString toolTip;  // plain text
    int block = -1;   // the block hit, when any
};

// A piece of a row that later subsystems supply (attachments, stickers, cards). It sizes itself for a width
// and paints a static look without widgets; while its row is visible the list may put a live widget of its
// kind over it (a player, a card with buttons), taken from a small pool per kind and bound to this block.
class RowBlock {
public:
    virtual ~RowBlock();
    virtual QSize sizeFor(int width) const = 0;
    virtual void paintStatic(QPainter& painter, const QRect& rect, const Tokens& tokens) const = 0;
    virtual ItemHit hitTest(QPoint local) const;
    // The kind of live widget over this block; empty: the static look is all.
    virtual QString liveKind() const;
    // A new widget of liveKind() (the pool's parent is `parent`), and binding a pooled one to this block.
    virtual QWidget* createLive(QWidget* parent) const;
    virtual void bindLive(QWidget* widget) const;
    virtual void unbindLive(QWidget* widget) const;
    // True: when the row is made again (its message changed), the live widget over this block stays and is
    // bound to the new block of the same place and kind without being unbound first (a player plays on
    // through an edit of its message). False by default: the widget is unbound and a pooled one is bound.
    virtual bool rebindsLive() const;
    // Named pieces the block paints, each with its rectangle in the block and its text, after sizeFor: how
    // tests find what a painted block shows. None by default.
    struct Piece {
        QString key;
        QRect rect;
        QString text;
    };
    virtual std::vector<Piece> parts() const;
};

// One row of a VirtualList: a view object, no widget. The list lays it out for a width (the result is
// cached until the width or the item changes), paints it, and asks it what lies under the pointer.
class ListItem {
public:
    virtual ~ListItem();
    // Lays the item out for `width` and gives its height.
    virtual int layout(int width) = 0;
    // Forgets what it laid out (a block of it changed its size): the next layout measures again, even for
    // the same width. Nothing by default.
    virtual void forgetLayout();
    // Paints the item in `rect` (0, 0, width, height); the painter is clipped to it.
    virtual void paint(QPainter& painter, const QRect& rect, const ItemState& state,
                       const Tokens& tokens) = 0;
    virtual ItemHit hitTest(QPoint local) const;
    // The name and role the item has for assistive technology.
    virtual QString accessibleName() const = 0;
    virtual int accessibleRole() const;  // a QAccessible::Role; ListItem by default
    // Named pieces the item shows (a mark, a count, a line), each with its rectangle in the item and its
    // text, after layout: how tests and tools find what a painted item shows by key. None by default.
    struct Part {
        QString key;
        QRect rect;
        QString text;
    };
    virtual std::vector<Part> parts() const;
    // The item's text for a selection across rows, after layout: its pieces in item coordinates (text with
    // the x of each character edge, glue such as a "\n" after the row or a " " where a gap stands). None by
    // default: the selection passes the item by.
    virtual std::vector<SelectablePiece> selectionPieces() const;
    // What the item copies when the selection covers it whole, without laying it out (the pieces' texts in
    // reading order, glue included). By default the pieces' texts, which needs the layout.
    virtual QString selectionText() const;
    // How far from the left the item paints anything but the list's ground in its plain state (not
    // hovered, selected, current or pressed), after layout for `width`: when the rows move, the list moves
    // only the pixels left of the farthest one. The whole width by default.
    virtual int inkRight(int width) const;
    // Blocks of the item and their rectangles in it (after layout).
    virtual int blockCount() const;
    virtual const RowBlock* block(int index) const;
    virtual QRect blockRect(int index) const;
};

// The ordered keys a VirtualList shows and the items it draws for them.
class VirtualListSource {
public:
    virtual ~VirtualListSource();
    virtual std::size_t count() const = 0;
    virtual QString keyAt(std::size_t index) const = 0;
    virtual std::optional<std::size_t> indexOf(const QString& key) const = 0;
    virtual std::unique_ptr<ListItem> makeItem(const QString& key) = 0;
    // The height an item not yet laid out is expected to take; 0 (the default): the list's running average.
    // A source whose rows differ much in height (a chunk of many lines beside one-line rows) tells each.
    virtual int estimatedHeightAt(std::size_t index) const;
    // What the item at `index` copies when a selection covers it whole; by default its item's
    // selectionText() (made, not laid out). A source that knows its rows' texts gives them directly.
    virtual QString selectionTextAt(std::size_t index);
};

// A long list drawn by one painted scroll area over an ordered key range. Only the visible items are laid
// out and painted; heights of items not yet measured are estimated. The position is an anchor key plus a
// pixel offset (the viewport's top is `offset` below the anchor item's top), so items that arrive or go
// above or below do not move what is being read. Changes arrive as a change set by key: only the changed
// items are laid out again and only their rectangles repainted.
class VirtualList : public QAbstractScrollArea {
public:
    enum class Selection { none, single, multi };

    struct Position {
        QString anchor;
        int offset = 0;
        bool operator==(const Position&) const = default;
    };

    explicit VirtualList(QWidget* parent = nullptr);
    ~VirtualList() override;

    // The keys and items; not owned. Setting one starts over at the top (or the bottom when sticking).
    void setSource(VirtualListSource* source);
    VirtualListSource* source() const { return source_; }
    // Applies a change set of the source's keys: drops removed items, makes updated ones again, keeps the
    // anchor (or, `toBottom`, brings the last item's bottom to the viewport's bottom in the same step),
    // repaints what changed.
    void apply(const state::KeyedChanges<QString>& changes, bool toBottom = false);
    // The same for a change set whose removed keys were the first items and whose inserted keys are the
    // last ones (a feed trimmed at its oldest end that grows at its newest): the estimated heights of the
    // items in between are kept rather than summed again.
    void applyAtEnds(const state::KeyedChanges<QString>& changes, bool toBottom = false);
    // Everything may have changed (a new source content).
    void reload();

    // Keeps the last item's bottom at the viewport's bottom while the list is scrolled to the end: items
    // that arrive below are followed.
    void setStickToBottom(bool stick);
    bool stickToBottom() const { return stick_; }
    bool atBottom() const { return atBottom_; }
    // The list counts as at its end while the last item's bottom is less than `pixels` below the viewport's
    // bottom (0, the default: only exactly there); a list that sticks follows arrivals from anywhere in that
    // zone.
    void setStickZone(int pixels);
    // Called when atBottom() changes (after the layout that changed it).
    std::function<void(bool atBottom)> onAtBottomChanged;
    // Called after a layout that moved, resized or remade a row on screen (a scroll, a change of items, a
    // new width). The scroll bar's value is an estimate that may stand still while rows move (at the end of
    // a range whose heights are estimated): what follows the rows on screen listens here.
    std::function<void()> onRowsMoved;
    // Items that together are lower than the viewport sit at its bottom instead of its top (a console whose
    // few lines stand just above its input).
    void setBottomAligned(bool bottom);
    // The sum of the estimated heights of all items (the source's own estimates where it gives them).
    long long estimatedTotalHeight() const;
    void setEstimatedHeight(int height);
    // The viewport paints its own ground in this colour of the scheme instead of showing what lies behind
    // it. A list with a ground of its own scrolls by moving the pixels already on screen and paints only
    // the items that came into view or changed; without one every scroll repaints the viewport.
    void setGround(std::function<QColor(const Tokens&)> ground);
    // A list with a ground moves the pixels on screen when its rows move. With this on, a move made while
    // only plain painted rows are shown waits for the window's next frame: the rows and their places change
    // at once, the pixels with the paint, and moves within one frame are one.
    void setMovePixelsAtFrame(bool atFrame);

    Position position() const { return {anchor_, offset_}; }
    void scrollTo(const QString& key, int offset = 0);
    void scrollToBottom();
    void scrollBy(int dy);
    // Scrolls just enough for the item to be seen whole.
    void ensureVisible(const QString& key);
    // Paints the named items again as they are (a clock inside them moved), without laying them out anew.
    void repaintItems(const std::vector<QString>& keys);

    // Where an item is in the viewport (empty when not laid out on screen).
    QRect itemRect(const QString& key) const;
    std::vector<QString> visibleKeys() const;
    // The items made and kept (on screen and off it): a change that can touch only made items names these.
    std::vector<QString> madeKeys() const;
    ListItem* visibleItem(const QString& key) const;
    std::optional<QString> keyAt(QPoint viewportPos) const;

    // Text selection across rows. While it is on, a left press and drag selects text from the press point
    // to the pointer, over as many rows as it passes (the list scrolls at its edges, over rows not laid out
    // before); a double click takes a word, a triple click the row; Shift+click extends; Ctrl+A takes every
    // row and Ctrl+C copies. The ends are kept as row keys with places in their rows, so rows that come and
    // go elsewhere do not move it; a row that goes takes the selection with it. A secondary click inside
    // the selection offers Copy and Select all (onSelectionMenu), elsewhere the item's own menu.
    struct TextPoint {
        QString key;
        SelectionPoint at;
        bool operator==(const TextPoint&) const = default;
    };
    void setTextSelectable(bool on);
    bool textSelectable() const { return textSelectable_; }
    bool hasTextSelection() const;
    // The selected text in order: partly covered rows as far as the selection goes, rows between whole
    // (laid out or not).
    QString selectedText();
    void selectAllText();
    void clearTextSelection();
    void selectText(const TextPoint& anchor, const TextPoint& focus);
    std::optional<TextPoint> textAnchor() const { return selAnchor_; }
    std::optional<TextPoint> textFocus() const { return selFocus_; }
    // The place in the rows under a viewport point (a point above or below the rows takes the nearest
    // row's start or end).
    std::optional<TextPoint> textPointAt(QPoint viewportPos);
    void copySelection();
    // A secondary click (or the menu key) inside the selection: by default the list's own menu of Copy and
    // Select all at the position.
    std::function<void(QPoint globalPos)> onSelectionMenu;
    void showSelectionMenu(QPoint globalPos);
    // Called after the selection changed (its text is selectedText()).
    std::function<void()> onTextSelectionChanged;

    // Interaction.
    void setSelectionMode(Selection mode);
    const QString& currentKey() const { return current_; }
    void setCurrentKey(const QString& key);
    const std::unordered_set<QString>& selectedKeys() const { return selected_; }
    void setSelected(const QString& key, bool selected);
    const QString& hoveredKey() const { return hovered_; }
    // Items drawn as hovered besides the one under the pointer (the rows of one record that tint together);
    // repaints those that change.
    void setHoverGroup(const std::vector<QString>& keys);
    const std::unordered_set<QString>& hoverGroup() const { return hoverGroup_; }
    std::function<void(const QString&)> onActivated;                      // click, Enter
    std::function<void(const QString&, QPoint globalPos)> onContextMenu;  // right click, menu key
    std::function<void(const QString&)> onCurrentChanged;

    // A block of the item changed its size (a player that grew): the item is laid out again with its live
    // widgets left bound, and the position keeps its anchor (or the end, while the list sticks to it).
    void remeasure(const QString& key);
    // Asked by a live block widget: the list that shows it re-measures the widget's row on the next turn.
    // False when the widget is no live block widget of a list.
    static bool remeasureRowOf(QWidget* live);

    // Live block widgets now shown (tests).
    int liveWidgetCount() const;
    // Forgets the laid-out items that are not on screen: they are made again when they come into view (for
    // lists whose items also show state the change sets do not name).
    void dropHiddenItems();

    // Reordering by drag. A left press on an item that `canReorder` allows is followed: past 4 px of
    // movement a picture of the item follows the pointer, the item's place closes and a gap as high as the
    // item opens where it would land; while the picture sticks out of the viewport the list scrolls a step
    // of at most 20 px every 20 ms (on the kit clock), over items not laid out before. The drop reports
    // `onReorder` (the source's order is the feature's to change); Escape ends the drag without a report.
    // A press that never moves stays a click.
    std::function<bool(const QString& key)> canReorder;
    // The item at `from` goes to the gap `insert` (counted before its removal: 0 ... count); reported only
    // when that moves it.
    std::function<void(const QString& key, std::size_t from, std::size_t insert)> onReorder;
    std::function<void(const QString& key)> onReorderStart;
    std::function<void(const QString& key, std::optional<std::size_t> insert)> onReorderEnd;
    // > 0: the press must be held this long without moving before it lifts the item (the phone's lists;
    // a move before that is a scroll, not a drag).
    std::chrono::milliseconds reorderHold{0};
    // Follows a press at a viewport point on the item for a reorder; for an item whose live widget takes
    // the press itself (the viewport then never sees it).
    void followReorderPress(const QString& key, QPoint viewportPos);
    bool reorderDragging() const { return drag_.active; }
    // The gap the dragged item would land in now (counted before its removal), none when no item is dragged.
    std::optional<std::size_t> reorderInsertIndex() const;
    // Ends a drag at once, without a report.
    void cancelReorder();
    // The moves an item offers to assistive technology (to the start, up, down, to the end, as far as it can
    // go that way), each with its label and the gap it goes to; reported like a drop.
    std::vector<std::pair<QString, std::size_t>> reorderMovesFor(const QString& key) const;
    void moveItem(const QString& key, std::size_t insert);

    // One item drawn shrunk about its centre (a held row's press look on the phone); 1 draws it as it is.
    // Setting another key puts the former one back at full size.
    void setPressScale(const QString& key, double scale);
    double pressScale(const QString& key) const { return key == pressKey_ ? pressScale_ : 1.0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Tab and Shift+Tab inside live widgets walk them in list order: from the last stop of an item's live
    // widgets to the first of the next item that has any, scrolling it into view (its widgets are made
    // there); past either end, to the window's next stop outside the list.
    bool focusNextPrevChild(bool next) override;

private:
    friend class VirtualListAccessible;
    friend class VirtualItemAccessible;

    struct Cached {
        std::unique_ptr<ListItem> item;
        int width = -1;  // laid out for this width; -1: not yet
        int height = 0;
        // The item's selection pieces in reading order (made when first asked, after the layout).
        std::unique_ptr<InlineSelection> text;
    };
    struct Placed {
        QString key;
        int top = 0;
        int height = 0;
        ListItem* item = nullptr;
        int inkRight = 0;  // the item's, when it was placed
    };
    struct Live {
        QString kind;
        QPointer<QWidget> widget;
    };
    // The reorder drag: the dragged item's place is closed and a gap of its height opens before the item
    // at `insert` (after the last one at `count`).
    struct Drag {
        bool active = false;
        QString key;
        std::size_t from = 0;
        std::size_t insert = 0;
        int height = 0;
        QPoint pointer;  // the viewport point under the pointer
        QPoint grab;     // the grabbed point in the item
    };

    Cached& cached(const QString& key);
    int heightOf(const QString& key);
    int heightAt(std::size_t index) { return slotHeight(index, source_->keyAt(index)); }
    // The room an item takes in the layout: its height, less its own place while it is dragged, plus the
    // drag's gap when the gap lies before it (or after it, the last item).
    int slotHeight(std::size_t index, const QString& key);
    int gapAbove(std::size_t index) const;
    void startReorder(const QString& key);
    void reorderMoved(QPoint viewportPos);
    void reorderScrollStep();
    void updateInsert();
    void endReorder(bool dropped);
    std::size_t anchorIndex();
    void normalize();
    void layoutVisible();
    // Lays the visible items out again after a change of position or of items (`dirty`: items made again)
    // and repaints what changed; `all`: everything may look different (a new width, a reload).
    void relayout(const std::unordered_set<QString>& dirty, bool all);
    // Repaints what differs from `before` (the items as they were placed); answers whether the pixels on
    // screen were moved.
    bool repaintChanges(const std::vector<Placed>& before, const std::unordered_set<QString>& dirty, bool all,
                        bool mayNarrow = true);
    // Makes the pixels show the rows as they are now (the window is about to paint).
    void movePixelsNow();
    // Paints `key` again (at `rect` now, or where it stands after the pending pixel move).
    void markItemChanged(const QString& key, const QRect& rect);
    // No row in another state than its plain one and no live widget: the ground right of the rows' ink.
    bool plainState() const;
    // The last item's bottom at the viewport's bottom (applied by the next layout).
    void anchorAtBottom();
    void syncScrollBar();
    void syncLiveBlocks();
    // The item whose live widget holds `widget` (or is it).
    std::optional<QString> liveKeyOf(const QWidget* widget) const;
    // The widgets Tab stops at in the item's live widgets, in order.
    std::vector<QWidget*> tabStopsOf(const QString& key) const;
    void releaseLive(const QString& key);
    // Unbinds a live widget from its block (when known) and puts it back in the pool.
    void retireLive(const QString& key, Live& live, const RowBlock* block);
    void trimCache();
    void moveCurrent(int steps);
    void updateItem(const QString& key);
    ItemState stateOf(const QString& key) const;
    void setHovered(const QString& key);
    void setPressed(const QString& key);
    void syncAccessibleItems();
    void schedulePrefetch();
    void prefetch();
    // Text selection.
    InlineSelection* textOf(const QString& key);
    std::optional<std::pair<SelectionPoint, SelectionPoint>> textRangeOf(const QString& key) const;
    bool textBefore(const TextPoint& a, const TextPoint& b) const;
    bool insideSelection(QPoint viewportPos);
    void textDragTo(QPoint viewportPos);
    void textEdgeScrollStep();
    void textSelectionChanged();

    VirtualListSource* source_ = nullptr;
    std::unordered_map<QString, Cached> cache_;
    std::vector<Placed> visible_;
    QString anchor_;
    std::size_t anchorHint_ = 0;
    int offset_ = 0;
    bool stick_ = false;
    bool atBottom_ = false;
    int stickZone_ = 0;
    // Running sums over the items above item i of the heights the source gives (own_) and of the number of
    // items it gives none for (plain_, which take the average); made again after a change of the items.
    mutable std::vector<long long> own_;
    mutable std::vector<std::size_t> plain_;
    mutable bool prefixDirty_ = true;
    // The place in own_ and plain_ of the first item (items trimmed at the front move it on).
    mutable std::size_t prefixBase_ = 0;
    void applyKept(const state::KeyedChanges<QString>& changes, bool toBottom);
    void syncPrefix() const;
    long long heightAbove(std::size_t index) const;  // estimated
    long long averageHeight() const;
    bool bottomAligned_ = false;
    int estimate_ = 40;
    long long measuredSum_ = 0;
    long long measuredCount_ = 0;
    bool syncingBar_ = false;
    bool prefetchPosted_ = false;
    bool keyboardFocus_ = false;  // the focus came by the keyboard: the current item shows its ring
    Selection mode_ = Selection::single;
    QString current_;
    QString hovered_;
    QString pressed_;  // the item the left button went down on, until it comes up
    std::unordered_set<QString> selected_;
    std::unordered_set<QString> hoverGroup_;
    std::unordered_map<QString, std::vector<Live>> live_;      // by item key, one per block (null: none)
    std::unordered_map<QString, std::vector<QWidget*>> pool_;  // idle live widgets by kind
    // Rows made again in this change, with the live widgets that may be bound to their new blocks (kept
    // with the old item, whose blocks unbind what is not taken again); emptied by the next sync.
    struct Carried {
        std::unique_ptr<ListItem> item;
        std::vector<Live> lives;
    };
    std::unordered_map<QString, Carried> carried_;
    std::unordered_map<QString, unsigned> accessibleIds_;  // item interfaces by key
    Drag drag_;
    QPointer<DragSession> session_;
    std::unique_ptr<state::ClockTimer> edgeScroll_;
    std::function<QColor(const Tokens&)> ground_;
    // The rows the pixels on screen show while their move waits for the window's frame, with the rows made
    // again or marked changed since (painted where they stand once the pixels have moved).
    struct PendingMove {
        std::vector<Placed> shown;
        std::unordered_set<QString> dirty;
        bool all = false;
        bool plainWhenShown = true;
    };
    std::optional<PendingMove> pendingMove_;
    bool movePixelsAtFrame_ = false;
    QPointer<QWidget> frameWindow_;  // whose frame moves the pending pixels
    QString pressKey_;
    double pressScale_ = 1.0;
    bool textSelectable_ = false;
    std::optional<TextPoint> selAnchor_, selFocus_;
    // The index of the anchor and focus rows, as last looked up.
    bool textDragging_ = false;
    bool textPressed_ = false;
    QPoint textPress_;
    QPoint textPointer_;
    std::unique_ptr<state::ClockTimer> textEdgeScroll_;
    // A press soon after a double click near it is a triple click.
    std::optional<std::chrono::milliseconds> doubleAt_;
    QPoint doublePos_;
};

// A list drawn on its parent's ground, without a frame or scroll bars (the wheel and drags scroll it) and
// without a selection: the sidebars' lists.
void makePlainSidebarList(VirtualList* list);

// Feeds a VirtualList from a KeyedStore and one of its orders: the order's keys, items made by `make` from
// each record, and the store's change sets applied by key. Ends with the list (or with this object).
template <class R>
class KeyedListSource final : public VirtualListSource {
public:
    using Make = std::function<std::unique_ptr<ListItem>(const QString& key, const R& record)>;

    KeyedListSource(VirtualList* list, state::KeyedStore<QString, R>& store,
                    const state::KeyedOrder<QString>& order, Make make)
        : list_(list), store_(store), order_(order), make_(std::move(make)) {
        list->setSource(this);
        sub_ = store.subscribe([this](const state::KeyedChanges<QString>& c) {
            if (list_) list_->apply(c);
        });
    }
    ~KeyedListSource() override {
        if (list_ && list_->source() == this) list_->setSource(nullptr);
    }

    std::size_t count() const override { return order_.size(); }
    QString keyAt(std::size_t index) const override { return order_.at(index); }
    std::optional<std::size_t> indexOf(const QString& key) const override { return order_.indexOf(key); }
    std::unique_ptr<ListItem> makeItem(const QString& key) override {
        const R* record = store_.find(key);
        return record ? make_(key, *record) : nullptr;
    }

private:
    QPointer<VirtualList> list_;
    state::KeyedStore<QString, R>& store_;
    const state::KeyedOrder<QString>& order_;
    Make make_;
    state::KeyedSubscription sub_;
};

}  // namespace talemo::ui
