// The hover machinery of the message list: which message shows its hover bar (the pointer in the message's
// zone or on its bar, not while scrolling, dragging, selecting messages or editing it; always while a popup
// of it is open or a quick reaction holds it), two bars that move to the hovered message's block, the
// bar's actions, the row menu on a secondary click, double-click quick reactions and the selection of
// message text by press-drag and double click.

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QWheelEvent>
#include <cmath>

#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "features/chat/actions/hover_placement.h"
#include "features/chat/list/list_chrome_metrics.h"
#include "features/chat/list/list_items.h"
#include "features/chat/list/message_list_view.h"
#include "features/chat/list/rows/row_blocks.h"
#include "features/expressions/expression_pictures.h"
#include "shared/markdown_view/link_context_menu.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/context_press.h"
#include "shared/widgets/inline_selection.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::chat {

namespace {

using Ms = std::chrono::milliseconds;
constexpr int kDragHide = 18;        // px a press in the zone travels before the bar steps aside
constexpr Ms kHandOver{150};         // a bar that replaces one gone this recently shows at once
constexpr Ms kQuickKeep{1500};       // the quick reactions are kept this long after the last bar
constexpr Ms kStrayWindow{700};      // a quick tap on another message this soon after one is a stray
constexpr Ms kQuickAskHold{5000};    // a quick reaction's request is awaited at most this long
constexpr Ms kQuickAskAfter{1000};   // and its echo this long after the request has its answer
constexpr double kQuickStray = 3.0;  // px

Ms nowMs() {
    return ui::kitClock().monotonicNow();
}

double distance(QPoint a, QPoint b) {
    return std::hypot(double(a.x() - b.x()), double(a.y() - b.y()));
}

// The card of who reacted with one emoji: the emoji and the title, then one person a line (avatar and
// name), scrolled by the wheel when they are more than fit; "loading" and "nobody" lines while there are
// none. The pointer may rest on it: entering keeps it, leaving closes it soon as leaving the chip does.
class ChipCard final : public QWidget {
public:
    ChipCard(QWidget* parent, std::function<void(bool inside)> hovered)
        : QWidget(parent), hovered_(std::move(hovered)) {
        setObjectName(QStringLiteral("reaction-users-card"));
        setMouseTracking(true);
    }
    // The avatar picture of a media id at a size in device pixels (null: the letters).
    void setPictures(std::function<QImage(const QString&, int)> pictureOf) {
        pictureOf_ = std::move(pictureOf);
    }
    void set(QString emoji, QString title, std::vector<ReactionUserLine> users, QString note) {
        emoji_ = std::move(emoji);
        title_ = std::move(title);
        users_ = std::move(users);
        note_ = std::move(note);
        offset_ = 0;
        QStringList names;
        for (const auto& u : users_) names << u.name;
        setAccessibleName(users_.empty() ? note_ : names.join(QStringLiteral(", ")));
        using M = ReactionUsersCardMetrics;
        QFont line = font();
        line.setPixelSize(M::lineText);
        line.setWeight(QFont::Medium);
        const QFontMetrics fm(line);
        QFont head = font();
        head.setPixelSize(M::titleText);
        head.setWeight(QFont::DemiBold);
        int w = M::headSide * 2 + M::emoji + M::emojiGap + QFontMetrics(head).horizontalAdvance(title_);
        for (const auto& u : users_)
            w = std::max(w, 2 * M::lineSide + M::avatar + M::avatarGap + fm.horizontalAdvance(u.name));
        if (users_.empty()) w = std::max(w, 2 * M::lineSide + fm.horizontalAdvance(note_));
        resize(std::clamp(w, M::minWidth, M::maxWidth),
               std::min(M::maxHeight, M::linesTop + contentHeight()));
        update();
    }
    // The names of the people whose whole line is in view (tests and the review).
    QStringList shownNames() const {
        QStringList out;
        using M = ReactionUsersCardMetrics;
        for (std::size_t i = 0; i < users_.size(); ++i) {
            const int top = M::linesTop + int(i) * M::lineHeight - offset_;
            if (top >= M::linesTop && top + M::lineHeight <= height()) out << users_[i].name;
        }
        return out;
    }

protected:
    void enterEvent(QEnterEvent*) override {
        if (hovered_) hovered_(true);
    }
    void leaveEvent(QEvent*) override {
        if (hovered_) hovered_(false);
    }
    void wheelEvent(QWheelEvent* e) override {
        const int most = std::max(0, ReactionUsersCardMetrics::linesTop + contentHeight() - height());
        const int next = std::clamp(offset_ - e->angleDelta().y() / 4, 0, most);
        e->accept();
        if (next == offset_) return;
        offset_ = next;
        update();
    }
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        using M = ReactionUsersCardMetrics;
        p.setPen(QPen(t.divider, 1));
        p.setBrush(t.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), M::radius, M::radius);
        // The header: the emoji, then the title.
        QFont glyph = font();
        glyph.setPixelSize(M::emoji);
        p.setFont(glyph);
        p.setPen(t.text);
        const QRect head(M::headSide, M::headTop, width() - 2 * M::headSide, M::headHeight);
        // A custom emoji is its picture, never its token.
        const QRectF square(head.left(), head.top() + (head.height() - M::emoji) / 2.0, M::emoji, M::emoji);
        const bool custom = expressions::isCustomEmojiToken(emoji_);
        if (custom) expressions::paintCustomEmojiToken(p, square, emoji_, t.text);
        if (!custom)
            p.drawText(QRect(head.left(), head.top(), M::emoji + 6, head.height()),
                       Qt::AlignVCenter | Qt::AlignLeft, emoji_);
        QFont bold = font();
        bold.setPixelSize(M::titleText);
        bold.setWeight(QFont::DemiBold);
        p.setFont(bold);
        const int titleLeft = head.left() + M::emoji + M::emojiGap;
        p.drawText(QRect(titleLeft, head.top(), head.right() - titleLeft, head.height()),
                   Qt::AlignVCenter | Qt::TextSingleLine, title_);
        QFont plain = font();
        plain.setPixelSize(M::lineText);
        plain.setWeight(QFont::Medium);
        p.setFont(plain);
        const QFontMetrics fm(plain);
        p.setClipRect(QRect(0, M::linesTop, width(), height() - M::linesTop - 1));
        if (users_.empty()) {
            p.setPen(t.step(400));
            p.drawText(QRect(M::lineSide, M::linesTop, width() - 2 * M::lineSide, M::lineHeight),
                       Qt::AlignVCenter | Qt::TextSingleLine, note_);
            return;
        }
        const qreal ratio = devicePixelRatioF();
        for (std::size_t i = 0; i < users_.size(); ++i) {
            const int top = M::linesTop + int(i) * M::lineHeight - offset_;
            if (top + M::lineHeight < M::linesTop || top > height()) continue;
            const ReactionUserLine& u = users_[i];
            const QRectF box(M::lineSide, top + (M::lineHeight - M::avatar) / 2.0, M::avatar, M::avatar);
            QImage picture;
            if (!u.avatarId.isEmpty() && pictureOf_)
                picture = pictureOf_(u.avatarId, int(std::ceil(M::avatar * ratio)));
            ui::AvatarSpec look;
            look.name = u.name;
            look.userId = u.id;
            look.size = M::avatar;
            ui::paintLetterAvatar(p, box, look, t, false, picture);
            const int nameLeft = M::lineSide + M::avatar + M::avatarGap;
            p.setPen(t.text);
            p.drawText(QRect(nameLeft, top, width() - nameLeft - M::lineSide, M::lineHeight),
                       Qt::AlignVCenter | Qt::TextSingleLine,
                       fm.elidedText(u.name, Qt::ElideRight, width() - nameLeft - M::lineSide));
        }
    }

private:
    int contentHeight() const {
        using M = ReactionUsersCardMetrics;
        return std::max<int>(1, int(users_.size())) * M::lineHeight + M::bottom;
    }

    std::function<void(bool)> hovered_;
    std::function<QImage(const QString&, int)> pictureOf_;
    QString emoji_;
    QString title_;
    std::vector<ReactionUserLine> users_;
    QString note_;
    int offset_ = 0;
};

}  // namespace

void MessageListView::chipHovered(const QString& chipKey) {
    if (chipKey.isEmpty()) {
        // Leaving the chip: the card goes 160 ms later.
        if (!chipKey_.isEmpty()) chipClose_->start(Ms(160));
        return;
    }
    chipClose_->stop();
    if (chipKey == chipKey_ && chipCard_->isVisible()) return;
    chipKey_ = chipKey;
    const QRect chip = elementRect(chipKey);
    const QString rest = chipKey.mid(QStringLiteral("reaction-chip:").size());
    const int colon = int(rest.indexOf(QLatin1Char(':')));
    if (chip.isNull() || colon < 0 || !actions_.reactionUsers) return;
    const QString messageId = rest.left(colon);
    const QString emoji = rest.mid(colon + 1);
    auto* card = static_cast<ChipCard*>(chipCard_);
    const QString title = rowEnv_->tr.t("reactionUsers.title");
    card->set(emoji, title, {}, rowEnv_->tr.t("common.loading"));
    // Below the chip when it stands near the window's top, else above it; 6 px away.
    const bool below = mapTo(window(), chip.topLeft()).y() < 332;
    const auto place = [this, chip, below](QWidget* shownCard) {
        QPoint at =
            below ? chip.bottomLeft() + QPoint(0, 7) : chip.topLeft() - QPoint(0, 6 + shownCard->height());
        at.setX(std::clamp(at.x(), 0, std::max(0, width() - shownCard->width())));
        shownCard->move(at);
    };
    place(card);
    card->show();
    card->raise();
    const int load = ++chipLoad_;
    QPointer<MessageListView> self(this);
    const QString emptyText = rowEnv_->tr.t("reactionUsers.empty");
    actions_.reactionUsers(messageId, emoji,
                           [self, load, emoji, title, emptyText, place](std::vector<ReactionUserLine> users) {
                               if (!self || load != self->chipLoad_) return;
                               auto* shownCard = static_cast<ChipCard*>(self->chipCard_);
                               shownCard->set(emoji, title, std::move(users), emptyText);
                               place(shownCard);
                           });
}

void MessageListView::initHover() {
    for (int i = 0; i < 2; ++i) {
        HoverBarCallbacks cb;
        MessageHoverBar** slot = &bars_[i];
        const auto keyOfBar = [this, slot]() -> QString {
            for (const auto& row : hover_)
                if (row->shown == *slot) return row->key;
            return {};
        };
        cb.onHover = [this, keyOfBar](bool hovered) {
            const QString key = keyOfBar();
            if (key.isEmpty()) return;
            HoverRow& row = hoverRow(key);
            if (row.bar == hovered) return;
            row.bar = hovered;
            syncBars();
        };
        cb.onPress = [this](QPoint global) { barPressAt_ = global; };
        cb.onWheel = [this](QWheelEvent* e) { QApplication::sendEvent(scroll()->viewport(), e); };
        cb.onQuick = [this, keyOfBar](const QString& emoji) { barQuick(keyOfBar(), emoji); };
        cb.onReact = [this, keyOfBar] { barReact(keyOfBar()); };
        cb.onReply = [this, keyOfBar] { barCommandFor(keyOfBar(), BarCommand::reply); };
        cb.onForward = [this, keyOfBar] { barCommandFor(keyOfBar(), BarCommand::forward); };
        cb.onEdit = [this, keyOfBar] { barCommandFor(keyOfBar(), BarCommand::edit); };
        cb.onDelete = [this, keyOfBar] { barCommandFor(keyOfBar(), BarCommand::deleteNow); };
        cb.onMore = [this, keyOfBar](QRect rect) { barMore(keyOfBar(), rect); };
        bars_[i] = new MessageHoverBar(std::move(cb), this);
        bars_[i]->setObjectName(QStringLiteral("hover-bar"));
    }
    quickExpiry_ = ui::kitClock().createTimer([this] { quickCache_.reset(); });
    chipClose_ = ui::kitClock().createTimer([this] {
        chipKey_.clear();
        if (chipCard_) chipCard_->hide();
    });
    auto* card = new ChipCard(this, [this](bool inside) {
        // The pointer on the card keeps it; leaving it closes it as leaving the chip does.
        if (inside)
            chipClose_->stop();
        else if (!chipKey_.isEmpty())
            chipClose_->start(Ms(160));
    });
    std::weak_ptr<LiveSources> live = live_;
    card->setPictures([live](const QString& avatarId, int pixels) -> QImage {
        const auto sources = live.lock();
        return sources && sources->avatar ? sources->avatar(avatarId, pixels) : QImage();
    });
    chipCard_ = card;
    chipCard_->hide();
    quickWindowTimer_ = ui::kitClock().createTimer([this] { quickWindowOpen_ = false; });
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState st) {
        const bool focused = st == Qt::ApplicationActive;
        if (focused == windowFocused_) return;
        windowFocused_ = focused;
        syncBars();
    });
}

void MessageListView::disposeHover() {
    if (panel_) panel_->close();
    hover_.clear();
}

void MessageListView::setHoverTexts(HoverBarTexts texts) {
    hoverTexts_ = texts;
    for (MessageHoverBar* bar : bars_) bar->setTexts(texts);
}

MessageListView::HoverRow* MessageListView::findHover(const QString& key) {
    for (auto& row : hover_)
        if (row->key == key) return row.get();
    return nullptr;
}

MessageListView::HoverRow& MessageListView::hoverRow(const QString& key) {
    if (HoverRow* row = findHover(key)) return *row;
    hover_.push_back(std::make_unique<HoverRow>());
    hover_.back()->key = key;
    return *hover_.back();
}

const conversations::UiMessage* MessageListView::messageOf(const QString& key) const {
    auto found = model_.rowIndex().find(key);
    if (found == model_.rowIndex().end()) return nullptr;
    const auto* m = std::get_if<MessageRow>(&model_.rows()[found->second]);
    return m ? &messageOf(*m) : nullptr;
}

std::optional<QRect> MessageListView::zoneRect(const QString& key) const {
    auto* holder = dynamic_cast<MessageHolderItem*>(scroll()->visibleItem(key));
    if (!holder) return std::nullopt;
    const auto zone = holder->inner().hoverZone();
    if (!zone) return std::nullopt;
    const QRect row = scroll()->itemRect(key);
    QRect r = zone->block.translated(row.topLeft());
    const int gutter = int(std::ceil(holder->inner().hoverGutter()));
    if (zone->gutterLeft)
        r.setLeft(r.left() - gutter);
    else
        r.setRight(r.right() + gutter);
    return r;
}

std::optional<QString> MessageListView::zoneAt(QPoint viewportPos) const {
    const auto key = scroll()->keyAt(viewportPos);
    if (!key || *key == kListTopKey || *key == kListTailKey) return std::nullopt;
    const auto r = zoneRect(*key);
    if (!r || !r->contains(viewportPos)) return std::nullopt;
    return key;
}

void MessageListView::setZone(std::optional<QString> key) {
    if (key == zoneKey_) return;
    if (zoneKey_) {
        if (HoverRow* old = findHover(*zoneKey_)) old->zone = false;
    }
    zoneKey_ = key;
    if (key) hoverRow(*key).zone = true;
    syncBars();
}

void MessageListView::hoverAt(std::optional<QPoint> pos) {
    if (!pos) {
        setZone(std::nullopt);
    } else {
        const QPoint vp = scroll()->viewport()->mapFrom(this, *pos);
        setZone(zoneAt(vp));
    }
    syncBarsNow();
}

void MessageListView::syncBars() {
    if (syncQueued_) return;
    syncQueued_ = true;
    QPointer<MessageListView> self(this);
    state::scheduleMicrotask([self] {
        if (self && self->syncQueued_) self->syncBarsNow();
    });
}

void MessageListView::syncBarsAfterFrame() {
    QPointer<MessageListView> self(this);
    ui::afterNextFrame(this, [self] {
        if (self) self->syncBars();
    });
}

void MessageListView::syncBarsNow() {
    syncQueued_ = false;
    const bool selecting = rowEnv_ && rowEnv_->selecting;
    for (auto& holder : hover_) {
        HoverRow& row = *holder;
        const bool pinned = row.popup != HoverPopup::none || row.quickHeld;
        bool show = (row.zone || row.bar) && !dragSelecting_ && !scrolling_ && windowFocused_;
        const conversations::UiMessage* m = messageOf(row.key);
        const bool onScreen = scroll()->visibleItem(row.key) != nullptr && zoneRect(row.key).has_value();
        if (!m || !onScreen || m->sendState != conversations::MessageSendState::sent || selecting ||
            (input_.editingId && *input_.editingId == m->id))
            show = false;
        else if (pinned)
            show = true;
        if (show == (row.shown != nullptr)) continue;
        if (show)
            showBar(row);
        else
            hideBar(row);
    }
    // Rows with nothing left to remember go.
    std::erase_if(hover_, [](const std::unique_ptr<HoverRow>& r) {
        return !r->zone && !r->bar && !r->shown && r->popup == HoverPopup::none && !r->quickHeld;
    });
}

QStringList MessageListView::readQuick() {
    quickExpiry_->stop();
    if (!quickCache_) quickCache_ = actions_.quickReactions ? actions_.quickReactions() : QStringList{};
    return *quickCache_;
}

HoverBarSpec MessageListView::specFor(const HoverRow& row, const conversations::UiMessage& m) {
    HoverBarSpec spec;
    const RowHoverOffer offer = actions_.hoverOffer ? actions_.hoverOffer(m) : RowHoverOffer{false, false};
    spec.react = offer.react;
    spec.forward = offer.forward;
    spec.edit = offer.edit;
    spec.remove = offer.remove;
    spec.quick = row.quick.mid(0, 3);
    for (const auto& r : m.reactions)
        if (r.reactedByMe) spec.mine.insert(r.emoji);
    spec.reactActive = row.popup == HoverPopup::emoji;
    spec.moreActive = row.popup == HoverPopup::menu;
    return spec;
}

void MessageListView::showBar(HoverRow& row) {
    const conversations::UiMessage* m = messageOf(row.key);
    if (!m) return;
    MessageHoverBar* bar = nullptr;
    for (MessageHoverBar* candidate : bars_) {
        bool used = false;
        for (const auto& other : hover_) used = used || other->shown == candidate;
        if (!used) {
            bar = candidate;
            break;
        }
    }
    if (!bar) return;
    auto* holder = dynamic_cast<MessageHolderItem*>(scroll()->visibleItem(row.key));
    const RowHoverOffer offer = actions_.hoverOffer ? actions_.hoverOffer(*m) : RowHoverOffer{false, false};
    const bool quickRoom = holder && holder->inner().hoverQuickRoom() && offer.react && !feed_.vault;
    row.quick = quickRoom ? readQuick() : QStringList{};
    row.shown = bar;
    bar->setSpec(specFor(row, *m));
    const bool animate = !lastGone_ || nowMs() - *lastGone_ > kHandOver;
    layoutBars();
    bar->reveal(animate);
    // The card of who reacted stays above the bar that the reveal raised.
    if (chipCard_ && chipCard_->isVisible()) chipCard_->raise();
}

void MessageListView::hideBar(HoverRow& row) {
    if (!row.shown) return;
    lastGone_ = nowMs();
    if (!row.quick.isEmpty()) quickExpiry_->start(kQuickKeep);
    MessageHoverBar* bar = row.shown;
    row.shown = nullptr;
    row.bar = false;
    bar->conceal();
}

void MessageListView::layoutBars() {
    if (!bars_[0]) return;
    scheduleSeenCheck();
    const QRect viewport(scroll()->viewport()->mapTo(this, QPoint(0, 0)), scroll()->viewport()->size());
    bool lost = false;
    for (auto& holder : hover_) {
        HoverRow& row = *holder;
        if (!row.shown) continue;
        const auto zone = zoneRect(row.key);
        auto* item = dynamic_cast<MessageHolderItem*>(scroll()->visibleItem(row.key));
        if (!zone || !item) {
            lost = true;
            continue;
        }
        const auto hz = item->inner().hoverZone();
        const QRect blockRect =
            hz->block.translated(scroll()->itemRect(row.key).topLeft()).translated(viewport.topLeft());
        HoverBarPlacement placement;
        placement.anchor = QRectF(blockRect);
        placement.bounds = QRectF(viewport);
        placement.side = hz->gutterLeft ? HoverSide::left : HoverSide::right;
        placement.inset = phone_ || feed_.vault ? 0 : 8;
        const QSizeF size(MessageHoverBar::widthFor(row.shown->spec()), HoverBarMetrics::height);
        const QRectF r = placement.rectFor(size);
        row.shown->setGeometry(r.toRect());
        // The block left the feed: the open panel closes.
        if (row.popup == HoverPopup::emoji && !blockRect.intersects(viewport)) closePanel();
    }
    if (lost) syncBars();
}

void MessageListView::setUnseenReactions(const QStringList& ids) {
    // A message that left the list and comes back is reported again.
    for (auto it = seenReported_.begin(); it != seenReported_.end();)
        it = ids.contains(*it) ? std::next(it) : seenReported_.erase(it);
    unseen_ = ids;
    scheduleSeenCheck();
}

void MessageListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    scheduleSeenCheck();
}

void MessageListView::scheduleSeenCheck() {
    if (seenPending_ || unseen_.isEmpty() || !actions_.reactionsSeen) return;
    seenPending_ = true;
    QPointer<MessageListView> self(this);
    ui::afterNextFrame(this, [self] {
        if (self) self->checkSeen();
    });
}

void MessageListView::checkSeen() {
    seenPending_ = false;
    // A hidden or inactive window never counts as a sighting.
    if (!isVisible() || QGuiApplication::applicationState() != Qt::ApplicationActive) return;
    const QRect viewport = scroll()->viewport()->rect();
    std::vector<QString> seen;
    for (const QString& key : scroll()->visibleKeys()) {
        const conversations::UiMessage* m = messageOf(key);
        if (!m || !unseen_.contains(m->id) || seenReported_.contains(m->id)) continue;
        const QRect row = scroll()->itemRect(key);
        const int visible = row.intersected(viewport).height();
        if (visible > 0 && visible * 2 >= std::min(row.height(), viewport.height())) seen.push_back(m->id);
    }
    for (const QString& id : seen) {
        seenReported_.insert(id);
        if (actions_.reactionsSeen) actions_.reactionsSeen(id);
    }
}

void MessageListView::onScrolling(bool scrolling) {
    if (scrolling) {
        lastQuickAt_.reset();
        quickWindowOpen_ = false;
        quickWindowTimer_->stop();
        dropQuickHold();
    } else {
        // The pointer may rest on another message now.
        const QPoint vp = scroll()->viewport()->mapFromGlobal(QCursor::pos());
        if (scroll()->viewport()->rect().contains(vp) && scroll()->viewport()->underMouse())
            setZone(zoneAt(vp));
    }
    syncBars();
}

void MessageListView::dropQuickHold() {
    bool any = false;
    for (auto& row : hover_) {
        if (!row->quickHeld) continue;
        row->quickHeld = false;
        row->holdOrigin.reset();
        any = true;
    }
    if (any) syncBars();
}

void MessageListView::closePanel() {
    if (!panel_) return;
    QPointer<ui::Layer> layer = panel_;
    panel_.clear();
    layer->close();
}

void MessageListView::barCommandFor(const QString& key, BarCommand command) {
    closePanel();
    const conversations::UiMessage* m = messageOf(key);
    if (!m || !actions_.barCommand) return;
    const conversations::UiMessage copy = *m;
    actions_.barCommand(copy, command);
}

void MessageListView::barReact(const QString& key) {
    HoverRow* row = findHover(key);
    const conversations::UiMessage* m = messageOf(key);
    if (!row || !m || !row->shown) return;
    if (row->popup == HoverPopup::emoji) {
        closePanel();
        return;
    }
    if (!actions_.openReactionPanel) return;
    row->popup = HoverPopup::emoji;
    row->shown->setSpec(specFor(*row, *m));
    const QRect bar(row->shown->mapToGlobal(QPoint(0, 0)), row->shown->size());
    const QRect bounds(scroll()->viewport()->mapToGlobal(QPoint(0, 0)), scroll()->viewport()->size());
    QPointer<MessageListView> self(this);
    const QString rowKey = key;
    panelKey_ = key;
    panel_ = actions_.openReactionPanel(*m, bar, bounds, [self, rowKey] {
        if (!self) return;
        if (HoverRow* r = self->findHover(rowKey); r && r->popup == HoverPopup::emoji) {
            r->popup = HoverPopup::none;
            if (r->shown)
                if (const conversations::UiMessage* msg = self->messageOf(rowKey))
                    r->shown->setSpec(self->specFor(*r, *msg));
        }
        self->panel_.clear();
        self->syncBarsAfterFrame();
    });
    syncBars();
}

void MessageListView::barMore(const QString& key, QRect anchor) {
    closePanel();
    const conversations::UiMessage* m = messageOf(key);
    if (!m || !actions_.openRowMenu) return;
    HoverRow& row = hoverRow(key);
    row.popup = HoverPopup::menu;
    if (row.shown) row.shown->setSpec(specFor(row, *m));
    syncBars();
    syncMenuOpen(key);
    RowMenuRequest request;
    request.anchorRect = anchor;
    if (selKey_ == key && !selectedText().isEmpty()) request.selectedText = selectedText();
    QPointer<MessageListView> self(this);
    const conversations::UiMessage copy = *m;
    actions_.openRowMenu(copy, request, [self, key] {
        if (!self) return;
        if (HoverRow* r = self->findHover(key); r && r->popup == HoverPopup::menu) {
            r->popup = HoverPopup::none;
            if (r->shown)
                if (const conversations::UiMessage* msg = self->messageOf(key))
                    r->shown->setSpec(self->specFor(*r, *msg));
        }
        self->syncMenuOpen(key);
        self->syncBarsAfterFrame();
    });
}

bool MessageListView::openAttachmentMenuAt(const QString& key, QPoint globalPos) {
    const conversations::UiMessage* m = messageOf(key);
    auto* item = dynamic_cast<MessageHolderItem*>(scroll()->visibleItem(key));
    if (!m || !item || !attachmentDeeds().menu) return false;
    const QPoint local = scroll()->viewport()->mapFromGlobal(globalPos) - scroll()->itemRect(key).topLeft();
    const auto action = item->inner().actionAt(local);
    if (!action || (action->kind != RowAction::Kind::openMedia && action->kind != RowAction::Kind::openFile))
        return false;
    const bool media = action->kind == RowAction::Kind::openMedia;
    for (const auto& a : m->attachments) {
        const QString identity = a.id ? *a.id : QString(a.url);
        if (media ? identity != action->target : a.url != action->target) continue;
        // A GIF keeps the message's menu, whose GIF entries save, share and copy it.
        if (a.gif) return false;
        std::function<void()> onOpen;
        if (media) {
            QPointer<MessageListView> self(this);
            onOpen = [self, message = *m, identity] {
                if (self) mediaOpener(self, message, identity);
            };
        }
        attachmentDeeds().menu(this, a, globalPos, std::move(onOpen));
        return true;
    }
    return false;
}

void MessageListView::openRowMenuAt(const QString& key, QPoint globalPos) {
    const conversations::UiMessage* m = messageOf(key);
    if (!m || (rowEnv_ && rowEnv_->selecting)) return;
    if (openAttachmentMenuAt(key, globalPos) || !actions_.openRowMenu) return;
    closePanel();
    // On the desktop the bar stays while the menu is open.
    if (!phone_) {
        HoverRow& row = hoverRow(key);
        row.popup = HoverPopup::menu;
        if (row.shown) row.shown->setSpec(specFor(row, *m));
        syncBars();
        syncMenuOpen(key);
    }
    RowMenuRequest request;
    request.globalPosition = globalPos;
    if (selKey_ == key && !selectedText().isEmpty()) request.selectedText = selectedText();
    QPointer<MessageListView> self(this);
    if (phone_) {
        // The phone menu shows the pressed bubble in a hole of its dimmed screen; a bubble whose text is
        // laid out is lifted: its text stays selectable through the menu's barrier.
        auto* holder = dynamic_cast<MessageHolderItem*>(scroll()->visibleItem(key));
        const auto zone = holder ? holder->inner().hoverZone() : std::nullopt;
        if (zone && !zone->block.isEmpty()) {
            const QRect item = scroll()->itemRect(key);
            const QPoint at = scroll()->viewport()->mapToGlobal(item.topLeft() + zone->block.topLeft());
            request.phoneRect = QRect(at, zone->block.size());
            request.mineSide = zone->gutterLeft;
            if (liftedTextRect(key)) {
                lower();
                clearTextSelection();
                liftedKey_ = key;
                lifted_ = std::make_unique<ui::LiftedSelection>();
                lifted_->setSelectAllHook([self, key] {
                    if (!self || self->liftedKey_ != key) return;
                    auto* h = dynamic_cast<MessageHolderItem*>(self->scroll()->visibleItem(key));
                    const int length = h ? int(h->inner().readingText().size()) : 0;
                    if (length == 0) return;
                    self->selKey_ = key;
                    self->selAnchor_ = 0;
                    self->selHead_ = length;
                    self->selDragging_ = false;
                    self->applySelection();
                });
                request.liftedSelection = lifted_.get();
                request.liftedTextRect = [self, key]() -> std::optional<QRect> {
                    if (!self || self->liftedKey_ != key) return std::nullopt;
                    return self->liftedTextRect(key);
                };
                // A press that selected text before the menu opened does not stay selected under it.
                selDragging_ = false;
            }
        }
    }
    const conversations::UiMessage copy = *m;
    const bool wasLifted = request.liftedSelection != nullptr;
    actions_.openRowMenu(copy, request, [self, key, wasLifted] {
        if (!self) return;
        if (HoverRow* r = self->findHover(key); r && r->popup == HoverPopup::menu)
            r->popup = HoverPopup::none;
        self->syncMenuOpen(key);
        if (wasLifted && self->liftedKey_ == key) self->lower();
        self->syncBarsAfterFrame();
    });
}

std::optional<QRect> MessageListView::liftedTextRect(const QString& key) const {
    auto* holder = dynamic_cast<MessageHolderItem*>(scroll()->visibleItem(key));
    if (!holder) return std::nullopt;
    const auto text = holder->inner().textRect();
    if (!text || text->isEmpty()) return std::nullopt;
    const QRect item = scroll()->itemRect(key);
    return QRect(scroll()->viewport()->mapToGlobal(item.topLeft() + text->topLeft()), text->size());
}

void MessageListView::lower() {
    if (liftedKey_.isEmpty()) return;
    const QString key = std::exchange(liftedKey_, QString());
    if (lifted_) {
        lifted_->lower();
        lifted_->clear();
    }
    if (selKey_ == key) clearTextSelection();
}

void MessageListView::barQuick(const QString& key, const QString& emoji) {
    closePanel();
    const conversations::UiMessage* m = messageOf(key);
    if (!m) return;
    const std::optional<QPoint> at = std::exchange(barPressAt_, std::nullopt);
    if (at) {
        const bool stray = quickWindowOpen_ && lastQuickAt_ && m->id != lastQuickMessageId_ &&
                           distance(*at, *lastQuickAt_) < kQuickStray;
        if (stray) return;
        lastQuickAt_ = at;
        lastQuickMessageId_ = m->id;
        quickWindowOpen_ = true;
        quickWindowTimer_->start(kStrayWindow);
    }
    if (m->sendState != conversations::MessageSendState::sent) return;
    HoverRow& row = hoverRow(key);
    row.holdOrigin = at;
    row.quickHeld = true;
    const auto askKey = std::make_pair(m->id, emoji);
    if (auto found = quickAsked_.find(askKey); found != quickAsked_.end()) {
        if (found->second.releaseAt > nowMs()) return;  // a request for it is still unsettled
        quickAsked_.erase(found);
    }
    bool mine = false;
    for (const auto& r : m->reactions)
        if (r.emoji == emoji) mine = r.reactedByMe;
    quickAsked_[askKey] = QuickAsk{!mine, nowMs() + kQuickAskHold};
    const QString id = m->id;
    if (actions_.quickToggleReaction) {
        // Answered (taken or refused), the request holds the cell only a little longer for its echo.
        QPointer<MessageListView> self(this);
        actions_.quickToggleReaction(id, emoji, mine, [self, askKey] {
            if (!self) return;
            auto found = self->quickAsked_.find(askKey);
            if (found == self->quickAsked_.end()) return;
            found->second.releaseAt = std::min(found->second.releaseAt, nowMs() + kQuickAskAfter);
        });
    } else if (actions_.toggleReaction) {
        actions_.toggleReaction(id, emoji, mine);
    }
}

void MessageListView::settleQuickAsked() {
    if (quickAsked_.empty()) return;
    const Ms now = nowMs();
    for (auto it = quickAsked_.begin(); it != quickAsked_.end();) {
        bool settled = it->second.releaseAt <= now;
        for (const auto& [key, index] : model_.rowIndex()) {
            (void)index;
            const conversations::UiMessage* m = messageOf(key);
            if (!m || m->id != it->first.first) continue;
            bool current = false;
            for (const auto& r : m->reactions)
                if (r.emoji == it->first.second) current = r.reactedByMe;
            if (current == it->second.mine) {
                settled = true;
                // The message's own reaction settled: another tap on it within the window is not a stray.
                if (lastQuickAt_ && lastQuickMessageId_ == m->id) {
                    quickWindowOpen_ = true;
                    quickWindowTimer_->start(kStrayWindow);
                }
            }
            break;
        }
        it = settled ? quickAsked_.erase(it) : std::next(it);
    }
    // The bars on screen show the new reaction state.
    for (auto& row : hover_) {
        if (!row->shown) continue;
        if (const conversations::UiMessage* m = messageOf(row->key)) row->shown->setSpec(specFor(*row, *m));
    }
}

void MessageListView::dropQuickReactions() {
    quickCache_.reset();
    for (auto& row : hover_) {
        if (!row->shown || row->quick.isEmpty()) continue;
        const conversations::UiMessage* m = messageOf(row->key);
        if (!m) continue;
        row->quick = readQuick();
        row->shown->setSpec(specFor(*row, *m));
    }
}

void MessageListView::syncMenuOpen(const QString& key) {
    auto* holder = dynamic_cast<MessageHolderItem*>(scroll()->visibleItem(key));
    if (!holder) return;
    const HoverRow* row = findHover(key);
    holder->inner().setMenuOpen(row && row->popup == HoverPopup::menu);
    scroll()->viewport()->update();
}

QStringList MessageListView::reactionCardNames() const {
    if (!chipCard_ || !chipCard_->isVisible()) return {};
    return static_cast<ChipCard*>(chipCard_)->shownNames();
}

MessageHoverBar* MessageListView::hoverBarOf(const QString& rowKey) const {
    for (const auto& row : hover_)
        if (row->key == rowKey) return row->shown;
    return nullptr;
}

std::vector<QString> MessageListView::rowsWithBar() const {
    std::vector<QString> out;
    for (const auto& row : hover_)
        if (row->shown) out.push_back(row->key);
    return out;
}

// ---- pointer input over the rows

void MessageListView::pointerMoved(QPoint vp, Qt::MouseButtons buttons, QPoint global) {
    // A quick reaction holds its bar until the pointer moves 3 px away.
    for (auto& row : hover_) {
        if (!row->quickHeld) continue;
        if (!row->holdOrigin || distance(*row->holdOrigin, global) >= kQuickStray) {
            row->quickHeld = false;
            row->holdOrigin.reset();
            syncBars();
        }
    }
    if (zonePressAt_ && !dragSelecting_ && (buttons & Qt::LeftButton) &&
        distance(*zonePressAt_, vp) > kDragHide) {
        dragSelecting_ = true;
        syncBars();
    }
    if (selDragging_ && (buttons & Qt::LeftButton)) {
        auto* holder = dynamic_cast<MessageHolderItem*>(scroll()->visibleItem(selKey_));
        if (holder) {
            const QPoint local = vp - scroll()->itemRect(selKey_).topLeft();
            const int head = holder->inner().textPositionAt(local);
            if (head >= 0 && head != selHead_) {
                selHead_ = head;
                applySelection();
            }
        }
    }
    setZone(zoneAt(vp));
    // A reaction chip under the pointer shows who reacted.
    QString chip;
    if (const auto key = scroll()->keyAt(vp)) {
        if (auto* holder = dynamic_cast<MessageHolderItem*>(scroll()->visibleItem(*key))) {
            const QString element = holder->inner().elementAt(vp - scroll()->itemRect(*key).topLeft());
            if (element.startsWith(QStringLiteral("reaction-chip:"))) chip = element;
        }
    }
    if (phone_) return;
    chipHovered(chip);
}

bool MessageListView::textPress(QMouseEvent* e) {
    const QPoint vp = e->position().toPoint();
    const auto key = scroll()->keyAt(vp);
    if (zonePressAt_ = std::nullopt; key && zoneRect(*key) && zoneRect(*key)->contains(vp)) zonePressAt_ = vp;
    const bool hadSelection = !selKey_.isEmpty();
    selDragging_ = false;
    if (!key || (rowEnv_ && rowEnv_->selecting)) {
        if (hadSelection) clearTextSelection();
        return false;
    }
    auto* holder = dynamic_cast<MessageHolderItem*>(scroll()->visibleItem(*key));
    const QPoint local = vp - scroll()->itemRect(*key).topLeft();
    if (!holder || !holder->inner().textAt(local)) {
        if (hadSelection) clearTextSelection();
        return false;
    }
    if (hadSelection && selKey_ != *key) clearTextSelection();
    selKey_ = *key;
    selAnchor_ = selHead_ = holder->inner().textPositionAt(local);
    selDragging_ = true;
    applySelection();
    return false;
}

void MessageListView::liftedPress(QMouseEvent* e) {
    const QPoint vp = e->position().toPoint();
    auto* holder = dynamic_cast<MessageHolderItem*>(scroll()->visibleItem(liftedKey_));
    if (!holder) return;
    const QPoint local = vp - scroll()->itemRect(liftedKey_).topLeft();
    const int at = holder->inner().textPositionAt(local);
    if (at < 0) return;
    selKey_ = liftedKey_;
    selAnchor_ = selHead_ = at;
    selDragging_ = true;
    applySelection();
}

bool MessageListView::secondClick(const QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || e->buttons() != Qt::LeftButton) {
        lastClickAt_.reset();
        return false;
    }
    constexpr quint64 interval = 300;  // ms
    constexpr qreal distance = 100;    // px
    const quint64 at = e->timestamp();
    const bool second = lastClickAt_ && at >= *lastClickAt_ && at - *lastClickAt_ <= interval &&
                        QLineF(e->globalPosition(), lastClickPos_).length() <= distance;
    if (second) {
        lastClickAt_.reset();
    } else {
        lastClickAt_ = at;
        lastClickPos_ = e->globalPosition();
    }
    return second;
}

bool MessageListView::textDoubleClick(QMouseEvent* e) {
    if (rowEnv_ && rowEnv_->selecting) return false;
    const QPoint vp = e->position().toPoint();
    const auto key = scroll()->keyAt(vp);
    if (!key) return false;
    auto* holder = dynamic_cast<MessageHolderItem*>(scroll()->visibleItem(*key));
    if (!holder) return false;
    const QPoint local = vp - scroll()->itemRect(*key).topLeft();
    const auto zone = zoneRect(*key);
    const conversations::UiMessage* m = messageOf(*key);
    // The time line and the empty parts of the block react; text and chips do not.
    if (zone && zone->contains(vp) && m && holder->inner().quickReactsAt(local)) {
        if (!actions_.quickReact) return false;
        suppressRelease_ = true;
        const conversations::UiMessage copy = *m;
        actions_.quickReact(copy);
        return true;
    }
    if (holder->inner().textAt(local)) {
        // The word under the pointer.
        const QString text = holder->inner().readingText();
        const int at = holder->inner().textPositionAt(local);
        if (at < 0 || text.isEmpty()) return true;
        QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
        words.setPosition(std::min<int>(at, int(text.size())));
        int start = words.isAtBoundary() && (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                        ? int(words.position())
                        : int(words.toPreviousBoundary());
        if (start < 0) start = 0;
        words.setPosition(start);
        int end = int(words.toNextBoundary());
        if (end < 0) end = int(text.size());
        selKey_ = *key;
        selAnchor_ = start;
        selHead_ = end;
        selDragging_ = false;
        suppressRelease_ = true;
        applySelection();
        return true;
    }
    return false;
}

void MessageListView::applySelection() {
    if (!liftedKey_.isEmpty() && lifted_) {
        // The lifted text tells the phone menu what is selected and whether it is all of it.
        const QString text = selKey_ == liftedKey_ ? selectedText() : QString();
        auto* holder = dynamic_cast<MessageHolderItem*>(scroll()->visibleItem(liftedKey_));
        const int length = holder ? int(holder->inner().readingText().size()) : 0;
        const bool all = !text.isEmpty() && length > 0 && std::abs(selHead_ - selAnchor_) >= length;
        lifted_->set(text, all);
    }
    for (const QString& key : scroll()->visibleKeys()) {
        auto* holder = dynamic_cast<MessageHolderItem*>(scroll()->visibleItem(key));
        if (!holder) continue;
        if (key == selKey_ && selAnchor_ >= 0 && selHead_ >= 0)
            holder->inner().setTextSelection(std::min(selAnchor_, selHead_), std::max(selAnchor_, selHead_));
        else
            holder->inner().setTextSelection(-1, -1);
    }
    scroll()->viewport()->update();
}

void MessageListView::startHold(QPoint at, QPointF global) {
    cancelHold();
    const auto key = scroll()->keyAt(at);
    if (!key || !messageOf(*key)) return;
    holdAt_ = global;
    holdFired_ = false;
    if (!holdTimer_) {
        holdTimer_ = ui::kitClock().createTimer([this] {
            if (!holdAt_ || holdKey_.isEmpty()) return;
            const QPoint global = holdAt_->toPoint();
            const QString key = holdKey_;
            holdAt_.reset();
            holdFired_ = true;
            openRowMenuAt(key, global);
        });
    }
    holdKey_ = *key;
    holdTimer_->start(Ms(ui::ContextPress::kLongPressMs), false);
}

void MessageListView::cancelHold() {
    holdAt_.reset();
    if (holdTimer_) holdTimer_->stop();
}

QString MessageListView::selectedText() const {
    if (selKey_.isEmpty() || selAnchor_ < 0 || selHead_ < 0 || selAnchor_ == selHead_) return {};
    auto* holder = dynamic_cast<MessageHolderItem*>(scroll()->visibleItem(selKey_));
    if (!holder) return {};
    return holder->inner().selectedText(std::min(selAnchor_, selHead_), std::max(selAnchor_, selHead_));
}

void MessageListView::clearTextSelection() {
    if (selKey_.isEmpty()) return;
    selKey_.clear();
    selAnchor_ = selHead_ = -1;
    selDragging_ = false;
    applySelection();
}

bool MessageListView::copySelected() {
    const QString text = selectedText();
    if (text.isEmpty() || !actions_.copySelection) return false;
    actions_.copySelection(text);
    return true;
}

bool MessageListView::onViewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseMove: {
            if (autoOrigin_) break;
            auto* e = static_cast<QMouseEvent*>(event);
            if (holdAt_ && (e->globalPosition() - *holdAt_).manhattanLength() > ui::ContextPress::kTouchSlop)
                cancelHold();
            pointerMoved(e->position().toPoint(), e->buttons(), e->globalPosition().toPoint());
            break;
        }
        case QEvent::Leave:
            setZone(std::nullopt);
            chipHovered({});
            break;
        case QEvent::ChildAdded: {
            // The live widgets of row blocks (cards, players) sit on the viewport, which sees no leave when
            // the pointer moves onto one: each tells the list when the pointer enters it.
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child && child->isWidgetType()) child->installEventFilter(this);
            break;
        }
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (!liftedKey_.isEmpty()) {
                // Through the menu's hole: presses select the lifted text (links and mentions do not react).
                if (e->button() == Qt::LeftButton) liftedPress(e);
                return true;
            }
            // On the desktop the list decides what a double click is, not the platform.
            if (!phone_ && secondClick(e) && textDoubleClick(e)) return true;
            if (e->button() == Qt::LeftButton && !autoOrigin_) textPress(e);
            // On the phone a long press on a message opens its menu.
            if (phone_ && e->button() == Qt::LeftButton)
                startHold(e->position().toPoint(), e->globalPosition());
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            cancelHold();
            if (e->button() != Qt::LeftButton) break;
            if (!liftedKey_.isEmpty() && !holdFired_) {
                selDragging_ = false;
                return true;
            }
            if (holdFired_) {
                // The press opened the menu: its release is not a tap.
                holdFired_ = false;
                return true;
            }
            zonePressAt_.reset();
            if (dragSelecting_) {
                dragSelecting_ = false;
                syncBars();
            }
            if (selDragging_) {
                selDragging_ = false;
                // A drag that selected text is not a tap on what lies under it.
                if (!selectedText().isEmpty())
                    suppressRelease_ = true;
                else
                    clearTextSelection();
            }
            break;
        }
        case QEvent::MouseButtonDblClick: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (!liftedKey_.isEmpty()) {
                if (e->button() == Qt::LeftButton) liftedPress(e);
                return true;
            }
            // On the phone a double tap on a message puts the quick reaction (not in a safe).
            if (phone_ && e->button() == Qt::LeftButton) {
                const auto key = scroll()->keyAt(e->position().toPoint());
                const conversations::UiMessage* m = key ? messageOf(*key) : nullptr;
                if (m && m->sendState == conversations::MessageSendState::sent && !feed_.vault &&
                    actions_.quickReact && !(rowEnv_ && rowEnv_->selecting)) {
                    cancelHold();
                    suppressRelease_ = true;
                    const conversations::UiMessage copy = *m;
                    actions_.quickReact(copy);
                    return true;
                }
            }
            if (!phone_) {
                // The platform's double click is the list's only when it is one by the list's rule; else
                // it is a press like any other.
                if (secondClick(e)) {
                    if (textDoubleClick(e)) return true;
                } else if (e->button() == Qt::LeftButton && !autoOrigin_) {
                    textPress(e);
                }
                break;
            }
            if (e->button() == Qt::LeftButton && textDoubleClick(e)) return true;
            break;
        }
        case QEvent::ContextMenu: {
            auto* e = static_cast<QContextMenuEvent*>(event);
            const auto key = scroll()->keyAt(e->pos());
            if (key && messageOf(*key)) {
                // Over the author's name or avatar the author's member menu opens instead of the row's.
                const QPoint at = scroll()->viewport()->mapTo(this, e->pos());
                const QString element = elementAt(at);
                if (actions_.openAuthorMenu && (element.startsWith(QStringLiteral("bubble-author:")) ||
                                                element.startsWith(QStringLiteral("bubble-avatar:")))) {
                    const QRect r = elementRect(element);
                    actions_.openAuthorMenu(*messageOf(*key), e->globalPos(),
                                            QRect(mapToGlobal(r.topLeft()), r.size()));
                    return true;
                }
                // Over a link in the text the link's own menu opens (copy it, open it).
                if (auto* item = dynamic_cast<MessageHolderItem*>(scroll()->visibleItem(*key))) {
                    const QPoint local = e->pos() - scroll()->itemRect(*key).topLeft();
                    const auto action = item->inner().actionAt(local);
                    if (action && action->kind == RowAction::Kind::openLink && !action->target.isEmpty()) {
                        // The client's own links (a message link) open through the list's route.
                        markdown::showLinkContextMenu(this, QPointF(e->globalPos()), action->target);
                        return true;
                    }
                }
                openRowMenuAt(*key, e->globalPos());
                return true;
            }
            break;
        }
        default:
            break;
    }
    return false;
}

}  // namespace talemo::chat
