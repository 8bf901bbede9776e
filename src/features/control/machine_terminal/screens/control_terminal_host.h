#pragma once

// What the control screen keeps for its terminal tab: the channel's one shell session (made when the tab
// is first shown, disposed with the screen), the picked machine, the session leads and the close button
// of the header, the 30 s refresh of the lead's time while a shell is live, and the tab itself.

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/state/provider_subscription.h"
#include "features/control/machines/server_machines.h"
#include "features/control/terminal/terminal_header.h"

namespace talemo::state {
class ClockTimer;
class ProviderContainer;
}  // namespace talemo::state
namespace talemo::ui {
class AppButton;
}

namespace talemo::control {

class MachineTerminalSession;
class MachineTerminalTab;
class TerminalSessionLead;

class ControlTerminalHost {
public:
    // `owner` is the control screen: the leads, the close button and the tab are its children; `changed`
    // asks it to refresh.
    ControlTerminalHost(QWidget* owner, state::ProviderContainer& container, QString serverId,
                        QString channelId, std::function<void()> changed);
    ~ControlTerminalHost();

    MachineTerminalSession* session() const { return session_.get(); }
    const std::optional<QString>& preferred() const { return machineId_; }

    // A request from another screen for a terminal on a machine of this channel.
    void take(const QString& machineId);
    // The user picked a machine (the picker or the intro).
    void pick(const QString& machineId);
    // The tab is shown (or not): the session is made on the first show, the lead's time ticks while live.
    void setShown(bool shown);

    // Fills the header's lead, compact lead, their widths and the close button and keys hint for the
    // terminal tab.
    void fillHeader(TerminalHeader::Inputs& in, QWidget* keysHint);
    // The tab, made again only when what it shows from changes (the key says when).
    QString tabKey() const;
    QWidget* makeTab(QWidget* parent);

private:
    void ensureSession();
    void sessionChanged();
    // Opens the server settings on their machines list, or on one machine's page there.
    std::function<void()> openMachinesList() const;
    std::function<void(const QString&)> openMachinePage() const;
    struct Machines;
    Machines machines() const;

    QWidget* owner_;
    state::ProviderContainer* container_;
    QString serverId_;
    QString channelId_;
    std::function<void()> changed_;
    std::shared_ptr<MachineTerminalSession> session_;
    int listener_ = 0;
    std::optional<QString> machineId_;
    std::unique_ptr<state::ClockTimer> tick_;
    bool shown_ = false;
    // The machines list the lead reads, kept watched while the tab is shown.
    std::optional<ServerMachinesKey> watched_;
    state::ProviderSubscription machinesWatch_;
    QPointer<TerminalSessionLead> lead_;
    QPointer<TerminalSessionLead> compact_;
    QPointer<ui::AppButton> close_;
    QPointer<MachineTerminalTab> tab_;
};

}  // namespace talemo::control
