#include "features/control/editor/editor_choosers.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

EditorChip::EditorChip(const QString& key, const QString& label, bool selected, std::function<void()> onTap)
    : label_(new ui::TextBox(label, ui::TextStyle::of(13).lines(1))) {
    setObjectName(key);
    setRadius(15);
    setFixedHeight(30);
    contentLayout()->setContentsMargins(12, 0, 12, 0);
    contentLayout()->addWidget(label_, 0, Qt::AlignCenter);
    setDimWhenDisabled(false);
    setOnTap(std::move(onTap));
    selected_ = !selected;
    setSelected(selected);
}

void EditorChip::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    if (selected) {
        setBackgroundOf(
            [](const ui::Tokens& t) -> std::optional<QColor> { return ui::over(t.accent, t.bg, 0.14); });
        setBorderColorOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.accent; });
        label_->setStyle(ui::TextStyle::of(13).lines(1).ink(ui::Ink::text));
    } else {
        setBackgroundOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.sunken; });
        setBorderColorOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.divider; });
        label_->setStyle(ui::TextStyle::of(13).lines(1).ink(ui::Ink::n200));
    }
    update();
}

void EditorChip::setLabel(const QString& label) {
    label_->setText(label);
}

EditorPicker::EditorPicker(const QString& key, const QString& title, std::function<void(QWidget*)> onOpen)
    : button_(new ui::ChromeButton),
      title_(new ui::TextBox(title, ui::TextStyle::of(12).lines(1).ink(ui::Ink::n400))),
      shown_(new ui::TextBox({}, ui::TextStyle::of(13).lines(1))),
      onOpen_(std::move(onOpen)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(title_);
    button_->setObjectName(key);
    button_->setRadius(8);
    button_->setMinimumHeight(36);
    button_->setDimWhenDisabled(false);
    button_->setBackgroundOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.sunken; });
    button_->setBorderColorOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.divider; });
    button_->contentLayout()->setContentsMargins(12, 0, 10, 0);
    button_->contentLayout()->setSpacing(8);
    button_->contentLayout()->addWidget(shown_, 1, Qt::AlignVCenter);
    auto* caret = new ui::AppIcon(ui::AppIconName::caretDown, 14);
    caret->setInk(ui::Ink::n400);
    caret->setFixedSize(14, 14);
    button_->contentLayout()->addWidget(caret, 0, Qt::AlignVCenter);
    column->addWidget(button_);
    set({}, false);
}

void EditorPicker::setTitle(const QString& title) {
    if (title_->text() != title) title_->setText(title);
}

void EditorPicker::set(const QString& shown, bool readOnly) {
    if (shown_->text() != shown) shown_->setText(shown);
    readOnly_ = readOnly;
    if (readOnly) {
        button_->setOnTap({});
    } else {
        button_->setOnTap([this] {
            if (onOpen_ && !readOnly_) onOpen_(button_);
        });
    }
}

EditorField::EditorField(const QString& key, int minHeight, int maxLength) : line_(new QLineEdit(this)) {
    setMinimumHeight(minHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 12, 0);
    line_->setObjectName(key);
    line_->setFrame(false);
    if (maxLength > 0) line_->setMaxLength(maxLength);
    QFont f = line_->font();
    f.setPixelSize(14);
    line_->setFont(f);
    QPalette pal = line_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, ui::tokensOf(this).text);
    pal.setColor(QPalette::PlaceholderText, ui::tokensOf(this).step(500));
    line_->setPalette(pal);
    line_->installEventFilter(this);
    row->addWidget(line_);
}

bool EditorField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == line_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, event);
}

void EditorField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens t = ui::tokensOf(this);
    p.setPen(QPen(line_->hasFocus() ? t.accent : t.divider, 1));
    p.setBrush(t.sunken);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

}  // namespace talemo::control
