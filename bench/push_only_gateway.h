#pragma once

// What the benches of account-wide lists stand on: a gateway that only delivers pushed events (calls get no
// answer, nothing is sent) and no account behind it, so nothing asks for a token.

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/net/gateway/gateway_port.h"
#include "core/net/rest/token_source.h"

namespace talemo::bench {

class PushOnlyPort : public net::GatewayPort {
public:
    void startCall(QString, const Json&, net::GatewayCallFlags, std::shared_ptr<net::GatewayAck>) override {}
    void emit(const QString&, const Json&) override {}
    std::function<void()> on(const QString& event, EventHandler handler, const void*) override {
        handlers_[event].push_back(std::move(handler));
        return [] {};
    }
    bool connected() const override { return false; }
    bool hasFeature(const QString&) const override { return false; }
    state::AliveToken aliveToken() const override { return life_.token(); }
    const QString& logTag() const override { return tag_; }
    void push(const QString& event, const Json& payload) {
        for (auto& handler : handlers_[event]) handler(payload);
    }

private:
    std::map<QString, std::vector<EventHandler>> handlers_;
    state::Lifetime life_;
    QString tag_ = QStringLiteral("bench");
};

class NoTokens final : public net::TokenSource {
public:
    QString accessToken() const override { return {}; }
    bool accessTokenExpiresWithin(std::chrono::seconds) const override { return true; }
    QCoro::Task<bool> refreshAccessToken() override { co_return false; }
    std::optional<int> lastRefreshStatus() const override { return std::nullopt; }
};

}  // namespace talemo::bench
