#include "shared/widgets/chrome_button.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "shared/widgets/drag_session.h"
#include "shared/widgets/kit/escape_claims.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/visual_margin.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/surfaces.h"

namespace talemo::ui {

namespace {

// The tint of the overlay feedback, drawn above the content.
class OverlayTint : public QWidget {
public:
    explicit OverlayTint(ChromeButton* button) : QWidget(button), button_(button) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    std::function<void(QPainter&)> paint;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (paint) paint(painter);
    }

private:
    ChromeButton* button_;
};

}  // namespace

ChromeButton::ChromeButton(QWidget* parent)
    : QWidget(parent), layout_(new QHBoxLayout(this)), lastTokens_(tokensOf(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    tween_ = std::make_unique<Tween>([this](double) { update(); });
    changed();
}

ChromeButton::~ChromeButton() {
    if (ring_) delete ring_.data();
}

void ChromeButton::setOnTap(std::function<void()> onTap) {
    onTap_ = std::move(onTap);
    if (!onTap_) {
        hovered_ = false;
        pressed_ = false;
    }
    setFocusPolicy(onTap_ ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setToolTip(onTap_ ? plainToolTip(tooltip_) : QString());
    applyDim();
    changed();
}

// Disabled (no tap, or switched off with setEnabled): drawn at 0.45 opacity unless told otherwise.
void ChromeButton::applyDim() {
    const bool dimmed = dim_ && !(onTap_ && isEnabled());
    if (dimmed) {
        if (dimEffect_ && graphicsEffect() == dimEffect_) return;
        dimEffect_ = new QGraphicsOpacityEffect(this);
        dimEffect_->setOpacity(0.45);
        setGraphicsEffect(dimEffect_);
    } else {
        setGraphicsEffect(nullptr);
    }
}

void ChromeButton::setOnSecondaryTap(std::function<void(QPoint)> onSecondary) {
    onSecondary_ = std::move(onSecondary);
}
void ChromeButton::setOnState(std::function<void(const ChromeState&)> onState) {
    onState_ = std::move(onState);
    if (onState_) onState_(state());
}
void ChromeButton::setTooltip(const QString& text) {
    tooltip_ = text;
    setToolTip(onTap_ ? plainToolTip(text) : QString());
}
void ChromeButton::setActive(bool active) {
    active_ = active;
    changed();
}
void ChromeButton::setBackground(std::optional<QColor> colour) {
    background_ = colour;
    backgroundOf_ = nullptr;
    changed();
}
void ChromeButton::setBorderColor(std::optional<QColor> colour) {
    border_ = colour;
    borderOf_ = nullptr;
    update();
}
void ChromeButton::setBackgroundOf(std::function<std::optional<QColor>(const Tokens&)> of) {
    backgroundOf_ = std::move(of);
    changed();
}
void ChromeButton::setBorderColorOf(std::function<std::optional<QColor>(const Tokens&)> of) {
    borderOf_ = std::move(of);
    update();
}
std::optional<QColor> ChromeButton::background() const {
    return backgroundOf_ ? backgroundOf_(tokensOf(this)) : background_;
}
std::optional<QColor> ChromeButton::borderColor() const {
    return borderOf_ ? borderOf_(tokensOf(this)) : border_;
}
void ChromeButton::setRadius(qreal radius) {
    radius_ = radius;
    update();
}
void ChromeButton::setCircle(bool circle) {
    circle_ = circle;
    update();
}
void ChromeButton::setFeedback(ChromeFeedback feedback) {
    feedback_ = feedback;
    changed();
}
void ChromeButton::setGroundOf(std::function<std::optional<QColor>(const ChromeState&)> groundOf) {
    groundOf_ = std::move(groundOf);
    changed();
}
void ChromeButton::setForcePressed(bool on) {
    forcePressed_ = on;
    changed();
}
void ChromeButton::setForceHovered(bool on) {
    forceHovered_ = on;
    changed();
}
void ChromeButton::setDimWhenDisabled(bool dim) {
    dim_ = dim;
    setOnTap(onTap_);
}

ChromeState ChromeButton::state() const {
    const bool enabled = onTap_ && isEnabled();
    return ChromeState{
        .hovered = enabled && (forceHovered_ || (hovered_ && !touch_)),
        .pressed = enabled && (forcePressed_ || pressed_),
        .focused = enabled && focused_,
        .active = active_,
        .enabled = enabled,
    };
}

std::optional<QColor> ChromeButton::groundFor(const Tokens& tokens, const ChromeState& s,
                                              ChromeFeedback feedback, std::optional<QColor> background) {
    if (!s.enabled || s.active) return background;
    const bool accent = feedback == ChromeFeedback::accent;
    const QColor base = accent ? tokens.accent : tokens.text;
    const qreal strength = s.pressed ? (accent ? 0.18 : 0.10) : s.hovered ? (accent ? 0.12 : 0.07) : 0;
    if (strength == 0) return background;
    const QColor tinted = tint(base, strength);
    return background ? blend(tinted, *background) : tinted;
}

std::optional<QColor> ChromeButton::currentGround() const {
    const ChromeState s = state();
    if (groundOf_) {
        if (auto custom = groundOf_(s)) return custom;
    }
    const Tokens& tokens = tokensOf(this);
    if (feedback_ == ChromeFeedback::overlay)
        return groundFor(tokens, s, ChromeFeedback::underlay, std::nullopt);
    return groundFor(tokens, s, feedback_, background());
}

void ChromeButton::finishTransition() {
    changed();
    tween_->stop();
    fromGround_ = toGround_;
}

void ChromeButton::changed() {
    const ChromeState s = state();
    const std::optional<QColor> ground = currentGround();
    if (ground != toGround_) {
        // A scheme change jumps; other ground changes take the short transition.
        const Tokens& tokens = tokensOf(this);
        const bool schemeChanged = !(tokens == lastTokens_);
        lastTokens_ = tokens;
        fromGround_ = toGround_;
        toGround_ = ground;
        tween_->start(0, 1, schemeChanged ? std::chrono::milliseconds(0) : kShortTransition);
    }
    if (s.focused && !ring_ && parentWidget()) {
        ring_ = new VisualMargin(this, QMargins(6, 6, 6, 6), [this](QPainter& painter, const QRectF& target) {
            painter.setPen(QPen(tokensOf(this).accent, 2));
            painter.setBrush(Qt::NoBrush);
            const QRectF ring = target.adjusted(-3, -3, 3, 3);  // 4 outside, the 2-wide pen centred at 3
            if (circle_) {
                painter.drawEllipse(ring);
            } else {
                painter.drawRoundedRect(ring, radius_ + 3, radius_ + 3);
            }
        });
        ring_->setObjectName("chrome-focus-ring");
        ring_->show();
    } else if (!s.focused && ring_) {
        delete ring_.data();
    }
    if (feedback_ == ChromeFeedback::overlay && !overlay_) {
        auto* tintWidget = new OverlayTint(this);
        tintWidget->paint = [this](QPainter& painter) {
            const std::optional<QColor> g = currentGround();
            if (!g) return;
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(shape(QRectF(rect())), *g);
        };
        overlay_ = tintWidget;
        overlay_->setGeometry(rect());
        overlay_->show();
    }
    if (overlay_) {
        overlay_->raise();
        overlay_->update();
    }
    if (s != last_) {
        last_ = s;
        if (onState_) onState_(s);
        Q_EMIT stateChanged();
    }
    update();
}

QPainterPath ChromeButton::shape(const QRectF& box) const {
    QPainterPath path;
    if (circle_) {
        path.addEllipse(box);
    } else {
        path.addRoundedRect(box, radius_, radius_);
    }
    return path;
}

void ChromeButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintChrome(painter);
}

void ChromeButton::paintChrome(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    std::optional<QColor> ground;
    if (feedback_ == ChromeFeedback::overlay) {
        ground = background();
    } else if (tween_->running() && fromGround_ != toGround_) {
        const QColor to = toGround_.value_or(QColor(0, 0, 0, 0));
        const QColor from = fromGround_.value_or(QColor(to.red(), to.green(), to.blue(), 0));
        ground = over(to, from, tween_->value());
    } else {
        ground = currentGround();  // from the tokens of this paint
    }
    const std::optional<QColor> border = borderColor();
    if (circle_) {
        if (ground && ground->alpha() > 0) painter.fillPath(shape(box), *ground);
        if (border) {
            painter.setPen(QPen(*border, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        return;
    }
    paintRoundedBox(painter, box, radius_, ground, border);
}

void ChromeButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    touch_ = false;
    changed();
}
void ChromeButton::leaveEvent(QEvent*) {
    hovered_ = false;
    changed();
}

void ChromeButton::mousePressEvent(QMouseEvent* event) {
    if (!onTap_) {
        // A box that only has a secondary action (a row's menu) still answers the right button.
        if (event->button() == Qt::RightButton && onSecondary_) {
            onSecondary_(event->globalPosition().toPoint());
            event->accept();
            return;
        }
        event->ignore();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        markPressHolder(this);
        touch_ = event->pointingDevice() &&
                 event->pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen;
        changed();
    } else if (event->button() == Qt::RightButton && onSecondary_) {
        onSecondary_(event->globalPosition().toPoint());
    }
    event->accept();
}

void ChromeButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    changed();
    if (onTap_ && rect().contains(event->position().toPoint())) {
        auto tap = onTap_;  // the tap may replace the handler or delete the button
        tap();
    }
}

void ChromeButton::activate() {
    if (!onTap_) return;
    auto tap = onTap_;
    tap();
}

void ChromeButton::keyPressEvent(QKeyEvent* event) {
    if (!onTap_) {
        event->ignore();
        return;
    }
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menuKey && onSecondary_) {
        const QRect global = globalRectOf(this).toRect();
        ContextMenuKeyboard::open(global);
        auto secondary = onSecondary_;
        secondary(global.topLeft());
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        event->modifiers() == Qt::NoModifier) {
        event->accept();
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ChromeButton::focusInEvent(QFocusEvent* event) {
    // The highlight shows for keyboard focus only, as the platform's focus-highlight mode does.
    focused_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
               event->reason() == Qt::ShortcutFocusReason;
    changed();
}
void ChromeButton::focusOutEvent(QFocusEvent*) {
    focused_ = false;
    changed();
}

bool ChromeButton::event(QEvent* event) {
    if (event->type() == QEvent::Resize && overlay_) overlay_->setGeometry(rect());
    if (event->type() == QEvent::ThemeChange && onState_) onState_(state());
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled()) {
            hovered_ = false;
            pressed_ = false;
        }
        applyDim();
        changed();
    }
    // A drag took the press over: it ends here, without a tap.
    if (event->type() == QEvent::UngrabMouse && pressed_) {
        pressed_ = false;
        changed();
    }
    return QWidget::event(event);
}

}  // namespace talemo::ui
