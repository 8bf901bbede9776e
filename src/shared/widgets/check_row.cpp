#include "shared/widgets/check_row.h"

#include <QPainter>
#include <QVBoxLayout>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::ui {

CheckRow::CheckRow(const QString& label, bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : ChromeButton(parent), value_(value) {
    setRadius(4);
    setMinimumHeight(30);
    setDimWhenDisabled(false);
    contentLayout()->setContentsMargins(6, 4, 6, 4);
    contentLayout()->setSpacing(10);
    box_ = new QWidget;
    box_->setFixedSize(16, 16);
    box_->setAttribute(Qt::WA_TransparentForMouseEvents);
    contentLayout()->addWidget(box_, 0, Qt::AlignTop);
    auto* texts = new QWidget;
    texts->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    label_ = new TextBox(label, TextStyle::of(14).ink(Ink::text));
    column->addWidget(label_);
    hint_ = new TextBox({}, TextStyle::of(12.5).ink(Ink::n400));
    hint_->hide();
    column->addWidget(hint_);
    contentLayout()->addWidget(texts, 1);
    setOnChanged(std::move(onChanged));
}

void CheckRow::setValue(bool value) {
    setAccessibleDescription(value ? QStringLiteral("on") : QStringLiteral("off"));
    if (value_ == value) return;
    value_ = value;
    update();
}

void CheckRow::setOnChanged(std::function<void(bool)> onChanged) {
    onChanged_ = std::move(onChanged);
    if (onChanged_)
        setOnTap([this] {
            if (onChanged_) onChanged_(!value_);
        });
    else
        setOnTap({});
    setValue(value_);
}

void CheckRow::set(bool value, std::function<void(bool)> onChanged) {
    setValue(value);
    setOnChanged(std::move(onChanged));
}

void CheckRow::setHint(const QString& hint) {
    hint_->setText(hint);
    hint_->setVisible(!hint.isEmpty());
}

void CheckRow::setLabel(const QString& label) {
    label_->setText(label);
}

void CheckRow::setLabelLines(int lines) {
    label_->setStyle(TextStyle::of(14).lines(lines).ink(Ink::text));
}

QRect CheckRow::boxRect() const {
    return box_->geometry();
}

void CheckRow::paintEvent(QPaintEvent* event) {
    ChromeButton::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tokens& t = tokensOf(this);
    const QRectF r = QRectF(box_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (value_) {
        p.setPen(QPen(t.accent, 1));
        p.setBrush(t.accent);
        p.drawRoundedRect(r, 4, 4);
        // The mark in the colour of content on the accent (the primary button's label colour).
        paintAppIcon(p, r.adjusted(2, 2, -2, -2), AppIconName::checkBold, 12, t.bg);
    } else {
        p.setPen(QPen(t.n[5], 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 4, 4);
    }
}

}  // namespace talemo::ui
