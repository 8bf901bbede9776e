#pragma once

// One machine's page: its live samples (the server streams them while the page watches), the history of
// the chosen range, and whether the user still may see the machine.

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <cstdint>

#include "core/net/gateway/gateway_feature.h"
#include "core/state/notifier.h"
#include "features/control/machines/machines_state.h"

namespace talemo::control {

struct MachinePageKey {
    QString agentId;
    QString serverId;
    bool operator==(const MachinePageKey&) const = default;
    std::size_t hash() const { return qHash(agentId) * 31 + qHash(serverId); }
};

class MachinePage : public state::Notifier<MachinePageState> {
public:
    explicit MachinePage(MachinePageKey key);
    MachinePageState build() override;

    const MachinePageKey& key() const { return key_; }
    // Switches the range and loads its history; completes when the request has finished. The current
    // range or a name outside the four changes nothing.
    QCoro::Task<> setRange(QString range);

private:
    static QCoro::Task<> load(MachinePage* self, state::AliveToken alive, QString range);
    static QCoro::Task<> watchAgain(MachinePage* self, state::AliveToken alive);
    void onSample(const Json& payload);

    MachinePageKey key_;
    net::GatewayFeature gateway_{QStringLiteral("machinePage")};
    std::uint64_t watchRuns_ = 0;  // watches started; only the newest one's answer is taken
};

extern const state::NotifierProviderFamily<MachinePage, MachinePageKey> machinePageProvider;

}  // namespace talemo::control
