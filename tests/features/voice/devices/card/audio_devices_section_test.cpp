// The audio devices section on scripted devices: what each picker names, the banner when the system lists
// no audio device, the access card while no device has a name, choosing a device from a picker's menu, and
// a review picture of the section.
#include <gtest/gtest.h>

#include <QTest>

#include "../../../../shared/widgets/kit_fixture.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/platform/preferences.h"
#include "core/platform/prefs_store.h"
#include "core/state/provider_container.h"
#include "features/settings/settings_controller.h"
#include "features/voice/devices/audio_device_service.h"
#include "features/voice/devices/card/audio_devices_section.h"
#include "review_support.h"
#include "run_task.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::voice;

namespace {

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

MediaDeviceInfo device(const char* id, const char* label, const char* kind) {
    return {QString::fromLatin1(id), QString::fromUtf8(label), QString::fromLatin1(kind)};
}

class English : public i18n::LocaleController {
public:
    QString build() override { return QStringLiteral("en"); }
};

std::shared_ptr<const i18n::I18nData> tables() {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    return data;
}

class AudioDevicesSectionTest : public test::KitTest {
protected:
    void start(std::vector<MediaDeviceInfo> devices, std::optional<QString> defaultOut = std::nullopt) {
        auto deps = std::make_shared<AudioDeviceDeps>();
        deps->enumerate = [devices]() -> QCoro::Task<std::vector<MediaDeviceInfo>> {
            auto copy = devices;
            co_return copy;
        };
        deps->queryDefaults = [defaultOut]() -> QCoro::Task<std::optional<AudioDefaultDevices>> {
            AudioDefaultDevices d;
            if (defaultOut) d.renderId = *defaultOut;
            std::optional<AudioDefaultDevices> copy = d;
            co_return copy;
        };
        deps->deviceChanges = [](std::function<void()>) { return std::function<void()>([] {}); };
        deps->defaultChanges = [](std::function<void(const QString&)>) {
            return std::function<void()>([] {});
        };
        deps->selectOutput = [](MediaDeviceInfo) -> QCoro::Task<> { co_return; };
        settings::SettingsState boot;
        boot.hydrated = true;
        graph = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            audioDeviceDepsProvider.overrideWithValue(std::shared_ptr<const AudioDeviceDeps>(deps)),
            settings::settingsBootProvider.overrideWithValue(std::optional<settings::SettingsState>(boot)),
            settings::settingsPreferencesProvider.overrideWithValue(&prefs),
            i18n::i18nDataProvider.overrideWithValue(tables()),
            i18n::localeControllerProvider.overrideWith([] { return std::make_shared<English>(); }),
        });
        ui::envOf(window.get()).setContainer(graph.get());
        test::runTask(graph->read(audioDeviceServiceProvider.notifier()).ready());
        section = new AudioDevicesSection(window.get());
        section->setFixedWidth(432);
        section->move(20, 20);
        section->show();
        settle();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) QTest::qWait(5);
    }
    void TearDown() override {
        delete section;
        section = nullptr;
        ui::envOf(window.get()).setContainer(&container);
        if (graph) graph->dispose();
        test::KitTest::TearDown();
    }
    QString textOf(const char* key) const {
        auto* box = window->findChild<ui::TextBox*>(QString::fromLatin1(key));
        return box ? box->text() : QStringLiteral("<none>");
    }
    bool shown(const char* key) const {
        auto* w = window->findChild<QWidget*>(QString::fromLatin1(key));
        return w && w->isVisible();
    }

    std::shared_ptr<MemoryPrefs> store = std::make_shared<MemoryPrefs>();
    platform::Preferences prefs{store};
    std::unique_ptr<state::ProviderContainer> graph;
    AudioDevicesSection* section = nullptr;
};

}  // namespace

TEST(AudioDevicePickText, TheChosenListedDeviceElseTheSystemDefault) {
    const i18n::Translator tr(tables(), QStringLiteral("en"));
    AudioDevicesState state;
    state.enumerated = true;
    state.outputs = {device("speaker", "Phone speaker", "audiooutput"),
                     device("usb", "USB Headset", "audiooutput")};
    state.inputs = {device("mic", "", "audioinput")};
    state.defaults.renderId = QStringLiteral("usb");
    struct Case {
        DevicePickKind kind;
        std::optional<QString> chosen;
        const char* expected;
    };
    const Case cases[] = {
        {DevicePickKind::output, QStringLiteral("usb"), "USB Headset"},
        {DevicePickKind::output, QStringLiteral("speaker"), "Speaker"},
        {DevicePickKind::output, QStringLiteral("gone"), "System default (USB Headset)"},
        {DevicePickKind::output, std::nullopt, "System default (USB Headset)"},
        {DevicePickKind::input, QStringLiteral("mic"), "Unnamed device"},
        {DevicePickKind::input, std::nullopt, "System default"},
        {DevicePickKind::camera, std::nullopt, "System default"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(devicePickText(tr, state, c.kind, c.chosen), QString::fromUtf8(c.expected))
            << (c.chosen ? c.chosen->toStdString() : "none");
}

TEST_F(AudioDevicesSectionTest, NoDeviceAtAllShowsTheBannerAndNamelessDevicesTheAccessCard) {
    start({});
    EXPECT_TRUE(shown("settings-devices-missing"));
    EXPECT_FALSE(shown("settings-devices-permission"));
    delete section;
    section = nullptr;
    graph->dispose();
    start({device("in-1", "", "audioinput"), device("out-1", "", "audiooutput")});
    EXPECT_FALSE(shown("settings-devices-missing"));
    EXPECT_TRUE(shown("settings-devices-permission"));
    // Without a permission component access is granted at once and the devices are listed again.
    QTest::mouseClick(window->findChild<QWidget*>(QStringLiteral("settings-devices-permission-allow")),
                      Qt::LeftButton);
    settle();
    EXPECT_EQ(textOf("settings-devices-permission-body"),
              QStringLiteral("Allow microphone access to see the names of your devices."));
}

TEST_F(AudioDevicesSectionTest, APickersMenuChoosesTheDeviceAndTheDefaultAgain) {
    start({device("mic-a", "Desk Microphone", "audioinput"), device("out-a", "Speakers", "audiooutput"),
           device("out-b", "USB Headset", "audiooutput")},
          QStringLiteral("out-a"));
    EXPECT_EQ(textOf("settings-devices-output-value"), QStringLiteral("System default (Speakers)"));
    EXPECT_FALSE(shown("settings-devices-permission"));
    QTest::mouseClick(window->findChild<QWidget*>(QStringLiteral("settings-devices-output")), Qt::LeftButton);
    settle();
    auto* row = window->findChild<ui::MenuRow*>(QStringLiteral("settings-devices-output-option-1"));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    settle();
    EXPECT_EQ(graph->read(settings::settingsControllerProvider).outputDeviceId, QStringLiteral("out-b"));
    EXPECT_EQ(textOf("settings-devices-output-value"), QStringLiteral("USB Headset"));
    EXPECT_EQ(window->findChild<ui::MenuRow*>(QStringLiteral("settings-devices-output-option-1")), nullptr)
        << "the menu closes with the choice";

    if (const QString dir = test::openReviewDir(); !dir.isEmpty()) {
        section->adjustSize();
        EXPECT_TRUE(test::writeReviewPicture(section->grab(), dir, QStringLiteral("audio_devices_section")));
    }

    QTest::mouseClick(window->findChild<QWidget*>(QStringLiteral("settings-devices-output")), Qt::LeftButton);
    settle();
    auto* fallback = window->findChild<ui::MenuRow*>(QStringLiteral("settings-devices-output-default"));
    ASSERT_NE(fallback, nullptr);
    QTest::mouseClick(fallback, Qt::LeftButton);
    settle();
    EXPECT_FALSE(graph->read(settings::settingsControllerProvider).outputDeviceId);
}
