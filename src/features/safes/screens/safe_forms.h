#pragma once

// The forms of the safes: the create form (name, password and its repetition; the key is derived here and
// the server asked to list the safe) and the unlock form of a locked safe.

#include <QCoroTask>
#include <QPointer>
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
class Layer;
}  // namespace talemo::ui

namespace talemo::safes {

inline constexpr int kSafesMax = 50;

// The create form in an app modal (column key "new-safe-sheet"); closes its layer with the new safe.
class NewSafeForm : public ui::Screen {
public:
    explicit NewSafeForm(ui::Layer& layer, QWidget* parent = nullptr);
    void submit();
    bool canSubmit() const;

protected:
    void refresh() override;

private:
    bool atLimit() const;
    void toggleShown();

    QPointer<ui::Layer> layer_;
    ui::InputGroup* name_ = nullptr;
    ui::InputGroup* key_ = nullptr;
    ui::InputGroup* repeat_ = nullptr;
    ui::AppButton* eye_ = nullptr;
    QLabel* match_ = nullptr;
    ui::AppButton* submit_ = nullptr;
    std::set<SafeFormIssue> touched_;
    bool shown_ = false;
    bool busy_ = false;
    std::optional<QString> serverError_;
};

// The inline unlock form of a locked safe (column key "safe-unlock"). On success the keyring opens the safe
// and whoever watches the keyring swaps the form for the conversation.
class SafeUnlockForm : public ui::Screen {
public:
    explicit SafeUnlockForm(contracts::DmPayload safe, QWidget* parent = nullptr);
    void open();

protected:
    void refresh() override;

private:
    contracts::DmPayload safe_;
    QLineEdit* field_ = nullptr;
    ui::AppButton* eye_ = nullptr;
    ui::AppButton* open_ = nullptr;
    QLabel* error_ = nullptr;
    bool shown_ = false;
    bool busy_ = false;
    bool wrong_ = false;
    bool failed_ = false;
    QString lastText_;
};

// Opens the create form; completes with the created safe, none when closed.
QCoro::Task<std::optional<contracts::DmPayload>> showNewSafe(QWidget* context);

// Asks (an app modal, or the sheet "safe-delete-sheet" in the phone layout) and on consent deletes the safe;
// true once the server deleted it. A failure is logged and shown in a toast.
QCoro::Task<bool> confirmDeleteSafe(QWidget* context, contracts::DmPayload safe);

}  // namespace talemo::safes
