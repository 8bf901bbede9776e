#pragma once

// A shown window over an account container with the settings, translations and a voice controller that
// stands still, the kit on a manual clock: what the diagnostics and share screens need.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <memory>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/platform/preferences.h"
#include "core/platform/prefs_store.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "manual_clock.h"
#include "run_task.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::calls::testing {

class EnglishLocale : public i18n::LocaleController {
public:
    QString build() override { return QStringLiteral("en"); }
};

// The voice state a test sets; no session, no engine.
class StillVoice : public voice::VoiceController {
public:
    voice::VoiceUiState build() override { return {}; }
    void put(voice::VoiceUiState s) { setState(std::move(s)); }
};

class NoServers : public servers::ServersController {
public:
    servers::ServersState build() override { return {}; }
};

class CallStreamsTest : public ::testing::Test {
protected:
    virtual std::vector<state::Override> extraOverrides() { return {}; }
    // The voice controller of the container (by default one that stands still).
    virtual std::shared_ptr<voice::VoiceController> makeVoice() { return std::make_shared<StillVoice>(); }

    void SetUp() override {
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        prefs = std::make_unique<platform::Preferences>(
            std::make_shared<platform::PrefsFileStore>(folder.filePath(QStringLiteral("prefs.json"))));
        std::vector<state::Override> overrides{
            state::clockProvider.overrideWithValue(&clock),
            preferences::settingsPreferencesProvider.overrideWithValue(prefs.get()),
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
            i18n::localeControllerProvider.overrideWith([] { return std::make_shared<EnglishLocale>(); }),
            voice::voiceControllerProvider.overrideWith([this] { return makeVoice(); }),
            servers::serversControllerProvider.overrideWith([] { return std::make_shared<NoServers>(); }),
        };
        for (auto& o : extraOverrides()) overrides.push_back(std::move(o));
        container = std::make_unique<state::ProviderContainer>(std::move(overrides));
        window = std::make_unique<QWidget>();
        window->resize(1000, 760);
        ui::installEnv(window.get()).setContainer(container.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        container->dispose();
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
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
    preferences::SettingsController& settings() {
        return container->read(preferences::settingsControllerProvider.notifier());
    }

    QTemporaryDir folder;
    test::ManualClock clock;
    std::unique_ptr<platform::Preferences> prefs;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
};

}  // namespace talemo::calls::testing
