#pragma once

// A token source that never holds a token: a graph that needs a REST client where nobody signs in.

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

#include "core/net/rest/token_source.h"

namespace talemo::test {

class NoTokens final : public net::TokenSource {
public:
    QString accessToken() const override { return {}; }
    bool accessTokenExpiresWithin(std::chrono::seconds) const override { return true; }
    QCoro::Task<bool> refreshAccessToken() override { co_return false; }
    std::optional<int> lastRefreshStatus() const override { return std::nullopt; }
};

}  // namespace talemo::test
