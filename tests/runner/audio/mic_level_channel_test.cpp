// The microphone level channel end to end: the host's channels on a PulseAudio daemon of their own (a sine
// source "sine" and a second one), read by the application's level client. The daemon's list of capture
// streams shows how many meters really run.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>

#include "core/platform/mic_level.h"
#include "core/platform/native_channels.h"
#include "host_channels.h"
#include "pulse_daemon.h"
#include "run_task.h"

namespace talemo::runner {
namespace {

using platform::ChannelEvent;
using platform::MicLevelSource;
using platform::NativeChannels;
using test::spinUntil;

class MicLevelChannelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        daemon = new Daemon(dir->path());
        ASSERT_TRUE(daemon->start());
        ASSERT_FALSE(
            pactl({"load-module", "module-sine-source", "source_name=second", "frequency=660"}).isEmpty());
    }
    static void TearDownTestSuite() {
        delete daemon;
        delete dir;
    }
    static QString pactl(const QStringList& arguments) {
        QProcess process;
        process.start("pactl", QStringList{"-s", daemon->server()} + arguments);
        process.waitForFinished(60000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    // The capture streams the daemon serves.
    static int captureStreams() {
        const QString list = pactl({"list", "short", "source-outputs"});
        return list.isEmpty() ? 0 : static_cast<int>(list.split('\n').size());
    }
    static bool settlesAt(int streams) {
        return spinUntil([&] { return captureStreams() == streams; }, std::chrono::seconds(30));
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline Daemon* daemon = nullptr;
    QTemporaryDir data;
    HostChannels channels{{.dataFolder = data.path(), .pulseServer = daemon->server()}};
};

// Levels above `floor` that arrived after `from`.
size_t movedSince(const std::vector<double>& levels, size_t from, double floor = 0.3) {
    return static_cast<size_t>(std::count_if(levels.begin() + static_cast<std::ptrdiff_t>(from), levels.end(),
                                             [&](double v) { return v > floor; }));
}

TEST_F(MicLevelChannelTest, ConsumersOfTwoDevicesBothSeeTheirMetersMove) {
    auto& source = MicLevelSource::instance();
    std::vector<double> gate, meter;
    std::vector<QString> gateErrors, meterErrors;
    auto sine = source.levels(QString("sine"));
    auto gateSub = sine->listen({[&](const double& v) { gate.push_back(v); },
                                 [&](const platform::ChannelError& e) { gateErrors.push_back(e.code); },
                                 {}});
    ASSERT_TRUE(spinUntil([&] { return movedSince(gate, 0) >= 5; }));

    // A second consumer meters the other device: both meters run side by side.
    auto second = source.levels(QString("second"));
    auto meterSub = second->listen({[&](const double& v) { meter.push_back(v); },
                                    [&](const platform::ChannelError& e) { meterErrors.push_back(e.code); },
                                    {}});
    const size_t gateBefore = gate.size();
    ASSERT_TRUE(spinUntil([&] { return movedSince(meter, 0) >= 10 && movedSince(gate, gateBefore) >= 10; }));
    EXPECT_TRUE(settlesAt(2));

    // A silenced device stills only its own consumers' meter.
    pactl({"suspend-source", "second", "1"});
    const size_t moving = gate.size();
    ASSERT_TRUE(spinUntil([&] { return !meterErrors.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(meterErrors, std::vector<QString>{"capture-stalled"});
    EXPECT_GE(movedSince(gate, moving), 50U) << "the other device's levels kept coming";
    EXPECT_TRUE(gateErrors.empty());
    pactl({"suspend-source", "second", "0"});
    const size_t back = meter.size();
    EXPECT_TRUE(spinUntil([&] { return movedSince(meter, back) >= 5; }, std::chrono::seconds(30)));

    // The first consumer leaves: its device's meter stops, the other goes on.
    gateSub.reset();
    EXPECT_TRUE(settlesAt(1));
    const size_t after = meter.size();
    EXPECT_TRUE(spinUntil([&] { return movedSince(meter, after) >= 5; }));
    meterSub.reset();
    EXPECT_TRUE(settlesAt(0));
}

TEST_F(MicLevelChannelTest, ConsumersOfOneDeviceShareOneStreamUntilTheLastLeaves) {
    auto& source = MicLevelSource::instance();
    std::vector<double> first, second;
    auto a = source.levels(QString("sine"));
    auto firstSub = a->listen([&](const double& v) { first.push_back(v); });
    EXPECT_EQ(source.levels(QString("sine")), a);
    auto secondSub = a->listen([&](const double& v) { second.push_back(v); });
    ASSERT_TRUE(spinUntil([&] { return movedSince(first, 0) >= 5 && movedSince(second, 0) >= 5; }));
    EXPECT_TRUE(settlesAt(1));

    firstSub.reset();
    const size_t before = second.size();
    EXPECT_TRUE(spinUntil([&] { return movedSince(second, before) >= 10; }));
    EXPECT_EQ(captureStreams(), 1);
    secondSub.reset();
    EXPECT_TRUE(settlesAt(0));
}

// The wire: one device as it always was (bare numbers); several at once tagged by device, the meters of the
// devices both listens name kept running across the change, the monitor on the "deviceId" device.
TEST_F(MicLevelChannelTest, ListensOfSeveralDevicesTagEveryEventWithItsDevice) {
    std::vector<ChannelEvent> events;
    auto listen = [&](const QVariantMap& arguments) {
        events.clear();
        return NativeChannels::instance().listen("talemo/mic_level", arguments, {},
                                                 [&](const ChannelEvent& e) { events.push_back(e); });
    };
    const auto count = [&](auto&& pred) { return std::count_if(events.begin(), events.end(), pred); };
    const auto tagged = [](const ChannelEvent& e, const QVariant& device) {
        const QVariantMap m = e.data.toMap();
        return m.value("type") == "level" && m.value("deviceId") == device &&
               m.value("level").toDouble() > 0.3;
    };

    auto one = listen({{"deviceId", "sine"}});
    ASSERT_TRUE(spinUntil([&] {
        return count([](const ChannelEvent& e) { return e.data.typeId() == QMetaType::Double; }) >= 5;
    }));
    EXPECT_FALSE(events.front().data.toMap().contains("deviceId"));  // the "start" timing record as before

    auto both = listen({{"deviceId", QVariant()}, {"deviceIds", QVariantList{"sine", QVariant()}}});
    ASSERT_TRUE(spinUntil([&] {
        return count([&](const ChannelEvent& e) { return tagged(e, "sine"); }) >= 5 &&
               count([&](const ChannelEvent& e) { return tagged(e, QVariant()); }) >= 5;
    }));
    EXPECT_EQ(count([](const ChannelEvent& e) { return e.data.typeId() == QMetaType::Double; }), 0);
    const auto starts = [&](const QVariant& device) {
        return count([&](const ChannelEvent& e) {
            const QVariantMap m = e.data.toMap();
            return m.value("op") == "start" && m.contains("deviceId") && m.value("deviceId") == device;
        });
    };
    EXPECT_EQ(starts(QVariant()), 1);
    EXPECT_EQ(starts("sine"), 0) << "the meter of a device both listens name keeps running";

    const platform::ChannelReply started = test::runTask(NativeChannels::instance().call(
        "talemo/mic_monitor", "start", QVariantMap{{"outputDeviceId", "nul"}}));
    EXPECT_TRUE(started.isValue()) << started.describe().toStdString();
    ASSERT_TRUE(spinUntil([&] {
        return count([](const ChannelEvent& e) {
                   const QVariantMap m = e.data.toMap();
                   return m.value("type") == "monitor" && m.value("state") == "started" &&
                          m.contains("deviceId") && m.value("deviceId").isNull();
               }) == 1;
    }));
    EXPECT_TRUE(test::runTask(NativeChannels::instance().call("talemo/mic_monitor", "stop")).isValue());
    both.reset();
    EXPECT_TRUE(settlesAt(0));
}

}  // namespace
}  // namespace talemo::runner
