#include "shared/widgets/counted_field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"

namespace talemo::ui {

CountedField::CountedField(const QString& fieldKey, int max, LimitUnit unit, QWidget* parent)
    : QWidget(parent), max_(max), unit_(unit) {
    setFixedHeight(40);
    setCursor(Qt::IBeamCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    edit_ = new QLineEdit;
    edit_->setObjectName(fieldKey);
    edit_->setFrame(false);
    QFont font = edit_->font();
    font.setPixelSize(14);
    edit_->setFont(font);
    edit_->installEventFilter(this);
    if (max > 0) installTextLimit(edit_, max, unit);
    row->addWidget(edit_, 1, Qt::AlignVCenter);
    count_ = new TextBox({}, TextStyle::of(12).ink(Ink::n400).lines(1).figures());
    count_->setObjectName(fieldKey + QStringLiteral("-count"));
    count_->setVisible(max > 0);
    row->addWidget(count_, 0, Qt::AlignVCenter);
    QObject::connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        recount();
        if (onChanged) onChanged(text);
    });
    QObject::connect(edit_, &QLineEdit::returnPressed, this, [this] {
        if (onSubmitted) onSubmitted();
    });
    recount();
}

QString CountedField::text() const {
    return edit_->text();
}

void CountedField::setText(const QString& text) {
    edit_->setText(text);
    recount();
}

void CountedField::setHint(const QString& hint) {
    edit_->setPlaceholderText(hint);
}

void CountedField::makeSearch() {
    auto* icon = new AppIcon(AppIconName::search, 15);
    icon->setInk(Ink::n400);
    static_cast<QHBoxLayout*>(layout())->insertWidget(0, icon, 0, Qt::AlignVCenter);
    escapeClears_ = true;
}

void CountedField::recount() {
    count_->setText(QString::number(limitLength(edit_->text(), unit_)) + QStringLiteral("/") +
                    QString::number(max_));
}

void CountedField::paintEvent(QPaintEvent*) {
    const auto& t = tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(edit_->hasFocus() ? t.accent : t.divider, 1));
    p.setBrush(t.sunken);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, t.text);
    palette.setColor(QPalette::PlaceholderText, t.step(500));
    if (palette != edit_->palette()) edit_->setPalette(palette);
}

void CountedField::mousePressEvent(QMouseEvent*) {
    edit_->setFocus(Qt::MouseFocusReason);
}

bool CountedField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && escapeClears_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !edit_->text().isEmpty()) {
        edit_->clear();
        return true;
    }
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, event);
}

}  // namespace talemo::ui
