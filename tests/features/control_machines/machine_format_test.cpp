// The machine formats and chart numbers as tables: sizes, spans, shares, the main disk, system and version
// words, error keys, the word joiners of commands, and the dots, gaps and peaks of a chart.

#include <gtest/gtest.h>

#include <QDateTime>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/i18n/translator.h"
#include "features/control/machines/machine_chart.h"
#include "features/control/machines/machine_format.h"

namespace talemo::control {
namespace {

i18n::Translator translator(const char* language = "en") {
    i18n::I18nData::Table t{
        {"machines.unit.b", "{n} B"},
        {"machines.unit.kb", "{n} KB"},
        {"machines.unit.mb", "{n} MB"},
        {"machines.unit.gb", "{n} GB"},
        {"machines.unit.tb", "{n} TB"},
        {"machines.unit.perSecond", "{size}/s"},
        {"machines.justNow", "now"},
        {"machines.span.minutes", "{n} min"},
        {"machines.span.hours", "{n} h"},
        {"machines.span.days", "{n} d"},
        {"machines.span.lessMinute", "<1 min"},
        {"machines.version.latest", "{v} latest"},
        {"machines.version.behind", "{v}<{latest}"},
        {"machines.cores", "{count} core|{count} cores"},
    };
    return i18n::Translator(std::make_shared<i18n::I18nData>(std::map<QString, i18n::I18nData::Table>{
                                {QStringLiteral("en"), t}, {QStringLiteral("ru"), t}}),
                            QString::fromLatin1(language));
}

contracts::MachineSample sampleOf(Json j) {
    if (!j.contains("at")) j["at"] = "2027-01-01T00:00:00Z";
    return contracts::MachineSample::fromJson(j);
}

TEST(MachineFormats, Numbers) {
    const auto tr = translator();
    const std::pair<double, const char*> rows[] = {
        {0.04, "0"}, {1.25, "1.3"}, {9.96, "10"}, {12.34, "12"}, {3.0, "3"}, {1e300, "1000000000000000"},
        {NAN, "0"},
    };
    for (const auto& [value, text] : rows) EXPECT_EQ(machineNumber(value, tr), QLatin1String(text)) << value;
    EXPECT_EQ(machineNumber(4.5, translator("ru")), QStringLiteral("4,5"));
}

TEST(MachineFormats, Bytes) {
    const auto tr = translator();
    const std::pair<double, const char*> rows[] = {
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "1.5 KB"},
        {10.6 * 1024, "11 KB"},
        {16.0 * 1073741824, "16 GB"},
        {-5, "0 B"},
    };
    for (const auto& [value, text] : rows) EXPECT_EQ(machineBytes(value, tr), QLatin1String(text)) << value;
    EXPECT_EQ(machineRate(2048, tr), QStringLiteral("2 KB/s"));
    EXPECT_EQ(machineUnitOf(16.0 * 1073741824), 1073741824.0);
    EXPECT_EQ(machineBytesIn(6.5 * 1073741824, 1073741824.0, tr), QStringLiteral("6.5"));
    EXPECT_EQ(machineUnitOf(900), 1.0);
}

TEST(MachineFormats, Shares) {
    EXPECT_EQ(machineShare(5, 0), 0);
    EXPECT_EQ(machineShare(20, 10), 100);
    EXPECT_EQ(machineShare(-3, 10), 0);
    EXPECT_EQ(machineShare(1, 4), 25);
}

TEST(MachineFormats, MainDisk) {
    const auto mainOf = [](Json disks) {
        const auto s = sampleOf(Json{{"disks", disks}});
        const auto* d = machineMainDisk(&s);
        return d ? d->mount : QStringLiteral("none");
    };
    EXPECT_EQ(mainOf(Json::array({{{"mount", "D:\\"}, {"total", 900}}, {{"mount", "C:\\"}, {"total", 100}}})),
              QStringLiteral("C:\\"));
    EXPECT_EQ(mainOf(Json::array({{{"mount", "/data"}, {"total", 900}}, {{"mount", "/"}, {"total", 100}}})),
              QStringLiteral("/"));
    EXPECT_EQ(mainOf(Json::array({{{"mount", "/a"}, {"total", 5}}, {{"mount", "/b"}, {"total", 5}}})),
              QStringLiteral("/a"));
    EXPECT_EQ(
        mainOf(Json::array({{{"mount", "/big"}, {"total", 900}}, {{"mount", "c:\\data"}, {"total", 1}}})),
        QStringLiteral("c:\\data"));
    EXPECT_EQ(mainOf(Json::array()), QStringLiteral("none"));
    EXPECT_EQ(machineMainDisk(nullptr), nullptr);
}

TEST(MachineFormats, Spans) {
    const auto tr = translator();
    EXPECT_EQ(machineSpan(59, tr), QStringLiteral("now"));
    EXPECT_EQ(machineSpan(-10, tr), QStringLiteral("now"));
    EXPECT_EQ(machineSpan(61 * 60, tr), QStringLiteral("1 h"));
    EXPECT_EQ(machineSpan(25 * 3600, tr), QStringLiteral("1 d"));
    EXPECT_EQ(machineSpan(5 * 60 + 30, tr), QStringLiteral("5 min"));
    EXPECT_EQ(machineAwaySpan(30, tr), QStringLiteral("<1 min"));
    EXPECT_EQ(machineAwaySpan(120, tr), QStringLiteral("2 min"));
}

TEST(MachineFormats, SystemAndVersionWords) {
    const auto tr = translator();
    const auto facts = [](Json j) { return contracts::MachineFacts::fromJson(j); };
    EXPECT_EQ(machineOs(nullptr), QStringLiteral("—"));
    auto f = facts({{"os", "linux"}, {"osName", "   "}});
    EXPECT_EQ(machineOs(&f), QStringLiteral("Linux"));
    f = facts({{"os", "plan9"}});
    EXPECT_EQ(machineOs(&f), QStringLiteral("plan9"));
    f = facts({{"os", "linux"}, {"osName", "Debian\nGNU"}});
    EXPECT_EQ(machineOs(&f), QStringLiteral("Debian GNU"));
    f = facts({{"cores", 8}, {"memTotal", 16.0 * 1073741824}});
    EXPECT_EQ(machineHardware(&f, tr), QStringLiteral("8 cores · 16 GB"));
    f = facts({{"cores", 0}});
    EXPECT_EQ(machineHardware(&f, tr), QStringLiteral("—"));
    const auto machine = [](Json extra) {
        Json m{{"id", "a"}, {"serverId", "s"}, {"name", "n"}, {"pairedAt", "x"}};
        for (auto it = extra.begin(); it != extra.end(); ++it) m[it.key()] = it.value();
        return contracts::MachinePayload::fromJson(m);
    };
    EXPECT_EQ(machineVersionLine(machine({}), tr), QStringLiteral("—"));
    EXPECT_EQ(machineVersionLine(machine({{"version", "1.2"}}), tr), QStringLiteral("1.2"));
    EXPECT_EQ(machineVersionLine(machine({{"version", "1.2"}, {"latestVersion", "1.2"}}), tr),
              QStringLiteral("1.2 latest"));
    EXPECT_EQ(machineVersionLine(machine({{"version", "1.3"}, {"latestVersion", "1.2"}}), tr),
              QStringLiteral("1.3<1.2"));
    EXPECT_EQ(machineLinkOf(machine({{"online", true}, {"removedOnMachineAt", "2026-01-01T00:00:00Z"}})),
              MachineLink::removed);
    EXPECT_EQ(machineLinkText(MachineLink::offline), QStringLiteral("MachineLink.offline"));
    EXPECT_EQ(machineTileText(MachineTile::network), QStringLiteral("MachineTile.network"));
}

TEST(MachineFormats, ErrorKeysInTheirOrder) {
    EXPECT_STREQ(machineErrorKeyOf(QStringLiteral("GatewayException: control_forbidden machine_offline")),
                 "machines.error.machine_offline");
    EXPECT_STREQ(machineErrorKeyOf(QStringLiteral("GatewayException: nope")), "machines.error.other");
    EXPECT_STREQ(machineErrorKeyOf(QStringLiteral("x: machine_codes_limit")),
                 "machines.error.machine_codes_limit");
}

TEST(MachineFormats, WordJoinersInCommands) {
    EXPECT_EQ(machineWhole(QStringLiteral("a-b/c")), QString::fromUtf16(u"a-\u2060b/\u2060c"));
    EXPECT_EQ(machineWhole(QStringLiteral("a-b/c")).size(), 7);
    EXPECT_EQ(machineWhole(QStringLiteral("plain words")), QStringLiteral("plain words"));
    EXPECT_EQ(machineWhole(QString()), QString());
}

TEST(MachineFormats, ClockOnTheSameAndAnotherDay) {
    const std::int64_t now = QDateTime(QDate(2027, 3, 7), QTime(12, 0)).toMSecsSinceEpoch();
    EXPECT_EQ(machineClock(QDateTime(QDate(2027, 3, 7), QTime(9, 5)).toMSecsSinceEpoch(), now),
              QStringLiteral("09:05"));
    EXPECT_EQ(machineClock(QDateTime(QDate(2027, 3, 6), QTime(9, 5)).toMSecsSinceEpoch(), now),
              QStringLiteral("06.03 09:05"));
}

// ---- chart numbers

std::vector<contracts::MachineSample> samplesAt(const std::vector<std::pair<std::string, double>>& rows) {
    std::vector<contracts::MachineSample> out;
    for (const auto& [at, cpu] : rows) out.push_back(sampleOf(Json{{"at", at}, {"cpu", cpu}}));
    return out;
}

constexpr std::int64_t kNow = 1'798'765'200'000;  // 2027-01-01T01:00:00Z

TEST(MachineChart, DotsLeaveOutUnparsableOldAndFutureSamples) {
    const auto dots = machineDotsOf(samplesAt({{"2027-01-01T00:30:00Z", 10},
                                               {"bad", 20},
                                               {"2026-12-31T23:00:00Z", 30},
                                               {"2027-01-01T02:00:00Z", 40},
                                               {"2027-01-01T01:00:00Z", 50}}),
                                    MachineTile::cpu, 3'600'000, kNow);
    ASSERT_EQ(dots.size(), 2u);
    EXPECT_DOUBLE_EQ(dots[0].x, 0.5);
    EXPECT_EQ(dots[0].y, 10);
    EXPECT_DOUBLE_EQ(dots[1].x, 1.0);
}

TEST(MachineChart, GapsTailGapWidestAndPeak) {
    // Hour range: gap limit 2.5 minutes.
    const auto points = samplesAt({{"2027-01-01T00:10:00Z", 5},
                                   {"2027-01-01T00:11:00Z", 70},
                                   {"2027-01-01T00:20:00Z", 70},
                                   {"2027-01-01T00:21:00Z", 3}});
    const auto m = machineChartOf(points, MachineTile::cpu, QStringLiteral("hour"), false, kNow);
    EXPECT_DOUBLE_EQ(m.gapLimit, 2.5 / 60);
    ASSERT_EQ(m.gaps.size(), 2u);  // 11 → 20, and the tail 21 → now
    EXPECT_NEAR(m.gaps[1].to, 1.0, 1e-12);
    EXPECT_EQ(m.widest, 1);
    EXPECT_EQ(m.peak, 2);  // the last of the equal highest
    EXPECT_EQ(m.max, 100);
    const auto live = machineChartOf(points, MachineTile::cpu, QStringLiteral("hour"), true, kNow);
    EXPECT_EQ(live.gaps.size(), 1u);
    const auto none = machineChartOf({}, MachineTile::network, QStringLiteral("day"), false, kNow);
    EXPECT_EQ(none.peak, -1);
    EXPECT_EQ(none.widest, -1);
    EXPECT_EQ(none.max, 1);
    EXPECT_DOUBLE_EQ(machineRangeOf(QStringLiteral("week")).stepS * 2.5 / 3600, 2.5);
    EXPECT_EQ(machineRangeOf(QStringLiteral("year")).spanS, 3600);
}

TEST(MachineChart, NetworkScaleAndHostileValues) {
    std::vector<contracts::MachineSample> points{
        sampleOf(
            Json{{"at", "2027-01-01T00:59:00Z"}, {"net", Json::array({{{"rxBps", 100}, {"txBps", 100}}})}}),
        sampleOf(Json{{"at", "2027-01-01T00:59:30Z"}, {"net", Json::array({{{"rxBps", -5}}})}}),
    };
    const auto m = machineChartOf(points, MachineTile::network, QStringLiteral("hour"), true, kNow);
    EXPECT_NEAR(m.max, 230, 1e-9);
    EXPECT_EQ(m.dots[1].y, 0);
    const auto huge = sampleOf(Json{{"cpu", 1e300}, {"memUsed", 1e300}, {"memTotal", -1}});
    EXPECT_EQ(machineTileValue(MachineTile::memory, huge), 0);
    EXPECT_EQ(machineTileValue(MachineTile::cpu, huge), 1e15);
}

}  // namespace
}  // namespace talemo::control
