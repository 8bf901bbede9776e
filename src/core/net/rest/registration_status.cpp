#include "core/net/rest/registration_status.h"

#include "core/json/record_impl.h"

namespace talemo::net {

RegistrationStatus RegistrationStatus::fromJson(const Json& json) {
    const json::ObjectReader in(json, "RegistrationStatus");
    const Json* status = in.find("status");
    if (status && status->is_string() && status->get<std::string>() == "verified") {
        return RegistrationStatus(RegistrationVerified{contracts::AuthResponse::fromJson(json)});
    }
    return RegistrationStatus(RegistrationPending{});
}

const contracts::AuthResponse* RegistrationStatus::auth() const {
    const auto* verified = std::get_if<RegistrationVerified>(&value_);
    return verified ? &verified->auth : nullptr;
}

}  // namespace talemo::net
