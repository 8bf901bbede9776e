#pragma once

// What the servers' dialogs share: the dialog base that watches the account's providers, the error
// line, the back button, the focus on opening, the error text of a failed server operation, and the name
// fields that shape their text while the user types without losing the caret or the undo history.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <vector>

#include "core/i18n/translator.h"
#include "core/state/provider_container.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/screen.h"

class QLayout;
class QLineEdit;

namespace talemo::ui {
class AppButton;
class ClassicSwitch;
class InputGroup;
class Layer;
class TextBox;
}  // namespace talemo::ui

namespace talemo::servers::dialogs {

// The content of a dialog: a screen opened from `context` (the layer is not in the window yet when the
// content is built), bound at once to the container of that window; it watches providers of it and gets
// one refresh() per turn of the event loop.
class DialogView : public ui::Screen {
public:
    DialogView(QWidget* context, ui::Layer& modal, QWidget* parent = nullptr);
    ~DialogView() override;

    ui::Layer* modal() const { return modal_; }
    const i18n::Translator& tr() const { return tr_; }
    // Closes the dialog's modal (once).
    void closeDialog();

private:
    QPointer<ui::Layer> modal_;
    i18n::Translator tr_;
};

// Opens a dialog in the app modal, `width` wide; `make` builds its content for the modal's layer. Inside the
// phone shell the dialog rises as a bottom sheet (route "dialog-sheet") instead.
ui::Layer* openDialog(QWidget* context, int width, const std::function<QWidget*(ui::Layer&)>& make);

// Opens a server's invite dialog that `make` builds: a bottom sheet "invite-sheet" of at most 0.9 of the
// height inside the phone shell, a 520 wide app modal elsewhere.
ui::Layer* openInviteDialog(QWidget* context, const std::function<QWidget*(ui::Layer&)>& make);

// The error line under a dialog's body: nothing while empty, else the modal error text 10 below the body.
class ErrorLine : public QWidget {
public:
    explicit ErrorLine(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

private:
    ui::TextBox* text_;
};

// "back" (keyed "dialog-back"): closes the dialog, then runs `onBack` when given.
ui::AppButton* makeBackButton(DialogView* dialog, std::function<void()> onBack);

// After the next frame, while the dialog is shown and the shell is not the phone shell, focuses `field`.
void focusOnOpen(QWidget* dialog, QWidget* field);

// The text of a failed server operation: the link failure, the known refusals, the quarantine text, else
// the server's own text; the common error text for an error that is no standard exception.
QString serverErrorText(const i18n::Translator& tr, const std::exception_ptr& failure);

// The one-line editor inside a kit input.
QLineEdit* lineOf(ui::InputGroup* input);

// Keeps a line editor's text shaped by `shape` while the user types: typed text is inserted already
// shaped (one ordinary, undoable edit with the caret where the user typed), and any other change (a paste)
// is shaped afterwards with the caret kept at its place in the shaped text.
void shapeWhileTyping(QLineEdit* line, std::function<QString(const QString&)> shape);
// Inserts `text` at the caret (replacing the selection, or at the end when the editor has no focus
// position), shaped, as one undoable edit.
void insertShaped(QLineEdit* line, const QString& text, const std::function<QString(const QString&)>& shape);

// A row with a title over a hint and a switch at its end (keyed `key`); a tap anywhere toggles it. No
// change action: inert.
class SwitchRow : public ui::ChromeButton {
public:
    SwitchRow(const QString& title, const QString& hint, const QString& key, bool nested = false,
              QWidget* parent = nullptr);
    void setValue(bool value, std::function<void(bool)> onChanged);
    bool value() const { return value_; }
    ui::ClassicSwitch* toggle() const { return switch_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ui::ClassicSwitch* switch_;
    bool value_ = false;
    bool nested_;
    std::function<void(bool)> onChanged_;
};

// Removes every item of a layout; its widgets are hidden at once and deleted later (a tap on one may be
// what runs this).
void clearLayout(QLayout* layout);

// Whether the gateway announced the feature when the connection became ready.
bool featureServed(state::ProviderContainer& container, const char* name);

// A section caption: upper case, 11, letter spacing 1.1, muted, 4 above.
ui::TextBox* makeSettingsCaption(const QString& text);

}  // namespace talemo::servers::dialogs
