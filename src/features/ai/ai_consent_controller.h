#pragma once

// The user's agreement that their texts may go to the assistant: a time stamp kept on the server, read when
// first needed, pushed from the user's other devices, and remembered in memory when the user put the
// question off ("later").

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

#include "core/json/json_fwd.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "core/state/single_flight.h"

namespace talemo::net {
class GatewayFeature;
}  // namespace talemo::net

namespace talemo::ai {

struct AiConsentState {
    bool loaded = false;
    std::optional<QDateTime> consentAt = std::nullopt;
    // The user postponed the decision, or granting failed, while this controller lives.
    bool declined = false;
    bool operator==(const AiConsentState&) const = default;
};

// An ISO-8601 text as a time; none for anything else.
std::optional<QDateTime> parseAiConsent(const Json& value);

class AiConsentController : public state::Notifier<AiConsentState> {
public:
    AiConsentController();
    ~AiConsentController() override;
    AiConsentState build() override;

    // The state once loaded; every caller shares one fetch. Fails when the server cannot be asked.
    QCoro::Task<AiConsentState> load();
    QCoro::Task<> grant();
    QCoro::Task<> revoke();
    AiConsentState decline();

    // While the consent dialog of the deferred path is open (one at a time).
    bool prompting() const { return prompting_; }
    void setPrompting(bool on) { prompting_ = on; }

private:
    QCoro::Task<AiConsentState> fetch();
    QCoro::Task<> reload();
    void setConsent(std::optional<QDateTime> at, std::optional<bool> declined);

    std::unique_ptr<net::GatewayFeature> gateway_;
    state::SingleFlight<AiConsentState> loading_;
    bool prompting_ = false;
};

extern const state::NotifierProvider<AiConsentController> aiConsentControllerProvider;

}  // namespace talemo::ai
