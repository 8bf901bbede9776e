#include "shared/widgets/drag_session.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "core/state/clock.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::ui {

namespace {
QPointer<QWidget>& pressHolder() {
    static QPointer<QWidget> holder;
    return holder;
}

// The lifted copy: an opaque ground of the scheme's surface, the grabbed picture, and the small floating
// ring so that it reads as above the list.
// With a corner radius it is a raised card instead: rounded, its corners left open.
class Flight : public QWidget {
public:
    Flight(QWidget* parent, QPixmap picture, std::optional<qreal> radius, qreal scale, qreal opacity)
        : QWidget(parent), picture_(std::move(picture)), radius_(radius), scale_(scale), opacity_(opacity) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(opacity_);
        if (scale_ != 1) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.scale(scale_, scale_);
        }
        const QRect box(QPoint(0, 0), (QSizeF(size()) / scale_).toSize());
        const Tokens& t = tokensOf(this);
        if (!radius_) {
            p.fillRect(box, blend(t.surface, t.bg));
            p.drawPixmap(0, 0, picture_);
            p.setPen(t.smallShadow.ring);
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5));
            return;
        }
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), *radius_, *radius_);
        p.fillPath(card, blend(t.surface, t.bg));
        p.save();
        p.setClipPath(card);
        p.drawPixmap(0, 0, picture_);
        p.restore();
        p.setPen(t.smallShadow.ring);
        p.setBrush(Qt::NoBrush);
        p.drawPath(card);
    }

private:
    QPixmap picture_;
    std::optional<qreal> radius_;
    qreal scale_ = 1;
    qreal opacity_ = 1;
};
}  // namespace

void markPressHolder(QWidget* widget) {
    pressHolder() = widget;
}

DragSession* DragSession::begin(QWidget* source, QPoint pressPos, Options options, Handlers handlers) {
    return new DragSession(source, pressPos, std::move(options), std::move(handlers));
}

DragSession::DragSession(QWidget* source, QPoint pressPos, Options options, Handlers handlers)
    : QObject(source->window()),
      source_(source),
      window_(source->window()),
      options_(std::move(options)),
      handlers_(std::move(handlers)) {
    pressWindow_ = source->mapTo(window_, pressPos);
    lastWindow_ = pressWindow_;
    grabOffset_ = options_.picture ? pressPos - options_.picture->topLeft() : pressPos;
    held_ = options_.hold.count() <= 0;
    if (!held_) {
        holdTimer_ = kitClock().createTimer([this] {
            held_ = true;
            startDrag(lastWindow_);
        });
        holdTimer_->start(options_.hold);
    }
    qApp->installEventFilter(this);
}

DragSession::~DragSession() {
    qApp->removeEventFilter(this);
    dropFlight();
}

void DragSession::dropFlight() {
    QWidget* flight = flight_.data();
    if (!flight) return;
    // A widget deleted with its effect repaints only its own box: the shadow around it would stay on screen.
    // What it covered, shadow included, is painted anew.
    QRect covered = flight->geometry();
    if (QGraphicsEffect* effect = flight->graphicsEffect())
        covered |= effect->boundingRectFor(QRectF(flight->rect())).toAlignedRect().translated(flight->pos());
    QWidget* parent = flight->parentWidget();
    delete flight;
    if (parent) parent->update(covered);
}

void DragSession::startDrag(QPoint windowPos) {
    if (dragging_ || finished_ || !source_ || !window_) return;
    dragging_ = true;
    // The pressed widget may hide as its picture lifts (a list leaves its gap); the window then takes the
    // moves and the release, which would otherwise go to the hidden widget and be lost.
    window_->grabMouse();
    // The release goes to the window from now on: the widget holding the press is told it lost it, or it
    // would keep its pressed look after the drag.
    if (QPointer<QWidget> holder = std::exchange(pressHolder(), nullptr)) {
        QEvent lost(QEvent::UngrabMouse);
        QCoreApplication::sendEvent(holder, &lost);
    }
    if (options_.flightView) {
        QWidget* own = options_.flightView();
        own->setParent(window_);
        if (own->objectName().isEmpty()) own->setObjectName(options_.flightKey);
        own->setAttribute(Qt::WA_TransparentForMouseEvents);
        own->adjustSize();
        grabOffset_ = -options_.flightAt;
        flight_ = own;
        own->show();
        own->raise();
        if (handlers_.started) handlers_.started(pressWindow_);
        follow(windowPos);
        return;
    }
    // The picture of the grabbed widget alone: its own painting and its children, over transparency (not
    // the window ground that grab() would paint under a widget that fills only part of its box).
    const qreal ratio = source_->devicePixelRatioF();
    const QRect part = options_.picture ? *options_.picture : source_->rect();
    QPixmap picture(part.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    source_->render(&picture, QPoint(), options_.picture ? QRegion(part) : QRegion(), QWidget::DrawChildren);
    auto* flight = new Flight(window_, std::move(picture), options_.cardRadius, options_.flightScale,
                              options_.flightOpacity);
    flight->setObjectName(options_.flightKey);
    flight->setAttribute(Qt::WA_TransparentForMouseEvents);
    flight->resize((QSizeF(part.size()) * options_.flightScale).toSize());
    if (options_.cardRadius) {
        // Raised: the theme's drop shadow around the card's rounded outline.
        const RingShadow& lifted = tokensOf(window_).panelShadow;
        auto* shadow = new QGraphicsDropShadowEffect(flight);
        shadow->setColor(lifted.color);
        shadow->setOffset(lifted.offset);
        shadow->setBlurRadius(lifted.blur);
        flight->setGraphicsEffect(shadow);
    }
    flight_ = flight;
    flight->show();
    flight->raise();
    if (handlers_.started) handlers_.started(pressWindow_);
    follow(windowPos);
}

void DragSession::follow(QPoint windowPos) {
    const QPoint at = options_.constrain ? options_.constrain(windowPos) : windowPos;
    // A scaled flight grows around the grabbed point, which stays under the pointer.
    if (flight_) {
        flight_->move(at - (QPointF(grabOffset_) * options_.flightScale).toPoint());
        // Layers opened meanwhile (a tooltip, a toast) restack above it; the flight stays on top.
        flight_->raise();
    }
    if (handlers_.moved) handlers_.moved(at);
}

void DragSession::placeFlight(QPoint topLeft) {
    if (flight_) flight_->move(topLeft);
}

void DragSession::abort() {
    finished_ = true;
    qApp->removeEventFilter(this);
    deleteLater();
}

void DragSession::finish() {
    finished_ = true;
    if (window_ && QWidget::mouseGrabber() == window_) window_->releaseMouse();
    qApp->removeEventFilter(this);
    holdTimer_.reset();
}

bool DragSession::eventFilter(QObject* watched, QEvent* event) {
    if (finished_ || !window_) return false;
    switch (event->type()) {
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            auto* widget = qobject_cast<QWidget*>(watched);
            if (!widget || widget->window() != window_) return false;
            if (escaped_) return true;  // the ended drag still holds the press
            const QPoint at = widget->mapTo(window_, mouse->position().toPoint());
            lastWindow_ = at;
            if (!dragging_) {
                if ((at - pressWindow_).manhattanLength() <= options_.threshold) return false;
                if (!held_) {  // moved before the hold elapsed: it was a scroll or a swipe, not a drag
                    finish();
                    if (handlers_.cancelled) handlers_.cancelled();
                    deleteLater();
                    return false;
                }
                startDrag(at);
                return true;
            }
            follow(at);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            auto* widget = qobject_cast<QWidget*>(watched);
            if (!widget || widget->window() != window_) return false;
            if (escaped_) {
                finish();
                if (handlers_.cancelled) handlers_.cancelled();
                deleteLater();
                return true;
            }
            const bool wasDragging = dragging_;
            const QPoint at = widget->mapTo(window_, mouse->position().toPoint());
            finish();
            if (wasDragging && handlers_.dropped) {
                handlers_.dropped(options_.constrain ? options_.constrain(at) : at);
            } else if (handlers_.cancelled) {
                handlers_.cancelled();
            }
            // After a drop the flight stays until the owner ends the session with abort() (it may glide the
            // flight into place first).
            if (!wasDragging) deleteLater();
            return wasDragging;
        }
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                if (escaped_) return false;
                if (dragging_ && handlers_.escaped) {
                    escaped_ = true;
                    dragging_ = false;
                    dropFlight();
                    handlers_.escaped();
                    return true;
                }
                finish();
                if (handlers_.cancelled) handlers_.cancelled();
                deleteLater();
                return true;
            }
            return false;
        case QEvent::WindowDeactivate:
        case QEvent::Hide:
            if (watched == window_) {
                finish();
                if (handlers_.cancelled) handlers_.cancelled();
                deleteLater();
            }
            return false;
        default:
            return false;
    }
}

}  // namespace talemo::ui
