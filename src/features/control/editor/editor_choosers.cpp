#include "features/control/editor/editor_choosers.h"

#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "features/control/control_grounds.h"
#include "features/control/editor/editor_chrome_views.h"
#include "features/control/editor/lined_text.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/kit/wrap_layout.h"

namespace talemo::control {

namespace {
// A borderless line on the field's own ground: the text face (monospaced when asked) in `px`, the strong
// text colour and a hint in the `hint` step.
void bareLine(QLineEdit* line, qreal px, bool mono, int hint = 500) {
    line->setFrame(false);
    QFont face = line->font();
    if (mono) {
        face = QFont(QStringLiteral("JetBrains Mono"));
        face.setStyleHint(QFont::Monospace);
    }
    face.setPixelSize(static_cast<int>(px));
    line->setFont(face);
    ui::followScheme(line, [hint](QWidget* w, const ui::Tokens& t) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, t.text);
        pal.setColor(QPalette::PlaceholderText, t.step(hint));
        if (pal != w->palette()) w->setPalette(pal);
    });
}
}  // namespace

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
    if (maxLength > 0) line_->setMaxLength(maxLength);
    bareLine(line_, 14, false);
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

FieldFrame::FieldFrame(QMargins inner, QWidget* parent) : QWidget(parent), row_(new QHBoxLayout(this)) {
    // Three pixels around the box are left for the focus ring.
    row_->setContentsMargins(inner + QMargins(3, 3, 3, 3));
    row_->setSpacing(8);
    setMinimumHeight(36 + 6);
}

void FieldFrame::setWarning(bool warning) {
    if (warning_ == warning) return;
    warning_ = warning;
    update();
}

bool FieldFrame::focusedInside() const {
    const QWidget* f = QApplication::focusWidget();
    return f && (f == this || isAncestorOf(f));
}

void FieldFrame::childEvent(QChildEvent* event) {
    if (event->added())
        if (auto* w = qobject_cast<QWidget*>(event->child())) w->installEventFilter(this);
    QWidget::childEvent(event);
}

bool FieldFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
    return QWidget::eventFilter(watched, event);
}

void FieldFrame::mousePressEvent(QMouseEvent* event) {
    if (target_ && target_->isEnabled()) {
        const auto* line = qobject_cast<QLineEdit*>(target_);
        const auto* box = qobject_cast<QTextEdit*>(target_);
        if (!(line && line->isReadOnly()) && !(box && box->isReadOnly())) target_->setFocus();
    }
    QWidget::mousePressEvent(event);
}

void FieldFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens t = ui::tokensOf(this);
    const bool focused = focusedInside();
    const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
    if (focused) {
        QColor ring = t.accent;
        ring.setAlphaF(0.12);
        p.setPen(Qt::NoPen);
        p.setBrush(ring);
        p.drawRoundedRect(box.adjusted(-3, -3, 3, 3), 11, 11);
    }
    QColor border = t.divider;
    if (focused)
        border = t.accent;
    else if (warning_)
        border = QColor::fromRgb(ControlGrounds::of(t.steps()).warning());
    p.setPen(QPen(border, 1));
    p.setBrush(t.sunken);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

QWidget* fieldLabel(const QString& label, const QString& type, QWidget* trailing) {
    auto* wrap = new QWidget;
    auto* column = new QVBoxLayout(wrap);
    column->setContentsMargins(0, 0, 0, 6);
    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    column->addLayout(line);
    wrap->setFixedHeight(18 + 6);
    if (!type.isEmpty()) {
        line->addWidget(new TypeDot(type), 0, Qt::AlignVCenter);
        line->addSpacing(8);
    }
    line->addWidget(new ui::TextBox(label, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n300)), 1,
                    Qt::AlignVCenter);
    if (trailing) line->addWidget(trailing, 0, Qt::AlignVCenter);
    return wrap;
}

PinField::PinField(const PinFieldInputs& in) {
    setObjectName(QStringLiteral("control-node-input:%1:%2").arg(in.nodeId, in.name));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (in.type == u"boolean") {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(new TypeDot(in.type), 0, Qt::AlignVCenter);
        row->addSpacing(8);
        row->addWidget(new ui::TextBox(in.label, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n300)), 1,
                       Qt::AlignVCenter);
        row->addSpacing(12);
        auto* on = new ui::ClassicSwitch(in.on, in.readOnly ? std::function<void(bool)>{} : in.onSwitch);
        on->setObjectName(QStringLiteral("control-editor-pin-switch:") + in.name);
        on->setEnabled(!in.readOnly);
        row->addWidget(on, 0, Qt::AlignVCenter);
        column->addLayout(row);
    } else {
        ui::TextBox* required = nullptr;
        if (in.required)
            required = new ui::TextBox(in.requiredText, ui::TextStyle::of(11.5).ink(ui::Ink::n500));
        column->addWidget(fieldLabel(in.label, in.type, required));
        frame_ = new FieldFrame(QMargins(12, 5, 5, 5));
        frame_->setWarning(!in.warning.isEmpty());
        const QString key = QStringLiteral("control-editor-pin-field:") + in.name;
        const auto onText = in.onText;
        QWidget* field = nullptr;
        if (in.type == u"string" || in.type == u"any") {
            // Texts take line breaks and grow to 8 lines of 20 pixels (3 above and below), then scroll.
            box_ = new LinedText(key, 13, 8 * LinedText::kLine + 6, 3);
            box_->setMinimumHeight(26);
            box_->setReadOnly(in.readOnly);
            box_->setPlaceholderText(in.placeholder);
            box_->setShown(in.text);
            box_->onEdited = [onText, box = box_](const QString& text) {
                if (onText && !box->isReadOnly()) onText(text);
            };
            field = box_;
        } else {
            line_ = new QLineEdit;
            line_->setObjectName(key);
            line_->setMinimumHeight(26);
            line_->setReadOnly(in.readOnly);
            line_->setPlaceholderText(in.placeholder);
            bareLine(line_, 13, true, 600);
            line_->setText(in.text);
            if (in.type == u"number") line_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            QObject::connect(line_, &QLineEdit::textEdited, line_, [onText](const QString& text) {
                if (onText) onText(text);
            });
            field = line_;
        }
        frame_->setFocusTarget(field);
        frame_->row()->addWidget(field, 1);
        if (in.onInsert && !in.readOnly) {
            insert_ = new ui::ChromeButton;
            insert_->setObjectName(QStringLiteral("control-node-insert:%1:%2").arg(in.nodeId, in.name));
            insert_->setRadius(6);
            insert_->setFocusPolicy(Qt::NoFocus);
            insert_->setFixedSize(26, 26);
            insert_->contentLayout()->setContentsMargins(6, 6, 6, 6);
            auto* braces = new ui::AppIcon(ui::AppIconName::bracketsCurly, 14);
            braces->setInk(ui::Ink::n300);
            braces->setFixedSize(14, 14);
            insert_->contentLayout()->addWidget(braces);
            insert_->setTooltip(in.insertTip);
            insert_->setOnTap(in.onInsert);
            QSizePolicy keep = insert_->sizePolicy();
            keep.setRetainSizeWhenHidden(true);
            insert_->setSizePolicy(keep);
            frame_->row()->addWidget(insert_, 0, Qt::AlignVCenter);
        }
        frame_->installEventFilter(this);
        field->installEventFilter(this);
        column->addWidget(frame_);
        showInsert();
    }
    if (!in.hint.isEmpty()) {
        column->addSpacing(6);
        auto* hint = new ui::TextBox(in.hint, ui::TextStyle::of(11.5, 400, 1.45).ink(ui::Ink::n400));
        hint->setObjectName(QStringLiteral("control-node-input-hint:%1:%2").arg(in.nodeId, in.name));
        column->addWidget(hint);
    }
    // The warning row stays (hidden while there is none), so a warning that comes and goes while the user
    // types leaves the field as it is.
    warningRow_ = new QWidget;
    auto* warned = new QVBoxLayout(warningRow_);
    warned->setContentsMargins(0, 5, 0, 0);
    warned->setSpacing(0);
    warning_ = new ui::TextBox(
        {}, ui::TextStyle::of(12, 400, 1.4)
                .ink(QColor::fromRgb(ControlGrounds::of(ui::tokensOf(this).steps()).warning())));
    warning_->setObjectName(QStringLiteral("control-node-input-warning:%1:%2").arg(in.nodeId, in.name));
    warned->addWidget(warning_);
    column->addWidget(warningRow_);
    setWarning(in.warning);
}

void PinField::setWarning(const QString& warning) {
    if (frame_) frame_->setWarning(!warning.isEmpty());
    if (warning_->text() != warning) warning_->setText(warning);
    warningRow_->setVisible(!warning.isEmpty());
}

void PinField::follow(const QString& text) {
    if (line_ && !line_->hasFocus() && line_->text() != text) line_->setText(text);
    if (box_ && !box_->hasFocus()) box_->setShown(text);
}

QWidget* PinField::field() const {
    if (line_) return line_;
    return box_;
}

QString PinField::text() const {
    if (line_) return line_->text();
    return box_ ? box_->text() : QString();
}

bool PinField::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Enter:
            if (watched == frame_) hover_ = true;
            showInsert();
            break;
        case QEvent::Leave:
            if (watched == frame_) hover_ = false;
            showInsert();
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            showInsert();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void PinField::showInsert() {
    if (!insert_) return;
    // Its place is kept, so the field does not jump; away from the pointer and the focus it is hidden.
    const bool live = hover_ || (field() && field()->hasFocus());
    insert_->setVisible(live);
}

TextPropField::TextPropField(const QString& key, const QString& lineKey, const QString& title,
                             const QString& text, bool numeric, bool monospaced, bool readOnly,
                             const QString& unit, std::function<void(const QString&)> onText)
    : line_(new QLineEdit) {
    setObjectName(key);
    auto* frame = new FieldFrame(QMargins(12, 5, unit.isEmpty() ? 12 : 8, 5));
    line_->setObjectName(lineKey);
    line_->setReadOnly(readOnly);
    bareLine(line_, 13, monospaced || numeric);
    line_->setText(text);
    QObject::connect(line_, &QLineEdit::textEdited, line_,
                     [onText = std::move(onText)](const QString& typed) {
                         if (onText) onText(typed);
                     });
    frame->setFocusTarget(line_);
    frame->row()->addWidget(line_, 1);
    if (!unit.isEmpty()) {
        auto* said = new ui::TextBox(unit, ui::TextStyle::of(13).lines(1).ink(ui::Ink::n400));
        said->setObjectName(QStringLiteral("control-prop-unit"));
        frame->row()->addWidget(said, 0, Qt::AlignVCenter);
    }
    if (numeric) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(new ui::TextBox(title, ui::TextStyle::of(13).lines(2)), 1, Qt::AlignVCenter);
        frame->setFixedWidth(116 + 6);
        row->addWidget(frame, 0, Qt::AlignVCenter);
    } else {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(fieldLabel(title));
        column->addWidget(frame);
    }
}

void TextPropField::follow(const QString& text) {
    if (!line_->hasFocus() && line_->text() != text) line_->setText(text);
}

namespace {
// The round box of the list's add field: a faint border, radius 16.
class AddBox : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ui::tokensOf(this).step(700), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
};
}  // namespace

ListEditor::ListEditor(Options options, std::function<void(const QStringList&)> onChanged)
    : options_(std::move(options)),
      onChanged_(std::move(onChanged)),
      pills_(new QWidget),
      addRow_(new AddBox),
      add_(new QLineEdit) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!options_.title.isEmpty()) column->addWidget(fieldLabel(options_.title));
    new ui::WrapLayout(6, pills_);
    column->addWidget(pills_);
    column->addSpacing(8);
    addRow_->setFixedHeight(32);
    auto* row = new QHBoxLayout(addRow_);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);
    auto* plus = new ui::AppIcon(ui::AppIconName::plus, 13);
    plus->setInk(ui::Ink::n400);
    plus->setFixedSize(13, 13);
    row->addWidget(plus, 0, Qt::AlignVCenter);
    add_->setObjectName(options_.addKey);
    add_->setPlaceholderText(options_.addHint);
    if (options_.maxLength) add_->setMaxLength(*options_.maxLength);
    bareLine(add_, 13, false);
    QObject::connect(add_, &QLineEdit::returnPressed, add_, [this] { add(); });
    row->addWidget(add_, 1);
    column->addWidget(addRow_);
}

void ListEditor::add() {
    const QString text = add_->text().trimmed();
    if (text.isEmpty() || readOnly_) return;
    if (options_.unique && items_.contains(text)) return;
    if (options_.maxItems && items_.size() >= *options_.maxItems) return;
    add_->clear();
    if (onChanged_) onChanged_(items_ + QStringList{text});
}

void ListEditor::set(const QStringList& items, bool readOnly) {
    if (shown_ && items == items_ && readOnly == readOnly_) return;
    shown_ = true;
    items_ = items;
    readOnly_ = readOnly;
    auto* wrap = pills_->layout();
    while (QLayoutItem* item = wrap->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (qsizetype i = 0; i < items_.size(); ++i) {
        auto* pill = new ui::ChromeButton;
        pill->setObjectName(QStringLiteral("control-list-chip:") + QString::number(i));
        pill->setRadius(15);
        pill->setFixedHeight(30);
        pill->setDimWhenDisabled(false);
        pill->setBackgroundOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.sunken; });
        pill->setBorderColorOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.divider; });
        pill->contentLayout()->setContentsMargins(12, 0, 6, 0);
        pill->contentLayout()->setSpacing(6);
        pill->contentLayout()->addWidget(new ui::TextBox(items_[i], ui::TextStyle::of(13.5).lines(1)), 0,
                                         Qt::AlignVCenter);
        if (!readOnly_) {
            auto* close = new ui::ChromeButton;
            close->setObjectName(QStringLiteral("control-list-remove:") + QString::number(i));
            close->setFixedSize(18, 18);
            close->setRadius(9);
            close->contentLayout()->setContentsMargins(3, 3, 3, 3);
            auto* x = new ui::AppIcon(ui::AppIconName::x, 12);
            x->setInk(ui::Ink::n400);
            x->setFixedSize(12, 12);
            close->contentLayout()->addWidget(x);
            close->setOnTap([this, i] {
                QStringList rest = items_;
                rest.removeAt(i);
                if (onChanged_) onChanged_(rest);
            });
            pill->contentLayout()->addWidget(close, 0, Qt::AlignVCenter);
        } else {
            pill->contentLayout()->addSpacing(6);
        }
        wrap->addWidget(pill);
    }
    pills_->setVisible(!items_.isEmpty());
    addRow_->setVisible(!readOnly_ && (!options_.maxItems || items_.size() < *options_.maxItems));
}

}  // namespace talemo::control
