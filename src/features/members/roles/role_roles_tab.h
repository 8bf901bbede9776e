#pragma once

// The roles tab of the role settings window: the list of the server's roles (highest first, the default
// one last; a row menu to duplicate, move or delete) beside the selected role's editor (name, colour,
// hoist, permissions) over its draft, with the footer that saves or drops the drafts. It keeps the drafts
// of every role edited; the window asks it what is unsaved before closing.

#include <QCoroTask>
#include <QMetaObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/contracts/server.gen.h"
#include "features/members/roles/role_drafts.h"
#include "features/servers/servers_controller.h"

class QHBoxLayout;
class QScrollArea;

namespace talemo::i18n {
class Translator;
}

namespace talemo::ui {
class AppButton;
class KeyedRows;
class Screen;
class TextBox;
}  // namespace talemo::ui

namespace talemo::members {

struct RoleFocusChain;
struct RoleRowLook;
class RoleEditorView;

class RolesTab : public QWidget {
public:
    // `panel` is the window's screen: its container, its refresh and the context of menus and dialogs.
    RolesTab(ui::Screen* panel, QString serverId, const i18n::Translator& tr);
    ~RolesTab() override;

    // The server as the window shows it now, and who views it.
    void follow(servers::DetailPtr detail, std::optional<QString> viewer);
    // Selection and drafts follow the stored roles; a role changed on the server rebases its draft.
    void syncDrafts();
    // A failure of the connection goes by itself once the gateway is back.
    void reconnected();
    void refresh(const i18n::Translator& tr);
    void focusOrder(RoleFocusChain& chain) const;

    std::vector<contracts::RolePayload> dirtyRoles() const;
    QString shownName(const contracts::RolePayload& role, const i18n::Translator& tr) const;
    // Saves every unsaved role in one batch; false when the server refused.
    QCoro::Task<bool> saveAll();

private:
    enum class RoleMenuAction { duplicate, moveUp, moveDown, deleteRole };

    // ---- model
    std::vector<contracts::RolePayload> orderedRoles() const;
    // ---- operations
    template <class Make>
    void run(Make make);
    void fail(const std::exception_ptr& error, const std::vector<std::pair<QString, QString>>& names = {});
    void createRole();
    void deleteRole(contracts::RolePayload role);
    // ---- the role menu: duplicate, move up or down, delete
    void openRoleMenu(const contracts::RolePayload& role, std::optional<QRectF> anchor,
                      std::optional<QPointF> at);
    void duplicateSelected();
    void onRoleMenu(RoleMenuAction action, const contracts::RolePayload& role);
    const contracts::RolePayload* findRole(const std::vector<contracts::RolePayload>& roles,
                                           const QString& id) const;
    // The stored role of a row's menu, as it is when the menu is asked for.
    void openRoleMenuOf(const QString& id, std::optional<QRectF> anchor, std::optional<QPointF> at);
    void deleteSelected();
    // ---- views
    QWidget* makeRoleRow(const RoleRowLook& row);
    // Keeps the selected row in view: when the selection or its place in the list changed, the row's slot
    // (rows are 40 high, 2 apart) is brought into the viewport, then the row itself (for a row whose height
    // differs). Otherwise the list keeps the offset it has.
    void revealSelection(QWidget* row, int index);
    // A new editor in the scroll area in place of the one there (which goes once the current event is done).
    RoleEditorView* placeEditor(const QString& key);
    // The editor of the selected role: made when another role is selected (or its editability or the
    // language changed), else its fields are set to the draft where they differ.
    void updateEditor(const i18n::Translator& tr, const contracts::RolePayload& role, bool mayEdit,
                      bool editable);
    void makeEditor(const i18n::Translator& tr, const contracts::RolePayload& role, bool editable,
                    const QString& key);
    // The custom colour: the colour dialog from the draft's colour (or the accent); the alpha is dropped.
    void pickCustomColor(QString roleId);

    ui::Screen* panel_;
    QString serverId_;
    servers::DetailPtr detail_;
    std::optional<QString> viewer_;
    QScrollArea* listScroll_ = nullptr;
    QWidget* rowsBox_ = nullptr;
    std::unique_ptr<ui::KeyedRows> roleRows_;
    QMetaObject::Connection revealWatch_;
    ui::AppButton* create_ = nullptr;
    QScrollArea* editorScroll_ = nullptr;
    QPointer<RoleEditorView> editor_;
    ui::TextBox* errorText_ = nullptr;
    QWidget* footer_ = nullptr;
    QHBoxLayout* footerRow_ = nullptr;
    QPointer<ui::AppButton> delete_;
    ui::AppButton* cancel_ = nullptr;
    ui::AppButton* save_ = nullptr;
    ui::AppButton* duplicate_ = nullptr;
    std::optional<QString> selected_;
    std::optional<QString> revealedId_;
    std::optional<std::pair<QString, QString>> copiedFrom_;  // the copy just made and its source's name
    std::optional<QString> menuRoleId_;  // the role whose menu is open (its row keeps the menu button)
    int revealedIndex_ = -2;
    std::map<QString, RoleDraft> drafts_;
    std::optional<QString> pushNote_;
    std::optional<QString> error_;
    bool selectName_ = false;       // the next editor of the selected role selects and focuses its name
    bool connectionError_ = false;  // the error is the connection's
    bool busy_ = false;
};

}  // namespace talemo::members
