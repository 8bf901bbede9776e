#pragma once

// The machines of one server (optionally only those lent to one control channel): the list, kept up to
// date by the server's machine events, and the operations that change machines.
//
// A list answer replaces the machines, but only the answer to the newest request counts, and the events
// (and the answers of renames and lendings) that arrived while it was under way are applied again over it,
// so neither an older answer nor a newer one undoes a change seen meanwhile.

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <optional>

#include "core/net/gateway/gateway_feature.h"
#include "core/state/notifier.h"
#include "features/control/machines/machines_state.h"

namespace talemo::control {

struct ServerMachinesKey {
    QString serverId;
    std::optional<QString> controlId;
    bool operator==(const ServerMachinesKey&) const = default;
    std::size_t hash() const { return qHash(serverId) * 31 + (controlId ? qHash(*controlId) + 1 : 0); }
};

class ServerMachines : public state::Notifier<MachinesState> {
public:
    explicit ServerMachines(ServerMachinesKey key);
    MachinesState build() override;

    const ServerMachinesKey& key() const { return key_; }

    // Asks the list again; never fails (a failure is kept in the state with the machines of before).
    QCoro::Task<> refresh();
    // A new pairing code; failures reach the caller.
    QCoro::Task<contracts::MachinePairingCode> newCode();
    QCoro::Task<> rename(QString agentId, QString name);
    // `name`: the machine's name as the user typed it to confirm.
    QCoro::Task<> remove(QString agentId, QString name);
    // Lends the machine to exactly these controls: shown at once; on a refusal only the machine's controls
    // go back, and only while they are still the ones shown; the failure reaches the caller.
    QCoro::Task<> giveTo(QString agentId, QStringList controlIds);

    // One switch of a machine's controls: lends or takes back one control. Lendings of one machine run one
    // at a time; each builds its set from the machine as it is when it starts (kept in the order of
    // `order`, leaving out ids not in it). A failure is handed to `failed`.
    using Failed = std::function<void(std::exception_ptr)>;
    void lend(const QString& agentId, const QString& controlId, bool on, QStringList order, Failed failed);
    // Whether a lending of the machine is under way or waiting.
    bool lending(const QString& agentId) const { return flips_.contains(agentId); }

private:
    struct Flip {
        QString controlId;
        bool on = false;
        QStringList order;
        Failed failed;
    };
    using Change = std::function<MachinesState(const MachinesState&)>;
    // Applies a change now and, while a list request is under way, keeps it to apply over its answer.
    void apply(Change change);
    void upsert(const contracts::MachinePayload& machine);
    static MachinesState upserted(const MachinesState& s, const contracts::MachinePayload& machine,
                                  const std::optional<QString>& controlId);
    static MachinesState withControls(const MachinesState& s, const QString& agentId,
                                      const json::List<QString>& controls);
    void onAccess();
    void nextFlip(const QString& agentId);
    static QCoro::Task<> load(ServerMachines* self, state::AliveToken alive, int seq);
    static QCoro::Task<> lendLoop(ServerMachines* self, state::AliveToken alive, QString agentId);
    static QCoro::Task<> sendControls(ServerMachines* self, state::AliveToken alive, QString agentId,
                                      QStringList ids);

    ServerMachinesKey key_;
    net::GatewayFeature gateway_{QStringLiteral("machines")};
    int listSeq_ = 0;
    bool listing_ = false;
    std::vector<Change> replay_;
    std::map<QString, std::deque<Flip>> flips_;
};

extern const state::NotifierProviderFamily<ServerMachines, ServerMachinesKey> serverMachinesProvider;

}  // namespace talemo::control
