#include "shared/widgets/lifted_text_selection.h"

#include <vector>

#include <QApplication>
#include <QMouseEvent>

#include "shared/widgets/inline_selection.h"
#include "shared/widgets/selectable_text.h"

namespace talemo::ui {

LiftedTextSelection::LiftedTextSelection(QWidget* body, LiftedSelection* selection, QWidget* parent)
    : QWidget(parent), body_(body) {
    body_->setParent(this);
    body_->show();
    setSelection(selection);
}

LiftedTextSelection::~LiftedTextSelection() {
    lower();
}

SelectableText* LiftedTextSelection::text() const {
    if (!body_) return nullptr;
    if (auto* own = qobject_cast<SelectableText*>(body_)) return own;
    return body_->findChild<SelectableText*>();
}

void LiftedTextSelection::setLifted(bool lifted) {
    if (lifted_ == lifted) return;
    lifted_ = lifted;
    if (lifted_)
        lift();
    else
        lower();
}

void LiftedTextSelection::setSelection(LiftedSelection* selection) {
    if (selection_ == selection && selection) return;
    lower();
    disconnect(selectionGone_);
    selection_ = selection;
    if (selection_) {
        // A shared selection that goes first takes its hold on the text with it.
        selectionGone_ = connect(selection_, &QObject::destroyed, this, [this] {
            if (SelectableText* t = text()) t->selection().changed = nullptr;
        });
    }
    if (lifted_) lift();
}

void LiftedTextSelection::lift() {
    SelectableText* t = text();
    if (!t || !selection_) return;
    t->setSelectable(true);
    selection_->lift(t->selection());
    selection_->set(t->selection().selectedText(), t->selection().coversAll());
}

void LiftedTextSelection::lower() {
    if (SelectableText* t = text()) {
        t->selection().changed = nullptr;
        t->setSelectable(false);
    }
    if (selection_) selection_->lower();
}

bool LiftedTextSelection::isLiftedText(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (const auto* lifted = qobject_cast<const LiftedTextSelection*>(w)) return lifted->lifted();
    return false;
}

QSize LiftedTextSelection::sizeHint() const {
    return body_ ? body_->sizeHint() : QSize();
}

bool LiftedTextSelection::hasHeightForWidth() const {
    return body_ && body_->hasHeightForWidth();
}

int LiftedTextSelection::heightForWidth(int width) const {
    return body_ ? body_->heightForWidth(width) : 0;
}

void LiftedTextSelection::resizeEvent(QResizeEvent*) {
    if (body_) body_->setGeometry(rect());
}

PointerHole::PointerHole(QWidget* child, HoleProvider hole, QWidget* parent)
    : QWidget(parent), child_(child), hole_(std::move(hole)) {
    child_->setParent(this);
    child_->installEventFilter(this);
    child_->show();
}

void PointerHole::resizeEvent(QResizeEvent*) {
    child_->setGeometry(rect());
}

bool PointerHole::event(QEvent* event) {
    if (passThrough(event)) return true;
    return QWidget::event(event);
}

bool PointerHole::eventFilter(QObject* watched, QEvent* event) {
    if (watched == child_ && passThrough(event)) return true;
    return QWidget::eventFilter(watched, event);
}

bool PointerHole::passThrough(QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF global = mouse->globalPosition();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        below_ = nullptr;
        const std::optional<QRect> hole = hole_ ? hole_() : std::nullopt;
        if (!hole || !hole->contains(global.toPoint())) return false;
        // What lies below: the window's widget at the point with this barrier left out of the search, and
        // with it the overlays that hold it (ancestors covering the same area: a layer and its host).
        QWidget* top = window();
        std::vector<QWidget*> skipped;
        const QRect area(mapToGlobal(QPoint()), size());
        for (QWidget* w = this; w && w != top; w = w->parentWidget()) {
            if (w != this && QRect(w->mapToGlobal(QPoint()), w->size()) != area) break;
            if (w->testAttribute(Qt::WA_TransparentForMouseEvents)) continue;
            w->setAttribute(Qt::WA_TransparentForMouseEvents, true);
            skipped.push_back(w);
        }
        QWidget* found = top->childAt(top->mapFromGlobal(global.toPoint()));
        for (QWidget* w : skipped) w->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        below_ = found ? found : top;
    } else if (!below_) {
        return false;
    }
    QPointer<QWidget> target = below_;
    if (type == QEvent::MouseButtonRelease) below_ = nullptr;
    QMouseEvent handed(type, target->mapFromGlobal(global), global, mouse->button(), mouse->buttons(),
                       mouse->modifiers(), mouse->pointingDevice());
    QApplication::sendEvent(target, &handed);
    return true;
}

}  // namespace talemo::ui
