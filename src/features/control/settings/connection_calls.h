#pragma once

// What the connection cards ask of the control controller: saving, checking and removing a connection of
// the control, reloading it, and the control as last loaded. The cards' models speak only to this, so they
// run without widgets; `connectionCallsOf` gives the one over an account's ControlController.

#include <QCoroTask>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_run.gen.h"
#include "core/i18n/translator.h"
#include "core/net/ops/control_ops.h"

namespace talemo::state {
class ProviderContainer;
}  // namespace talemo::state

namespace talemo::control {

class ConnectionCalls {
public:
    virtual ~ConnectionCalls() = default;
    // "control:connection:set", then the control is reloaded; gateway failures reach the caller.
    virtual QCoro::Task<> set(QString channelId, QString kind, std::int64_t port,
                              net::ControlConnectionSettings settings) = 0;
    // "control:connection:test" (15 s).
    virtual QCoro::Task<contracts::ControlTestResult> test(QString channelId, QString kind) = 0;
    // "control:connection:remove", then the control is reloaded.
    virtual QCoro::Task<> remove(QString channelId, QString kind) = 0;
    // A reload that nobody waits for.
    virtual void reload(QString channelId) = 0;
    // The control as last loaded; none when it is not.
    virtual std::optional<contracts::ControlPayload> current(const QString& channelId) const = 0;
};

std::shared_ptr<ConnectionCalls> connectionCallsOf(state::ProviderContainer& container);

// A check of a connection as the cards run it: the answer, or the failure's text; a reload of the control
// follows an answer without being waited for.
struct CheckOutcome {
    std::optional<contracts::ControlTestResult> result;
    std::optional<QString> error;
};
QCoro::Task<CheckOutcome> checkConnection(std::shared_ptr<ConnectionCalls> calls, i18n::Translator tr,
                                          QString channelId, QString kind);
// A removal: none when it succeeded, else the failure's text.
QCoro::Task<std::optional<QString>> removeConnection(std::shared_ptr<ConnectionCalls> calls,
                                                     i18n::Translator tr, QString channelId, QString kind);

}  // namespace talemo::control
