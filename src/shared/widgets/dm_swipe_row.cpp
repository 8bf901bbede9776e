#include "shared/widgets/dm_swipe_row.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/state/clock.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"

namespace talemo::ui {

namespace swipe {

bool acceptsDragAt(qreal x, qreal screenWidth) {
    return x > kEdgeWidth && x < screenWidth - kEdgeWidth;
}

qreal dragged(qreal offset, qreal delta, qreal width, int leading, int trailing) {
    const qreal lower = trailing > 0 ? -kDragLimitShare * width : 0;
    const qreal upper = leading > 0 ? kDragLimitShare * width : 0;
    return std::clamp(offset + delta, lower, upper);
}

Release released(qreal offset, qreal velocity, qreal width, int leading, int trailing) {
    const qreal reachTrailing = std::max(kFullSwipeShare * width, trailing * kButtonWidth + kFullSwipeMargin);
    const qreal reachLeading = std::max(kFullSwipeShare * width, leading * kButtonWidth + kFullSwipeMargin);
    if (trailing > 0 && offset <= -reachTrailing) return {0, Fire::lastTrailing};
    if (leading > 0 && offset >= reachLeading) return {0, Fire::firstLeading};
    if (offset > 0) {
        const qreal open = leading * kButtonWidth;
        const bool opens = (offset > open / 2 || velocity > kFlingSpeed) && velocity > -kFlingSpeed;
        return {opens ? open : 0, Fire::none};
    }
    if (offset < 0) {
        const qreal open = trailing * kButtonWidth;
        const bool opens = (-offset > open / 2 || velocity < -kFlingSpeed) && velocity < kFlingSpeed;
        return {opens ? -open : 0, Fire::none};
    }
    return {0, Fire::none};
}

std::vector<qreal> buttonWidths(qreal revealed, int n, bool leadingSide) {
    if (n <= 0) return {};
    const qreal full = n * kButtonWidth;
    if (revealed <= full) return std::vector<qreal>(static_cast<std::size_t>(n), revealed / n);
    std::vector<qreal> out(static_cast<std::size_t>(n), kButtonWidth);
    out[leadingSide ? 0 : static_cast<std::size_t>(n - 1)] += revealed - full;
    return out;
}

bool labelsShown(qreal revealed, int n) {
    return revealed >= n * kButtonWidth - 0.5;
}

}  // namespace swipe

namespace {

constexpr qreal kIconSize = 22;
constexpr qreal kLabelSize = 12;
constexpr qreal kLabelHeight = 16;
constexpr qreal kIconLabelGap = 4;
constexpr qreal kDragSlop = 8;
constexpr qint64 kVelocityWindowMs = 100;

// The white label under a button's icon, fading in and out; shrunk to fit the button.
class SwipeLabel : public QWidget {
public:
    explicit SwipeLabel(QString text, QWidget* parent)
        : QWidget(parent), text_(std::move(text)), fade_([this](double v) {
              opacity_ = v;
              update();
          }) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void showLabel(bool shown) {
        if (shown == shown_) return;
        shown_ = shown;
        fade_.start(opacity_, shown ? 1.0 : 0.0, swipe::kLabelFade, ui::curves::easeOut);
    }
    bool shownNow() const { return shown_; }
    qreal opacity() const { return opacity_; }
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (opacity_ <= 0) return;
        QPainter p(this);
        p.setOpacity(opacity_);
        QFont font = ui::fontFor(ui::TextStyle::of(kLabelSize, 500));
        const qreal room = width() - 4;
        const qreal wide = QFontMetricsF(font).horizontalAdvance(text_);
        if (wide > room && wide > 0) font.setPointSizeF(std::max(1.0, font.pointSizeF() * room / wide));
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
    }

private:
    QString text_;
    bool shown_ = false;
    qreal opacity_ = 0;
    ui::Tween fade_;
};

// One button: its fill, its white icon and its label in a column at most 74 wide, clipped.
class SwipeButton : public QWidget {
public:
    SwipeButton(const SwipeButtonLook& look, std::function<void()> onPress, QWidget* parent)
        : QWidget(parent), look_(look), onPress_(std::move(onPress)) {
        setObjectName(QStringLiteral("dm-swipe-action:") + look.name);
        label_ = new SwipeLabel(look.label, this);
        label_->setObjectName(QStringLiteral("dm-swipe-label:") + look.name);
        setCursor(Qt::PointingHandCursor);
    }
    SwipeLabel* label() const { return label_; }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), look_.color);
        const QRectF column = columnRect();
        p.setClipRect(column);
        const qreal top = label_->opacity() > 0 ? column.top() : (height() - kIconSize) / 2;
        ui::paintAppIcon(p, QRectF(column.center().x() - kIconSize / 2, top, kIconSize, kIconSize),
                         look_.icon, kIconSize, Qt::white);
    }
    void mousePressEvent(QMouseEvent* e) override {
        pressedInside_ = e->button() == Qt::LeftButton;
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        const bool hit = pressedInside_ && rect().contains(e->position().toPoint());
        pressedInside_ = false;
        e->accept();
        if (hit && onPress_) onPress_();
    }

private:
    // The content column: 74 wide at most, centred; the icon over the label, centred as a block.
    QRectF columnRect() const {
        const qreal w = std::min<qreal>(width(), swipe::kButtonWidth);
        const qreal h = kIconSize + kIconLabelGap + kLabelHeight;
        return {(width() - w) / 2, (height() - h) / 2, w, h};
    }
    void place() {
        const QRectF c = columnRect();
        label_->setGeometry(
            QRectF(c.left(), c.top() + kIconSize + kIconLabelGap, c.width(), kLabelHeight).toRect());
    }
    SwipeButtonLook look_;
    std::function<void()> onPress_;
    SwipeLabel* label_;
    bool pressedInside_ = false;
};

}  // namespace

// The buttons of one side, sharing the revealed strip.
class SwipeButtonPanel : public QWidget {
public:
    SwipeButtonPanel(SwipeRowBase* row, const std::vector<SwipeButtonLook>& looks, bool leadingSide)
        : QWidget(row), leadingSide_(leadingSide) {
        setObjectName(leadingSide ? QStringLiteral("dm-swipe-leading") : QStringLiteral("dm-swipe-trailing"));
        for (std::size_t i = 0; i < looks.size(); ++i) {
            const int index = static_cast<int>(i);
            buttons_.push_back(new SwipeButton(
                looks[i], [row, leadingSide, index] { row->pressed(leadingSide, index); }, this));
        }
        hide();
    }
    int count() const { return static_cast<int>(buttons_.size()); }
    void reveal(qreal revealed) {
        const auto widths = swipe::buttonWidths(revealed, count(), leadingSide_);
        const bool labels = swipe::labelsShown(revealed, count());
        qreal x = 0;
        for (std::size_t i = 0; i < buttons_.size(); ++i) {
            const int left = static_cast<int>(std::round(x));
            x += widths[i];
            buttons_[i]->setGeometry(left, 0, static_cast<int>(std::round(x)) - left, height());
            buttons_[i]->label()->showLabel(labels);
        }
    }

private:
    bool leadingSide_;
    std::vector<SwipeButton*> buttons_;
};

namespace {

SwipeRowBase*& openSlot() {
    static SwipeRowBase* open = nullptr;
    return open;
}

std::vector<SwipeRowBase*>& liveRows() {
    static std::vector<SwipeRowBase*> rows;
    return rows;
}

}  // namespace

SwipeRowBase::SwipeRowBase(QWidget* child, std::vector<SwipeButtonLook> leading,
                           std::vector<SwipeButtonLook> trailing, std::function<void(int, int)> onAction,
                           QWidget* parent)
    : QWidget(parent), child_(child), onAction_(std::move(onAction)) {
    setObjectName(QStringLiteral("dm-swipe-row"));
    child_->setParent(this);
    leading_ = new SwipeButtonPanel(this, leading, true);
    trailing_ = new SwipeButtonPanel(this, trailing, false);
    shield_ = new QWidget(this);
    shield_->setObjectName(QStringLiteral("dm-swipe-shield"));
    shield_->hide();
    shield_->installEventFilter(this);
    watchTree(child_);
    settle_ = std::make_unique<ui::Tween>([this](double v) { setOffset(v); });
    liveRows().push_back(this);
}

SwipeRowBase::~SwipeRowBase() {
    auto& rows = liveRows();
    rows.erase(std::remove(rows.begin(), rows.end(), this), rows.end());
    if (openSlot() == this) openSlot() = nullptr;
    settle_.reset();
}

SwipeRowBase* SwipeRowBase::openRow() {
    return openSlot();
}

void SwipeRowBase::clearOpenRow() {
    setOpenRow(nullptr);
}

void SwipeRowBase::setOpenRow(SwipeRowBase* row) {
    if (openSlot() == row) return;
    openSlot() = row;
    // Every other row closes; a copy, since settling may not change the list but a callback might.
    const auto rows = liveRows();
    for (SwipeRowBase* r : rows) {
        if (r != row && r->offset_ != 0) r->settleTo(0);
    }
}

bool SwipeRowBase::settling() const {
    return settle_->running();
}

void SwipeRowBase::settleTo(qreal target) {
    settle_->stop();
    if (offset_ == target) return;
    settle_->start(offset_, target, swipe::kSettle, ui::curves::easeOutCubic);
}

QSize SwipeRowBase::sizeHint() const {
    return child_->sizeHint();
}

void SwipeRowBase::watchTree(QWidget* widget) {
    widget->installEventFilter(this);
    for (QWidget* w : widget->findChildren<QWidget*>()) w->installEventFilter(this);
}

bool SwipeRowBase::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildAdded) {
        auto* added = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
        if (added && watched != shield_) watchTree(added);
        return false;
    }
    const bool fromShield = watched == shield_;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            if (cancelling_) return false;
            return pointer(watched, event) || fromShield;
        case QEvent::MouseButtonDblClick:
            return fromShield;
        default:
            return false;
    }
}

bool SwipeRowBase::pointer(QObject* watched, QEvent* event) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    QWidget* top = window();
    const QPointF at = top->mapFromGlobal(mouse->globalPosition());
    const qint64 now = ui::kitClock().monotonicNow().count();
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            if (mouse->button() != Qt::LeftButton) return false;
            down_ = at;
            dragging_ = false;
            refused_ = !swipe::acceptsDragAt(at.x(), top->width());
            lastX_ = at.x();
            samples_ = {{now, at.x()}};
            return false;
        }
        case QEvent::MouseMove: {
            if (!down_ || refused_ || !(mouse->buttons() & Qt::LeftButton)) return false;
            if (!dragging_) {
                const QPointF moved = at - *down_;
                if (std::abs(moved.y()) > kDragSlop && std::abs(moved.y()) >= std::abs(moved.x())) {
                    refused_ = true;  // a scroll of the list
                    return false;
                }
                if (std::abs(moved.x()) < kDragSlop) return false;
                dragging_ = true;
                settle_->stop();
                setOpenRow(this);
                cancelPress(watched, mouse);
            }
            setOffset(
                swipe::dragged(offset_, at.x() - lastX_, width(), leading_->count(), trailing_->count()));
            lastX_ = at.x();
            samples_.push_back({now, at.x()});
            return true;
        }
        case QEvent::MouseButtonRelease: {
            if (mouse->button() != Qt::LeftButton) return false;
            const bool wasDragging = dragging_;
            down_.reset();
            dragging_ = false;
            if (!wasDragging) {
                // A tap on the content of a row that is not closed closes it.
                if (offset_ != 0) {
                    if (openSlot() == this) openSlot() = nullptr;
                    settleTo(0);
                    return true;
                }
                return false;
            }
            samples_.push_back({now, at.x()});
            const swipe::Release r =
                swipe::released(offset_, velocity(), width(), leading_->count(), trailing_->count());
            if (r.target == 0 && openSlot() == this) openSlot() = nullptr;
            settleTo(r.target);
            fire(r.fire);
            return true;
        }
        default:
            return false;
    }
}

void SwipeRowBase::cancelPress(QObject* watched, const QMouseEvent* mouse) {
    // The content got the press: a release away from it ends the press there without a tap, and stops what
    // a held press would open.
    auto* pressed = qobject_cast<QWidget*>(watched);
    if (!pressed || pressed == shield_) return;
    const QPointF away(-1e6, -1e6);
    QMouseEvent release(QEvent::MouseButtonRelease, away, pressed->mapToGlobal(away), Qt::LeftButton,
                        Qt::NoButton, mouse->modifiers());
    cancelling_ = true;
    QCoreApplication::sendEvent(pressed, &release);
    cancelling_ = false;
}

qreal SwipeRowBase::velocity() const {
    if (samples_.size() < 2) return 0;
    const Sample last = samples_.back();
    // The oldest sample within the window before the last one.
    Sample first = samples_[samples_.size() - 2];
    for (auto it = samples_.rbegin(); it != samples_.rend(); ++it) {
        if (last.ms - it->ms > kVelocityWindowMs) break;
        first = *it;
    }
    const qint64 dt = last.ms - first.ms;
    if (dt <= 0) return 0;
    return (last.x - first.x) * 1000.0 / static_cast<qreal>(dt);
}

void SwipeRowBase::fire(swipe::Fire which) {
    if (which == swipe::Fire::none || !onAction_) return;
    if (which == swipe::Fire::firstLeading) onAction_(0, -1);
    if (which == swipe::Fire::lastTrailing) onAction_(-1, trailing_->count() - 1);
}

void SwipeRowBase::pressed(bool leadingSide, int index) {
    if (openSlot() == this) openSlot() = nullptr;
    settleTo(0);
    if (onAction_) onAction_(leadingSide ? index : -1, leadingSide ? -1 : index);
}

void SwipeRowBase::setOffset(qreal offset) {
    if (offset_ == offset) return;
    offset_ = offset;
    relayout();
}

void SwipeRowBase::resizeEvent(QResizeEvent*) {
    relayout();
}

void SwipeRowBase::relayout() {
    const int w = width();
    const int h = height();
    const int dx = static_cast<int>(std::round(offset_));
    child_->setGeometry(dx, 0, w, h);
    shield_->setGeometry(dx, 0, w, h);
    shield_->setVisible(offset_ != 0);
    if (offset_ != 0) shield_->raise();
    leading_->setVisible(offset_ > 0);
    trailing_->setVisible(offset_ < 0);
    if (offset_ > 0) {
        leading_->setGeometry(0, 0, dx, h);
        leading_->reveal(offset_);
    } else if (offset_ < 0) {
        trailing_->setGeometry(w + dx, 0, -dx, h);
        trailing_->reveal(-offset_);
    }
}

}  // namespace talemo::ui
