#pragma once

// The role preview: what a member holding one server role would see and may do on a control, as the
// server answers it. The order of the role choice, the right keys shown, and the loader the preview pane
// keeps: each pick is numbered and only the latest answer applies.

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/control/control_scenario.gen.h"
#include "core/contracts/server.gen.h"
#include "core/net/ops/control_card_ops.h"

namespace talemo::control {

// The control right keys by display group: see, scenarios, setup.
const std::vector<QStringList>& controlRightGroups();

// The roles in the order of the choice: every role but the default one by position, highest first, then
// the default role.
std::vector<contracts::RolePayload> previewRoleOrder(const json::List<contracts::RolePayload>& roles);

// The names of the scenarios the role gets as console buttons (a button it may run), in the server's
// order.
QStringList previewButtonNames(const contracts::ControlRolePreview& preview);

struct RolePreviewView {
    QString picked;  // "" for none
    std::optional<contracts::ControlRolePreview> preview;
    bool loading = false;
    std::optional<QString> error;  // the failure's control error code
};

class ControlRolePreviewLoader {
public:
    ControlRolePreviewLoader(net::ControlCardOps ops, QString channelId);
    ~ControlRolePreviewLoader();
    ControlRolePreviewLoader(const ControlRolePreviewLoader&) = delete;
    ControlRolePreviewLoader& operator=(const ControlRolePreviewLoader&) = delete;

    const RolePreviewView& view() const { return view_; }
    std::function<void()> changed;

    // Whether picking `roleId` in the choice does anything: another role, or the same one after its
    // preview failed (a retry).
    bool wantsPick(const QString& roleId) const;
    // Shows and loads the preview of the role; "" clears it and asks nothing.
    QCoro::Task<> pick(QString roleId);

private:
    void notify();
    net::ControlCardOps ops_;
    QString channelId_;
    RolePreviewView view_;
    std::uint64_t request_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace talemo::control
