#pragma once

// A shown window with an account graph for the settings sections: English texts, a hydrated settings record
// in memory, scripted audio devices, the REST port and the gateway faked in process, a recording sound
// player and a preview camera of the test's own, all on the kit's manual clock.

#include <gtest/gtest.h>

#include <QTest>

#include <nlohmann/json.hpp>

#include "../../shared/widgets/kit_fixture.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/media/playback/app_sound_player.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/preferences.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "fake_rest.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/voice/devices/audio_device_service.h"
#include "fixed_connection.h"
#include "memory_prefs_store.h"
#include "preview_cameras.h"
#include "run_task.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::test {

inline voice::MediaDeviceInfo device(const char* id, const char* label, const char* kind) {
    return {QString::fromLatin1(id), QString::fromUtf8(label), QString::fromLatin1(kind)};
}

class SectionsEnglish : public i18n::LocaleController {
public:
    QString build() override { return QStringLiteral("en"); }
};

inline std::shared_ptr<const i18n::I18nData> sectionTables() {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    return data;
}

// The sounds the player was asked for: the output volume in percent of each one opened.
struct PlayedSounds {
    QStringList opened;
    std::vector<double> volumes;
};

class RecordingOutput : public media::SoundOutput {
public:
    explicit RecordingOutput(std::shared_ptr<PlayedSounds> played) : played_(std::move(played)) {}
    void setHandlers(std::function<void(const QString&)>, std::function<void(bool)>) override {}
    void open(const media::SoundSource& s) override {
        played_->opened << (std::holds_alternative<media::AssetSoundSource>(s)
                                ? std::get<media::AssetSoundSource>(s).path
                                : QStringLiteral("(bytes)"));
    }
    void setVolume(double v) override { played_->volumes.push_back(v); }
    void setLooping(bool) override {}
    void setDevice(const QString&) override {}
    void stop() override {}
    void dispose() override {}
    QStringList deviceNames() override { return {QStringLiteral("auto")}; }

private:
    std::shared_ptr<PlayedSounds> played_;
};

// A bootstrap that never moves: the controllers load only when told.
class StillBootstrap : public bootstrap::BootstrapController {
public:
    bootstrap::BootstrapState build() override { return {}; }
};

class SectionsTest : public KitTest {
protected:
    void start(std::vector<voice::MediaDeviceInfo> devices = {}) {
        qunsetenv("TALEMO_DISABLE_SOUND");
        auto deps = std::make_shared<voice::AudioDeviceDeps>();
        deps->enumerate = [devices, listed = listings]() -> QCoro::Task<std::vector<voice::MediaDeviceInfo>> {
            ++*listed;
            auto copy = devices;
            co_return copy;
        };
        deps->queryDefaults = []() -> QCoro::Task<std::optional<voice::AudioDefaultDevices>> {
            co_return std::optional<voice::AudioDefaultDevices>(voice::AudioDefaultDevices{});
        };
        deps->deviceChanges = [](std::function<void()>) { return std::function<void()>([] {}); };
        deps->defaultChanges = [](std::function<void(const QString&)>) {
            return std::function<void()>([] {});
        };
        deps->selectOutput = [](voice::MediaDeviceInfo) -> QCoro::Task<> { co_return; };
        preferences::SettingsState boot;
        boot.hydrated = true;
        graph = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            voice::audioDeviceDepsProvider.overrideWithValue(
                std::shared_ptr<const voice::AudioDeviceDeps>(deps)),
            preferences::settingsBootProvider.overrideWithValue(
                std::optional<preferences::SettingsState>(boot)),
            preferences::settingsPreferencesProvider.overrideWithValue(&prefs),
            i18n::i18nDataProvider.overrideWithValue(sectionTables()),
            i18n::localeControllerProvider.overrideWith([] { return std::make_shared<SectionsEnglish>(); }),
            net::restClientProvider.overrideWithValue(std::shared_ptr<net::TokenSource>(rest)),
            net::restPortProvider.overrideWithValue(std::shared_ptr<net::RestPort>(rest)),
            net::gatewayPortProvider.overrideWithValue(gateway),
            net::gatewayConnectionProvider.overrideWith(
                [] { return std::make_shared<FixedConnection>(true); }),
            state::clockProvider.overrideWithValue(&clock),
            accounts::selfUserIdProvider.overrideWithValue(std::optional<QString>(QStringLiteral("u-me"))),
            bootstrap::bootstrapControllerProvider.overrideWith(
                [] { return std::make_shared<StillBootstrap>(); }),
            voice::ownMediaClientFactoryProvider.overrideWithValue(voice::OwnMediaClientFactory(
                [cams = cameras](voice::VoiceTransport*) -> std::shared_ptr<voice::OwnMediaClient> {
                    return cams;
                })),
            media::appSoundPlayerProvider.overrideWith([this](state::Ref&) {
                return std::make_shared<media::AppSoundPlayer>(
                    [this] { return graph->read(preferences::settingsControllerProvider).soundVolume; },
                    [this](media::AppSoundEvent e) {
                        return graph->read(preferences::settingsControllerProvider)
                            .soundEvent(QString::fromLatin1(media::appSoundEventName(e)));
                    },
                    [played = played]() -> std::unique_ptr<media::SoundOutput> {
                        return std::make_unique<RecordingOutput>(played);
                    },
                    &clock);
            }),
        });
        ui::envOf(window.get()).setContainer(graph.get());
        toasts = graph->listen(ui::statusToastsProvider, [this](auto*, const ui::StatusToastState& s) {
            if (s.toast) toastTexts << s.toast->message;
        });
        runTask(graph->read(voice::audioDeviceServiceProvider.notifier()).ready());
    }
    // Places a section in the window, `width` wide.
    template <class Section>
    Section* show(Section* section, int width = 720) {
        section->setParent(window.get());
        section->setFixedWidth(width);
        section->move(20, 20);
        section->show();
        shown = section;
        settle();
        return section;
    }
    void settle() {
        for (int i = 0; i < 6; ++i) QTest::qWait(4);
        if (shown) shown->adjustSize();
    }
    void TearDown() override {
        delete shown.data();
        toasts.close();
        ui::envOf(window.get()).setContainer(&container);
        if (graph) graph->dispose();
        KitTest::TearDown();
    }
    template <class W = QWidget>
    W* find(const QString& key) const {
        return window->findChild<W*>(key);
    }
    bool visible(const QString& key) const {
        auto* w = find(key);
        return w && w->isVisibleTo(window.get());
    }
    QString textOf(const QString& key) const {
        auto* box = find<ui::TextBox>(key);
        return box ? box->text() : QStringLiteral("<none>");
    }
    // A press and release at the middle of the widget, as the window system hands them over.
    void tap(const QString& key) {
        QWidget* w = find(key);
        ASSERT_TRUE(w) << key.toStdString();
        ASSERT_TRUE(w->isVisibleTo(window.get())) << key.toStdString();
        // What the window has under that point takes the press, as when the user clicks there.
        const QPoint at = w->mapTo(window.get(), w->rect().center());
        QWidget* target = window->childAt(at);
        if (!target) target = w;
        const QPoint local = target->mapFrom(window.get(), at);
        QTest::mousePress(target, Qt::LeftButton, {}, local);
        QTest::mouseRelease(target, Qt::LeftButton, {}, local);
        settle();
    }
    preferences::SettingsController& settingsController() {
        return graph->read(preferences::settingsControllerProvider.notifier());
    }
    preferences::SettingsState settingsNow() { return graph->read(preferences::settingsControllerProvider); }
    QString tr(const char* key) const {
        return i18n::Translator(sectionTables(), QStringLiteral("en")).t(key);
    }

    std::shared_ptr<MemoryPrefsStore> store = std::make_shared<MemoryPrefsStore>();
    platform::Preferences prefs{store};
    std::shared_ptr<FakeRest> rest = std::make_shared<FakeRest>();
    std::shared_ptr<FakeGateway> gateway = std::make_shared<FakeGateway>(clock);
    std::shared_ptr<PreviewCameras> cameras = std::make_shared<PreviewCameras>();
    std::shared_ptr<PlayedSounds> played = std::make_shared<PlayedSounds>();
    // How often the device roster was read (a refresh reads it again).
    std::shared_ptr<int> listings = std::make_shared<int>(0);
    std::unique_ptr<state::ProviderContainer> graph;
    state::ProviderSubscription toasts;
    QStringList toastTexts;
    QPointer<QWidget> shown;
};

}  // namespace talemo::test
