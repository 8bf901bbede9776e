// The audio clients: the shared microphone level streams (one meter per device, several devices at once),
// the channel readers, the guards' judgement and the device change stream.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/platform/audio_devices.h"
#include "core/platform/mic_level.h"
#include "log_capture.h"
#include "run_task.h"
#include "scripted_host.h"

using namespace talemo::platform;
using talemo::logging::Level;
using talemo::test::LogCapture;
using talemo::test::runTask;
using talemo::test::ScriptedHost;
using talemo::test::spinUntil;

namespace {
const QString kLevel = QStringLiteral("talemo/mic_level");

QVariant deviceOf(const QVariant& listen) {
    return listen.toMap().value("deviceId");
}
}  // namespace

TEST(MicLevelSource, ConsumersOfOneDeviceShareOneMeter) {
    ScriptedHost host;
    host.openStream(kLevel);
    auto& source = MicLevelSource::instance();
    auto a = source.levels(QString("A"));
    EXPECT_EQ(source.levels(QString("A")), a);
    std::vector<double> first, second;
    auto s1 = a->listen([&](const double& v) { first.push_back(v); });
    auto s2 = a->listen([&](const double& v) { second.push_back(v); });
    ASSERT_EQ(host.streams[kLevel].listens.size(), 1U);
    EXPECT_EQ(deviceOf(host.streams[kLevel].listens[0]), QVariant("A"));
    host.emit(kLevel, 0.5);
    host.emit(kLevel, 1.7);
    host.emit(kLevel, "0.5");
    host.emit(kLevel, -0.2);
    ASSERT_TRUE(spinUntil([&] { return second.size() == 3; }));
    EXPECT_EQ(first, (std::vector<double>{0.5, 1.0, 0.0}));
    s1.reset();
    s2.reset();
    EXPECT_EQ(host.streams[kLevel].cancels, 1) << "the last listener stops the meter";
}

TEST(MicLevelSource, AConsumerAskingForAnotherDeviceDoesNotEndTheOthersStream) {
    ScriptedHost host;
    host.openStream(kLevel);
    auto& source = MicLevelSource::instance();
    std::vector<double> meter, test;
    bool meterDone = false;
    auto a = source.levels(QString("A"));
    auto meterSub = a->listen({[&](const double& v) { meter.push_back(v); }, {}, [&] { meterDone = true; }});
    host.emit(kLevel, 0.1);
    ASSERT_TRUE(spinUntil([&] { return meter.size() == 1; }));

    // The self-test asks for device B: the listen names both, B as its "deviceId"; A's stream stays open.
    auto b = source.levels(QString("B"));
    auto testSub = b->listen([&](const double& v) { test.push_back(v); });
    ASSERT_EQ(host.streams[kLevel].listens.size(), 2U);
    EXPECT_EQ(deviceOf(host.streams[kLevel].listens[1]), QVariant("B"));
    EXPECT_FALSE(meterDone);
    EXPECT_TRUE(meterSub.active());
    host.emit(kLevel, 0.2);
    ASSERT_TRUE(spinUntil([&] { return test.size() == 1; }));
    EXPECT_EQ(meter.size(), 1U) << "no levels of B on A's stream";

    // B's consumer leaves: the listen names A alone again.
    testSub.reset();
    ASSERT_EQ(host.streams[kLevel].listens.size(), 3U);
    EXPECT_EQ(deviceOf(host.streams[kLevel].listens[2]), QVariant("A"));
    host.emit(kLevel, 0.3);
    ASSERT_TRUE(spinUntil([&] { return meter.size() == 2; }));
    EXPECT_EQ(meter.back(), 0.3);
    meterSub.reset();
    EXPECT_EQ(source.meteredDevice(), std::nullopt);
}

// Consumers of two devices: one listen names both, and each level and error reaches only the consumers of
// its own device; a device's meter stops when its last consumer leaves.
TEST(MicLevelSource, SeveralDevicesAreMeteredAtOnceAndLevelsGoToTheirOwnDevice) {
    ScriptedHost host;
    host.openStream(kLevel);
    auto& source = MicLevelSource::instance();
    struct Consumer {
        std::vector<double> levels;
        std::vector<QString> errors;
        Broadcast<double>::Subscription sub;
        void listen(Broadcast<double>& stream) {
            sub = stream.listen({[this](const double& v) { levels.push_back(v); },
                                 [this](const ChannelError& e) { errors.push_back(e.code); },
                                 {}});
        }
    };
    Consumer gate, gate2, meter;
    auto a = source.levels(QString("A"));
    gate.listen(*a);
    auto& listens = host.streams[kLevel].listens;
    ASSERT_EQ(listens.size(), 1U);
    EXPECT_EQ(listens[0], QVariant(QVariantMap{{"deviceId", "A"}}))
        << "one device: the listen as it always was";

    auto def = source.levels(std::nullopt);
    meter.listen(*def);
    ASSERT_EQ(listens.size(), 2U);
    EXPECT_EQ(listens[1],
              QVariant(QVariantMap{{"deviceId", QVariant()}, {"deviceIds", QVariantList{"A", QVariant()}}}));

    const auto level = [](const QVariant& device, const QVariant& value) {
        return QVariantMap{{"type", "level"}, {"deviceId", device}, {"level", value}};
    };
    struct Case {
        QVariant event;
        std::vector<double> a, def;
    };
    const std::vector<Case> cases{
        {level("A", 0.4), {0.4}, {}},
        {level(QVariant(), 0.7), {}, {0.7}},
        {level("A", 1.7), {1.0}, {}},                              // clamped as a bare number is
        {level("C", 0.9), {}, {}},                                 // a device nobody meters
        {level(5, 0.9), {}, {}},                                   // a device that is not a text
        {QVariantMap{{"type", "level"}, {"level", 0.9}}, {}, {}},  // no device
        {level("A", "0.5"), {}, {}},                               // not a number
        {0.2, {}, {0.2}},  // a bare number: the listen's "deviceId" device
    };
    for (const auto& c : cases) {
        gate.levels.clear();
        meter.levels.clear();
        host.emit(kLevel, c.event);
        // Events arrive in order: once a mark has reached both streams, the case's event has been handled.
        host.emit(kLevel, level("A", 0.01));
        host.emit(kLevel, level(QVariant(), 0.01));
        ASSERT_TRUE(spinUntil([&] { return !meter.levels.empty() && meter.levels.back() == 0.01; }));
        gate.levels.pop_back();
        meter.levels.pop_back();
        EXPECT_EQ(gate.levels, c.a) << c.event.toString().toStdString();
        EXPECT_EQ(meter.levels, c.def) << c.event.toString().toStdString();
    }

    host.streams[kLevel].sink.error("capture-stalled", "Capture delivered no packets for 3 s",
                                    QVariantMap{{"deviceId", "A"}});
    host.streams[kLevel].sink.error("no-server", "No PulseAudio server");
    ASSERT_TRUE(spinUntil([&] { return meter.errors.size() == 1; }));
    EXPECT_EQ(gate.errors, (std::vector<QString>{"capture-stalled", "no-server"}));
    EXPECT_EQ(meter.errors, std::vector<QString>{"no-server"});

    // A second consumer of A shares its stream; one of them leaving keeps the other's levels coming.
    EXPECT_EQ(source.levels(QString("A")), a);
    gate2.listen(*a);
    const size_t before = listens.size();
    gate.sub.reset();
    EXPECT_EQ(listens.size(), before) << "A's meter is still wanted";
    host.emit(kLevel, level("A", 0.3));
    ASSERT_TRUE(spinUntil([&] { return !gate2.levels.empty(); }));
    EXPECT_EQ(gate2.levels.back(), 0.3);

    // A's last consumer leaves: the listen names the default device alone again.
    gate2.sub.reset();
    EXPECT_EQ(listens.back(), QVariant(QVariantMap{{"deviceId", QVariant()}}));
    EXPECT_EQ(host.streams[kLevel].cancels, 0);
    host.emit(kLevel, 0.6);
    ASSERT_TRUE(spinUntil([&] { return !meter.levels.empty() && meter.levels.back() == 0.6; }));
    meter.sub.reset();
    EXPECT_EQ(host.streams[kLevel].cancels, 1);
    EXPECT_EQ(source.meteredDevice(), std::nullopt);
}

TEST(MicLevelSource, ErrorsKeepTheStreamAndMonitorAndTimingRecordsAreRouted) {
    ScriptedHost host;
    host.openStream(kLevel);
    auto& source = MicLevelSource::instance();
    auto stream = source.levels(std::nullopt);
    std::vector<QString> errors;
    std::vector<double> levels;
    std::vector<MicMonitorEvent> monitor;
    auto sub = stream->listen({[&](const double& v) { levels.push_back(v); },
                               [&](const ChannelError& e) { errors.push_back(e.code); },
                               {}});
    auto monitorSub = source.monitorEvents().listen([&](const MicMonitorEvent& e) { monitor.push_back(e); });
    EXPECT_EQ(deviceOf(host.streams[kLevel].listens.back()), QVariant()) << "the default device is null";
    LogCapture logs;
    host.streams[kLevel].sink.error("device-lost", "Capture device disappeared");
    ASSERT_TRUE(spinUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(source.lastError()->code, "device-lost");
    host.emit(kLevel, QVariantMap{{"type", "timing"}, {"op", "start"}, {"ms", 12.9}, {"device", "Mic"}});
    host.emit(kLevel, QVariantMap{{"type", "monitor"}, {"state", "started"}, {"denoise", true}, {"ms", 3}});
    host.emit(kLevel, 0.25);
    ASSERT_TRUE(spinUntil([&] { return !levels.empty(); }));
    EXPECT_FALSE(source.lastError().has_value()) << "cleared by the next event";
    EXPECT_TRUE(logs.has("micLevel.start ms=12 device=\"Mic\""));
    EXPECT_TRUE(logs.has("micMonitor.started ms=3 device=\"\" denoise=on"));
    ASSERT_EQ(monitor.size(), 1U);
}

TEST(MicLevelSource, ReadersOfTheChannelEvents) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(MicLevelSource::parseLevel(1.7), 1.0);
    EXPECT_EQ(MicLevelSource::parseLevel(-0.2), 0.0);
    EXPECT_EQ(MicLevelSource::parseLevel(nan), 0.0);
    EXPECT_EQ(MicLevelSource::parseLevel(1), 1.0);
    EXPECT_EQ(MicLevelSource::parseLevel("0.5"), std::nullopt);
    EXPECT_EQ(MicLevelSource::parseTiming(QVariantMap{{"type", "timing"}, {"op", "stop"}}), std::nullopt);
    EXPECT_EQ(MicLevelSource::parseTiming(
                  QVariantMap{{"type", "timing"}, {"op", "stop"}, {"ms", 4}, {"device", 1}}),
              QString("micLevel.stop ms=4 device=\"\""));
    EXPECT_EQ(MicMonitor::parse(QVariantMap{{"type", "monitor"}, {"state", "paused"}}), std::nullopt);
    const auto started =
        MicMonitor::parse(QVariantMap{{"type", "monitor"}, {"state", "started"}, {"denoise", 1}});
    ASSERT_TRUE(started.has_value());
    EXPECT_FALSE(started->denoise);
    const auto failed = MicMonitor::parse(
        QVariantMap{{"type", "monitor"}, {"state", "failed"}, {"code", "output-lost"}, {"ms", 7.8}});
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->logLine(), "micMonitor.failed ms=7 device=\"\" code=output-lost");
    EXPECT_FALSE(MicLevelSource::isBreaker({"device-lost", "x", {}}));
    EXPECT_EQ(MicMonitorException("no-meter", QString("The level meter is not running")).toString(),
              "MicMonitorException(no-meter: The level meter is not running)");
}

TEST(AudioDefaults, BadChangesAreReportedAndTheStreamGoesOn) {
    ScriptedHost host;
    host.openStream("talemo/audio_defaults/events");
    std::vector<QString> changes;
    LogCapture logs;
    auto sub =
        AudioDefaults::changes().listen([&](const AudioDeviceChange& c) { changes.push_back(c.toString()); });
    host.emit("talemo/audio_defaults/events", QVariantMap{{"kind", "added"}, {"deviceId", 5}});
    host.emit("talemo/audio_defaults/events", QVariantMap{{"kind", "unknown"}});
    host.emit(
        "talemo/audio_defaults/events",
        QVariantMap{
            {"kind", "defaultChanged"}, {"flow", "capture"}, {"role", "communications"}, {"deviceId", "x"}});
    ASSERT_TRUE(spinUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(
        changes,
        (std::vector<QString>{"AudioDeviceChange(defaultChanged flow=capture role=communications id=x)"}));
    EXPECT_EQ(logs.matching("audio.defaults.events.failed: ").size(), 1);
}

TEST(ComGuard, ALostApartmentIsReportedOnceAndItsReturnOnce) {
    ComGuard::resetForTests();
    ScriptedHost host;
    LogCapture logs;
    host.reply("talemo/com_guard", "status", QVariantMap{{"apartment", "mta"}});
    runTask(ComGuard::log());
    const auto status =
        logs.find("platform.comGuard[startup]: hooked=0 uninitHooked=false kept=0 passed=0 apartment=mta");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->level, Level::warning);
    EXPECT_EQ(logs.matching("platform.com.lost: apartment=mta").size(), 1);
    runTask(ComGuard::check());
    EXPECT_EQ(logs.matching("platform.com.lost").size(), 1) << "a lasting loss is told once";
    host.reply("talemo/com_guard", "status", QVariantMap{{"apartment", "sta"}, {"uninitHooked", true}});
    runTask(ComGuard::check());
    EXPECT_TRUE(logs.has("platform.com.back: apartment=sta"));
    host.reply("talemo/com_guard", "status", QVariantMap{{"hooked", 5}});
    runTask(ComGuard::check());
    EXPECT_EQ(logs.matching("platform.com.lost: apartment=unknown").size(), 1)
        << "no apartment counts as lost";
    ComGuard::resetForTests();
}

TEST(TaskWindowGuard, SteppingInIsLoggedWithTheIncrease) {
    TaskWindowGuard::resetForTests();
    ScriptedHost host;
    LogCapture logs;
    for (int foreign : {0, 3, 3, 5}) {
        host.reply("talemo/task_window_guard", "status",
                   QVariantMap{{"hooked", true}, {"asked", 10}, {"foreignFirst", qlonglong(foreign)}});
        if (foreign == 0) {
            runTask(TaskWindowGuard::log());
        } else {
            runTask(TaskWindowGuard::check());
        }
    }
    const QStringList lines = logs.matching("platform.taskWindowGuard.steppedIn: ");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("platform.taskWindowGuard.steppedIn: 3 more (foreignFirst=3 asked=10)"));
    EXPECT_TRUE(lines[1].startsWith("platform.taskWindowGuard.steppedIn: 2 more (foreignFirst=5 asked=10)"));
    TaskWindowGuard::resetForTests();
}

TEST(RawCaptureStatus, TheStatusLinePrintsWhatCameAndTheLastResultInHex) {
    const QVariantMap status{
        {"iatHooked", true}, {"rawUnsupported", 1}, {"lastResult", -1}, {"activations", "a,b"}};
    EXPECT_EQ(
        RawCaptureStatus::statusLine("settled", status),
        "voice.rawCapture[settled]: iatHooked=true modulesHooked=null dmoBlocked=null rawUnsupported=1 "
        "categoryOnly=null vtablesPatched=null activateCalls=null audioClientCalls=null captureCalls=null "
        "client2QiFails=null idFallback=null knownIds=null taggedCaptures=0 meterCaptures=null "
        "lastResult=0xffffffff activations=[a,b] knownIdTails=[null]");
}
