#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/input_limit.h"
#include "shared/widgets/kit/text.h"

class QLineEdit;
class QPlainTextEdit;

class QLineEdit;

namespace talemo::ui {

// A text editor drawn inside a frame of its own: the scheme's ink and selection on no ground.
void useSchemeInk(QWidget* editor);
// A field drawn inside a frame of its own, keeping the style's selection: the scheme's text ink, its
// placeholder in the scheme's `placeholderStep` shade (100..900), on no ground.
void useFieldInk(QWidget* editor, int placeholderStep);

// Masks an obscured field with "•" (Qt's styles draw their own character: Fusion's is U+25CF), keeping the
// field's palette and font.
void useBulletMask(QLineEdit* line);

class TextBox;

// A field's text with its selection (offsets in UTF-16 units), as an input formatter sees an edit.
struct TextEditValue {
    QString text;
    int selectionStart = 0;
    int selectionEnd = 0;
    bool operator==(const TextEditValue&) const = default;
};
// Decides what an edit leaves in the field, from the value before it and the value the edit made.
using TextFormatter = std::function<TextEditValue(const TextEditValue& old, const TextEditValue& next)>;
// The edit with every character that `allowed` (a pattern for one character, like "[-0-9.,]") does not match
// taken out; the selection keeps its place among the characters that stay. A pasted "12 500" becomes
// "12500" where a validator would refuse it whole.
TextEditValue keepAllowedCharacters(const TextEditValue& next, const QRegularExpression& allowed);
TextFormatter allowedCharactersFormatter(const QString& allowedPattern);
// The same rule on a plain line edit: each edit of the user is cut to the allowed characters.
void keepAllowedCharacters(QLineEdit* line, const QString& allowedPattern);

// The labelled text input of every form: a label above a box (bg, radius 8, border n800, accent while
// focused, danger with an error) and an error line below it.
class InputGroup : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString hint;
        bool obscure = false;
        bool enabled = true;
        std::optional<AppIconName> leading;
        QWidget* trailing = nullptr;
        qreal fontSize = 14;
        std::optional<int> minHeight;
        QString error;
        std::optional<int> maxLines = 1;  // none: unlimited; not 1: multiline
        std::optional<int> minLines;
        QString prefixText;
        QString footer;
        std::optional<int> maxGraphemes;  // the length limit, in user-perceived characters unless...
        LimitUnit limitUnit = LimitUnit::graphemes;  // ...the caller counts it in another unit
        std::function<void(const QString&)> onChanged;
        std::function<void(const QString&)> onSubmitted;
        TextFormatter formatter;  // runs on every edit, before onChanged
    };
    InputGroup(const QString& label, Options options, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    void setError(const QString& error);
    bool multiline() const { return options_.maxLines != 1; }
    QWidget* field() const;
    QWidget* box() const { return box_; }
    // The prefix and the footer change in place (fields made with one).
    void setPrefixText(const QString& text);
    void setFooter(const QString& text);
    TextBox* prefix() const { return prefix_; }
    TextBox* footer() const { return footer_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A multiline field with a line limit takes the height of its lines, within the limits.
    void fitLines();
    void edited();
    TextEditValue currentValue() const;
    void applyValue(const TextEditValue& value);
    void selectionMoved();
    Options options_;
    TextBox* prefix_ = nullptr;
    TextBox* footer_ = nullptr;
    TextEditValue last_;  // what the formatter last accepted
    bool settingText_ = false;
    QWidget* box_;
    QLineEdit* line_ = nullptr;
    QPlainTextEdit* area_ = nullptr;
    TextBox* error_ = nullptr;
    bool limiting_ = false;
};

struct AppSelectOption {
    QVariant value;
    QString label;
};

// How a select field looks and reports.
struct AppSelectLook {
    // The keys of the option rows ("<optionKey><index>") and of the caret.
    QString optionKey = QStringLiteral("select-option:");
    QString caretKey = QStringLiteral("select-caret");
    // Minimum height 40 and text 13.5 instead of 42 and 14.
    bool dense = false;
    // Filled with the raised surface instead of the ground.
    bool raised = false;
    // A pick of the current value is reported too.
    bool alwaysNotify = true;
    // The caret is 14 when this is exactly 14, else 13.
    qreal fontSize = 14;
    // A fixed field width; none: the parent decides.
    std::optional<int> width;
};

// A drop-down whose options open as a menu under the field, as wide as the field (240 while it has no
// size), with a check mark on the current value. The shown label is that of the last option equal to the
// value (empty when none is). A list still open when the field goes closes without reporting.
class AppSelectField : public QWidget {
public:
    AppSelectField(QVariant value, std::vector<AppSelectOption> options,
                   std::function<void(QVariant)> onChanged, const QString& label = {},
                   QWidget* parent = nullptr);
    AppSelectField(QVariant value, std::vector<AppSelectOption> options,
                   std::function<void(QVariant)> onChanged, const QString& label, AppSelectLook look,
                   QWidget* parent = nullptr);
    const AppSelectLook& look() const { return look_; }
    AppIcon* caret() const { return caret_; }
    void setValue(QVariant value);
    QVariant value() const { return value_; }
    bool isOpen() const { return open_; }
    ChromeButton* button() const { return button_; }
    QString shownText() const;

private:
    QCoro::Task<> openMenu();
    AppSelectLook look_;
    QVariant value_;
    std::vector<AppSelectOption> options_;
    std::function<void(QVariant)> onChanged_;
    QString label_;
    ChromeButton* button_;
    TextBox* text_;
    AppIcon* caret_;
    bool open_ = false;
};

// Keeps a menu trigger drawn pressed while the menu it opened is open: hold(layer) sets `held` until the
// layer closes.
class MenuHold : public QObject {
public:
    MenuHold(ChromeButton* trigger);
    void hold(class Layer* menu);
    bool held() const { return held_; }

private:
    QPointer<ChromeButton> trigger_;
    bool held_ = false;
};

}  // namespace talemo::ui
