#pragma once

// A container on the in-process gateway and the manual clock, with a connection state the test drops and
// restores, for the machines controllers.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "manual_clock.h"

namespace talemo::control::test_support {

class TestLink : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        net::GatewayConnectionState s;
        s.connected = true;
        s.ready = true;
        s.features = {QStringLiteral("controlMachineGrants"), QStringLiteral("machineRights")};
        return s;
    }
    void setConnected(bool on) {
        auto s = state();
        s.connected = on;
        s.ready = on;
        setState(s);
    }
};

inline Json machineJson(const char* id, const char* name, Json extra = Json::object()) {
    Json m{{"id", id},
           {"serverId", "s1"},
           {"name", name},
           {"online", true},
           {"pairedAt", "2026-12-01T10:00:00Z"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) m[it.key()] = it.value();
    return m;
}

inline Json sampleJson(const std::string& at, double cpu = 10) {
    return Json{{"at", at}, {"cpu", cpu}, {"memUsed", 1024}, {"memTotal", 4096}};
}

class MachinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.setWallMs(1'798'761'600'000);  // 2027-01-01T00:00:00Z
        fake = std::make_shared<test::FakeGateway>(clock);
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<TestLink>(); }),
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
        });
    }
    void release() {
        for (const auto& s : subscriptions) s.close();
        subscriptions.clear();
        spin();
    }
    void TearDown() override {
        for (const auto& s : subscriptions) s.close();
        subscriptions.clear();
        state::drainMicrotasks();
        if (container) container->dispose();
    }
    void spin(int rounds = 4) {
        for (int i = 0; i < rounds; ++i) {
            clock.advance(std::chrono::milliseconds(0));
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    }
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        spin();
    }
    // Keeps a provider watched, as a screen does, so an auto-disposed notifier stays.
    template <class P>
    void hold(const P& provider) {
        subscriptions.push_back(container->listen(provider, [](const auto*, const auto&) {}));
    }
    void setConnected(bool on) {
        fake->setConnected(on);
        static_cast<TestLink&>(container->read(net::gatewayConnectionProvider.notifier())).setConnected(on);
        spin();
    }

    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake;
    std::unique_ptr<state::ProviderContainer> container;
    std::vector<state::ProviderSubscription> subscriptions;
};

}  // namespace talemo::control::test_support
