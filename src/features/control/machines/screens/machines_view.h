#pragma once

// The machines tab of a server's settings: the machines paired to the server with their link state and
// live load, the pair button for those who manage machines, and one machine's page in its place once a row
// is opened. Its offline-since texts are renewed each minute while it is shown.

#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shared/widgets/kit/screen.h"

namespace talemo::state {
class ClockTimer;
}

namespace talemo::control {

// A named piece a row of the table paints ("machine-state:", "machine-updating:", "machine-load-cpu:" ...
// followed by the agent id), with its place in the row and its text.
struct MachineRowPart {
    QString key;
    QRect rect;
    QString text;
};
// The pieces a row of the table ("machine-row:<id>") shows; none for any other widget.
std::vector<MachineRowPart> machineRowParts(const QWidget* row);

class MachinesView : public ui::Screen {
public:
    // `toTerminal` opens a terminal on a machine in a control channel (the window closes first); without
    // it the machine pages have no terminal button.
    using ToTerminal = std::function<void(const QString& channelId, const QString& agentId)>;
    MachinesView(QString serverId, std::optional<QString> openAgentId = std::nullopt,
                 QWidget* parent = nullptr, ToTerminal toTerminal = {});
    ~MachinesView() override;

    const std::optional<QString>& openAgent() const { return open_; }
    void openMachine(const std::optional<QString>& agentId);

protected:
    void refresh() override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    struct Parts;
    void pair();
    QString serverId_;
    ToTerminal toTerminal_;
    std::optional<QString> open_;
    std::unique_ptr<Parts> parts_;
    std::unique_ptr<state::ClockTimer> minute_;
    // The phone layout (the mobile shell's scope): a list of rows instead of the table.
    bool phone_ = false;
};

}  // namespace talemo::control
