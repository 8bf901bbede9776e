#pragma once

// The forms of the safes: the create form (name, password and its repetition; the key is derived here and
// the server asked to list the safe) and the unlock form of a locked safe.

#include <QCoroTask>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "core/contracts/social.gen.h"
#include "features/safes/safes_order.h"
#include "shared/widgets/kit/screen.h"

class QLabel;
class QLineEdit;

namespace talemo::ui {
class AppButton;
class InputGroup;
class PhoneSheetButton;
class PhoneSheetField;
class Layer;
class TextBox;
}  // namespace talemo::ui

namespace talemo::safes {

inline constexpr int kSafesMax = 50;

// The create form: in an app modal, or in the phone sheet "new-safe-sheet" with its fields as sheet
// fields (column key "new-safe-sheet" in both); closes its layer with the new safe.
class NewSafeForm : public ui::Screen {
public:
    NewSafeForm(ui::Layer& layer, bool phone, QWidget* parent = nullptr);
    // The password fields are emptied as the form goes.
    ~NewSafeForm() override;
    void submit();
    bool canSubmit() const;

protected:
    void refresh() override;

private:
    bool atLimit() const;
    void toggleShown();
    QString text(QLineEdit* edit) const;

    QPointer<ui::Layer> layer_;
    bool phone_;
    QLineEdit* name_ = nullptr;
    QLineEdit* key_ = nullptr;
    QLineEdit* repeat_ = nullptr;
    // Each field's error line (empty: none), in either layout.
    std::function<void(const QString&)> nameError_, keyError_, repeatError_;
    ui::AppButton* eye_ = nullptr;
    ui::AppButton* submit_ = nullptr;              // desktop
    ui::PhoneSheetButton* phoneSubmit_ = nullptr;  // phone
    std::set<SafeFormIssue> touched_;
    bool shown_ = false;
    bool busy_ = false;
    std::optional<QString> serverError_;
};

// The inline unlock form of a locked safe (column key "safe-unlock"): a row of the field, the eye and the
// open button on the desktop; a sheet field over the open button in the phone layout. On success the
// keyring opens the safe and whoever watches the keyring swaps the form for the conversation.
class SafeUnlockForm : public ui::Screen {
public:
    SafeUnlockForm(contracts::DmPayload safe, bool phone, QWidget* parent = nullptr);
    ~SafeUnlockForm() override;
    void open();

protected:
    void refresh() override;

private:
    contracts::DmPayload safe_;
    bool phone_;
    QLineEdit* field_ = nullptr;
    ui::InputGroup* group_ = nullptr;
    ui::PhoneSheetField* phoneField_ = nullptr;
    ui::AppButton* eye_ = nullptr;
    ui::AppButton* open_ = nullptr;
    QWidget* spinner_ = nullptr;
    ui::PhoneSheetButton* phoneOpen_ = nullptr;
    ui::TextBox* error_ = nullptr;
    bool shown_ = false;
    bool busy_ = false;
    bool wrong_ = false;
    bool failed_ = false;
    // The safe's record asks for derivation costs this device refuses.
    bool refused_ = false;
    QString lastText_;
    // Whether the running unlock's result is still waited for: false once the form goes, so a derivation
    // still queued then never runs.
    std::shared_ptr<std::atomic<bool>> wanted_;
};

// Opens the create form; completes with the created safe, none when closed.
QCoro::Task<std::optional<contracts::DmPayload>> showNewSafe(QWidget* context);

// Asks (an app modal, or the sheet "safe-delete-sheet" in the phone layout) and on consent deletes the safe;
// true once the server deleted it. A failure is logged and shown in a toast.
QCoro::Task<bool> confirmDeleteSafe(QWidget* context, contracts::DmPayload safe);

}  // namespace talemo::safes
