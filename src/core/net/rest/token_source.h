#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

namespace talemo::net {

// What the gateway connection needs of the account's REST client: the access token and the single shared
// token refresh. RestClient implements it; tests may hand in their own.
class TokenSource {
public:
    virtual ~TokenSource() = default;

    // The current access token; empty when none is held.
    virtual QString accessToken() const = 0;
    // True when the token has no expiry time on record or it falls within `window` from now.
    virtual bool accessTokenExpiresWithin(std::chrono::seconds window) const = 0;
    // Joins the pending refresh or starts one; true when a new access token was obtained.
    virtual QCoro::Task<bool> refreshAccessToken() = 0;
    // The status code of the last refresh that got a non-2xx answer; none after a success or a network error.
    virtual std::optional<int> lastRefreshStatus() const = 0;
};

}  // namespace talemo::net
