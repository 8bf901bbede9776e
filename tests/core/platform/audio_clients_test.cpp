// The audio clients: the shared microphone level stream (one consumer switching devices leaves the
// others' streams open), the channel readers, the guards' judgement and the device change stream.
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

    // The self-test asks for device B: the meter follows it, A's stream stays open.
    auto b = source.levels(QString("B"));
    auto testSub = b->listen([&](const double& v) { test.push_back(v); });
    ASSERT_EQ(host.streams[kLevel].listens.size(), 2U);
    EXPECT_EQ(deviceOf(host.streams[kLevel].listens[1]), QVariant("B"));
    EXPECT_FALSE(meterDone);
    EXPECT_TRUE(meterSub.active());
    host.emit(kLevel, 0.2);
    ASSERT_TRUE(spinUntil([&] { return test.size() == 1; }));
    EXPECT_EQ(meter.size(), 1U) << "no levels of B on A's stream";

    // B's consumer leaves: the meter returns to A.
    testSub.reset();
    ASSERT_EQ(host.streams[kLevel].listens.size(), 3U);
    EXPECT_EQ(deviceOf(host.streams[kLevel].listens[2]), QVariant("A"));
    host.emit(kLevel, 0.3);
    ASSERT_TRUE(spinUntil([&] { return meter.size() == 2; }));
    EXPECT_EQ(meter.back(), 0.3);
    meterSub.reset();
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
