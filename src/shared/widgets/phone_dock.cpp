#include "shared/widgets/phone_dock.h"
#include "shared/widgets/form_controls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/phone_insets.h"
#include "shared/widgets/plain_text_area.h"
#include "shared/widgets/surfaces.h"

namespace talemo::ui {

PhoneDockAction::PhoneDockAction(bool confirm, QString label, std::function<void()> action, QWidget* parent)
    : QWidget(parent), confirm_(confirm), action_(std::move(action)) {
    setFixedSize(44, 44);
    setCursor(Qt::PointingHandCursor);
    ui::setPlainToolTip(this, label);
    setAccessibleName(label);
    attachToZone();
}

PhoneDockAction::~PhoneDockAction() {
    detachFromZone();
}

void PhoneDockAction::setAction(std::function<void()> action) {
    action_ = std::move(action);
    update();
}

void PhoneDockAction::activate() {
    if (!action_) return;
    auto act = action_;
    act();
}

void PhoneDockAction::attachToZone() {
    PhoneDockSendZone* found = nullptr;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* zone = dynamic_cast<PhoneDockSendZone*>(w)) {
            found = zone;
            break;
        }
    }
    if (found == zone_) return;
    detachFromZone();
    zone_ = found;
    if (zone_) zone_->target_ = this;
}

void PhoneDockAction::detachFromZone() {
    if (zone_ && zone_->target_ == this) zone_->target_ = nullptr;
    zone_ = nullptr;
}

bool PhoneDockAction::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) attachToZone();
    return QWidget::event(event);
}

void PhoneDockAction::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (confirm_) {
        ui::paintRoundedBox(painter, QRectF(rect()), 8, ui::tint(t.accent, 0.14), t.accent);
    } else if (pressed_ && action_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::tint(t.accent, 0.12));
        painter.drawEllipse(QRectF(rect()));
    }
    if (!action_) painter.setOpacity(0.45);
    const qreal size = confirm_ ? 20 : 24;
    ui::paintAppIcon(painter, QRectF((44 - size) / 2, (44 - size) / 2, size, size),
                     confirm_ ? ui::AppIconName::checkBold : ui::AppIconName::paperPlaneRightFill, size,
                     confirm_ ? t.accent200 : t.accent);
}

void PhoneDockAction::mousePressEvent(QMouseEvent* event) {
    event->accept();
    pressed_ = true;
    update();
}

void PhoneDockAction::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const bool was = pressed_;
    pressed_ = false;
    update();
    if (was && rect().contains(event->position().toPoint())) activate();
}

PhoneDockSendZone::PhoneDockSendZone(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("phone-dock-send-zone"));
}

PhoneDockSendZone::~PhoneDockSendZone() {
    // The buttons inside go after this zone's own members: they must not reach back into it.
    for (QWidget* child : findChildren<QWidget*>()) {
        auto* action = dynamic_cast<PhoneDockAction*>(child);
        if (action && action->zone_.data() == this) action->zone_ = nullptr;
    }
}

QRectF PhoneDockSendZone::catchArea() const {
    if (!target_ || !target_->isVisible()) return {};
    const QRectF r(target_->mapTo(this, QPoint(0, 0)), QSizeF(target_->size()));
    const qreal left = r.left() - 6;
    const qreal right = std::min<qreal>(width(), r.right() + 56);
    const qreal top = r.top() - 8;
    return QRectF(QPointF(left, top), QPointF(right, height()));
}

void PhoneDockSendZone::mousePressEvent(QMouseEvent* event) {
    caught_ = catchArea().contains(event->position());
    if (caught_)
        event->accept();
    else
        event->ignore();
}

void PhoneDockSendZone::mouseReleaseEvent(QMouseEvent* event) {
    const bool was = caught_;
    caught_ = false;
    if (was && catchArea().contains(event->position()) && target_) {
        event->accept();
        target_->activate();
        return;
    }
    event->ignore();
}

PhoneDockRow::PhoneDockRow(PhoneDockRowSetup setup, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    box_ = new QWidget;
    box_->setObjectName(QStringLiteral("phone-dock-field-box"));
    box_->setMinimumHeight(44);
    auto* boxRow = new QHBoxLayout(box_);
    boxRow->setContentsMargins(14, 0, 14, 0);
    boxRow->setSpacing(8);
    edit_ = new PlainTextArea;
    if (!setup_.fieldKey.isEmpty()) edit_->setObjectName(setup_.fieldKey);
    edit_->setFrameShape(QFrame::NoFrame);
    edit_->setPlaceholderText(setup_.hint);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->setFont(ui::fontFor(ui::TextStyle::of(16, 400, 1.375)));
    edit_->setEnabled(setup_.enabled);
    edit_->document()->setDocumentMargin(0);
    edit_->setContentsMargins(0, 11, 0, 11);
    edit_->viewport()->setAutoFillBackground(false);
    ui::useFieldInk(edit_, 400);
    edit_->installEventFilter(this);
    boxRow->addWidget(edit_, 1);
    counter_ = new ui::TextBox({}, ui::TextStyle::of(11).ink(ui::Ink::n400).lines(1).figures());
    counter_->setObjectName(QStringLiteral("phone-dock-counter"));
    boxRow->addWidget(counter_, 0, Qt::AlignBottom);
    row->addWidget(box_, 1, Qt::AlignBottom);
    action_ = new PhoneDockAction(false, setup_.actionLabel, setup_.onSend, this);
    if (!setup_.actionKey.isEmpty()) action_->setObjectName(setup_.actionKey);
    row->addWidget(action_, 0, Qt::AlignBottom);
    connect(edit_, &QPlainTextEdit::textChanged, this, [this] { textChanged(); });
    textChanged();
}

QString PhoneDockRow::counterText() const {
    return counter_->isHidden() ? QString() : counter_->text();
}

void PhoneDockRow::textChanged() {
    QString text = edit_->toPlainText();
    if (setup_.maxLength && text.size() > *setup_.maxLength) {
        // The field never holds more than the maximum: the cut keeps the start.
        const QSignalBlocker block(edit_);
        text.truncate(*setup_.maxLength);
        edit_->setPlainText(text);
        edit_->moveCursor(QTextCursor::End);
    }
    const int length = static_cast<int>(text.size());
    const bool counted = setup_.maxLength && length >= *setup_.maxLength - 200;
    counter_->setVisible(counted);
    if (counted) counter_->setText(QStringLiteral("%1 / %2").arg(length).arg(*setup_.maxLength));
    // The field grows with its lines, up to the maximum.
    const QFontMetricsF metrics(edit_->font());
    const qreal line = metrics.height() * 1.0;
    const int lines = std::clamp(static_cast<int>(edit_->document()->size().height()), 1, setup_.maxLines);
    const int h = static_cast<int>(std::ceil(line * lines)) + 2;
    edit_->setFixedHeight(h);
    box_->setMinimumHeight(std::max(44, h + 22));
}

bool PhoneDockRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress && setup_.onSubmit) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & Qt::ShiftModifier)) {
            setup_.onSubmit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PhoneDockRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ui::paintRoundedBox(painter, QRectF(box_->geometry()), 8, ui::tokensOf(this).surface, std::nullopt);
}

PhoneDockInset::PhoneDockInset(QWidget* child, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("phone-dock-inset"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 12);
    column->addWidget(child);
}

void PhoneDockInset::showEvent(QShowEvent*) {
    auto* scope = findPhoneKeyboardScope(this);
    if (scope && !property("phone-scope-linked").toBool()) {
        setProperty("phone-scope-linked", true);
        connect(scope, &PhoneKeyboardScope::insetsChanged, this, [this] { follow(); });
    }
    follow();
}

void PhoneDockInset::follow() {
    layout()->setContentsMargins(0, 0, 0, qRound(phoneDockBottom(phoneInsetsOf(this))));
}

void PhoneDockInset::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ui::tokensOf(this).bg);
}

}  // namespace talemo::ui
