#pragma once

// A shown window whose account container runs the voice controller on the in-process gateway and a fake
// media transport, on the manual clock with reduced motion: the call screens are made in it and driven by
// their keys.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <memory>

#include <nlohmann/json.hpp>

#include "../../voice/fake_voice_transport.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/preferences.h"
#include "core/platform/prefs_store.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/voice_engine.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::test {

inline const QString kCallSelf = QStringLiteral("1");

inline Json callParticipant(const char* id, const char* name, bool muted = false) {
    return {{"userId", id},   {"displayName", name}, {"username", name},
            {"muted", muted}, {"deafened", false},   {"streaming", false}};
}

class DmCallFixture : public ::testing::Test {
protected:
    class OfflineConnection : public net::GatewayConnection {
    public:
        net::GatewayConnectionState build() override { return {}; }
    };
    class MemoryPrefs : public platform::PrefsStore {
    public:
        platform::PrefEntries entries;
        platform::PrefEntries readAll() override { return entries; }
        bool set(const QString& key, const platform::PrefValue& value) override {
            for (auto& entry : entries)
                if (entry.first == key) {
                    entry.second = value;
                    return true;
                }
            entries.emplace_back(key, value);
            return true;
        }
        bool remove(const QString&) override { return true; }
    };
    class FixedLocale : public i18n::LocaleController {
    public:
        QString build() override { return QStringLiteral("en"); }
    };

    void SetUp() override {
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        voice::voiceTransportFactory.set([this] {
            auto made = std::make_unique<voice::fakes::FakeVoiceTransport>();
            made->identity = kCallSelf;
            transport = made.get();
            return made;
        });
        fake->setConnected(true);
        for (const char* op : {"voice:leave", "voice:state", "voice:speaking", "call:leave", "call:state",
                               "call:speaking", "call:decline", "call:ring-again", "voice:snapshot"})
            fake->reply(QString::fromLatin1(op), Json::object(), {.times = 0});
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<OfflineConnection>(); }),
            voice::micLevelSourceProvider.overrideWithValue(
                voice::MicLevelSubscribe([](const std::optional<QString>&, std::function<void(double)>) {
                    return std::function<void()>([] {});
                })),
            preferences::settingsBootProvider.overrideWithValue(bootSettings()),
            preferences::settingsPreferencesProvider.overrideWithValue(&prefs),
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
            i18n::localeControllerProvider.overrideWith([] { return std::make_shared<FixedLocale>(); }),
        });
        contracts::AuthUser self;
        self.id = kCallSelf;
        self.username = QStringLiteral("anna");
        self.displayName = QStringLiteral("Anna");
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = self, .resolved = true});
        sub = container->listen(voice::voiceControllerProvider, [](const auto*, const auto&) {});
        window = std::make_unique<QWidget>();
        window->resize(1000, 800);
        ui::installEnv(window.get()).setContainer(container.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        sub.close();
        container->dispose();
        voice::voiceTransportFactory.reset();
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
    }
    static std::optional<preferences::SettingsState> bootSettings() {
        preferences::SettingsState s;
        s.hydrated = true;
        s.voiceMode = QStringLiteral("vad");
        return s;
    }
    static void settle() {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
        }
    }
    template <class W = QWidget>
    W* find(const QString& key) const {
        return window->findChild<W*>(key);
    }
    bool shown(const QString& key) const {
        QWidget* w = find(key);
        return w && w->isVisibleTo(window.get());
    }
    voice::VoiceController& voice() { return container->read(voice::voiceControllerProvider.notifier()); }
    voice::VoiceUiState ui() { return container->read(voice::voiceControllerProvider); }
    void editVoice(const std::function<void(voice::VoiceUiState&)>& edit) {
        voice::VoiceUiState next = ui();
        edit(next);
        voice().setState(next);
        settle();
    }
    std::vector<Json> sent(const char* op) const { return fake->payloads(QString::fromLatin1(op)); }
    void tap(const QString& key) {
        QWidget* w = find(key);
        ASSERT_TRUE(w) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }

    LogCapture log;
    ManualClock clock;
    std::shared_ptr<FakeGateway> fake = std::make_shared<FakeGateway>(clock);
    std::shared_ptr<MemoryPrefs> prefsStore = std::make_shared<MemoryPrefs>();
    platform::Preferences prefs{prefsStore};
    voice::fakes::FakeVoiceTransport* transport = nullptr;
    std::unique_ptr<state::ProviderContainer> container;
    state::ProviderSubscription sub;
    std::unique_ptr<QWidget> window;
};

}  // namespace talemo::test
