#pragma once

// The pickers of the channel access section and the rights block: a field that opens a menu of roles, a
// member search that filters the loaded members while typing and asks the server for more, the role dot,
// and a row with a remove button.

#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QCoroTask>

#include "core/contracts/server.gen.h"
#include "core/contracts/user.gen.h"
#include "core/i18n/translator.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"

class QLineEdit;
class QVBoxLayout;

namespace talemo::state {
class ClockTimer;
class ProviderContainer;
}  // namespace talemo::state
namespace talemo::ui {
class AppIcon;
class InputGroup;
class KeyedRows;
class TextBox;
}  // namespace talemo::ui

namespace talemo::servers::dialogs {

// A filled circle 10 across in the role's colour (muted ink when none or unreadable).
QWidget* makeRoleDot(const std::optional<QString>& color);
// The avatar of a member (20), with the member's picture when loaded.
QWidget* makeMemberAvatar(state::ProviderContainer& container, const QString& userId, const QString& label,
                          const std::optional<QString>& avatarId);
// A member's shown name: the nickname when not empty, else the user name.
QString accessDisplayName(const contracts::ServerMemberPayload& member);

// A row of the access list: leading view, name, remove button (keyed); no remove action: disabled.
QWidget* makeAccessRow(QWidget* leading, const QString& name, const QString& removeKey,
                       std::function<void()> onRemove);

// The role picker: a box with a plus, the label and a caret; a tap opens a menu of the builder's items.
class AccessAddField : public ui::ChromeButton {
public:
    using Items = std::function<std::vector<ui::MenuItem>()>;
    AccessAddField(const QString& label, QWidget* parent = nullptr);
    void setItems(bool enabled, Items items);
    bool isOpen() const { return open_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> openMenu();
    QString label_;
    Items items_;
    ui::AppIcon* caret_;
    bool open_ = false;
};

// The member search: filters the loaded members on every keystroke and, 250 ms after the last one, asks
// the server for members matching the text. Result rows take no focus, so the input keeps it.
class MemberAddField : public QWidget {
public:
    MemberAddField(state::ProviderContainer& container, const QString& key, const QString& rowPrefix,
                   const QString& placeholder, QWidget* parent = nullptr);
    ~MemberAddField() override;
    // Called by the owner on every rebuild.
    void update(const std::vector<contracts::ServerMemberPayload>& members, QSet<QString> excluded,
                bool enabled, std::function<void(const QString&)> pick);
    std::vector<contracts::ServerMemberPayload> matches() const;
    bool searching() const { return searching_; }
    QLineEdit* line() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void typed(const QString& text);
    void pickMember(const QString& userId);
    void rebuildRows();
    QCoro::Task<> search(QString text);

    state::ProviderContainer* container_;
    QString rowPrefix_;
    ui::InputGroup* input_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
    std::unique_ptr<ui::KeyedRows> keyed_;
    ui::TextBox* nobody_;
    std::unique_ptr<state::ClockTimer> debounce_;
    QString pending_;
    std::vector<contracts::ServerMemberPayload> members_;
    QSet<QString> excluded_;
    bool enabled_ = true;
    bool focused_ = false;
    bool searching_ = false;
    std::function<void(const QString&)> pick_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The access list of a private channel: the roles and members with an explicit view allow, removable,
// and the pickers that add more.
class ChannelAccessSection : public QWidget {
public:
    struct Actions {
        std::function<void(const QString&)> addRole, removeRole, addMember, removeMember;
    };
    ChannelAccessSection(state::ProviderContainer& container, const i18n::Translator& tr,
                         QWidget* parent = nullptr);
    ~ChannelAccessSection() override;
    void update(const contracts::ServerDetailPayload* detail, const QSet<QString>& roleIds,
                const QSet<QString>& memberIds, const QSet<QString>& lookedUp, bool enabled, Actions actions);
    MemberAddField* memberField() const { return members_; }

private:
    state::ProviderContainer* container_;
    const i18n::Translator* tr_;
    ui::TextBox* empty_;
    std::unique_ptr<ui::KeyedRows> roleRows_;
    AccessAddField* addRole_;
    std::unique_ptr<ui::KeyedRows> memberRows_;
    MemberAddField* members_;
};

}  // namespace talemo::servers::dialogs
