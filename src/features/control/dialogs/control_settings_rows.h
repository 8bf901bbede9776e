#pragma once

// The form rows of the control settings, all made of the kit: a labelled text field with its note, unit
// and trailing button; a labelled choice; a switch with its title and explanation; the test-and-remove row
// of a connection card; the result and failure boxes of a connection test; the round close button with its
// "Esc" caption. The rows keep no data: their owners hold the texts, the focus and the callbacks.

#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "shared/widgets/form_controls.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace talemo::ui {
class AppIcon;
class ChromeButton;
class ClassicSwitch;
class InputGroup;
class TextBox;
}  // namespace talemo::ui

namespace talemo::control {

// What a digits-only field keeps of an edit: the digits, with the caret and selection where they were
// among them (a pasted "2306 " leaves "2306").
ui::TextEditValue digitsOnlyEdit(const ui::TextEditValue& old, const ui::TextEditValue& next);

// The monospaced face of the settings fields with its fallbacks.
QStringList settingsMonoFamilies();

struct SettingsFieldOptions {
    QString label;        // none: no label above the box
    QString note;         // none: no note below it
    QString placeholder;  // none: no placeholder
    bool obscure = false;
    bool digits = false;
    bool mono = false;
    bool readOnly = false;
    QString unit;                          // shown after the input
    ui::ChromeButton* trailing = nullptr;  // after the unit
    int maxLength = 0;                     // in UTF-16 units; 0: the field's own default
    std::function<void()> onCommit;        // Enter
};

// A text field of the settings, keyed `key` (its line editor `key` + ":input"). `focusWatcher`, when
// given, receives the line editor's events (the card's one filter commits on focus loss).
struct SettingsField {
    ui::InputGroup* group = nullptr;
    QLineEdit* line = nullptr;
};
SettingsField makeSettingsField(const QString& key, SettingsFieldOptions options,
                                QObject* focusWatcher = nullptr);
// Sets the field's text unless it already holds it (the caret stays).
void setFieldText(QLineEdit* line, const QString& text);

// A labelled choice keyed `key`: with fewer than two options a fixed box showing the label of the option
// (the first one when the value matches none); else the kit's select. `onChange` none: picks do nothing.
class SettingsSelect : public QWidget {
public:
    SettingsSelect(const QString& key, const QString& label, QVariant value,
                   std::vector<ui::AppSelectOption> options, std::function<void(QVariant)> onChange,
                   QWidget* parent = nullptr);
    void setValue(const QVariant& value);
    void setOnChange(std::function<void(QVariant)> onChange) { onChange_ = std::move(onChange); }
    // The label shown for the value.
    QString shownText() const;
    bool fixed() const { return fixed_ != nullptr; }

private:
    std::vector<ui::AppSelectOption> options_;
    std::function<void(QVariant)> onChange_;
    ui::AppSelectField* select_ = nullptr;
    ui::TextBox* fixed_ = nullptr;
};

// A switch keyed `key` after its title and subtitle; `onChange` none disables it.
class SwitchRow : public QWidget {
public:
    SwitchRow(const QString& key, const QString& title, const QString& subtitle, bool value,
              std::function<void(bool)> onChange, QWidget* parent = nullptr);
    void setValue(bool value);
    void setOnChange(std::function<void(bool)> onChange);
    ui::ClassicSwitch* control() const { return switch_; }

private:
    ui::ClassicSwitch* switch_;
    std::function<void(bool)> onChange_;
};

// The test row: the button, then the result taking the rest; the remove link ends the row when wide and
// stands 10 under it when narrow.
QWidget* makeCheckRow(bool wide, QWidget* button, QWidget* result, QWidget* remove);

// A passed test: a check mark and one line of text.
class TestOk : public QWidget {
public:
    explicit TestOk(const QString& key, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

private:
    ui::TextBox* text_;
};

// A failed (or passed-with-warning) test: the title, the hint and, on demand, the detail in monospace.
// Every text is plain, as the game server sent it.
class FailCard : public QWidget {
public:
    FailCard(const QString& key, const QString& moreLabel, QWidget* parent = nullptr);
    void set(const QString& title, const std::optional<QString>& hint, const std::optional<QString>& detail,
             bool warn);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool warn_ = false;
    ui::AppIcon* icon_;
    ui::TextBox* title_;
    ui::TextBox* hint_;
    ui::ChromeButton* more_;
    ui::TextBox* detail_;
    QString shownDetail_;
};

// Where to find a game server's settings: a bordered box with the config lines as selectable monospaced
// text, and a note under them.
class WhereBox : public QWidget {
public:
    explicit WhereBox(const QString& key, QWidget* parent = nullptr);
    void set(const QString& config, const QString& note);
    QString config() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QLabel* config_;
    ui::TextBox* note_;
};

// A text from the game server made safe to show: control characters as their visible symbols, cut at
// 64 KB.
QString serverText(const QString& text);

// A bordered, rounded box on the surface colour; with `lines`, a thin line above every child but the first.
class SettingsFrame : public QWidget {
public:
    explicit SettingsFrame(bool lines = false, QWidget* parent = nullptr) : QWidget(parent), lines_(lines) {}

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool lines_;
};

// A radio mark keyed `key`: a ring 16 across, read as a dot when selected; `onTap` none leaves it inert.
class RadioMark : public QWidget {
public:
    RadioMark(const QString& key, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);
    void set(bool selected, std::function<void()> onTap);
    bool selected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ui::ChromeButton* button_;
    bool selected_ = false;
    bool hovered_ = false;
};

// The round close button ("control-settings-close") with "Esc" under it.
QWidget* makeCloseEsc(const QString& tooltip, std::function<void()> onTap);

}  // namespace talemo::control
