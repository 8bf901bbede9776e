#include "features/chat/list/list_overlays.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "core/state/clock.h"
#include "features/chat/list/list_chrome_metrics.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::chat {

// A round button over the list: a 44 px circle with a glyph. A press goes to the list first (a press that
// ends auto-scroll does nothing else), and wheel scrolling over the button scrolls the list.
class OverlayButton : public QWidget {
public:
    OverlayButton(QWidget* view, OverlayHooks hooks, const QString& name)
        : QWidget(view), hooks_(std::move(hooks)) {
        setObjectName(name);
        setFixedSize(MessageListOverlayMetrics::button, MessageListOverlayMetrics::button);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The circle inside the ring's inset, outlined in `ring` and filled with `fill`, with `icon` on it.
    void paintCircle(const QColor& ring, const QColor& fill, ui::AppIconName icon, qreal size,
                     const QColor& ink) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle =
            QRectF(rect()).adjusted(MessageListOverlayMetrics::ring, MessageListOverlayMetrics::ring,
                                    -MessageListOverlayMetrics::ring, -MessageListOverlayMetrics::ring);
        p.setPen(QPen(ring, 1));
        p.setBrush(fill);
        p.drawEllipse(circle);
        ui::paintAppIcon(p, circle, icon, size, ink);
    }
    // Whether the list used the press up.
    bool listTookPress(QMouseEvent* event) { return hooks_.press && hooks_.press(event); }
    void wheelEvent(QWheelEvent* event) override {
        if (hooks_.wheel) hooks_.wheel(event);
    }

    OverlayHooks hooks_;
};

// The jump-to-latest button: a 44 px circle with a down arrow.
class JumpButton final : public OverlayButton {
public:
    JumpButton(QWidget* view, OverlayHooks hooks)
        : OverlayButton(view, std::move(hooks), QStringLiteral("chat-jump-to-latest")) {
        setAccessibleName(QStringLiteral("jump"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        // The arrow, 20 px.
        paintCircle(t.smallShadow.ring.isValid() ? t.smallShadow.ring : t.divider,
                    pressed_ ? t.sunken : t.surface, ui::AppIconName::arrowDown, 20, t.step(200));
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (listTookPress(event)) return;
        if (event->button() != Qt::LeftButton) return;
        pressed_ = true;
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!pressed_) return;
        pressed_ = false;
        update();
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            if (hooks_.jump) hooks_.jump();
    }

private:
    bool pressed_ = false;
};

// The unread-reactions button: a 44 px circle with a heart, above the jump button; a click walks to the
// next message with unread reactions, the secondary click offers to read them all.
class ReactionsButton final : public OverlayButton {
public:
    ReactionsButton(QWidget* view, OverlayHooks hooks)
        : OverlayButton(view, std::move(hooks), QStringLiteral("chat-unread-reactions")) {
        hide();
    }

    // The label of the menu entry that reads all reactions.
    void setReadAll(QString text) { readAll_ = std::move(text); }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        paintCircle(t.divider, t.surface, ui::AppIconName::heartFill, MessageListOverlayMetrics::heart,
                    t.danger);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (listTookPress(event)) return;
        pressed_ = event->button();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const Qt::MouseButton pressed = pressed_;
        pressed_ = Qt::NoButton;
        if (pressed != event->button() || !rect().contains(event->position().toPoint())) return;
        if (pressed == Qt::LeftButton && hooks_.nextUnreadReaction) hooks_.nextUnreadReaction();
        if (pressed == Qt::RightButton) openMenu(event->globalPosition());
    }
    void contextMenuEvent(QContextMenuEvent* event) override { event->accept(); }

private:
    void openMenu(QPointF at) {
        QPointer<ReactionsButton> self(this);
        const QString label = readAll_;
        ui::MenuOptions options;
        options.globalPosition = at;
        options.sheetTitle = toolTip();
        ui::openAdaptiveMenu(
            this,
            [self, label](ui::Layer& menu) {
                ui::MenuItem item;
                item.label = label;
                item.icon = ui::AppIconName::checks;
                item.key = QStringLiteral("reactions-read-all");
                ui::Layer* layer = &menu;
                item.onTap = [self, layer] {
                    layer->close();
                    if (self && self->hooks_.readAllReactions) self->hooks_.readAllReactions();
                };
                return std::vector<QWidget*>{ui::contextMenuItem(item)};
            },
            options);
    }

    Qt::MouseButton pressed_ = Qt::NoButton;
    QString readAll_;
};

// The floating day pill: the day label being read, on a chip 8 px below the top. It fades in and out over
// 200 ms (at once under reduced motion).
class DayPill final : public QWidget {
public:
    explicit DayPill(QWidget* parent)
        : QWidget(parent), fade_([this](double v) {
              opacity_ = v;
              if (v <= 0.0 && !shown_) hide();
              update();
          }) {
        setObjectName(QStringLiteral("chat-date-pill"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    void setLabel(const QString& label) {
        label_ = label;
        QFont f;
        using Chip = DateDividerMetrics;
        f.setPointSizeF(Chip::text * 72.0 / 96.0);
        setFont(f);
        const QFontMetrics m(f);
        setFixedSize(m.horizontalAdvance(label_) + Chip::padH,
                     qRound(Chip::text * Chip::lineHeight) + Chip::padV);
        setAccessibleName(label_);
        update();
    }
    const QString& label() const { return label_; }
    // Fades to shown or hidden; a pill fading out stays on screen until it is clear.
    void fadeTo(bool shown) {
        if (shown == shown_ && (shown ? isVisible() : true)) return;
        shown_ = shown;
        if (shown) show();
        if (!shown && !isVisible()) return;
        fade_.start(opacity_, shown ? 1.0 : 0.0, std::chrono::milliseconds(200), ui::curves::easeOut);
    }
    double opacity() const { return opacity_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(opacity_);
        p.setPen(Qt::NoPen);
        using M = MessageListOverlayMetrics;
        p.setBrush(ui::over(t.step(500), t.bg, t.light ? M::pillLightTint : M::pillDarkTint));
        p.drawRoundedRect(QRectF(rect()), DateDividerMetrics::radius, DateDividerMetrics::radius);
        p.setPen(t.step(200));
        p.drawText(rect(), Qt::AlignCenter, label_);
    }

private:
    QString label_;
    ui::Tween fade_;
    double opacity_ = 0;
    bool shown_ = false;
};

// The syncing bar: 2 px across the top while the conversation is repaired after a reconnect; a third of
// the width runs across it once every 1.5 s.
class SyncBar final : public QWidget {
public:
    explicit SyncBar(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("chat-syncing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
        ticker_ = ui::kitClock().createTimer([this] { update(); });
    }
    void setRunning(bool running) {
        setVisible(running);
        if (running && !ticker_->isActive()) ticker_->start(std::chrono::milliseconds(16), true);
        if (!running) ticker_->stop();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const double phase =
            static_cast<double>(ui::kitClock().monotonicNow().count() % kPeriodMs) / double(kPeriodMs);
        const int segment = std::max(1, width() / 3);
        const int left = static_cast<int>(phase * (width() + segment)) - segment;
        p.fillRect(QRect(left, 0, segment, height()), ui::tokensOf(this).accent);
    }

private:
    static constexpr long kPeriodMs = 1500;
    std::unique_ptr<state::ClockTimer> ticker_;
};

// The origin mark of middle-button auto-scroll: a 28 px disc with an arrow up and down and a dot.
class AutoScrollMark final : public QWidget {
public:
    explicit AutoScrollMark(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("chat-autoscroll-anchor"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(MessageListOverlayMetrics::autoScrollMark, MessageListOverlayMetrics::autoScrollMark);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = MessageListOverlayMetrics::autoScrollMark / 2.0;
        const QPointF c(r, r);
        p.setPen(QPen(t.divider, 1));
        p.setBrush(t.surface);
        p.drawEllipse(c, r - 0.5, r - 0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(t.step(200));
        for (const int dir : {-1, 1}) {
            QPainterPath tri;
            tri.moveTo(c.x(), c.y() + dir * 0.62 * r);
            tri.lineTo(c.x() - 0.28 * r, c.y() + dir * 0.25 * r);
            tri.lineTo(c.x() + 0.28 * r, c.y() + dir * 0.25 * r);
            tri.closeSubpath();
            p.drawPath(tri);
        }
        p.drawEllipse(c, 1.5, 1.5);
    }
};

// ---- the overlays of one list

ListOverlays::ListOverlays(QWidget* view, OverlayHooks hooks) : view_(view) {
    pill_ = new DayPill(view);
    syncBar_ = new SyncBar(view);
    autoMark_ = new AutoScrollMark(view);
    jump_ = new JumpButton(view, hooks);
    jump_->hide();
    jumpBadge_ = new ui::CountBadge(0, ui::CountBadge::Look{20, 11, 6, false, std::nullopt, 2}, view);
    jumpBadge_->setObjectName(QStringLiteral("chat-jump-counter"));
    jumpBadge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    jumpBadge_->hide();
    reactions_ = new ReactionsButton(view, std::move(hooks));
    reactionsBadge_ = new ui::CountBadge(0, ui::CountBadge::Look{20, 11, 5, false, std::nullopt, 0}, view);
    reactionsBadge_->setObjectName(QStringLiteral("chat-unread-reactions-counter"));
    reactionsBadge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    reactionsBadge_->hide();
}

void ListOverlays::setJumpToolTip(const QString& text) {
    jump_->setToolTip(text);
}

void ListOverlays::setJump(bool shown, int count) {
    jump_->setVisible(shown);
    jumpBadge_->setCount(count);
    jumpBadge_->setVisible(shown && count >= 1);
}

bool ListOverlays::jumpShown() const {
    return jump_->isVisibleTo(view_);
}

QWidget* ListOverlays::jumpButton() const {
    return jump_;
}

void ListOverlays::setUnreadReactions(int count, const QString& label, QString readAll) {
    unreadReactions_ = count;
    reactions_->setToolTip(label);
    reactions_->setAccessibleName(label);
    reactions_->setReadAll(std::move(readAll));
}

bool ListOverlays::reactionsShown() const {
    return reactions_->isVisibleTo(view_);
}

void ListOverlays::setSyncing(bool running) {
    syncBar_->setRunning(running);
}

void ListOverlays::setPillLabel(const QString& label) {
    if (pillLabel_ == label) return;
    pillLabel_ = label;
    pill_->setLabel(label);
}

void ListOverlays::hidePill() {
    pillVisible_ = false;
    pill_->fadeTo(false);
}

void ListOverlays::layout(const OverlayPlacement& at) {
    const QRect r = at.rect;
    using M = MessageListOverlayMetrics;
    syncBar_->setGeometry(0, 0, r.width(), M::syncBarHeight);
    syncBar_->raise();
    jump_->move(r.width() - M::right - jump_->width(), r.height() - M::jumpBottom - jump_->height());
    jump_->raise();
    const QSize badge = jumpBadge_->sizeHint().isValid() ? jumpBadge_->sizeHint() : QSize(M::badge, M::badge);
    jumpBadge_->resize(badge);
    const int past = at.phone ? M::phoneBadgePast : M::badgePast;
    jumpBadge_->move(jump_->x() + jump_->width() + past - badge.width(), jump_->y() - M::badgeLift);
    jumpBadge_->raise();
    // The unread-reactions button, above the jump button.
    reactions_->setVisible(at.reactionsShown);
    reactions_->move(r.width() - M::right - reactions_->width(),
                     r.height() - M::reactionsBottom - reactions_->height());
    reactions_->raise();
    reactionsBadge_->setCount(unreadReactions_);
    const QSize rb =
        reactionsBadge_->sizeHint().isValid() ? reactionsBadge_->sizeHint() : QSize(M::badge, M::badge);
    reactionsBadge_->resize(rb);
    reactionsBadge_->move(reactions_->x() + reactions_->width() + past - rb.width(),
                          reactions_->y() - M::badgeLift);
    reactionsBadge_->setVisible(at.reactionsShown);
    reactionsBadge_->raise();
    if (pillLabel_ && pillVisible_) {
        pill_->move((at.pillSpan - pill_->width()) / 2, M::pillTop);
        pill_->fadeTo(true);
        pill_->raise();
    } else {
        pill_->fadeTo(false);
    }
    if (at.autoOrigin) {
        autoMark_->move(*at.autoOrigin - QPoint(14, 14));
        autoMark_->show();
        autoMark_->raise();
    } else {
        autoMark_->hide();
    }
}

}  // namespace talemo::chat
