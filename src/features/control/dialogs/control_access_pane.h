#pragma once

// The access section of the control settings. A control without per-right rows has the level grid: one
// access level per server role, picked with radio marks (raising @everyone to console or edit asks first).
// A control with rights rows, even none, has the rights editor: allow or deny of each control right per
// role or member, kept in a draft until Save. Every change goes to the server and shows after the reload.
// The grid is built once per role list: a pick and the reload after it only set the marks of the rows
// whose level or hold changed.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <vector>

#include "features/control/settings/control_rights_state.h"
#include "shared/widgets/kit/screen.h"

class QGridLayout;
class QVBoxLayout;

namespace talemo::servers::dialogs {
class RightsBlock;
}
namespace talemo::ui {
class AppButton;
}

namespace talemo::control {

class RadioMark;

// Server roles in the grid's order: the others by position from high to low, then the default role.
std::vector<contracts::RolePayload> accessRoleOrder(const std::vector<contracts::RolePayload>& roles);
// Whether picking `picked` for a role at `current` asks first: the default role raised to console or above.
bool accessPickAsks(bool defaultRole, const QString& current, const QString& picked);

class ControlAccessPane : public ui::Screen {
public:
    ControlAccessPane(QWidget* context, QString channelId, QWidget* parent = nullptr);
    ~ControlAccessPane() override;

    // The save bar of the rights editor, for the settings to stand below their scrolling area; it shows
    // while the draft holds a change and is deleted with the pane.
    QWidget* takeBar();

protected:
    void refresh() override;

private:
    // One role's row of the grid: its marks in level order and what they show.
    struct GridRow {
        QString roleId;
        bool defaultRole = false;
        std::array<RadioMark*, 5> marks{};
        QString shown;
        QString stored;
        bool held = false;
    };

    void showGrid(const contracts::ControlPayload& c);
    void buildGrid(const std::vector<contracts::RolePayload>& roles);
    void setRow(GridRow& row, const QString& shown, const QString& stored, bool held);
    void showRights(const contracts::ControlPayload& c);
    void pick(QString roleId, QString level, bool defaultRole, QString current);
    void saveRights();
    void clearShown();

    QString channelId_;
    QVBoxLayout* column_;
    std::vector<QWidget*> shown_;
    bool rightsShown_ = false;
    // The grid: its rows and the look of the roles it was built for (order, names, colours).
    std::vector<GridRow> gridRows_;
    std::optional<QStringList> gridLook_;
    // The grid: the level each role was picked for while its write and reload run.
    std::map<QString, QString> picking_;
    bool asking_ = false;
    // The rights editor.
    ControlRightsState rights_;
    bool saving_ = false;
    QPointer<servers::dialogs::RightsBlock> block_;
    QPointer<QWidget> bar_;
    ui::AppButton* reset_ = nullptr;
    ui::AppButton* save_ = nullptr;
};

}  // namespace talemo::control
