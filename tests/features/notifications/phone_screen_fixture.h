#pragma once

// A shown window in the phone shell with a signed-in account on the fake gateway, for the notifications'
// phone pieces: English texts, the kit's manual clock, and a ground in the scheme's colour for pictures.

#include <gtest/gtest.h>

#include <QPalette>

#include "../../shared/widgets/kit_fixture.h"
#include "core/contracts/notification.gen.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/net_providers.h"
#include "core/net/rest/token_source.h"
#include "core/platform/window_state.h"
#include "core/state/clock_provider.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::test {

class NoAccessToken : public net::TokenSource {
public:
    QString accessToken() const override { return {}; }
    bool accessTokenExpiresWithin(std::chrono::seconds) const override { return false; }
    QCoro::Task<bool> refreshAccessToken() override { co_return false; }
    std::optional<int> lastRefreshStatus() const override { return std::nullopt; }
};

class EnglishLocale : public i18n::LocaleController {
public:
    QString build() override { return QStringLiteral("en"); }
};

inline contracts::NotificationPayload notificationOf(const char* id, const char* type,
                                                     Json extra = Json::object()) {
    Json n{{"id", id}, {"type", type}, {"userId", "me"}, {"createdAt", "2026-12-01T10:00:00.000Z"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) n[it.key()] = it.value();
    return contracts::NotificationPayload::fromJson(n);
}

class PhoneScreenTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        gateway->setConnected(true);
        graph = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
            i18n::localeControllerProvider.overrideWith([] { return std::make_shared<EnglishLocale>(); }),
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(gateway)),
            state::clockProvider.overrideWithValue(&clock),
            net::restClientProvider.overrideWithValue(
                std::shared_ptr<net::TokenSource>(std::make_shared<NoAccessToken>())),
        });
        graph->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{QStringLiteral("me")}});
        ui::envOf(window.get()).setContainer(graph.get());
        platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    }
    void TearDown() override {
        ui::envOf(window.get()).setContainer(&container);
        graph->dispose();
        KitTest::TearDown();
    }
    // The window on the scheme's ground, for review pictures.
    void ground() {
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, ui::tokensOf(window.get()).bg);
        window->setPalette(palette);
        window->setAutoFillBackground(true);
        window->update();
        settle();
    }

    std::shared_ptr<FakeGateway> gateway = std::make_shared<FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> graph;
};

}  // namespace talemo::test
