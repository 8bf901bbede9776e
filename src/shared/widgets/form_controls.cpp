#include "shared/widgets/form_controls.h"
#include <QApplication>
#include <QPointer>
#include <QProxyStyle>

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/state/spawn.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/plain_text_area.h"
#include "shared/widgets/surfaces.h"

namespace talemo::ui {

namespace {

class BulletMaskStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle* bulletMaskStyle() {
    static QPointer<QStyle> style;
    if (!style) {
        style = new BulletMaskStyle(QApplication::style()->name());
        style->setParent(qApp);
    }
    return style;
}

}  // namespace

void useSchemeInk(QWidget* editor) {
    followScheme(editor, [](QWidget* w, const Tokens& t) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::Text, t.text);
        palette.setColor(QPalette::PlaceholderText, t.step(500));
        palette.setColor(QPalette::Highlight, tint(t.accent, 0.35));
        palette.setColor(QPalette::HighlightedText, t.text);
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Window, Qt::transparent);
        if (palette != w->palette()) w->setPalette(palette);
    });
}

void useFieldInk(QWidget* editor, int placeholderStep) {
    followScheme(editor, [placeholderStep](QWidget* w, const Tokens& t) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, t.text);
        palette.setColor(QPalette::PlaceholderText, t.step(placeholderStep));
        if (palette != w->palette()) w->setPalette(palette);
    });
}

void useBulletMask(QLineEdit* line) {
    if (line->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, line) == 0x2022) return;
    const QPalette palette = line->palette();
    const QFont font = line->font();
    line->setStyle(bulletMaskStyle());
    line->setPalette(palette);
    line->setFont(font);
}

namespace {

// The input's box: ground bg, radius 8, its border drawn over the content.
class InputBox : public QWidget {
public:
    std::function<QColor(const Tokens&)> border;

protected:
    void paintEvent(QPaintEvent*) override {
        const Tokens& t = tokensOf(this);
        QPainter painter(this);
        paintRoundedBox(painter, QRectF(rect()), 8, t.bg, border ? border(t) : t.step(800));
    }
};

}  // namespace

InputGroup::InputGroup(const QString& label, Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!label.isEmpty()) column->addWidget(makeModalFieldLabel(label));
    auto* box = new InputBox;
    box->setObjectName("input-box");
    box_ = box;
    const bool multi = multiline();
    box->setMinimumHeight(options_.minHeight.value_or(multi ? 76 : 42));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(14, multi ? 10 : 0, multi ? 14 : (options_.trailing ? 0 : 12), multi ? 10 : 0);
    row->setSpacing(0);
    const Qt::Alignment along = multi ? Qt::AlignTop : Qt::AlignVCenter;
    if (options_.leading) {
        auto* leading = new AppIcon(*options_.leading, 16);
        leading->setInk(Ink::n500);
        row->addWidget(leading, 0, along);
        row->addSpacing(10);
    }
    if (!options_.prefixText.isEmpty()) {
        prefix_ =
            new TextBox(options_.prefixText, TextStyle::of(options_.fontSize, 400, 1.55).ink(Ink::n500));
        prefix_->setObjectName("input-prefix");
        row->addWidget(prefix_, 0, along);
    }
    // No style sheet: the field draws through the plain style (style sheets make every paint costly).
    const QFont font = fontFor(TextStyle::of(options_.fontSize, 400, 1.55));
    if (multi && !options_.obscure) {
        area_ = new PlainTextArea;
        area_->setObjectName("input-field");
        area_->setPlaceholderText(options_.hint);
        area_->setFont(font);
        useSchemeInk(area_);
        area_->viewport()->setAutoFillBackground(false);
        area_->document()->setDocumentMargin(0);
        area_->setFrameShape(QFrame::NoFrame);
        area_->setEnabled(options_.enabled);
        area_->installEventFilter(this);
        connect(area_, &QPlainTextEdit::textChanged, this, &InputGroup::edited);
        if (options_.formatter) {
            connect(area_, &QPlainTextEdit::cursorPositionChanged, this, &InputGroup::selectionMoved);
            connect(area_, &QPlainTextEdit::selectionChanged, this, &InputGroup::selectionMoved);
        }
        row->addWidget(area_, 1);
        if (options_.maxLines) {
            // A bounded field is as high as its text, from minLines to maxLines lines; past that it scrolls.
            area_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            styleThinScrollBar(area_->verticalScrollBar());
            connect(area_, &QPlainTextEdit::textChanged, this, &InputGroup::fitLines);
            fitLines();
        }
    } else {
        // Obscured input always has one line.
        line_ = new QLineEdit;
        line_->setObjectName("input-field");
        line_->setPlaceholderText(options_.hint);
        line_->setFont(font);
        useSchemeInk(line_);
        line_->setTextMargins(0, 0, 0, 0);
        line_->setAutoFillBackground(false);
        line_->setFrame(false);
        line_->setEnabled(options_.enabled);
        if (options_.obscure) {
            line_->setEchoMode(QLineEdit::Password);
            useBulletMask(line_);
        }
        line_->installEventFilter(this);
        connect(line_, &QLineEdit::textEdited, this, &InputGroup::edited);
        if (options_.formatter) {
            connect(line_, &QLineEdit::cursorPositionChanged, this, &InputGroup::selectionMoved);
            connect(line_, &QLineEdit::selectionChanged, this, &InputGroup::selectionMoved);
        }
        connect(line_, &QLineEdit::returnPressed, this, [this] {
            if (options_.onSubmitted) options_.onSubmitted(line_->text());
        });
        row->addWidget(line_, 1, along);
    }
    if (options_.trailing) {
        row->addSpacing(8);
        row->addWidget(options_.trailing, 0, along);
    }
    box->border = [this](const Tokens& tokens) {
        if (!options_.error.isEmpty()) return tokens.danger;
        if (options_.enabled && field()->hasFocus()) return tokens.accent;
        return tokens.step(800);
    };
    if (options_.enabled) box->setCursor(Qt::IBeamCursor);
    box->installEventFilter(this);
    column->addWidget(box);
    if (!options_.footer.isEmpty()) {
        column->addSpacing(8);
        footer_ = new TextBox(options_.footer, TextStyle::of(12).ink(Ink::n500));
        footer_->setObjectName("input-footer");
        column->addWidget(footer_, 0, Qt::AlignRight);
    }
    error_ = makeModalErrorText(options_.error);
    error_->setObjectName("input-error");
    error_->setContentsMargins(0, 6, 0, 0);
    error_->setVisible(!options_.error.isEmpty());
    column->addWidget(error_);
}

void InputGroup::fitLines() {
    if (!area_ || !options_.maxLines) return;
    const int most = std::max(1, *options_.maxLines);
    const int least = std::clamp(options_.minLines.value_or(1), 1, most);
    const QString text = area_->toPlainText();
    const int width = std::max(1, area_->viewport()->width() - 2);
    // The lines the text wraps to at the field's width; a text that surely fills the field is not measured.
    int lines = int(text.count(u'\n')) + 1;
    if (lines < most && text.size() < qsizetype(most) * (width / 2)) {
        // Wrapped as the field wraps: at word boundaries, and inside a word too long for a line.
        QTextOption wrap;
        wrap.setWrapMode(area_->wordWrapMode());
        int wrapped = 0;
        for (const QString& paragraph : text.split(u'\n')) {
            QTextLayout layout(paragraph, area_->font());
            layout.setTextOption(wrap);
            layout.beginLayout();
            int made = 0;
            for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
                row.setLineWidth(width);
                ++made;
            }
            layout.endLayout();
            wrapped += std::max(1, made);
        }
        lines = std::max(lines, wrapped);
    } else {
        lines = std::max(lines, most);
    }
    lines = std::clamp(lines, least, most);
    // The field counts a line as shown only when it ends a pixel above the viewport's bottom; the document's
    // margin and the frame come on top of the lines.
    const QMargins m = area_->contentsMargins();
    const qreal shown =
        lines * QFontMetricsF(area_->font()).lineSpacing() + 2 * area_->document()->documentMargin();
    const int height = int(std::ceil(shown)) + 1 + 2 * area_->frameWidth() + m.top() + m.bottom();
    if (area_->height() != height || area_->minimumHeight() != height) area_->setFixedHeight(height);
}

QWidget* InputGroup::field() const {
    return line_ ? static_cast<QWidget*>(line_) : area_;
}

QString InputGroup::text() const {
    return line_ ? line_->text() : area_->toPlainText();
}

void InputGroup::setText(const QString& text) {
    // A text set by the program is taken as it is; the formatter judges the edits after it.
    settingText_ = true;
    if (line_) {
        line_->setText(text);
    } else {
        area_->setPlainText(text);
    }
    settingText_ = false;
    last_ = currentValue();
}

void InputGroup::setPrefixText(const QString& text) {
    if (prefix_) prefix_->setText(text);
}

void InputGroup::setFooter(const QString& text) {
    if (footer_) footer_->setText(text);
}

TextEditValue InputGroup::currentValue() const {
    if (line_) {
        const int at = line_->cursorPosition();
        if (!line_->hasSelectedText()) return {line_->text(), at, at};
        const int start = line_->selectionStart();
        const int end = start + static_cast<int>(line_->selectedText().size());
        return {line_->text(), start, end};
    }
    const QTextCursor cursor = area_->textCursor();
    return {area_->toPlainText(), cursor.selectionStart(), cursor.selectionEnd()};
}

void InputGroup::applyValue(const TextEditValue& value) {
    if (line_) {
        line_->setText(value.text);
        line_->setSelection(value.selectionStart, value.selectionEnd - value.selectionStart);
        if (value.selectionStart == value.selectionEnd) line_->setCursorPosition(value.selectionEnd);
        return;
    }
    area_->setPlainText(value.text);
    QTextCursor cursor = area_->textCursor();
    cursor.setPosition(std::clamp(value.selectionStart, 0, static_cast<int>(value.text.size())));
    cursor.setPosition(std::clamp(value.selectionEnd, 0, static_cast<int>(value.text.size())),
                       QTextCursor::KeepAnchor);
    area_->setTextCursor(cursor);
}

void InputGroup::selectionMoved() {
    // Only a move within the accepted text counts as the selection an edit starts from.
    if (limiting_ || settingText_) return;
    const TextEditValue now = currentValue();
    if (now.text == last_.text) last_ = now;
}

void InputGroup::setError(const QString& error) {
    options_.error = error;
    error_->setText(error);
    error_->setVisible(!error.isEmpty());
    box_->update();
}

void InputGroup::edited() {
    if (limiting_) return;
    QString current = text();
    if (options_.formatter && !settingText_) {
        const TextEditValue next = currentValue();
        const TextEditValue kept = options_.formatter(last_, next);
        if (!(kept == next)) {
            limiting_ = true;
            applyValue(kept);
            limiting_ = false;
        }
        last_ = kept;
        current = kept.text;
    }
    if (options_.maxGraphemes && limitLength(current, options_.limitUnit) > *options_.maxGraphemes) {
        // The limit counts what the user sees unless the caller asked for another unit: in graphemes an
        // emoji of several code points is one character.
        limiting_ = true;
        QString cut;
        if (line_ && !settingText_) {
            // A user's edit of one line keeps the text around it and cuts only what it put in, so a paste
            // into the middle of a long value leaves the value's end in place.
            const TextEditValue now = currentValue();
            const EditValue kept = limitEdit(EditValue{last_.text, last_.selectionStart, last_.selectionEnd},
                                             EditValue{now.text, now.selectionStart, now.selectionEnd},
                                             *options_.maxGraphemes, options_.limitUnit);
            applyValue(TextEditValue{kept.text, kept.selectionStart, kept.selectionEnd});
            cut = kept.text;
        } else if (line_) {
            cut = limitPrefix(current, *options_.maxGraphemes, options_.limitUnit);
            const int caret = std::min(line_->cursorPosition(), static_cast<int>(cut.size()));
            line_->setText(cut);
            line_->setCursorPosition(caret);
        } else {
            cut = limitPrefix(current, *options_.maxGraphemes, options_.limitUnit);
            area_->setPlainText(cut);
            area_->moveCursor(QTextCursor::End);
        }
        limiting_ = false;
        current = cut;
    }
    // The value the next edit starts from.
    if (line_ && !settingText_) last_ = currentValue();
    if (options_.onChanged) options_.onChanged(current);
}

bool InputGroup::eventFilter(QObject* watched, QEvent* event) {
    if (watched == box_ && event->type() == QEvent::MouseButtonPress && options_.enabled) {
        field()->setFocus(Qt::MouseFocusReason);
    }
    if (watched == field() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        box_->update();
    }
    if (watched == area_ && event->type() == QEvent::Resize) fitLines();
    return false;
}

AppSelectField::AppSelectField(QVariant value, std::vector<AppSelectOption> options,
                               std::function<void(QVariant)> onChanged, const QString& label, QWidget* parent)
    : AppSelectField(std::move(value), std::move(options), std::move(onChanged), label, AppSelectLook{},
                     parent) {}

AppSelectField::AppSelectField(QVariant value, std::vector<AppSelectOption> options,
                               std::function<void(QVariant)> onChanged, const QString& label,
                               AppSelectLook look, QWidget* parent)
    : QWidget(parent),
      look_(std::move(look)),
      value_(std::move(value)),
      options_(std::move(options)),
      onChanged_(std::move(onChanged)),
      label_(label) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!label.isEmpty()) column->addWidget(makeModalFieldLabel(label));
    button_ = new ChromeButton;
    button_->setObjectName("select-field");
    const bool raised = look_.raised;
    button_->setBackgroundOf(
        [raised](const Tokens& t) -> std::optional<QColor> { return raised ? t.surface : t.bg; });
    button_->setRadius(8);
    button_->setMinimumHeight(look_.dense ? 40 : 42);
    if (look_.width) setFixedWidth(*look_.width);
    auto* row = button_->contentLayout();
    row->setContentsMargins(14, 0, 12, 0);
    text_ = new TextBox(shownText(), TextStyle::of(look_.dense ? 13.5 : 14).ink(Ink::text).lines(1));
    row->addWidget(text_, 1, Qt::AlignVCenter);
    row->addSpacing(8);
    caret_ = new AppIcon(AppIconName::caretDown, look_.fontSize == 14 ? 14 : 13);
    caret_->setInk(Ink::n500);
    caret_->setObjectName(look_.caretKey);
    row->addWidget(caret_, 0, Qt::AlignVCenter);
    button_->setBorderColorOf(
        [this](const Tokens& t) -> std::optional<QColor> { return open_ ? t.accent : t.step(800); });
    if (onChanged_) {
        button_->setOnTap([this] { state::spawn(openMenu(), QStringLiteral("select field")); });
    } else {
        button_->setOnTap({});
    }
    column->addWidget(button_);
}

QString AppSelectField::shownText() const {
    QString shown;
    for (const AppSelectOption& option : options_) {
        if (option.value == value_) shown = option.label;
    }
    return shown;
}

void AppSelectField::setValue(QVariant value) {
    value_ = std::move(value);
    text_->setText(shownText());
}

QCoro::Task<> AppSelectField::openMenu() {
    if (!isVisible()) co_return;
    const QRectF anchor = globalRectOf(button_);
    open_ = true;
    caret_->setIcon(AppIconName::caretUp);
    button_->update();
    MenuOptions options;
    options.anchorRect = anchor;
    options.align = AnchoredAlign::start;
    options.width = anchor.width() > 0 ? anchor.width() : 240;
    options.sheetTitle = label_;
    const std::vector<AppSelectOption> choices = options_;
    const QVariant current = value_;
    const QString optionKey = look_.optionKey;
    MenuRows rows = [choices, current, optionKey](Layer& menu) {
        std::vector<QWidget*> out;
        for (std::size_t i = 0; i < choices.size(); ++i) {
            MenuItem item;
            item.label = choices[i].label;
            item.key = optionKey + QString::number(i);
            item.checked = choices[i].value == current;
            item.onTap = [&menu, i] { menu.close(static_cast<int>(i)); };
            out.push_back(contextMenuItem(std::move(item)));
        }
        return out;
    };
    QPointer<AppSelectField> self = this;
    Layer* layer = openAdaptiveMenu(this, std::move(rows), options);
    auto outcome = layer->result<int>();
    const std::optional<int> chosen = co_await outcome;
    if (!self) co_return;
    open_ = false;
    caret_->setIcon(AppIconName::caretDown);
    button_->update();
    if (chosen && onChanged_ && *chosen >= 0 && static_cast<std::size_t>(*chosen) < choices.size()) {
        const QVariant picked = choices[static_cast<std::size_t>(*chosen)].value;
        if (!look_.alwaysNotify && picked == current) co_return;
        auto changed = onChanged_;
        changed(picked);
    }
}

MenuHold::MenuHold(ChromeButton* trigger) : QObject(trigger), trigger_(trigger) {}

void MenuHold::hold(Layer* menu) {
    if (!menu || menu->isClosed()) return;
    held_ = true;
    if (trigger_) trigger_->setForcePressed(true);
    connect(menu, &Layer::closed, this, [this] {
        held_ = false;
        if (trigger_) trigger_->setForcePressed(false);
    });
}

TextEditValue keepAllowedCharacters(const TextEditValue& next, const QRegularExpression& allowed) {
    TextEditValue out;
    out.selectionStart = next.selectionStart;
    out.selectionEnd = next.selectionEnd;
    const QString& text = next.text;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString one = text.mid(i, width);
        const QRegularExpressionMatch m = allowed.match(one, 0, QRegularExpression::NormalMatch,
                                                        QRegularExpression::AnchorAtOffsetMatchOption);
        if (m.hasMatch() && m.capturedLength() == one.size()) {
            out.text += one;
        } else {
            if (i < next.selectionStart)
                out.selectionStart -= static_cast<int>(std::min<qsizetype>(width, next.selectionStart - i));
            if (i < next.selectionEnd)
                out.selectionEnd -= static_cast<int>(std::min<qsizetype>(width, next.selectionEnd - i));
        }
        i += width;
    }
    return out;
}

TextFormatter allowedCharactersFormatter(const QString& allowedPattern) {
    const QRegularExpression allowed(allowedPattern);
    return [allowed](const TextEditValue&, const TextEditValue& next) {
        return keepAllowedCharacters(next, allowed);
    };
}

void keepAllowedCharacters(QLineEdit* line, const QString& allowedPattern) {
    const QRegularExpression allowed(allowedPattern);
    QObject::connect(line, &QLineEdit::textEdited, line, [line, allowed](const QString& text) {
        const TextEditValue next{text, line->cursorPosition(), line->cursorPosition()};
        const TextEditValue kept = keepAllowedCharacters(next, allowed);
        if (kept.text == text) return;
        line->setText(kept.text);
        line->setCursorPosition(kept.selectionEnd);
    });
}

}  // namespace talemo::ui
