#include "shared/widgets/virtual_list.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "core/i18n/translator.h"
#include "core/state/clock.h"
#include "reorderable_list/reorder_core.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/drag_session.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::ui {

namespace {
// Idle live widgets kept per kind; more are deleted.
constexpr std::size_t kPoolSpare = 3;
// Items kept laid out beyond the visible ones before the cache is trimmed.
constexpr std::size_t kCacheKeep = 600;
}  // namespace

RowBlock::~RowBlock() = default;
ItemHit RowBlock::hitTest(QPoint) const {
    return {};
}
QString RowBlock::liveKind() const {
    return {};
}
QWidget* RowBlock::createLive(QWidget*) const {
    return nullptr;
}
void RowBlock::bindLive(QWidget*) const {}
void RowBlock::unbindLive(QWidget*) const {}
bool RowBlock::rebindsLive() const {
    return false;
}

std::vector<RowBlock::Piece> RowBlock::parts() const {
    return {};
}

ListItem::~ListItem() = default;
void ListItem::forgetLayout() {}
ItemHit ListItem::hitTest(QPoint) const {
    return {};
}
std::vector<ListItem::Part> ListItem::parts() const {
    return {};
}
std::vector<SelectablePiece> ListItem::selectionPieces() const {
    return {};
}
QString ListItem::selectionText() const {
    InlineSelection text;
    text.setPieces(selectionPieces());
    text.selectAll();
    return text.selectedText();
}

int ListItem::accessibleRole() const {
    return QAccessible::ListItem;
}
int ListItem::inkRight(int width) const {
    return width;
}

int ListItem::blockCount() const {
    return 0;
}
const RowBlock* ListItem::block(int) const {
    return nullptr;
}
QRect ListItem::blockRect(int) const {
    return {};
}

VirtualListSource::~VirtualListSource() = default;

int VirtualListSource::estimatedHeightAt(std::size_t) const {
    return 0;
}

QString VirtualListSource::selectionTextAt(std::size_t index) {
    const std::unique_ptr<ListItem> item = makeItem(keyAt(index));
    return item ? item->selectionText() : QString();
}

namespace {
// The band behind selected text: grey at half opacity, readable on every scheme (as the kit's selectable
// text).
const QColor kTextSelectionColour(0x80, 0x80, 0x80, 0x80);
}  // namespace

// ---- accessibility: the list, and one interface per visible item

class VirtualItemAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    VirtualItemAccessible(VirtualList* list, QString key) : list_(list), key_(std::move(key)) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    // The item's reorder moves.
    QStringList actionNames() const override {
        QStringList names;
        if (list_)
            for (const auto& [label, insert] : list_->reorderMovesFor(key_)) names.push_back(label);
        return names;
    }
    void doAction(const QString& name) override {
        if (!list_) return;
        for (const auto& [label, insert] : list_->reorderMovesFor(key_)) {
            if (label != name) continue;
            list_->moveItem(key_, insert);
            return;
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    bool isValid() const override { return list_ && list_->visibleItem(key_); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation) const override {
        return {};
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return list_ ? QAccessible::queryAccessibleInterface(list_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !list_) return {};
        ListItem* item = list_->visibleItem(key_);
        return item ? item->accessibleName() : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!list_) return {};
        const QRect r = list_->itemRect(key_);
        return r.isNull() ? QRect() : QRect(list_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override {
        ListItem* item = list_ ? list_->visibleItem(key_) : nullptr;
        return item ? static_cast<QAccessible::Role>(item->accessibleRole()) : QAccessible::ListItem;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invisible = true;
            return s;
        }
        s.focusable = true;
        s.selectable = list_->mode_ != VirtualList::Selection::none;
        s.multiSelectable = list_->mode_ == VirtualList::Selection::multi;
        s.selected = list_->selected_.count(key_) > 0;
        s.focused = list_->current_ == key_ && list_->hasFocus();
        s.hotTracked = list_->hovered_ == key_;
        return s;
    }
    const QString& key() const { return key_; }

private:
    QPointer<VirtualList> list_;
    QString key_;
};

class VirtualListAccessible final : public QAccessibleWidget {
public:
    explicit VirtualListAccessible(VirtualList* list) : QAccessibleWidget(list, QAccessible::List) {}

    int childCount() const override { return static_cast<int>(list()->visible_.size()); }
    QAccessibleInterface* child(int index) const override {
        VirtualList* l = list();
        if (index < 0 || index >= static_cast<int>(l->visible_.size())) return nullptr;
        const QString& key = l->visible_[static_cast<std::size_t>(index)].key;
        auto found = l->accessibleIds_.find(key);
        if (found != l->accessibleIds_.end()) return QAccessible::accessibleInterface(found->second);
        auto* made = new VirtualItemAccessible(l, key);
        l->accessibleIds_[key] = QAccessible::registerAccessibleInterface(made);
        return made;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* item = dynamic_cast<const VirtualItemAccessible*>(child);
        if (!item) return -1;
        const auto& v = list()->visible_;
        for (std::size_t i = 0; i < v.size(); ++i)
            if (v[i].key == item->key()) return static_cast<int>(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        VirtualList* l = list();
        const auto key = l->keyAt(l->viewport()->mapFromGlobal(QPoint(x, y)));
        if (!key) return nullptr;
        for (int i = 0; i < childCount(); ++i)
            if (l->visible_[static_cast<std::size_t>(i)].key == *key) return child(i);
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        VirtualList* l = list();
        for (int i = 0; i < childCount(); ++i)
            if (l->visible_[static_cast<std::size_t>(i)].key == l->current_) return child(i);
        return nullptr;
    }

private:
    VirtualList* list() const { return static_cast<VirtualList*>(widget()); }
};

namespace {
// Qt asks every factory about every object, the web engine's too, whose classes are built without type
// information: the sanitizer's type check of the call would report those.
__attribute__((no_sanitize("vptr"))) QAccessibleInterface* virtualListFactory(const QString&,
                                                                              QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    if (auto* list = dynamic_cast<VirtualList*>(object)) return new VirtualListAccessible(list);
    return nullptr;
}
}  // namespace

// ---- the list

VirtualList::VirtualList(QWidget* parent) : QAbstractScrollArea(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(&virtualListFactory);
        return true;
    }();
    (void)installed;
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(40);
}

// The kit's thin bar in the scheme's colour, taken each time the list is shown (the scheme may have changed).
void VirtualList::showEvent(QShowEvent* event) {
    styleThinScrollBar(verticalScrollBar(), tokensOf(this).step(700));
    QAbstractScrollArea::showEvent(event);
}

VirtualList::~VirtualList() {
    if (session_) session_->abort();
    for (const auto& [key, id] : accessibleIds_) QAccessible::deleteAccessibleInterface(id);
    accessibleIds_.clear();
}

void VirtualList::setSource(VirtualListSource* source) {
    cancelReorder();
    source_ = source;
    anchor_.clear();
    anchorHint_ = 0;
    offset_ = 0;
    reload();
    if (stick_) scrollToBottom();
}

void VirtualList::reload() {
    prefixDirty_ = true;
    if (drag_.active) cancelReorder();  // the dragged item's index may mean nothing now
    std::vector<QString> keys;
    for (const auto& [key, lives] : live_) keys.push_back(key);
    for (const QString& key : keys) releaseLive(key);
    cache_.clear();
    selected_.clear();
    current_.clear();
    hovered_.clear();
    pressed_.clear();
    // A selection whose rows are still there stays (the same keys, laid out again the same way).
    if (selAnchor_ && (!source_ || !source_->indexOf(selAnchor_->key) || !source_->indexOf(selFocus_->key))) {
        selAnchor_.reset();
        selFocus_.reset();
        if (onTextSelectionChanged) onTextSelectionChanged();
    }
    relayout({}, true);
}

void VirtualList::setStickZone(int pixels) {
    stickZone_ = std::max(0, pixels);
}

void VirtualList::setBottomAligned(bool bottom) {
    if (bottomAligned_ == bottom) return;
    bottomAligned_ = bottom;
    relayout({}, true);
}

long long VirtualList::averageHeight() const {
    return measuredCount_ > 0 ? std::max(1LL, measuredSum_ / measuredCount_) : estimate_;
}

void VirtualList::syncPrefix() const {
    if (!prefixDirty_) return;
    prefixDirty_ = false;
    prefixBase_ = 0;
    const std::size_t count = source_ ? source_->count() : 0;
    own_.assign(count + 1, 0);
    plain_.assign(count + 1, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const int own = source_->estimatedHeightAt(i);
        own_[i + 1] = own_[i] + std::max(0, own);
        plain_[i + 1] = plain_[i] + (own > 0 ? 0 : 1);
    }
}

long long VirtualList::heightAbove(std::size_t index) const {
    syncPrefix();
    index = std::min(index, own_.size() - 1 - prefixBase_);
    const std::size_t at = prefixBase_ + index;
    return own_[at] - own_[prefixBase_] +
           static_cast<long long>(plain_[at] - plain_[prefixBase_]) * averageHeight();
}

long long VirtualList::estimatedTotalHeight() const {
    return heightAbove(source_ ? source_->count() : 0);
}

void VirtualList::repaintItems(const std::vector<QString>& keys) {
    const int width = viewport()->width();
    for (const QString& key : keys)
        for (const Placed& p : visible_)
            if (p.key == key) markItemChanged(key, QRect(0, p.top, width, p.height));
}

void VirtualList::setStickToBottom(bool stick) {
    stick_ = stick;
    if (stick_ && source_) scrollToBottom();
}

void VirtualList::setEstimatedHeight(int height) {
    estimate_ = std::max(1, height);
    prefixDirty_ = true;
    syncScrollBar();
}

VirtualList::Cached& VirtualList::cached(const QString& key) {
    Cached& c = cache_[key];
    const int width = viewport()->width();
    if (!c.item) {
        c.item = source_->makeItem(key);
        c.width = -1;
    }
    if (c.item && c.width != width) {
        c.height = std::max(0, c.item->layout(width));
        c.width = width;
        c.text.reset();
        measuredSum_ += c.height;
        ++measuredCount_;
    }
    return c;
}

int VirtualList::heightOf(const QString& key) {
    return cached(key).height;
}

std::size_t VirtualList::anchorIndex() {
    const std::size_t count = source_ ? source_->count() : 0;
    if (count == 0) return 0;
    if (!anchor_.isEmpty()) {
        if (anchorHint_ < count && source_->keyAt(anchorHint_) == anchor_) return anchorHint_;
        if (auto at = source_->indexOf(anchor_)) return anchorHint_ = *at;
    }
    // No anchor yet, or it went: the item now at its place takes over.
    anchorHint_ = std::min(anchorHint_, count - 1);
    anchor_ = source_->keyAt(anchorHint_);
    return anchorHint_;
}

void VirtualList::normalize() {
    const std::size_t count = source_ ? source_->count() : 0;
    if (count == 0) {
        anchor_.clear();
        anchorHint_ = 0;
        offset_ = 0;
        atBottom_ = true;
        return;
    }
    std::size_t i = anchorIndex();
    while (i + 1 < count && offset_ >= heightAt(i)) {
        offset_ -= heightAt(i);
        ++i;
    }
    while (offset_ < 0 && i > 0) {
        --i;
        offset_ += heightAt(i);
    }
    if (offset_ < 0) offset_ = 0;
    // Never past the end: the last item's bottom stays at or below the viewport's bottom.
    const long long need = static_cast<long long>(offset_) + viewport()->height();
    long long sum = 0;
    std::size_t j = i;
    while (j < count && sum < need + stickZone_) sum += heightAt(j++);
    if (sum <= need && j == count) {
        offset_ = static_cast<int>(sum - viewport()->height());
        while (offset_ < 0 && i > 0) {
            --i;
            offset_ += heightAt(i);
        }
        // A short list: at its top, or with the room above it when it sits at the bottom.
        if (offset_ < 0 && !bottomAligned_) offset_ = 0;
        atBottom_ = true;
    } else {
        // Within the stick zone of the end.
        atBottom_ = j == count && sum - need < stickZone_;
    }
    anchorHint_ = i;
    anchor_ = source_->keyAt(i);
}

void VirtualList::layoutVisible() {
    visible_.clear();
    const std::size_t count = source_ ? source_->count() : 0;
    if (count == 0) return;
    const int bottom = viewport()->height();
    int y = -offset_;
    for (std::size_t i = anchorIndex(); i < count && y < bottom; ++i) {
        QString key = source_->keyAt(i);
        Cached& c = cached(key);
        const int slot = slotHeight(i, key);
        const int height = drag_.active && key == drag_.key ? 0 : c.height;
        const int ink =
            c.item ? std::clamp(c.item->inkRight(viewport()->width()), 0, viewport()->width()) : 0;
        visible_.push_back(Placed{std::move(key), y + gapAbove(i), height, c.item.get(), ink});
        y += slot;
    }
}

int VirtualList::gapAbove(std::size_t index) const {
    return drag_.active && index == drag_.insert ? drag_.height : 0;
}

int VirtualList::slotHeight(std::size_t index, const QString& key) {
    const int own = drag_.active && key == drag_.key ? 0 : heightOf(key);
    if (!drag_.active) return own;
    const bool gapAfter = drag_.insert >= source_->count() && index + 1 == source_->count();
    return own + gapAbove(index) + (gapAfter ? drag_.height : 0);
}

void VirtualList::relayout(const std::unordered_set<QString>& dirty, bool all) {
    std::vector<Placed> before = visible_;
    const bool wasAtBottom = atBottom_;
    normalize();
    layoutVisible();
    syncScrollBar();
    // The pixels move before the live widgets do: a widget then moves over pixels already in place.
    bool blitted = false;
    const bool plainRows = std::none_of(visible_.begin(), visible_.end(),
                                        [](const Placed& p) { return p.item && p.item->blockCount() > 0; });
    QWidget* frameWindow = window();
    if (movePixelsAtFrame_ && ground_ && plainRows && live_.empty() && carried_.empty() && !drag_.active &&
        !all && viewport()->isVisible() && frameWindow->windowHandle()) {
        if (!pendingMove_) pendingMove_ = PendingMove{std::move(before), {}, false, plainState()};
        pendingMove_->dirty.insert(dirty.begin(), dirty.end());
        if (frameWindow_ != frameWindow) {
            // Pixels shown in another window say nothing of this one's.
            pendingMove_->all = true;
            if (frameWindow_) {
                frameWindow_->removeEventFilter(this);
                if (QWindow* handle = frameWindow_->windowHandle()) handle->removeEventFilter(this);
            }
            frameWindow_ = frameWindow;
            frameWindow->installEventFilter(this);
            frameWindow->windowHandle()->installEventFilter(this);
        }
        // Asks the window for its frame (the pixel moved with the others is painted again there).
        viewport()->update(QRect(0, 0, 1, 1));
    } else if (pendingMove_) {
        PendingMove pending = std::move(*pendingMove_);
        pendingMove_.reset();
        pending.dirty.insert(dirty.begin(), dirty.end());
        blitted = repaintChanges(pending.shown, pending.dirty, all || pending.all, pending.plainWhenShown);
    } else {
        blitted = repaintChanges(before, dirty, all);
    }
    syncLiveBlocks();
    if (blitted) {
        // Each live widget paints itself again where it now stands (the blit moved its old pixels).
        for (const auto& [key, lives] : live_)
            for (const Live& live : lives)
                if (live.widget && live.widget->isVisible()) live.widget->update();
    }
    syncAccessibleItems();
    trimCache();
    schedulePrefetch();
    if (wasAtBottom != atBottom_ && onAtBottomChanged) onAtBottomChanged(atBottom_);
    if (onRowsMoved) {
        const auto same = [](const Placed& a, const Placed& b) {
            return a.key == b.key && a.top == b.top && a.height == b.height && a.item == b.item;
        };
        if (all || !std::equal(before.begin(), before.end(), visible_.begin(), visible_.end(), same))
            onRowsMoved();
    }
}

bool VirtualList::repaintChanges(const std::vector<Placed>& before, const std::unordered_set<QString>& dirty,
                                 bool all, bool mayNarrow) {
    QWidget* port = viewport();
    const QRect area = port->rect();
    if (all || drag_.active || area.isEmpty()) {
        port->update();
        return false;
    }
    // An item that kept its place relative to the others is drawn where it was, `dy` lower: the distance
    // most of the unchanged items moved.
    // The rows as they were, by key (both lists are in list order, so a walk finds most at once).
    std::unordered_map<QString, const Placed*> wasByKey;
    wasByKey.reserve(before.size());
    for (const Placed& was : before) wasByKey.emplace(was.key, &was);
    auto wasOf = [&](const Placed& now) -> const Placed* {
        const auto found = wasByKey.find(now.key);
        return found == wasByKey.end() ? nullptr : found->second;
    };
    auto unchanged = [&](const Placed& now, const Placed* was) {
        return was && was->item == now.item && was->height == now.height && now.item && !dirty.count(now.key);
    };
    std::vector<std::pair<int, int>> shifts;  // distance, pixels of unchanged items that moved by it
    for (const Placed& now : visible_) {
        const Placed* was = wasOf(now);
        if (!unchanged(now, was)) continue;
        const int d = now.top - was->top;
        auto found = std::find_if(shifts.begin(), shifts.end(), [&](const auto& s) { return s.first == d; });
        if (found == shifts.end()) {
            shifts.emplace_back(d, now.height);
        } else {
            found->second += now.height;
        }
    }
    int dy = 0;
    if (!shifts.empty())
        dy = std::max_element(shifts.begin(), shifts.end(), [](const auto& a, const auto& b) {
                 return a.second < b.second;
             })->first;
    const bool blit = dy != 0 && static_cast<bool>(ground_) && std::abs(dy) < area.height();
    if (dy != 0 && !blit) {
        port->update();
        return false;
    }
    // What the moved pixels do not already show: the items that changed or did not move by `dy`, and the
    // room no item covers now that showed an item before.
    // The rows are bands of the full width, one below the other: each set of them is a region made at once
    // (a region grown a band at a time costs the square of their number).
    const int width = area.width();
    std::vector<QRect> coveredRects, changedRects, shownRects;
    coveredRects.reserve(visible_.size());
    for (const Placed& now : visible_) {
        const QRect r = QRect(0, now.top, width, now.height) & area;
        if (r.isEmpty()) continue;
        coveredRects.push_back(r);
        const Placed* was = wasOf(now);
        if (!unchanged(now, was) || was->top + dy != now.top) changedRects.push_back(r);
    }
    shownRects.reserve(before.size());
    for (const Placed& was : before)
        if (was.height > 0) shownRects.emplace_back(0, was.top + dy, width, was.height);
    const auto bands = [](const std::vector<QRect>& rects) {
        QRegion out;
        if (!rects.empty()) out.setRects(rects.data(), static_cast<int>(rects.size()));
        return out;
    };
    QRegion region = bands(changedRects);
    region += (QRegion(area) - bands(coveredRects)) & bands(shownRects);
    // Right of every row's ink, before and after, the list shows its ground only: those pixels stay. A row
    // in another state than its plain one, or a live widget, may paint anywhere.
    QRect moved = area;
    if (blit && mayNarrow && plainState()) {
        int right = 0;
        for (const Placed& was : before) right = std::max(right, was.inkRight);
        for (const Placed& now : visible_) right = std::max(right, now.inkRight);
        moved.setRight(std::min(area.right(), area.left() + right));
    }
    // Scrolling marks the strip it uncovers itself.
    if (blit) port->scroll(0, dy, moved);
    region &= area;
    if (!region.isEmpty()) port->update(region);
    return blit;
}

bool VirtualList::plainState() const {
    return hovered_.isEmpty() && hoverGroup_.empty() && selected_.empty() && current_.isEmpty() &&
           pressKey_.isEmpty() && pressed_.isEmpty() && !selAnchor_ && live_.empty();
}

void VirtualList::setMovePixelsAtFrame(bool atFrame) {
    if (!atFrame) movePixelsNow();
    movePixelsAtFrame_ = atFrame;
}

void VirtualList::markItemChanged(const QString& key, const QRect& rect) {
    if (pendingMove_) {
        pendingMove_->dirty.insert(key);  // painted where it stands once the pixels have moved
    } else if (!rect.isEmpty()) {
        viewport()->update(rect);
    }
}

void VirtualList::movePixelsNow() {
    if (!pendingMove_) return;
    PendingMove pending = std::move(*pendingMove_);
    pendingMove_.reset();
    repaintChanges(pending.shown, pending.dirty, pending.all, pending.plainWhenShown);
}

void VirtualList::hideEvent(QHideEvent* event) {
    // Shown again, the list is painted whole.
    if (pendingMove_) pendingMove_->all = true;
    QAbstractScrollArea::hideEvent(event);
}

bool VirtualList::eventFilter(QObject* watched, QEvent* event) {
    // The window paints (or shows a part of itself again): the pixels first go where the rows now are.
    if (pendingMove_ && frameWindow_ &&
        ((watched == frameWindow_ && event->type() == QEvent::UpdateRequest) ||
         (watched == frameWindow_->windowHandle() && event->type() == QEvent::Expose)))
        movePixelsNow();
    return QAbstractScrollArea::eventFilter(watched, event);
}

void VirtualList::setGround(std::function<QColor(const Tokens&)> ground) {
    ground_ = std::move(ground);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, static_cast<bool>(ground_));
    viewport()->update();
}

// Between frames, the items just beyond both edges are laid out ahead, so that an item scrolling in costs
// only its paint in the frame that shows it.
void VirtualList::schedulePrefetch() {
    if (prefetchPosted_ || !source_ || visible_.empty()) return;
    prefetchPosted_ = true;
    QTimer::singleShot(0, this, [this] {
        prefetchPosted_ = false;
        prefetch();
    });
}

void VirtualList::prefetch() {
    if (!source_ || visible_.empty()) return;
    const std::size_t count = source_->count();
    const auto first = source_->indexOf(visible_.front().key);
    const auto last = source_->indexOf(visible_.back().key);
    if (!first || !last) return;
    constexpr std::size_t kAhead = 2;
    for (std::size_t i = *last + 1; i < count && i <= *last + kAhead; ++i) cached(source_->keyAt(i));
    for (std::size_t i = *first; i > 0 && i + kAhead > *first; --i) cached(source_->keyAt(i - 1));
}

void VirtualList::syncScrollBar() {
    QScrollBar* bar = verticalScrollBar();
    syncingBar_ = true;
    const std::size_t count = source_ ? source_->count() : 0;
    const long long total = estimatedTotalHeight();
    const int vh = viewport()->height();
    const int max = static_cast<int>(std::clamp(total - vh, 0LL, static_cast<long long>(INT_MAX / 2)));
    bar->setRange(0, max);
    bar->setPageStep(std::max(1, vh));
    int value = max;
    if (!atBottom_ && count > 0 && anchorHint_ < count) {
        const int h = std::max(1, heightOf(anchor_));
        const long long top = heightAbove(anchorHint_);
        const long long est = std::max(1LL, heightAbove(anchorHint_ + 1) - top);
        const long long at = top + static_cast<long long>(std::max(0, offset_)) * est / h;
        value = static_cast<int>(std::clamp(at, 0LL, static_cast<long long>(std::max(0, max - 1))));
    }
    bar->setValue(value);
    syncingBar_ = false;
}

void VirtualList::scrollContentsBy(int, int) {
    if (syncingBar_ || !source_ || source_->count() == 0) return;
    QScrollBar* bar = verticalScrollBar();
    if (bar->value() >= bar->maximum()) {
        scrollToBottom();
        return;
    }
    const long long value = bar->value();
    // The last item whose estimated top is at or above the value.
    std::size_t lo = 0;
    std::size_t hi = source_->count() - 1;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (heightAbove(mid) <= value) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    const std::size_t index = lo;
    const long long top = heightAbove(index);
    const long long est = std::max(1LL, heightAbove(index + 1) - top);
    anchor_ = source_->keyAt(index);
    anchorHint_ = index;
    offset_ = static_cast<int>(std::max(0LL, value - top) * heightAt(index) / est);
    relayout({}, false);
}

void VirtualList::scrollTo(const QString& key, int offset) {
    if (!source_) return;
    const auto at = source_->indexOf(key);
    if (!at) return;
    anchor_ = key;
    anchorHint_ = *at;
    offset_ = offset;
    relayout({}, false);
}

void VirtualList::scrollToBottom() {
    anchorAtBottom();
    relayout({}, false);
}

void VirtualList::anchorAtBottom() {
    const std::size_t count = source_ ? source_->count() : 0;
    if (count == 0) return;
    anchorHint_ = count - 1;
    anchor_ = source_->keyAt(anchorHint_);
    offset_ = heightAt(anchorHint_);  // normalize brings the last item's bottom to the viewport's bottom
}

void VirtualList::scrollBy(int dy) {
    if (dy == 0 || !source_) return;
    offset_ += dy;
    relayout({}, false);
}

void VirtualList::ensureVisible(const QString& key) {
    const QRect r = itemRect(key);
    const int vh = viewport()->height();
    if (!r.isNull() && r.top() >= 0 && r.bottom() < vh) return;
    if (!source_ || !source_->indexOf(key)) return;
    if (!r.isNull() && r.top() < 0) {
        scrollTo(key, 0);
        return;
    }
    const auto at = source_->indexOf(key);
    const auto first = visible_.empty() ? std::size_t{0} : source_->indexOf(visible_.front().key).value_or(0);
    if (r.isNull() && *at < first) {
        scrollTo(key, 0);
        return;
    }
    // Below: its bottom at the viewport's bottom.
    scrollTo(key, heightOf(key) - vh);
}

void VirtualList::apply(const state::KeyedChanges<QString>& changes, bool toBottom) {
    if (!source_) return;
    prefixDirty_ = true;
    applyKept(changes, toBottom);
}

void VirtualList::applyAtEnds(const state::KeyedChanges<QString>& changes, bool toBottom) {
    if (!source_) return;
    const std::size_t count = source_->count();
    const std::size_t was = own_.size() - 1 - prefixBase_;
    const std::size_t dropped = changes.removed.size();
    const std::size_t added = changes.inserted.size();
    bool kept = !prefixDirty_ && !changes.reset && changes.moved.empty() && was >= dropped &&
                count == was - dropped + added;
    for (const QString& key : changes.inserted) {
        if (!kept) break;
        const auto i = source_->indexOf(key);
        kept = i && *i + added >= count;
    }
    if (kept) {
        prefixBase_ += dropped;
        for (std::size_t i = count - added; i < count; ++i) {
            const int own = source_->estimatedHeightAt(i);
            own_.push_back(own_.back() + std::max(0, own));
            plain_.push_back(plain_.back() + (own > 0 ? 0 : 1));
        }
        // An updated item whose estimate changed sums everything again.
        for (const auto& [key, flags] : changes.updated) {
            const auto i = source_->indexOf(key);
            if (!i) {
                kept = false;
                break;
            }
            const int own = source_->estimatedHeightAt(*i);
            const std::size_t at = prefixBase_ + *i;
            if (own_[at + 1] - own_[at] != std::max(0, own) ||
                plain_[at + 1] - plain_[at] != (own > 0 ? 0u : 1u)) {
                kept = false;
                break;
            }
        }
        // The sums of items long gone are dropped now and then.
        if (prefixBase_ > 4096 && prefixBase_ * 2 > own_.size()) kept = false;
    }
    if (!kept) prefixDirty_ = true;
    applyKept(changes, toBottom);
}

void VirtualList::applyKept(const state::KeyedChanges<QString>& changes, bool toBottom) {
    const bool follow = toBottom || (stick_ && atBottom_);
    if (changes.reset) {
        reload();
        if (follow) scrollToBottom();
        return;
    }
    std::unordered_set<QString> dirty;
    for (const QString& key : changes.removed) {
        if (drag_.active && key == drag_.key) cancelReorder();  // the dragged item went
        releaseLive(key);
        cache_.erase(key);
        dirty.insert(key);  // a key that comes back is a new item
        selected_.erase(key);
        if (hovered_ == key) hovered_.clear();
        if (pressed_ == key) pressed_.clear();
        if (current_ == key) current_.clear();
        if ((selAnchor_ && selAnchor_->key == key) || (selFocus_ && selFocus_->key == key)) {
            selAnchor_.reset();
            selFocus_.reset();
            textDragging_ = false;
            if (onTextSelectionChanged) onTextSelectionChanged();
        }
    }
    auto remake = [&](const QString& key) {
        auto found = cache_.find(key);
        if (found == cache_.end()) return;
        // Live widgets of blocks that rebind wait for the new item's blocks; the others go now.
        if (auto l = live_.find(key); l != live_.end()) {
            ListItem* item = found->second.item.get();
            Carried carry;
            carry.lives.resize(l->second.size());
            bool kept = false;
            for (std::size_t b = 0; b < l->second.size(); ++b) {
                Live& live = l->second[b];
                const RowBlock* block = item && static_cast<int>(b) < item->blockCount()
                                            ? item->block(static_cast<int>(b))
                                            : nullptr;
                if (!live.widget) continue;
                if (block && block->rebindsLive()) {
                    carry.lives[b] = live;
                    kept = true;
                } else {
                    retireLive(key, live, block);
                }
            }
            live_.erase(l);
            if (kept) {
                carry.item = std::move(found->second.item);
                carried_[key] = std::move(carry);
            }
        }
        cache_.erase(found);
        dirty.insert(key);
    };
    for (const auto& [key, flags] : changes.updated) remake(key);
    for (const QString& key : changes.moved) remake(key);
    if (follow) anchorAtBottom();
    relayout(dirty, false);
}

void VirtualList::syncLiveBlocks() {
    std::unordered_set<QString> shown;
    for (const Placed& p : visible_) {
        if (!p.item || p.height <= 0) continue;  // a dragged item's closed place shows nothing
        const auto n = static_cast<std::size_t>(std::max(0, p.item->blockCount()));
        auto found = live_.find(p.key);
        if (found != live_.end() && found->second.size() != n) {
            releaseLive(p.key);
            found = live_.end();
        }
        if (n == 0) continue;
        if (found == live_.end()) found = live_.emplace(p.key, std::vector<Live>(n)).first;
        auto& lives = found->second;
        shown.insert(p.key);
        for (int b = 0; b < static_cast<int>(n); ++b) {
            const RowBlock* block = p.item->block(b);
            const QString kind = block ? block->liveKind() : QString();
            Live& live = lives[static_cast<std::size_t>(b)];
            if (kind.isEmpty()) continue;
            bool fresh = false;
            if (!live.widget) {
                QWidget* w = nullptr;
                // The widget of the block this one replaces, when both rebind and are of one kind.
                if (auto c = carried_.find(p.key); c != carried_.end() && block->rebindsLive() &&
                                                   static_cast<std::size_t>(b) < c->second.lives.size()) {
                    Live& was = c->second.lives[static_cast<std::size_t>(b)];
                    if (was.widget && was.kind == kind) {
                        w = was.widget;
                        was = Live{};
                    }
                }
                auto& idle = pool_[kind];
                while (!w && !idle.empty()) {
                    w = idle.back();
                    idle.pop_back();
                }
                if (!w) w = block->createLive(viewport());
                if (!w) continue;
                block->bindLive(w);
                live = Live{kind, w};
                fresh = true;
            }
            const QRect place = p.item->blockRect(b).translated(0, p.top);
            // A widget shown again from the pool, or moved, paints itself where it now stands: Qt would show
            // what its old place held in the backing store, which the list may have painted over meanwhile.
            if (fresh || live.widget->geometry() != place || live.widget->isHidden()) {
                live.widget->setGeometry(place);
                live.widget->show();
                live.widget->update();
            }
        }
    }
    std::vector<QString> gone;
    for (const auto& [key, lives] : live_)
        if (!shown.count(key)) gone.push_back(key);
    for (const QString& key : gone) releaseLive(key);
    // Carried widgets not taken again are unbound by the blocks they were bound to.
    auto carried = std::move(carried_);
    carried_.clear();
    for (auto& [key, carry] : carried)
        for (std::size_t b = 0; b < carry.lives.size(); ++b) {
            if (!carry.lives[b].widget) continue;
            const RowBlock* block = carry.item && static_cast<int>(b) < carry.item->blockCount()
                                        ? carry.item->block(static_cast<int>(b))
                                        : nullptr;
            retireLive(key, carry.lives[b], block);
        }
}

void VirtualList::remeasure(const QString& key) {
    auto found = cache_.find(key);
    if (found == cache_.end() || !found->second.item) return;
    found->second.item->forgetLayout();
    found->second.width = -1;  // laid out again by the next layout, the same item and live widgets
    if (stick_ && atBottom_) anchorAtBottom();
    relayout({key}, false);
}

bool VirtualList::remeasureRowOf(QWidget* live) {
    for (QWidget* w = live ? live->parentWidget() : nullptr; w; w = w->parentWidget()) {
        auto* list = qobject_cast<QAbstractScrollArea*>(w) ? dynamic_cast<VirtualList*>(w) : nullptr;
        if (!list) continue;
        const auto key = list->liveKeyOf(live);
        if (!key) return false;
        // On the next turn: the widget may be asking from inside the list's own layout (being unbound).
        QTimer::singleShot(0, list, [list, row = *key] { list->remeasure(row); });
        return true;
    }
    return false;
}

void VirtualList::releaseLive(const QString& key) {
    auto found = live_.find(key);
    if (found == live_.end()) return;
    auto c = cache_.find(key);
    ListItem* item = c != cache_.end() ? c->second.item.get() : nullptr;
    for (std::size_t b = 0; b < found->second.size(); ++b) {
        Live& live = found->second[b];
        if (!live.widget) continue;
        const RowBlock* block =
            item && static_cast<int>(b) < item->blockCount() ? item->block(static_cast<int>(b)) : nullptr;
        retireLive(key, live, block);
    }
    live_.erase(found);
}

void VirtualList::retireLive(const QString& key, Live& live, const RowBlock* block) {
    if (!live.widget) return;
    if (block) block->unbindLive(live.widget);
    if (!live.widget) return;
    // A focused live widget that goes hands the focus to the list (hiding it would send the focus along
    // the chain, through this list in the middle of its layout).
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == live.widget || live.widget->isAncestorOf(focus))) {
        current_ = key;
        setFocus(Qt::OtherFocusReason);
    }
    live.widget->hide();
    auto& idle = pool_[live.kind];
    if (idle.size() < kPoolSpare) {
        idle.push_back(live.widget);
    } else {
        delete live.widget.data();
    }
    live = Live{};
}

int VirtualList::liveWidgetCount() const {
    int n = 0;
    for (const auto& [key, lives] : live_)
        for (const Live& live : lives)
            if (live.widget && live.widget->isVisible()) ++n;
    return n;
}

void VirtualList::dropHiddenItems() {
    std::unordered_set<QString> keep;
    for (const Placed& p : visible_) keep.insert(p.key);
    if (drag_.active) keep.insert(drag_.key);
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (keep.count(it->first) || live_.count(it->first)) {
            ++it;
        } else {
            it = cache_.erase(it);
        }
    }
}

void VirtualList::trimCache() {
    if (cache_.size() <= kCacheKeep + visible_.size() * 2) return;
    std::unordered_set<QString> keep;
    for (const Placed& p : visible_) keep.insert(p.key);
    if (!current_.isEmpty()) keep.insert(current_);
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (keep.count(it->first) || live_.count(it->first)) {
            ++it;
        } else {
            it = cache_.erase(it);
        }
    }
}

void VirtualList::syncAccessibleItems() {
    if (accessibleIds_.empty()) return;
    std::unordered_set<QString> shown;
    for (const Placed& p : visible_) shown.insert(p.key);
    for (auto it = accessibleIds_.begin(); it != accessibleIds_.end();) {
        if (shown.count(it->first)) {
            ++it;
            continue;
        }
        QAccessible::deleteAccessibleInterface(it->second);
        it = accessibleIds_.erase(it);
    }
}

QRect VirtualList::itemRect(const QString& key) const {
    for (const Placed& p : visible_)
        if (p.key == key) return QRect(0, p.top, viewport()->width(), p.height);
    return {};
}

std::vector<QString> VirtualList::visibleKeys() const {
    std::vector<QString> keys;
    keys.reserve(visible_.size());
    for (const Placed& p : visible_) keys.push_back(p.key);
    return keys;
}

std::vector<QString> VirtualList::madeKeys() const {
    std::vector<QString> keys;
    keys.reserve(cache_.size());
    for (const auto& entry : cache_) keys.push_back(entry.first);
    return keys;
}

ListItem* VirtualList::visibleItem(const QString& key) const {
    for (const Placed& p : visible_)
        if (p.key == key) return p.item;
    return nullptr;
}

std::optional<QString> VirtualList::keyAt(QPoint pos) const {
    if (!viewport()->rect().contains(pos)) return std::nullopt;
    for (const Placed& p : visible_)
        if (pos.y() >= p.top && pos.y() < p.top + p.height) return p.key;
    return std::nullopt;
}

ItemState VirtualList::stateOf(const QString& key) const {
    ItemState s;
    s.hovered = hovered_ == key || hoverGroup_.count(key) > 0;
    s.selected = selected_.count(key) > 0;
    s.current = current_ == key;
    s.focused = s.current && hasFocus() && keyboardFocus_;
    s.pressed = pressed_ == key && hovered_ == key;
    return s;
}

void VirtualList::updateItem(const QString& key) {
    if (key.isEmpty()) return;
    const QRect r = itemRect(key);
    if (!r.isNull()) markItemChanged(key, r);
}

void VirtualList::setPressScale(const QString& key, double scale) {
    if (key != pressKey_) {
        updateItem(pressKey_);
        pressKey_ = scale < 1 ? key : QString();
    }
    pressScale_ = pressKey_.isEmpty() ? 1.0 : scale;
    updateItem(key);
}

void VirtualList::setSelectionMode(Selection mode) {
    mode_ = mode;
    if (mode_ == Selection::none) {
        for (const QString& key : selected_) updateItem(key);
        selected_.clear();
    }
}

void VirtualList::setSelected(const QString& key, bool selected) {
    if (mode_ == Selection::none) return;
    if (selected && mode_ == Selection::single) {
        for (const QString& other : selected_) updateItem(other);
        selected_.clear();
    }
    if (selected) {
        selected_.insert(key);
    } else {
        selected_.erase(key);
    }
    updateItem(key);
}

void VirtualList::setCurrentKey(const QString& key) {
    if (current_ == key) return;
    updateItem(current_);
    current_ = key;
    updateItem(current_);
    if (QAccessible::isActive() && !key.isEmpty()) {
        auto* list = QAccessible::queryAccessibleInterface(this);
        if (QAccessibleInterface* item = list ? list->focusChild() : nullptr) {
            QAccessibleEvent event(item, QAccessible::Focus);
            QAccessible::updateAccessibility(&event);
        }
    }
    if (onCurrentChanged) onCurrentChanged(current_);
}

void VirtualList::setHoverGroup(const std::vector<QString>& keys) {
    std::unordered_set<QString> next(keys.begin(), keys.end());
    if (next == hoverGroup_) return;
    for (const QString& key : hoverGroup_)
        if (!next.count(key)) updateItem(key);
    for (const QString& key : next)
        if (!hoverGroup_.count(key)) updateItem(key);
    hoverGroup_ = std::move(next);
}

void VirtualList::setHovered(const QString& key) {
    if (hovered_ == key) return;
    updateItem(hovered_);
    hovered_ = key;
    updateItem(hovered_);
}

void VirtualList::setPressed(const QString& key) {
    if (pressed_ == key) return;
    updateItem(pressed_);
    pressed_ = key;
    updateItem(pressed_);
}

void VirtualList::moveCurrent(int steps) {
    const std::size_t count = source_ ? source_->count() : 0;
    if (count == 0) return;
    long long at = -1;
    if (!current_.isEmpty())
        if (auto i = source_->indexOf(current_)) at = static_cast<long long>(*i);
    // Without a current item the first one on screen becomes current.
    at = at < 0 ? static_cast<long long>(anchorIndex()) : at + steps;
    at = std::clamp(at, 0LL, static_cast<long long>(count) - 1);
    const QString key = source_->keyAt(static_cast<std::size_t>(at));
    setCurrentKey(key);
    if (mode_ == Selection::single) setSelected(key, true);
    ensureVisible(key);
}

// ---- reordering by drag

void VirtualList::followReorderPress(const QString& key, QPoint viewportPos) {
    if (!source_ || !canReorder || !canReorder(key) || drag_.active) return;
    const QRect r = itemRect(key);
    if (r.isEmpty()) return;
    if (session_) session_->abort();
    QPointer<VirtualList> self(this);
    DragSession::Options options;
    options.threshold = 4;
    options.hold = reorderHold;
    options.picture = r;
    // Only the movement along the list counts: the picture keeps to the list's column.
    const int column = viewport()->mapTo(window(), QPoint(0, 0)).x() + (viewportPos.x() - r.left());
    options.constrain = [column](QPoint at) { return QPoint(column, at.y()); };
    DragSession::Handlers handlers;
    handlers.started = [self, key, grab = viewportPos - r.topLeft()](QPoint) {
        if (!self) return;
        self->drag_.grab = grab;
        self->startReorder(key);
    };
    handlers.moved = [self](QPoint at) {
        if (self) self->reorderMoved(self->viewport()->mapFrom(self->window(), at));
    };
    handlers.dropped = [self](QPoint) {
        if (self) self->endReorder(true);
    };
    handlers.cancelled = [self] {
        if (self) self->endReorder(false);
    };
    session_ = DragSession::begin(viewport(), viewportPos, std::move(options), std::move(handlers));
}

void VirtualList::startReorder(const QString& key) {
    const auto at = source_ ? source_->indexOf(key) : std::nullopt;
    if (!at) return;
    drag_.active = true;
    drag_.key = key;
    drag_.from = *at;
    drag_.insert = *at;
    drag_.height = heightOf(key);
    drag_.pointer = itemRect(key).topLeft() + drag_.grab;
    setHovered({});
    if (!edgeScroll_) edgeScroll_ = kitClock().createTimer([this] { reorderScrollStep(); });
    edgeScroll_->start(std::chrono::milliseconds(reorder::kAutoScrollStepMs), true);
    if (onReorderStart) onReorderStart(key);
    relayout({}, true);
}

void VirtualList::reorderMoved(QPoint viewportPos) {
    if (!drag_.active) return;
    drag_.pointer = viewportPos;
    updateInsert();
}

// The gap goes before the first item whose middle lies below the picture's middle.
void VirtualList::updateInsert() {
    if (!drag_.active || !source_) return;
    const int middle = drag_.pointer.y() - drag_.grab.y() + drag_.height / 2;
    std::optional<std::size_t> insert;
    std::size_t last = 0;
    bool any = false;
    for (const Placed& p : visible_) {
        if (p.key == drag_.key) continue;
        const auto at = source_->indexOf(p.key);
        if (!at) continue;
        any = true;
        last = *at;
        if (middle < p.top + p.height / 2) {
            insert = *at;
            break;
        }
    }
    if (!any) return;
    const std::size_t next = insert ? *insert : last + 1;
    if (next == drag_.insert) return;
    drag_.insert = next;
    relayout({}, true);
}

std::vector<std::pair<QString, std::size_t>> VirtualList::reorderMovesFor(const QString& key) const {
    std::vector<std::pair<QString, std::size_t>> moves;
    const auto at = source_ ? source_->indexOf(key) : std::nullopt;
    if (!at || !canReorder || !canReorder(key)) return moves;
    const std::size_t count = source_->count();
    const Env& env = envOf(this);
    if (*at > 0) {
        moves.emplace_back(env.text(i18n::trKey("kit.reorder.toStart")), 0);
        moves.emplace_back(env.text(i18n::trKey("kit.reorder.up")), *at - 1);
    }
    if (*at + 1 < count) {
        moves.emplace_back(env.text(i18n::trKey("kit.reorder.down")), *at + 2);
        moves.emplace_back(env.text(i18n::trKey("kit.reorder.toEnd")), count);
    }
    return moves;
}

void VirtualList::moveItem(const QString& key, std::size_t insert) {
    const auto at = source_ ? source_->indexOf(key) : std::nullopt;
    if (!at || insert > source_->count()) return;
    cancelReorder();
    if (!reorder::ReorderCore::newIndexFor(static_cast<int>(*at), static_cast<int>(insert))) return;
    if (onReorder) onReorder(key, *at, insert);
}

std::optional<std::size_t> VirtualList::reorderInsertIndex() const {
    return drag_.active ? std::optional<std::size_t>(drag_.insert) : std::nullopt;
}

void VirtualList::reorderScrollStep() {
    if (!drag_.active) {
        if (edgeScroll_) edgeScroll_->stop();
        return;
    }
    const int top = drag_.pointer.y() - drag_.grab.y();
    const QRectF picture(0, top, viewport()->width(), drag_.height);
    const QRectF view(viewport()->rect());
    // The package's rule on a position far from both ends; the list's own ends stop the scroll.
    constexpr double kFar = 1e9;
    const auto next =
        reorder::autoScrollStep(reorder::Axis::vertical, false, picture, view, kFar, 0, 2 * kFar);
    if (!next) return;
    const int dy = qRound(*next - kFar);
    if (dy == 0) return;
    const Position before = position();
    scrollBy(dy);
    if (position() != before) updateInsert();
}

void VirtualList::cancelReorder() {
    if (session_) session_->abort();
    session_ = nullptr;
    if (drag_.active) endReorder(false);
}

void VirtualList::endReorder(bool dropped) {
    if (edgeScroll_) edgeScroll_->stop();
    if (session_) session_->abort();
    session_ = nullptr;
    if (!drag_.active) return;
    const Drag done = drag_;
    drag_ = Drag{};
    relayout({}, true);
    const auto moved =
        reorder::ReorderCore::newIndexFor(static_cast<int>(done.from), static_cast<int>(done.insert));
    if (onReorderEnd)
        onReorderEnd(done.key, dropped ? std::optional<std::size_t>(done.insert) : std::nullopt);
    if (dropped && moved && onReorder) onReorder(done.key, done.from, done.insert);
}

void VirtualList::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const Tokens& tokens = tokensOf(this);
    if (ground_) {
        const QColor ground = ground_(tokens);
        for (const QRect& r : event->region()) painter.fillRect(r, ground);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const int width = viewport()->width();
    for (const Placed& p : visible_) {
        const QRect r(0, p.top, width, p.height);
        if (!p.item || !event->region().intersects(r)) continue;
        painter.save();
        painter.translate(0, p.top);
        painter.setClipRect(QRect(0, 0, width, p.height));
        if (p.key == pressKey_ && pressScale_ < 1) {
            const QPointF centre(width / 2.0, p.height / 2.0);
            painter.translate(centre);
            painter.scale(pressScale_, pressScale_);
            painter.translate(-centre);
        }
        ItemState state = stateOf(p.key);
        if (selAnchor_) state.text = textRangeOf(p.key);
        if (state.text) {
            if (InlineSelection* text = textOf(p.key)) {
                text->selectPoints(state.text->first, state.text->second);
                const auto& pieces = text->pieces();
                for (int i = 0; i < static_cast<int>(pieces.size()); ++i) {
                    if (!text->highlighted(i)) continue;
                    QRectF band = pieces[std::size_t(i)].box;
                    if (pieces[std::size_t(i)].kind == SelectablePiece::Kind::text) {
                        const auto [from, to] = text->selectedRange(i);
                        const auto& edges = pieces[std::size_t(i)].edges;
                        if (std::size_t(to) < edges.size()) {
                            band.setLeft(edges[std::size_t(from)]);
                            band.setRight(edges[std::size_t(to)]);
                        }
                    }
                    painter.fillRect(band, kTextSelectionColour);
                }
            }
        }
        p.item->paint(painter, QRect(0, 0, width, p.height), state, tokens);
        painter.restore();
    }
}

void VirtualList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Every item may be laid out for a new width: all is painted again.
    if (stick_ && atBottom_) anchorAtBottom();
    relayout({}, true);
}

bool VirtualList::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (textPressed_ && (e->buttons() & Qt::LeftButton)) {
                const QPoint at = e->position().toPoint();
                if (!textDragging_ &&
                    (at - textPress_).manhattanLength() >= QApplication::startDragDistance())
                    textDragging_ = true;
                if (textDragging_) {
                    textDragTo(at);
                    return true;
                }
            }
            const auto key = keyAt(e->position().toPoint());
            setHovered(key.value_or(QString()));
            Qt::CursorShape cursor = Qt::ArrowCursor;
            if (key) {
                const QRect r = itemRect(*key);
                if (ListItem* item = visibleItem(*key))
                    cursor = item->hitTest(e->position().toPoint() - r.topLeft()).cursor;
            }
            viewport()->setCursor(cursor);
            return true;
        }
        case QEvent::Leave:
            setHovered({});
            return QAbstractScrollArea::viewportEvent(event);
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            setFocus(Qt::MouseFocusReason);
            if (std::exchange(keyboardFocus_, false)) updateItem(current_);
            const auto key = keyAt(e->position().toPoint());
            if (textSelectable_ && e->button() == Qt::LeftButton) {
                const QPoint at = e->position().toPoint();
                // Timed on the kit clock, as the list's other timers.
                const bool triple = doubleAt_ &&
                                    kitClock().monotonicNow() - *doubleAt_ <
                                        std::chrono::milliseconds(QApplication::doubleClickInterval()) &&
                                    (at - doublePos_).manhattanLength() <= QApplication::startDragDistance();
                doubleAt_.reset();
                if (const auto point = textPointAt(at)) {
                    if (triple) {
                        // The row whole.
                        InlineSelection* text = textOf(point->key);
                        selectText({point->key, {}},
                                   {point->key, text ? text->endPoint() : SelectionPoint{}});
                    } else if ((e->modifiers() & Qt::ShiftModifier) && selAnchor_) {
                        selectText(*selAnchor_, *point);
                    } else {
                        selectText(*point, *point);
                    }
                    textPressed_ = true;
                    textDragging_ = false;
                    textPress_ = at;
                    textPointer_ = at;
                }
            }
            if (!key) return true;
            if (e->button() == Qt::LeftButton) {
                // The pointer is over what it presses, whether or not a move came before.
                setHovered(*key);
                setPressed(*key);
                followReorderPress(*key, e->position().toPoint());
            }
            setCurrentKey(*key);
            if (mode_ == Selection::multi && (e->modifiers() & Qt::ControlModifier)) {
                setSelected(*key, !selected_.count(*key));
            } else if (mode_ != Selection::none &&
                       (e->button() == Qt::LeftButton || !selected_.count(*key))) {
                for (const QString& other : selected_) updateItem(other);
                selected_.clear();
                setSelected(*key, true);
            }
            return true;
        }
        case QEvent::MouseButtonDblClick: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (!textSelectable_ || e->button() != Qt::LeftButton)
                return QAbstractScrollArea::viewportEvent(event);
            // A word.
            if (const auto point = textPointAt(e->position().toPoint())) {
                if (InlineSelection* text = textOf(point->key)) {
                    const auto [from, to] = text->wordAt(point->at);
                    selectText({point->key, from}, {point->key, to});
                }
            }
            doubleAt_ = kitClock().monotonicNow();
            doublePos_ = e->position().toPoint();
            textPressed_ = false;
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton) {
                textPressed_ = false;
                textDragging_ = false;
                if (textEdgeScroll_) textEdgeScroll_->stop();
                setPressed({});
            }
            const auto key = keyAt(e->position().toPoint());
            if (key && e->button() == Qt::LeftButton && *key == current_ && onActivated) onActivated(*key);
            return true;
        }
        case QEvent::ContextMenu: {
            auto* e = static_cast<QContextMenuEvent*>(event);
            std::optional<QString> key;
            if (e->reason() == QContextMenuEvent::Keyboard) {
                if (!current_.isEmpty()) key = current_;
            } else {
                key = keyAt(e->pos());
            }
            if (e->reason() == QContextMenuEvent::Keyboard ? hasTextSelection() : insideSelection(e->pos())) {
                showSelectionMenu(e->reason() == QContextMenuEvent::Keyboard
                                      ? viewport()->mapToGlobal(viewport()->rect().center())
                                      : e->globalPos());
                return true;
            }
            if (key && onContextMenu) {
                const QRect r = itemRect(*key);
                const QPoint at = e->reason() == QContextMenuEvent::Keyboard && !r.isNull()
                                      ? viewport()->mapToGlobal(r.center())
                                      : e->globalPos();
                onContextMenu(*key, at);
            }
            return true;
        }
        case QEvent::ToolTip: {
            auto* e = static_cast<QHelpEvent*>(event);
            const auto key = keyAt(e->pos());
            QString tip;
            if (key) {
                if (ListItem* item = visibleItem(*key))
                    tip = item->hitTest(e->pos() - itemRect(*key).topLeft()).toolTip;
            }
            if (tip.isEmpty()) {
                QToolTip::hideText();
            } else {
                QToolTip::showText(e->globalPos(), plainToolTip(tip), viewport());
            }
            return true;
        }
        default:
            return QAbstractScrollArea::viewportEvent(event);
    }
}

void VirtualList::wheelEvent(QWheelEvent* event) {
    const int dy =
        !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() * 100 / 120;
    scrollBy(-dy);
    event->accept();
}

void VirtualList::keyPressEvent(QKeyEvent* event) {
    // The keyboard's item shows its focus ring from the first key on (a click does not show it).
    if (!keyboardFocus_) {
        keyboardFocus_ = true;
        updateItem(current_);
    }
    if (textSelectable_) {
        if (event->matches(QKeySequence::SelectAll)) {
            selectAllText();
            event->accept();
            return;
        }
        if (event->matches(QKeySequence::Copy)) {
            copySelection();
            event->accept();
            return;
        }
    }
    const int page = std::max(1, static_cast<int>(visible_.size()) - 1);
    switch (event->key()) {
        case Qt::Key_Down:
            moveCurrent(1);
            break;
        case Qt::Key_Up:
            moveCurrent(-1);
            break;
        case Qt::Key_PageDown:
            moveCurrent(page);
            break;
        case Qt::Key_PageUp:
            moveCurrent(-page);
            break;
        case Qt::Key_Home:
            moveCurrent(INT_MIN / 2);
            break;
        case Qt::Key_End:
            moveCurrent(INT_MAX / 2);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!current_.isEmpty() && onActivated) onActivated(current_);
            break;
        case Qt::Key_Space:
            if (!current_.isEmpty())
                setSelected(current_, mode_ == Selection::multi ? !selected_.count(current_) : true);
            break;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    event->accept();
}

std::optional<QString> VirtualList::liveKeyOf(const QWidget* widget) const {
    for (; widget && widget != viewport(); widget = widget->parentWidget()) {
        if (widget->parentWidget() != viewport()) continue;
        for (const auto& [key, lives] : live_)
            for (const Live& live : lives)
                if (live.widget == widget) return key;
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<QWidget*> VirtualList::tabStopsOf(const QString& key) const {
    std::vector<QWidget*> out;
    const auto found = live_.find(key);
    if (found == live_.end()) return out;
    const auto stop = [this](QWidget* w) {
        return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(window());
    };
    for (const Live& live : found->second) {
        if (!live.widget) continue;
        if (stop(live.widget)) out.push_back(live.widget);
        for (QWidget* w : live.widget->findChildren<QWidget*>())
            if (stop(w)) out.push_back(w);
    }
    return out;
}

bool VirtualList::focusNextPrevChild(bool next) {
    QWidget* focus = QApplication::focusWidget();
    const auto from = liveKeyOf(focus);
    const auto at = from && source_ ? source_->indexOf(*from) : std::nullopt;
    if (!at) return QAbstractScrollArea::focusNextPrevChild(next);
    const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    // The stops after (or before) the focused one inside its item.
    const std::vector<QWidget*> mine = tabStopsOf(*from);
    const auto here = std::find(mine.begin(), mine.end(), focus);
    if (here != mine.end() && (next ? here + 1 != mine.end() : here != mine.begin())) {
        (*(next ? here + 1 : here - 1))->setFocus(reason);
        return true;
    }
    // The next item (or the one before) with a stop: brought into view, where its live widgets are made.
    const std::size_t count = source_->count();
    for (std::size_t i = *at; next ? i + 1 < count : i > 0;) {
        i = next ? i + 1 : i - 1;
        const QString key = source_->keyAt(i);
        Cached& c = cached(key);
        bool live = false;
        for (int b = 0; c.item && b < c.item->blockCount() && !live; ++b) {
            const RowBlock* block = c.item->block(b);
            live = block && !block->liveKind().isEmpty();
        }
        if (!live) continue;
        ensureVisible(key);
        const std::vector<QWidget*> stops = tabStopsOf(key);
        if (stops.empty()) continue;
        (next ? stops.front() : stops.back())->setFocus(reason);
        return true;
    }
    // Past the list's end: the window's next stop outside the list.
    for (QWidget* w = next ? focus->nextInFocusChain() : focus->previousInFocusChain(); w && w != focus;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (isAncestorOf(w) || w == this) continue;
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisibleTo(window())) continue;
        w->setFocus(reason);
        return true;
    }
    return false;
}

void VirtualList::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    keyboardFocus_ =
        reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    updateItem(current_);
}

void VirtualList::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    updateItem(current_);
}

// ---- text selection across rows

void VirtualList::setTextSelectable(bool on) {
    textSelectable_ = on;
    if (!on) clearTextSelection();
}

bool VirtualList::hasTextSelection() const {
    return selAnchor_ && selFocus_ && !(*selAnchor_ == *selFocus_);
}

InlineSelection* VirtualList::textOf(const QString& key) {
    if (!source_ || !source_->indexOf(key)) return nullptr;
    Cached& c = cached(key);
    if (!c.item) return nullptr;
    if (!c.text) {
        c.text = std::make_unique<InlineSelection>();
        c.text->setPieces(c.item->selectionPieces());
    }
    return c.text.get();
}

bool VirtualList::textBefore(const TextPoint& a, const TextPoint& b) const {
    if (a.key == b.key) return a.at < b.at;
    const auto i = source_ ? source_->indexOf(a.key) : std::nullopt;
    const auto j = source_ ? source_->indexOf(b.key) : std::nullopt;
    return i && j && *i < *j;
}

std::optional<std::pair<SelectionPoint, SelectionPoint>> VirtualList::textRangeOf(const QString& key) const {
    if (!hasTextSelection() || !source_) return std::nullopt;
    const bool forward = !textBefore(*selFocus_, *selAnchor_);
    const TextPoint& from = forward ? *selAnchor_ : *selFocus_;
    const TextPoint& to = forward ? *selFocus_ : *selAnchor_;
    constexpr SelectionPoint kEnd{INT_MAX / 2, 0};
    if (key == from.key && key == to.key) return std::make_pair(from.at, to.at);
    if (key == from.key) return std::make_pair(from.at, kEnd);
    if (key == to.key) return std::make_pair(SelectionPoint{}, to.at);
    const auto i = source_->indexOf(key), a = source_->indexOf(from.key), b = source_->indexOf(to.key);
    if (i && a && b && *a < *i && *i < *b) return std::make_pair(SelectionPoint{}, kEnd);
    return std::nullopt;
}

std::optional<VirtualList::TextPoint> VirtualList::textPointAt(QPoint pos) {
    if (!source_ || visible_.empty()) return std::nullopt;
    const Placed* row = nullptr;
    for (const Placed& p : visible_) {
        if (!p.item || p.height <= 0) continue;
        if (!row) row = &p;  // above every row: the first one's start
        if (pos.y() >= p.top) row = &p;
    }
    if (!row) return std::nullopt;
    InlineSelection* text = textOf(row->key);
    if (!text) return TextPoint{row->key, {}};
    if (pos.y() < row->top) return TextPoint{row->key, {}};
    return TextPoint{row->key, text->pointAt(QPointF(pos.x(), pos.y() - row->top))};
}

bool VirtualList::insideSelection(QPoint pos) {
    if (!hasTextSelection()) return false;
    const auto key = keyAt(pos);
    if (!key) return false;
    const auto range = textRangeOf(*key);
    if (!range) return false;
    InlineSelection* text = textOf(*key);
    if (!text) return false;
    text->selectPoints(range->first, range->second);
    const QPointF local(pos.x(), pos.y() - itemRect(*key).top());
    const auto& pieces = text->pieces();
    for (int i = 0; i < static_cast<int>(pieces.size()); ++i)
        if (text->highlighted(i) && pieces[std::size_t(i)].box.contains(local)) return true;
    return false;
}

void VirtualList::selectText(const TextPoint& anchor, const TextPoint& focus) {
    if (selAnchor_ == anchor && selFocus_ == focus) return;
    selAnchor_ = anchor;
    selFocus_ = focus;
    textSelectionChanged();
}

void VirtualList::clearTextSelection() {
    if (!selAnchor_) return;
    selAnchor_.reset();
    selFocus_.reset();
    textSelectionChanged();
}

void VirtualList::selectAllText() {
    if (!source_ || source_->count() == 0) return;
    const QString last = source_->keyAt(source_->count() - 1);
    InlineSelection* text = textOf(last);
    selectText({source_->keyAt(0), {}}, {last, text ? text->endPoint() : SelectionPoint{}});
}

void VirtualList::textSelectionChanged() {
    viewport()->update();
    if (onTextSelectionChanged) onTextSelectionChanged();
}

void VirtualList::textDragTo(QPoint pos) {
    textPointer_ = pos;
    if (const auto point = textPointAt(pos); point && selAnchor_) selectText(*selAnchor_, *point);
    // Past the top or the bottom the list scrolls on by itself while the button stays down.
    const bool outside = pos.y() < 0 || pos.y() >= viewport()->height();
    if (outside) {
        if (!textEdgeScroll_) textEdgeScroll_ = kitClock().createTimer([this] { textEdgeScrollStep(); });
        if (!textEdgeScroll_->isActive())
            textEdgeScroll_->start(std::chrono::milliseconds(reorder::kAutoScrollStepMs), true);
    } else if (textEdgeScroll_) {
        textEdgeScroll_->stop();
    }
}

void VirtualList::textEdgeScrollStep() {
    if (!textDragging_) {
        if (textEdgeScroll_) textEdgeScroll_->stop();
        return;
    }
    const int h = viewport()->height();
    const int beyond = textPointer_.y() < 0    ? textPointer_.y()
                       : textPointer_.y() >= h ? textPointer_.y() - h + 1
                                               : 0;
    if (beyond == 0) return;
    // Faster the farther the pointer is past the edge, at most 20 px a step.
    const int dy = std::clamp(beyond / 2, -20, 20) + (beyond < 0 ? -1 : 1);
    scrollBy(dy);
    textDragTo(textPointer_);
}

QString VirtualList::selectedText() {
    if (!hasTextSelection() || !source_) return {};
    const bool forward = !textBefore(*selFocus_, *selAnchor_);
    const TextPoint from = forward ? *selAnchor_ : *selFocus_;
    const TextPoint to = forward ? *selFocus_ : *selAnchor_;
    const auto a = source_->indexOf(from.key), b = source_->indexOf(to.key);
    if (!a || !b) return {};
    auto partOf = [&](const QString& key, SelectionPoint x, std::optional<SelectionPoint> y) {
        InlineSelection* text = textOf(key);
        if (!text) return QString();
        text->selectPoints(x, y.value_or(text->endPoint()));
        return text->selectedText();
    };
    if (*a == *b) return partOf(from.key, from.at, to.at);
    QString out = partOf(from.key, from.at, std::nullopt);
    for (std::size_t i = *a + 1; i < *b; ++i) {
        // Rows between, whole: a laid-out one from its item, any other from the source without a layout.
        const QString key = source_->keyAt(i);
        const auto found = cache_.find(key);
        out += found != cache_.end() && found->second.item ? found->second.item->selectionText()
                                                           : source_->selectionTextAt(i);
    }
    out += partOf(to.key, {}, to.at);
    return out;
}

void VirtualList::copySelection() {
    const QString text = selectedText();
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void VirtualList::showSelectionMenu(QPoint globalPos) {
    if (onSelectionMenu) {
        onSelectionMenu(globalPos);
        return;
    }
    const Env& env = envOf(this);
    const QString copy = env.text(i18n::trKey("kit.selection.copy"));
    const QString all = env.text(i18n::trKey("kit.selection.selectAll"));
    QPointer<VirtualList> self(this);
    MenuOptions options;
    options.width = 220;
    options.anchorRect = QRectF(globalPos, QSizeF(1, 1));
    openAdaptiveMenu(
        this,
        [self, copy, all](Layer& menu) {
            Layer* layer = &menu;
            // Each entry closes the menu, then acts on the list (while it lives).
            const auto entry = [layer, self](const QString& label, AppIconName icon, const QString& key,
                                             void (VirtualList::*deed)()) {
                return contextMenuItem({.label = label,
                                        .onTap =
                                            [layer, self, deed] {
                                                layer->close();
                                                if (self) (self.data()->*deed)();
                                            },
                                        .icon = icon,
                                        .key = key});
            };
            return std::vector<QWidget*>{
                entry(copy, AppIconName::copy, QStringLiteral("list-selection-menu:copy"),
                      &VirtualList::copySelection),
                entry(all, AppIconName::selectionAll, QStringLiteral("list-selection-menu:select-all"),
                      &VirtualList::selectAllText)};
        },
        options);
}

void makePlainSidebarList(VirtualList* list) {
    list->setFrameShape(QFrame::NoFrame);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    list->setSelectionMode(VirtualList::Selection::none);
}

}  // namespace talemo::ui
