#include "features/settings/sections/section_column.h"

#include <algorithm>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>

#include "features/settings/kit/settings_kit.h"
#include "shared/widgets/form_controls.h"

namespace talemo::settings {

namespace {

// The scroll place a rebuild keeps, on the scroll area, until a moment after the last rebuild: rows are laid
// out in steps (emptied, then shown, then measured), and the range may still be the old one when the first
// step is looked at. Rebuilds in a row (a colour dragged, a cache cleared) all keep the place read before
// the first of them, for as long as they go on.
constexpr const char* kHeldScroll = "talemoHeldScroll";
constexpr const char* kHeldBy = "talemoHeldScrollBy";
constexpr int kHoldMs = 400;

void restoreHeldScroll(QScrollArea* area) {
    const QVariant held = area->property(kHeldScroll);
    if (!held.isValid()) return;
    area->verticalScrollBar()->setValue(held.toInt());
}

// Holds the place of `area` while its rows are laid out again (when they have become shorter for good, the
// place is as near as they allow).
void holdScroll(QScrollArea* area) {
    QPointer<QScrollArea> guard(area);
    if (area->property(kHeldScroll).isValid()) {
        if (auto* watch = area->property(kHeldBy).value<QObject*>())
            if (auto* expiry = watch->findChild<QTimer*>()) expiry->start(kHoldMs);
        return;
    }
    QScrollBar* bar = area->verticalScrollBar();
    area->setProperty(kHeldScroll, bar->value());
    auto* watch = new QObject(area);
    QObject::connect(bar, &QScrollBar::rangeChanged, watch, [guard] {
        if (guard) restoreHeldScroll(guard);
    });
    // A place the user (or the page) scrolls to meanwhile is the one held from then on.
    QObject::connect(bar, &QScrollBar::valueChanged, watch, [guard](int value) {
        if (!guard) return;
        const QVariant held = guard->property(kHeldScroll);
        if (held.isValid() && value != std::min(held.toInt(), guard->verticalScrollBar()->maximum()))
            guard->setProperty(kHeldScroll, value);
    });
    QTimer::singleShot(0, watch, [guard] {
        if (guard) restoreHeldScroll(guard);
    });
    area->setProperty(kHeldBy, QVariant::fromValue(static_cast<QObject*>(watch)));
    auto* expiry = new QTimer(watch);
    expiry->setSingleShot(true);
    QObject::connect(expiry, &QTimer::timeout, watch, [guard, watch] {
        if (guard && guard->property(kHeldBy).value<QObject*>() == watch) {
            restoreHeldScroll(guard);
            guard->setProperty(kHeldScroll, QVariant());
            guard->setProperty(kHeldBy, QVariant());
        }
        watch->deleteLater();
    });
    expiry->start(kHoldMs);
}

}  // namespace

void clearSectionColumn(QWidget* section, QVBoxLayout* column) {
    QScrollArea* area = nullptr;
    for (QWidget* p = section->parentWidget(); p && !area; p = p->parentWidget())
        area = qobject_cast<QScrollArea*>(p);
    if (area) holdScroll(area);
    // A focused row that is hidden would hand the focus to the next field, and the scroll area would scroll
    // to it: the section holds the focus until the rebuild gives it back.
    if (QWidget* f = QApplication::focusWidget(); f && section->isAncestorOf(f))
        section->setFocus(Qt::OtherFocusReason);
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout* l = item->layout()) {
            while (QLayoutItem* inner = l->takeAt(0)) {
                if (QWidget* w = inner->widget()) {
                    w->hide();
                    w->deleteLater();
                }
                delete inner;
            }
        }
        delete item;
    }
}

SectionColumn::SectionColumn(const QString& key, int spacing, QWidget* parent) : ui::Screen(parent) {
    setObjectName(key);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(spacing);
}

bool SectionColumn::rebuildFor(const QStringList& shape) {
    const QString joined = shape.join(u'\x1f');
    if (!shape_.isEmpty() && joined == shape_) {
        waiting_.reset();
        return false;
    }
    // An answer landing while a slider is dragged (the cache's size, a quota) waits for the release.
    if (!building_)
        for (QWidget* w : findChildren<QWidget*>())
            if (auto* slider = dynamic_cast<SettingsSlider*>(w);
                slider && slider->held() && slider->isVisible()) {
                waiting_ = shape;
                if (heldSlider_ != slider) {
                    if (heldSlider_) heldSlider_->removeEventFilter(this);
                    heldSlider_ = slider;
                    slider->installEventFilter(this);
                }
                return false;
            }
    waiting_.reset();
    shape_ = joined;
    // A refresh from inside the build (an answer that came at once) builds again once this one is done,
    // never into the middle of it.
    if (building_) {
        again_ = true;
        return true;
    }
    // The focused field is found again by the nearest key around it that names one shown widget only (a
    // kit field's inner line shares its key with every other field's; rows of an earlier build wait hidden
    // for their deletion).
    const auto onlyOne = [this](const QString& key) {
        int shown = 0;
        for (QWidget* w : findChildren<QWidget*>(key))
            if (w->isVisibleTo(this)) ++shown;
        return shown == 1;
    };
    QString focused;
    QWidget* f = QApplication::focusWidget();
    // The section itself holds the focus only while a build gives it back: the field it was for then.
    if (f == this) focused = focusKey_;
    if (f && isAncestorOf(f)) {
        for (QWidget* w = f; w && w != this; w = w->parentWidget())
            if (!w->objectName().isEmpty() && onlyOne(w->objectName())) {
                focused = w->objectName();
                break;
            }
        // Rows of a build just made may not show yet while the ones before still do (builds close together):
        // then the key of the kit field around the focus (never a part of its inside, such as its box, which
        // every field shares), or else the nearest key above the focused widget; its newest widget is the
        // one.
        if (focused.isEmpty())
            for (QWidget* w = f; w && w != this; w = w->parentWidget())
                if (qobject_cast<ui::InputGroup*>(w) && !w->objectName().isEmpty()) {
                    focused = w->objectName();
                    break;
                }
        if (focused.isEmpty())
            for (QWidget* w = f->parentWidget(); w && w != this; w = w->parentWidget())
                if (!w->objectName().isEmpty() && w->objectName() != f->objectName()) {
                    focused = w->objectName();
                    break;
                }
    }
    building_ = true;
    do {
        again_ = false;
        clearSectionColumn(this, column_);
        rebuild();
    } while (again_);
    building_ = false;
    // The rows just made come after the old ones, which wait for their deletion.
    const QList<QWidget*> found = focused.isEmpty() ? QList<QWidget*>() : findChildren<QWidget*>(focused);
    focusKey_ = found.isEmpty() ? QString() : focused;
    if (!found.isEmpty()) {
        QWidget* target = found.last();
        if (auto* group = qobject_cast<ui::InputGroup*>(target)) target = group->field();
        target->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(target)) edit->setCursorPosition(edit->text().size());
        // A field shown only once its rows are placed takes the focus when it shows.
        if (focusing_) focusing_->removeEventFilter(this);
        focusing_ = target;
        if (!target->isVisible()) target->installEventFilter(this);
    }
    return true;
}

bool SectionColumn::eventFilter(QObject* watched, QEvent* event) {
    if (watched == focusing_.data() && event->type() == QEvent::Show) {
        focusing_->removeEventFilter(this);
        // Still the field the section holds the focus for.
        QPointer<QWidget> field = focusing_;
        QPointer<SectionColumn> self(this);
        QTimer::singleShot(0, this, [self, field] {
            if (self && field && self->focusing_ == field && QApplication::focusWidget() == self.data() &&
                field->isVisible())
                field->setFocus(Qt::OtherFocusReason);
        });
    }
    if (watched == heldSlider_.data() &&
        (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Hide)) {
        heldSlider_->removeEventFilter(this);
        heldSlider_ = nullptr;
        // After the slider has taken its release.
        QPointer<SectionColumn> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self || !self->waiting_) return;
            const QStringList shape = *self->waiting_;
            self->rebuildFor(shape);
        });
    }
    return ui::Screen::eventFilter(watched, event);
}

}  // namespace talemo::settings
