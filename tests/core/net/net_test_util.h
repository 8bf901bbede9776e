#pragma once

// Helpers shared by the network tests: log capture, a token source of our own, a connectivity monitor
// driven by the test.

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/net/completer.h"
#include "core/net/rest/token_source.h"
#include "core/platform/connectivity.h"
#include "log_capture.h"

namespace talemo::test {

// A token source with a scripted refresh.
class TestTokenSource final : public net::TokenSource {
public:
    explicit TestTokenSource(QString token = QStringLiteral("dev-token")) : token(std::move(token)) {}

    QString accessToken() const override { return token; }
    bool accessTokenExpiresWithin(std::chrono::seconds) const override { return expiring; }
    std::optional<int> lastRefreshStatus() const override { return status; }

    QCoro::Task<bool> refreshAccessToken() override {
        ++refreshCalls;
        if (hold) {
            auto gate = std::make_shared<net::Completer<bool>>();
            gates.push_back(gate);
            co_await *gate;
        }
        if (refreshSucceeds) {
            token = nextToken;
            status.reset();
            expiring = false;
            co_return true;
        }
        status = failureStatus;
        co_return false;
    }

    // Lets every held refresh go on.
    void release() {
        auto held = std::move(gates);
        gates.clear();
        for (auto& g : held) g->complete(true);
    }

    QString token;
    QString nextToken = QStringLiteral("dev-token");
    bool expiring = false;
    bool refreshSucceeds = true;
    std::optional<int> failureStatus;  // the status a failed refresh records (none: a network error)
    std::optional<int> status;
    bool hold = false;  // refreshes wait for release()
    int refreshCalls = 0;
    std::vector<std::shared_ptr<net::Completer<bool>>> gates;
};

// A connectivity monitor whose reports the test sends.
class FakeConnectivity final : public platform::ConnectivityMonitor {
public:
    platform::ConnectivityReport checkConnectivity() override {
        if (failCheck) throw std::runtime_error("check refused");
        return current;
    }
    std::uint64_t listen(ReportListener onReport, ErrorListener onError) override {
        const auto id = nextId_++;
        listeners_[id] = {std::move(onReport), std::move(onError)};
        return id;
    }
    void removeListener(std::uint64_t id) override { listeners_.erase(id); }

    void report(platform::ConnectivityReport r) {
        current = r;
        auto copy = listeners_;
        for (auto& [id, l] : copy) l.first(r);
    }
    void error(const QString& text) {
        auto copy = listeners_;
        for (auto& [id, l] : copy) l.second(text);
    }
    std::size_t listenerCount() const { return listeners_.size(); }

    platform::ConnectivityReport current{platform::ConnectivityKind::wifi};
    bool failCheck = false;

private:
    std::map<std::uint64_t, std::pair<ReportListener, ErrorListener>> listeners_;
    std::uint64_t nextId_ = 1;
};

}  // namespace talemo::test
