#pragma once

// Small choosers of the scenario editor's panels: a pill chip that can be marked, and a picker button that
// shows the current choice under its label and opens a list when tapped.

#include <QString>
#include <functional>

#include "shared/widgets/chrome_button.h"

class QLineEdit;

namespace talemo::ui {
class TextBox;
}

namespace talemo::control {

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

}  // namespace talemo::control
