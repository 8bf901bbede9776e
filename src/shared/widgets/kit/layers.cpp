#include "shared/widgets/kit/layers.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QTimer>

#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::ui {

namespace {

// A picture fading out over a place of its parent: a closed layer's where the layer was in the window
// ("layer-closing:"), or what the window showed before over an opening layer ("layer-opening:").
// Over an opening layer the fade is of two still pictures: after the first frame (the window's picture
// alone) the layer is drawn once into a picture of its own, and each frame then draws that picture and the
// window's over it, the ghost opaque so that nothing under it repaints; the live layer shows at the end.
// A change of the parent's size ends the fade at once: the pictures are of the place it had.
class LayerGhost : public QWidget {
public:
    LayerGhost(const QString& objectName, QImage picture, QWidget* parent, const QRect& place,
               std::chrono::milliseconds fade, bool overLayer)
        : QWidget(parent), picture_(std::move(picture)), overLayer_(overLayer), tween_([this](double v) {
              if (v <= 0) {
                  end();
                  return;
              }
              if (overLayer_ && layer_.isNull() && v < 1) drawLayer();
              opacity_ = v;
              update();
          }) {
        setObjectName(objectName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        if (overLayer_) setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(place);
        parent->installEventFilter(this);
        show();
        raise();
        tween_.start(1, 0, fade);
    }
    double opacity() const { return opacity_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) end();
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        if (drawingLayer_) return;
        QPainter p(this);
        if (overLayer_) {
            // Opaque: the layer's picture (or, before it is drawn, the window's whole) replaces what is here.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(rect(), layer_.isNull() ? picture_ : layer_);
            if (layer_.isNull()) return;
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        p.setOpacity(opacity_);
        p.drawImage(rect(), picture_);
    }

private:
    // The layer as it is now, without this ghost: it paints nothing while the layer is drawn, and counts as
    // see-through meanwhile. An opaque child covering its parent leaves the parent and the children under it
    // out of a drawing: the layer would give a picture of nothing (not even its ground, when the layer is
    // opaque itself, so whatever the new picture's memory held).
    void drawLayer() {
        QWidget* layer = parentWidget();
        if (!layer || layer->size() != size()) return;
        drawingLayer_ = true;
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        layer_ = layer->grab().toImage();
        setAttribute(Qt::WA_OpaquePaintEvent, true);
        drawingLayer_ = false;
    }
    void end() {
        if (ended_) return;
        ended_ = true;
        tween_.stop();
        hide();
        deleteLater();
    }

    // Pictures, not pixmaps: a pixmap made of the window's picture is first searched for translucent pixels
    // and converted, a whole-window pass at every opening.
    QImage picture_;
    QImage layer_;
    bool overLayer_;
    bool drawingLayer_ = false;
    bool ended_ = false;
    double opacity_ = 1;
    Tween tween_;
};

}  // namespace

Layer::Layer(QString name, bool trapsFocus) : name_(std::move(name)), trapsFocus_(trapsFocus) {
    setObjectName(name_);
    setFocusPolicy(trapsFocus ? Qt::StrongFocus : Qt::NoFocus);
}

Layer::~Layer() {
    // A layer destroyed without a close (its window went away) still releases its waiter.
    if (!outcome_->done) {
        outcome_->done = true;
        if (auto waiter = std::exchange(outcome_->waiter, {})) {
            QTimer::singleShot(0, qApp, [waiter] { waiter.resume(); });
        }
    }
}

void Layer::close(std::any result) {
    if (outcome_->done) return;
    outcome_->done = true;
    outcome_->value = std::move(result);
    if (closingFade_.count() > 0 && !reducedMotion() && isVisible() && window() && window() != this) {
        new LayerGhost(QStringLiteral("layer-closing:") + name_, grab().toImage(), window(),
                       QRect(mapTo(window(), QPoint()), size()), closingFade_, /*overLayer=*/false);
    }
    // The focus goes back before the layer hides: hiding a layer that holds the focus hands it to the next
    // widget of the window's chain first, and that one would keep it.
    if (QWidget* before = focusBefore_; before && before->isVisible() && before->isEnabled() &&
                                        before->window() == window() && !isAncestorOf(before)) {
        QWidget* focused = QApplication::focusWidget();
        if (focused && (focused == this || isAncestorOf(focused))) before->setFocus(Qt::OtherFocusReason);
    }
    hide();
    if (auto* host = qobject_cast<LayerHost*>(parentWidget())) host->removed(this);
    Q_EMIT closed();
    if (auto waiter = std::exchange(outcome_->waiter, {})) {
        // Resumed from the event loop, so whoever closed the layer finishes its own work first.
        QTimer::singleShot(0, qApp, [waiter] { waiter.resume(); });
    }
    deleteLater();
}

void Layer::setOpaque(bool opaque) {
    if (testAttribute(Qt::WA_OpaquePaintEvent) == opaque) return;
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    if (auto* host = qobject_cast<LayerHost*>(parentWidget())) host->placeLayers();
}

bool Layer::fadeOverShownPicture(std::chrono::milliseconds fade) {
    QWidget* top = window();
    if (!top || top == this || !top->isVisible()) return false;
    QBackingStore* store = top->backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return false;
    const QImage& shown = *static_cast<QImage*>(device);
    const QRect place(mapTo(top, QPoint()), size());
    const qreal ratio = shown.devicePixelRatio();
    const QRect pixels =
        QRectF(QPointF(place.topLeft()) * ratio, QSizeF(place.size()) * ratio).toAlignedRect();
    if (place.isEmpty() || !shown.rect().contains(pixels)) return false;
    QImage picture = shown.copy(pixels);
    picture.setDevicePixelRatio(ratio);
    // Inside the layer, above its content: the dialogs opened over the layer stay above it.
    new LayerGhost(QStringLiteral("layer-opening:") + name_, std::move(picture), this, rect(), fade,
                   /*overLayer=*/true);
    return true;
}

void Layer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool Layer::focusNextPrevChild(bool next) {
    if (!trapsFocus_) return QWidget::focusNextPrevChild(next);
    // The focused control being hidden (a row of tabs rebuilt) passes the focus on too: that move is the
    // layer's own, and marks nothing; Tab and Backtab do.
    const QWidget* focused = QApplication::focusWidget();
    if (focused && !focused->isVisible()) return moveFocus(next, Qt::OtherFocusReason);
    return moveFocus(next, next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

bool Layer::moveFocus(bool next, Qt::FocusReason reason) {
    QList<QWidget*> chain;
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) chain << w;
    }
    if (chain.isEmpty()) return true;
    // Order by the window's focus chain, which follows creation order.
    QList<QWidget*> ordered;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (chain.contains(w)) ordered << w;
    }
    if (ordered.isEmpty()) ordered = chain;
    QWidget* focused = QApplication::focusWidget();
    const qsizetype at = ordered.indexOf(focused);
    const qsizetype count = ordered.size();
    if (at < 0 && focused && isAncestorOf(focused)) {
        // A focused widget that left the chain (it no longer takes Tab, or it is hiding) hands the focus to
        // its neighbour in the chain, not to the layer's first control.
        for (QWidget* w = next ? focused->nextInFocusChain() : focused->previousInFocusChain();
             w && w != focused; w = next ? w->nextInFocusChain() : w->previousInFocusChain())
            if (ordered.contains(w)) {
                w->setFocus(reason);
                return true;
            }
    }
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : ((at + (next ? 1 : -1)) % count + count) % count;
    ordered.at(to)->setFocus(reason);
    return true;
}

LayerHost::LayerHost(QWidget* window) : QWidget(window) {
    setObjectName("layer-host");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(window->rect());
    window->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &LayerHost::onFocusChanged);
    hide();
}

LayerHost::~LayerHost() {
    // Deleting the layers moves the focus; the focus handler must not run on a host being destroyed.
    disconnect(qApp, &QApplication::focusChanged, this, &LayerHost::onFocusChanged);
}

bool passHiddenFocus(QWidget* scope, bool next) {
    QWidget* focused = QApplication::focusWidget();
    if (!scope || !focused || focused->isVisible() || !scope->isAncestorOf(focused)) return false;
    const HeldFocus held = focusHeldBy(focused);
    for (QWidget* w = next ? focused->nextInFocusChain() : focused->previousInFocusChain(); w && w != focused;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (w != scope && !scope->isAncestorOf(w)) continue;
        if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
            continue;
        passFocus(w, held);
        return true;
    }
    focused->clearFocus();
    return true;
}

void LayerHost::push(Layer* layer) {
    layer->focusBefore_ = QApplication::focusWidget();
    layer->setParent(this);
    stack_.emplace_back(layer);
    placeLayers();
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    show();
    restack();
    layer->show();
    if (layer->trapsFocus()) {
        // A layer that took the focus while showing (an editor that takes its keys, or a field of its
        // content focused from its show event) keeps it.
        if (QWidget* taken = layer->focusWidget(); taken && (taken == layer || layer->isAncestorOf(taken))) {
            taken->setFocus(Qt::OtherFocusReason);
            return;
        }
        QWidget* first = nullptr;
        for (QWidget* w : layer->findChildren<QWidget*>()) {
            if (w->focusPolicy() & Qt::TabFocus && w->isEnabled()) {
                first = w;
                break;
            }
        }
        (first ? first : static_cast<QWidget*>(layer))->setFocus(Qt::OtherFocusReason);
    }
}

Layer* LayerHost::top() const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
        if (*it && !(*it)->isClosed()) return *it;
    }
    return nullptr;
}

std::vector<Layer*> LayerHost::layers() const {
    std::vector<Layer*> out;
    for (const auto& layer : stack_) {
        if (layer && !layer->isClosed()) out.push_back(layer);
    }
    return out;
}

Layer* LayerHost::find(const QString& name) const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
        if (*it && !(*it)->isClosed() && (*it)->name() == name) return *it;
    }
    return nullptr;
}

bool LayerHost::isInTopLayer(const QWidget* widget) const {
    Layer* layer = top();
    if (!layer) return true;
    return widget && (widget == layer || layer->isAncestorOf(widget));
}

void LayerHost::addAbove(QWidget* widget) {
    std::erase_if(above_, [](const QPointer<QWidget>& w) { return !w; });
    above_.emplace_back(widget);
    restack();
}

void LayerHost::setRouteArea(QWidget* area) {
    if (routeArea_ == area) return;
    if (routeArea_) routeArea_->removeEventFilter(this);
    routeArea_ = area;
    if (area) area->installEventFilter(this);
    placeLayers();
}

QRect LayerHost::placeOf(const Layer* layer) const {
    if (!layer->belowTitleBar() || !routeArea_ || !routeArea_->isVisible() ||
        routeArea_->window() != window())
        return rect();
    return QRect(routeArea_->mapTo(window(), QPoint()), routeArea_->size()).intersected(rect());
}

void LayerHost::placeLayers() {
    // Where no layer lies (the title bar above a route below it) the mouse reaches the window beneath.
    QRegion covered;
    QRegion opaque;
    bool whole = false;
    for (const auto& layer : stack_) {
        if (!layer) continue;
        const QRect place = placeOf(layer);
        layer->setGeometry(place);
        whole = whole || place == rect();
        covered += place;
        if (!layer->isClosed() && layer->isOpaque()) opaque += place;
    }
    if (whole || covered.isEmpty())
        clearMask();
    else
        setMask(covered);
    // The host is opaque where it lies (its mask) when opaque layers cover all of it: the widgets of the
    // window under it are then left out of every repaint there.
    setAttribute(Qt::WA_OpaquePaintEvent, !opaque.isEmpty() && (covered - opaque).isEmpty());
}

void LayerHost::removed(Layer* layer) {
    std::erase_if(stack_, [layer](const QPointer<Layer>& l) { return !l || l == layer; });
    placeLayers();
    if (stack_.empty()) {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        hide();
    }
    // Focus goes back where it was before the layer opened.
    if (layer->focusBefore_ && layer->isAncestorOf(QApplication::focusWidget())) {
        layer->focusBefore_->setFocus(Qt::OtherFocusReason);
    } else if (Layer* next = top()) {
        if (next->trapsFocus() && !next->isAncestorOf(QApplication::focusWidget())) next->setFocus();
    }
}

void LayerHost::restack() {
    raise();
    for (const auto& widget : above_) {
        if (widget) widget->raise();
    }
}

bool LayerHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == routeArea_ && !stack_.empty()) {
        const auto type = event->type();
        if (type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show || type == QEvent::Hide)
            placeLayers();
        return false;
    }
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            placeLayers();
        } else if (event->type() == QEvent::ChildAdded) {
            // A widget added to the window later must not cover the layers.
            QTimer::singleShot(0, this, [this] { restack(); });
        }
    }
    return false;
}

void LayerHost::onFocusChanged(QWidget*, QWidget* now) {
    Layer* layer = top();
    if (!layer || !layer->trapsFocus() || !now || now->window() != window()) return;
    if (now == layer || layer->isAncestorOf(now)) return;
    for (const auto& widget : above_) {
        if (widget && (widget == now || widget->isAncestorOf(now))) return;
    }
    // Taken back, not moved by a key: no focus mark shows.
    layer->moveFocus(true, Qt::OtherFocusReason);
}

}  // namespace talemo::ui
