// The audio device service on scripted device lists and defaults with the manual clock: the first state
// from the boot, debounced re-enumeration, retries of a failing enumeration, the new-device offer for a
// device plugged in and made a system default (and none when the program already follows it), its answers,
// the switch back when the device goes, and the output handed to the media layer once per device.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "core/platform/preferences.h"
#include "core/platform/prefs_store.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/preferences/settings_controller.h"
#include "features/voice/devices/audio_device_service.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace talemo;
using namespace talemo::voice;
using namespace std::chrono_literals;

namespace {

class MemoryPrefsStore : public platform::PrefsStore {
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

MediaDeviceInfo mic(const char* id, const char* label) {
    return {QString::fromLatin1(id), QString::fromLatin1(label), QStringLiteral("audioinput")};
}
MediaDeviceInfo speaker(const char* id, const char* label) {
    return {QString::fromLatin1(id), QString::fromLatin1(label), QStringLiteral("audiooutput")};
}

// The media layer and the host as the test scripts them.
struct ScriptedDevices {
    std::vector<MediaDeviceInfo> devices;
    AudioDefaultDevices defaults;
    int enumerations = 0;
    int failuresLeft = 0;
    std::vector<QString> selected;
    std::function<void()> onDevices;

    std::shared_ptr<const AudioDeviceDeps> deps() {
        auto d = std::make_shared<AudioDeviceDeps>();
        d->enumerate = [this]() -> QCoro::Task<std::vector<MediaDeviceInfo>> {
            ++enumerations;
            if (failuresLeft > 0) {
                --failuresLeft;
                throw std::runtime_error("enumeration broke");
            }
            auto copy = devices;  // co_return of a member would move from it
            co_return copy;
        };
        d->queryDefaults = [this]() -> QCoro::Task<std::optional<AudioDefaultDevices>> {
            std::optional<AudioDefaultDevices> copy = defaults;
            co_return copy;
        };
        d->deviceChanges = [this](std::function<void()> l) -> std::function<void()> {
            onDevices = std::move(l);
            return [this] { onDevices = nullptr; };
        };
        d->defaultChanges = [](std::function<void(const QString&)>) { return std::function<void()>([] {}); };
        d->selectOutput = [this](MediaDeviceInfo device) -> QCoro::Task<> {
            selected.push_back(device.id);
            co_return;
        };
        return d;
    }
    // A headset plugged in and made the communications default for both flows by the system.
    void plugHeadset() {
        devices.push_back(mic("headset-mic", "Headset"));
        devices.push_back(speaker("headset-out", "Headset"));
        defaults.captureId = QStringLiteral("headset-mic");
        defaults.renderId = QStringLiteral("headset-out");
    }
    void unplugHeadset() {
        std::erase_if(devices,
                      [](const MediaDeviceInfo& d) { return d.id.startsWith(QLatin1String("headset")); });
        defaults.captureId = QStringLiteral("builtin-mic");
        defaults.renderId = QStringLiteral("builtin-out");
    }
};

struct DeviceFixture : ::testing::Test {
    void start(bool bootOk, std::function<void(preferences::SettingsState&)> edit = {}) {
        scripted.devices = {
            mic("builtin-mic", "Built-in Microphone"),
            speaker("builtin-out", "Built-in Speakers"),
            {QStringLiteral("/dev/video0"), QStringLiteral("Camera"), QStringLiteral("videoinput")}};
        scripted.defaults.captureId = QStringLiteral("builtin-mic");
        scripted.defaults.renderId = QStringLiteral("builtin-out");
        preferences::SettingsState s;
        s.hydrated = true;
        if (edit) edit(s);
        AudioStackBoot boot;
        if (bootOk) boot = {.devices = scripted.devices, .defaults = scripted.defaults, .ok = true};
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            state::clockProvider.overrideWithValue(&clock),
            audioDeviceDepsProvider.overrideWithValue(scripted.deps()),
            audioStackBootProvider.overrideWithValue(boot),
            preferences::settingsBootProvider.overrideWithValue(std::optional<preferences::SettingsState>(s)),
            preferences::settingsPreferencesProvider.overrideWithValue(&prefs),
        });
        sub = container->listen(audioDeviceServiceProvider, [](const auto*, const auto&) {});
        test::runTask(service().ready());
    }
    void TearDown() override {
        sub.close();
        if (container) container->dispose();
    }
    AudioDeviceService& service() { return container->read(audioDeviceServiceProvider.notifier()); }
    AudioDevicesState devices() { return container->read(audioDeviceServiceProvider); }
    preferences::SettingsState settingsNow() {
        return container->read(preferences::settingsControllerProvider);
    }
    // A device event, then the debounce, then the refresh it started.
    void deviceEvent() {
        ASSERT_TRUE(scripted.onDevices);
        scripted.onDevices();
        clock.advance(250ms);
    }

    test::LogCapture log;
    test::ManualClock clock;
    ScriptedDevices scripted;
    std::shared_ptr<MemoryPrefsStore> store = std::make_shared<MemoryPrefsStore>();
    platform::Preferences prefs{store};
    std::unique_ptr<state::ProviderContainer> container;
    state::ProviderSubscription sub;
};

TEST_F(DeviceFixture, TheBootRosterIsTheFirstStateWithoutAnEnumeration) {
    start(true);
    EXPECT_EQ(scripted.enumerations, 0);
    EXPECT_TRUE(devices().enumerated);
    EXPECT_EQ(devices().inputs.size(), 1u);
    EXPECT_EQ(devices().cameras.size(), 1u);
    EXPECT_EQ(devices().effectiveInputId, QStringLiteral("builtin-mic")) << "the system default";
    EXPECT_EQ(devices().effectiveOutputId, QStringLiteral("builtin-out"));
    EXPECT_EQ(scripted.selected, std::vector<QString>{QStringLiteral("builtin-out")});
    EXPECT_FALSE(log.contains("audio.devices.roster"));
}

TEST_F(DeviceFixture, AFailingEnumerationIsRetriedAfterOneTwoAndFourSeconds) {
    scripted.failuresLeft = 10;
    start(false);
    EXPECT_FALSE(devices().enumerated) << "ready completes after the first attempt anyway";
    EXPECT_EQ(scripted.enumerations, 1);
    int expected = 1;
    for (auto [wait, attempt] : {std::pair{1000ms, 1}, std::pair{2000ms, 2}, std::pair{4000ms, 3}}) {
        EXPECT_TRUE(log.contains(QStringLiteral("audio.devices.enumerate.retry in=%1s attempt=%2")
                                     .arg(wait.count() / 1000)
                                     .arg(attempt)));
        clock.advance(wait - 1ms);
        EXPECT_EQ(scripted.enumerations, expected) << "not before " << wait.count() << " ms";
        clock.advance(1ms);
        EXPECT_EQ(scripted.enumerations, ++expected);
    }
    clock.advance(60s);
    EXPECT_EQ(scripted.enumerations, 4) << "no fourth retry";
}

TEST_F(DeviceFixture, AHeadsetMadeDefaultIsFollowedWithoutAnOfferWhenNothingWasChosen) {
    start(true);
    scripted.plugHeadset();
    deviceEvent();
    EXPECT_EQ(devices().effectiveInputId, QStringLiteral("headset-mic"));
    EXPECT_EQ(devices().effectiveOutputId, QStringLiteral("headset-out"));
    EXPECT_FALSE(devices().offer) << "the program is already on the new device";
    EXPECT_EQ(scripted.selected.back(), QStringLiteral("headset-out"));
}

TEST_F(DeviceFixture, AHeadsetIsOfferedOverAChoiceAndSwitchedBackFromWhenUnplugged) {
    start(true, [](preferences::SettingsState& s) {
        s.inputDeviceId = QStringLiteral("builtin-mic");
        s.outputDeviceId = QStringLiteral("builtin-out");
    });
    scripted.plugHeadset();
    deviceEvent();
    ASSERT_TRUE(devices().offer);
    EXPECT_EQ(devices().offer->device, QStringLiteral("Headset"));
    EXPECT_EQ(devices().offer->outputId, QStringLiteral("headset-out"));
    EXPECT_EQ(devices().offer->inputId, QStringLiteral("headset-mic"));
    EXPECT_EQ(devices().effectiveOutputId, QStringLiteral("builtin-out"))
        << "the choice stays until accepted";
    EXPECT_TRUE(log.contains("audio.devices.arrived.stayed flow=out"));
    EXPECT_TRUE(log.contains("why=pick"));

    service().acceptOffer();
    EXPECT_EQ(settingsNow().outputDeviceId, QStringLiteral("headset-out"));
    EXPECT_EQ(devices().effectiveOutputId, QStringLiteral("headset-out"));
    EXPECT_FALSE(devices().offer);

    scripted.unplugHeadset();
    deviceEvent();
    EXPECT_EQ(settingsNow().outputDeviceId, QStringLiteral("builtin-out")) << "back to the choice before";
    EXPECT_EQ(devices().effectiveOutputId, QStringLiteral("builtin-out"));
    EXPECT_EQ(devices().effectiveInputId, QStringLiteral("builtin-mic"));
    EXPECT_TRUE(log.contains("audio.devices.switchBack flow=out to=pick"));
}

TEST_F(DeviceFixture, DecliningHidesTheOfferAndADeviceOlderThanThirtySecondsIsNeverOffered) {
    start(true, [](preferences::SettingsState& s) { s.outputDeviceId = QStringLiteral("builtin-out"); });
    scripted.plugHeadset();
    deviceEvent();
    ASSERT_TRUE(devices().offer);
    service().declineOffer();
    EXPECT_FALSE(devices().offer);
    deviceEvent();
    EXPECT_FALSE(devices().offer) << "declined until the next build";

    // A second device that sat there for more than 30 s before it became the default.
    scripted.devices.push_back(speaker("dock-out", "Dock"));
    deviceEvent();
    clock.advance(31s);
    scripted.defaults.renderId = QStringLiteral("dock-out");
    deviceEvent();
    EXPECT_FALSE(devices().offer);
}

TEST_F(DeviceFixture, TwoEventsCloseTogetherGiveOneEnumeration) {
    start(true);
    scripted.onDevices();
    clock.advance(100ms);
    scripted.onDevices();
    clock.advance(249ms);
    EXPECT_EQ(scripted.enumerations, 0);
    clock.advance(1ms);
    EXPECT_EQ(scripted.enumerations, 1);
    EXPECT_TRUE(log.contains("audio.devices.roster in=1 out=1 cam=1 events=plugin:2"));
}

}  // namespace

namespace {

TEST(AudioEngineHoldTest, StartsOnceSharesAStartInFlightAndTriesAgainAfterAFailure) {
    test::LogCapture log;
    const auto factory = AudioEngineHold::createPeerConnection;
    AudioEngineHold::resetForTests();
    int created = 0;
    AudioEngineHold::createPeerConnection = [&created]() -> std::shared_ptr<void> {
        if (++created == 1) throw std::runtime_error("no audio engine");
        return std::make_shared<int>(0);
    };
    test::runTask(AudioEngineHold::start());
    EXPECT_FALSE(AudioEngineHold::held());
    EXPECT_TRUE(log.contains("voice.engineHold.failed: no audio engine"));
    test::runTask(AudioEngineHold::start());
    EXPECT_TRUE(AudioEngineHold::held()) << "a failed start is tried again";
    test::runTask(AudioEngineHold::start());
    EXPECT_EQ(created, 2) << "a held engine is not created again";
    EXPECT_TRUE(log.contains("voice.engineHold.started"));
    AudioEngineHold::resetForTests();
    AudioEngineHold::createPeerConnection = factory;
}

// The engine's first start (the media framework's plugin scan, the WebRTC element's libraries) holds a
// worker, not the UI thread: the loop goes round while a slow start runs, and the hold is in place after.
TEST(AudioEngineHoldTest, TheLoopKeepsTickingWhileTheEngineStarts) {
    const auto factory = AudioEngineHold::createPeerConnection;
    AudioEngineHold::resetForTests();
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    std::atomic<bool> onUiThread{false};
    AudioEngineHold::createPeerConnection = [&]() -> std::shared_ptr<void> {
        onUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait_for(lock, 10s, [&] { return release; });
        return std::make_shared<int>(0);
    };
    bool done = false;
    state::spawn(
        [](bool& finished) -> QCoro::Task<> {
            co_await AudioEngineHold::start();
            finished = true;
        }(done),
        QStringLiteral("hold"));
    ASSERT_TRUE(test::spinUntil([&] {
        std::lock_guard lock(mutex);
        return entered;
    }));
    int ticks = 0;
    QTimer loop;
    QObject::connect(&loop, &QTimer::timeout, [&] { ++ticks; });
    loop.start(10);
    ASSERT_TRUE(test::spinUntil([&] { return ticks >= 5; }));
    EXPECT_FALSE(done);
    EXPECT_TRUE(AudioEngineHold::inFlight());
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_TRUE(AudioEngineHold::held());
    EXPECT_FALSE(onUiThread) << "the engine was started on the UI thread";
    AudioEngineHold::resetForTests();
    AudioEngineHold::createPeerConnection = factory;
}

// At start-up the media framework's first start waits for the first painted frame: the engine hold is
// not made and the boot does not list devices (it gives the failure value at once, and the device service
// lists them itself later); once released, the hold is made on its worker.
TEST(AudioEngineHoldTest, AStartHeldForTheFirstFrameWaitsWithoutHoldingTheBoot) {
    test::LogCapture log;
    const auto factory = AudioEngineHold::createPeerConnection;
    AudioEngineHold::resetForTests();
    std::atomic<int> created{0};
    AudioEngineHold::createPeerConnection = [&created]() -> std::shared_ptr<void> {
        ++created;
        return std::make_shared<int>(0);
    };
    holdMediaFrameworkStart();
    ASSERT_TRUE(mediaFrameworkStartHeld());
    bool done = false;
    state::spawn(
        [](bool& finished) -> QCoro::Task<> {
            co_await AudioEngineHold::start();
            finished = true;
        }(done),
        QStringLiteral("hold"));
    const AudioStackBoot boot = test::runTask(AudioStack::boot());
    EXPECT_FALSE(boot.ok);
    EXPECT_TRUE(log.contains("audio.stack.boot.deferred"));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(created.load(), 0) << "the engine started before the first frame";
    EXPECT_TRUE(AudioEngineHold::inFlight());
    EXPECT_FALSE(done);
    releaseMediaFrameworkStart();
    EXPECT_FALSE(mediaFrameworkStartHeld());
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_TRUE(AudioEngineHold::held());
    EXPECT_EQ(created.load(), 1);
    AudioEngineHold::resetForTests();
    AudioEngineHold::createPeerConnection = factory;
}

TEST(AudioStackTest, ABootWhoseEnumerationFailsGivesTheFailureValue) {
    test::LogCapture log;
    auto deps = std::make_shared<AudioDeviceDeps>();
    deps->queryDefaults = []() -> QCoro::Task<std::optional<AudioDefaultDevices>> { co_return std::nullopt; };
    deps->enumerate = []() -> QCoro::Task<std::vector<MediaDeviceInfo>> {
        throw std::runtime_error("no media layer");
        co_return {};
    };
    EXPECT_EQ(test::runTask(AudioStack::boot(deps)), AudioStackBoot{});
    EXPECT_TRUE(log.contains("audio.stack.boot.failed ms="));
    deps->enumerate = []() -> QCoro::Task<std::vector<MediaDeviceInfo>> { co_return {}; };
    const auto none = test::runTask(AudioStack::boot(deps));
    EXPECT_TRUE(none.ok) << "no device at all is still a boot";
    EXPECT_TRUE(log.contains("inputs=0 outputs=0 cameras=0 defaultIn=- defaultOut=- engineIndex0=-"));

    // A first input without a label is written as an empty name, not as absent; other kinds are counted
    // apart and kept.
    deps->queryDefaults = []() -> QCoro::Task<std::optional<AudioDefaultDevices>> {
        AudioDefaultDevices d;
        d.captureName = QStringLiteral("Headset");
        co_return d;
    };
    deps->enumerate = []() -> QCoro::Task<std::vector<MediaDeviceInfo>> {
        co_return std::vector<MediaDeviceInfo>{
            {QStringLiteral("in-1"), QString(), QStringLiteral("audioinput")},
            {QStringLiteral("in-2"), QStringLiteral("USB"), QStringLiteral("audioinput")},
            {QStringLiteral("cam"), QStringLiteral("Webcam"), QStringLiteral("videoinput")},
            {QStringLiteral("x"), QStringLiteral("Other"), QStringLiteral("midi")}};
    };
    const auto some = test::runTask(AudioStack::boot(deps));
    EXPECT_EQ(some.devices.size(), 4u);
    EXPECT_TRUE(
        log.contains("inputs=2 outputs=0 cameras=1 defaultIn=\"Headset\" defaultOut=- engineIndex0=\"\""));
}

}  // namespace
