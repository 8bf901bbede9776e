#pragma once

// Small choosers of the scenario editor's panels: a pill chip that can be marked, and a picker button that
// shows the current choice under its label and opens a list when tapped.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "shared/widgets/chrome_button.h"

class QLineEdit;
class QHBoxLayout;

namespace talemo::ui {
class TextBox;
}

namespace talemo::control {

class LinedText;

// A 30-pixel pill with its label in 13 pixels; a marked chip is tinted with the accent and has an accent
// border. Without a tap handler it does nothing.
class EditorChip : public ui::ChromeButton {
public:
    EditorChip(const QString& key, const QString& label, bool selected, std::function<void()> onTap);
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    void setLabel(const QString& label);

private:
    ui::TextBox* label_;
    bool selected_ = false;
};

// A field label and a button at least 36 pixels high showing `shown` with a caret; a tap calls `onOpen` with
// the button unless read-only.
class EditorPicker : public QWidget {
public:
    EditorPicker(const QString& key, const QString& title, std::function<void(QWidget* button)> onOpen);
    void set(const QString& shown, bool readOnly);
    void setTitle(const QString& title);
    ui::ChromeButton* button() const { return button_; }

private:
    ui::ChromeButton* button_;
    ui::TextBox* title_;
    ui::TextBox* shown_;
    std::function<void(QWidget*)> onOpen_;
    bool readOnly_ = false;
};

// A one-line text field in a box with rounded corners (radius 8): 14 pixels of space on the left, 12 on the
// right, at least `minHeight` high; its border has the accent colour while the field has the focus.
class EditorField : public QWidget {
public:
    EditorField(const QString& key, int minHeight = 42, int maxLength = 0);
    QLineEdit* line() const { return line_; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* line_;
};

// The frame of a property field: at least 36 high, radius 8, the field ground; its border is the accent
// while a field inside has the focus (ringed then by a faint accent band 3 pixels wide), else the warning
// colour when warned, else the field border. A press on it gives `focusTarget` the focus.
class FieldFrame : public QWidget {
public:
    explicit FieldFrame(QMargins inner, QWidget* parent = nullptr);
    QHBoxLayout* row() const { return row_; }
    void setWarning(bool warning);
    void setFocusTarget(QWidget* target) { target_ = target; }
    bool focusedInside() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    QHBoxLayout* row_;
    QWidget* target_ = nullptr;
    bool warning_ = false;
};

// A label row 18 high with 6 below it: the type dot when a type is given, the label, then `trailing`.
QWidget* fieldLabel(const QString& label, const QString& type = {}, QWidget* trailing = nullptr);

struct PinFieldInputs {
    QString nodeId;
    QString name;
    QString label;
    QString type;
    bool required = false;
    QString placeholder;
    QString hint;
    QString text;     // what the stored value shows as
    bool on = false;  // a boolean pin's switch
    bool readOnly = false;
    QString requiredText;
    QString insertTip;
    std::function<void()> onInsert;  // none: no insert button
    QString warning;
    std::function<void(const QString&)> onText;
    std::function<void(bool)> onSwitch;
};

// The field of an unwired input pin, keyed "control-node-input:<node>:<pin>": a switch row for a boolean
// pin, else the label, the framed field ("control-editor-pin-field:<pin>"; a growing LinedText for text
// pins, a line for the others) and the insert button
// ("control-node-insert:<node>:<pin>", shown while hovered or focused), then the hint and the warning.
class PinField : public QWidget {
public:
    explicit PinField(const PinFieldInputs& in);
    // Follows the stored value while the field does not have the focus.
    void follow(const QString& text);
    // The line of a one-line pin, else none.
    QLineEdit* line() const { return line_; }
    // The text field, a line or a LinedText; none for a boolean pin.
    QWidget* field() const;
    QString text() const;
    // Shows the warning under the field (the frame in the warning colour), or none for the empty text; the
    // field, its text and its focus stay.
    void setWarning(const QString& warning);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showInsert();

    FieldFrame* frame_ = nullptr;
    QWidget* warningRow_ = nullptr;
    ui::TextBox* warning_ = nullptr;
    QLineEdit* line_ = nullptr;
    LinedText* box_ = nullptr;
    ui::ChromeButton* insert_ = nullptr;
    bool hover_ = false;
};

// The field of a text or number property, keyed `key`: numbers on one row with the title (the framed
// field 116 wide), texts under a field label at full width; the unit ("control-prop-unit") inside the frame.
// The line itself is keyed `lineKey`; each edit goes to `onText`.
class TextPropField : public QWidget {
public:
    TextPropField(const QString& key, const QString& lineKey, const QString& title, const QString& text,
                  bool numeric, bool monospaced, bool readOnly, const QString& unit,
                  std::function<void(const QString&)> onText);
    // Follows the stored value while the field does not have the focus.
    void follow(const QString& text);
    QLineEdit* line() const { return line_; }

private:
    QLineEdit* line_;
};

// A list of text items as pills ("control-list-chip:<i>", each with a close button unless read-only) and,
// below `maxItems` and unless read-only, a round add field keyed `addKey` whose submit adds its trimmed text
// (refused when empty, or when `unique` and already there: the text then stays in the field).
class ListEditor : public QWidget {
public:
    struct Options {
        QString title;  // empty: no label of its own
        QString addHint;
        bool unique = true;
        std::optional<int> maxItems;
        std::optional<int> maxLength;
        QString addKey;
    };
    ListEditor(Options options, std::function<void(const QStringList&)> onChanged);
    void set(const QStringList& items, bool readOnly);
    const QStringList& items() const { return items_; }
    QLineEdit* addField() const { return add_; }

private:
    void add();

    Options options_;
    std::function<void(const QStringList&)> onChanged_;
    QStringList items_;
    bool readOnly_ = false;
    bool shown_ = false;
    QWidget* pills_;
    QWidget* addRow_;
    QLineEdit* add_;
};

}  // namespace talemo::control
