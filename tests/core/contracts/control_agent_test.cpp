// Paired machines, pairing codes, samples and metrics.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/control/control_agent.gen.h"
#include "round_trip_check.h"

using talemo::Json;
using talemo::json::Number;
using talemo::json::parseJson;
using talemo::json::TypeFailure;
using namespace talemo::contracts;

namespace {

constexpr const char* kCode = R"({"code": "ABCD-1234", "expiresAt": "t", "hub": "h", "windowsDownload": "w",
                                  "lines": {"linux": "curl x | sh -s ABCD-1234", "windows": "iwr x ABCD-1234"}})";

Json withKeys(const char* base, const char* extra) {
    Json json = parseJson(base);
    const Json more = parseJson(extra);
    for (auto it = more.begin(); it != more.end(); ++it) json[it.key()] = it.value();
    return json;
}

}  // namespace

TEST(MachinePayload, ReadsDefaultsAndTellsNoControlsFromNone) {
    const char* base = R"({"id": "a", "serverId": "s", "name": "box", "pairedAt": "t"})";
    const MachinePayload bare = MachinePayload::fromJson(withKeys(base, R"({"online": null})"));
    EXPECT_FALSE(bare.online);
    EXPECT_FALSE(bare.update || bare.facts || bare.last || bare.pairedBy || bare.controls);
    const Json written = bare.toJson();
    EXPECT_EQ(written.size(), 14u);
    EXPECT_TRUE(written.at("facts").is_null());
    EXPECT_TRUE(written.at("controls").is_null());

    const MachinePayload lent = MachinePayload::fromJson(withKeys(base, R"({"controls": []})"));
    ASSERT_TRUE(lent.controls.has_value());
    EXPECT_EQ(lent.toJson().at("controls"), Json::array());
    EXPECT_NE(lent, bare);
    EXPECT_NE(MachinePayload::fromJson(withKeys(base, R"({"controls": ["1", "2"]})")),
              MachinePayload::fromJson(withKeys(base, R"({"controls": ["2", "1"]})")));

    const auto updating = MachinePayload::fromJson(withKeys(base, R"({"update": {"to": "2.0"}})"));
    EXPECT_EQ(updating.update->state, QStringLiteral("idle"));

    const auto facts = MachineFacts::fromJson(parseJson(R"({"cores": 8.0, "memTotal": 17179869184})"));
    EXPECT_EQ(facts.cores, 8);
    EXPECT_EQ(facts.memTotal, Number::integer(17179869184));
    EXPECT_EQ(facts.hostname, QString());

    for (const char* extra :
         {R"({"pairedAt": null})", R"({"controls": ["1", 2]})", R"({"facts": {"disks": [{}]}})",
          R"({"pairedBy": {"id": "u"}})", R"({"online": "true"})"}) {
        SCOPED_TRACE(extra);
        EXPECT_THROW(MachinePayload::fromJson(withKeys(base, extra)), TypeFailure);
    }
}

TEST(MachinePayload, CopiesReplaceTheSampleAndControls) {
    const auto machine = MachinePayload::fromJson(
        parseJson(R"({"id": "a", "serverId": "s", "name": "box", "pairedAt": "t", "controls": ["c"]})"));
    const auto sample = MachineSample::fromJson(parseJson(R"({"at": "t2", "cpu": 5})"));
    const auto copy = machine.copyWith({.last = sample, .controls = talemo::clear});
    EXPECT_EQ(copy.last, sample);
    EXPECT_FALSE(copy.controls.has_value());
    EXPECT_EQ(copy.name, machine.name);
}

TEST(MachinePairingCode, ReadsLimitsAndNeedsInstallLines) {
    const auto code = MachinePairingCode::fromJson(parseJson(kCode));
    EXPECT_EQ(code.usedThisHour, 1);
    EXPECT_EQ(code.perHour, 5);
    EXPECT_EQ(MachinePairingCode::fromJson(withKeys(kCode, R"({"perHour": 7.9})")).perHour, 7);
    // The code and the lines that hold it stay out of the text form.
    EXPECT_FALSE(code.toString().contains(QStringLiteral("ABCD")));
    EXPECT_EQ(code.lines.linux, QStringLiteral("curl x | sh -s ABCD-1234"));

    for (const char* extra :
         {R"({"lines": null})", R"({"lines": {"linux": "l"}})", R"({"hub": 1})", R"({"code": null})"}) {
        SCOPED_TRACE(extra);
        EXPECT_THROW(MachinePairingCode::fromJson(withKeys(kCode, extra)), TypeFailure);
    }
}

TEST(MachineSample, KeepsNumbersAsReceived) {
    const auto bare = MachineSample::fromJson(parseJson(R"({"at": "t"})"));
    EXPECT_EQ(bare.cpu, Number::integer(0));
    EXPECT_TRUE(bare.cpu.isInteger());
    EXPECT_FALSE(bare.cpuMax || bare.load1 || bare.memUsedMax || bare.swapUsed || bare.swapTotal);
    EXPECT_TRUE(bare.disks.empty() && bare.net.empty());
    EXPECT_FALSE(bare.rebootPending);
    EXPECT_EQ(bare.toJson().size(), 13u);

    const auto real = MachineSample::fromJson(parseJson(R"({"at": "t", "cpu": 37.25})"));
    EXPECT_EQ(real.toJson().at("cpu").dump(), "37.25");
    const auto whole = MachineSample::fromJson(parseJson(R"({"at": "t", "cpu": 37})"));
    EXPECT_EQ(whole.toJson().at("cpu").dump(), "37");
    const auto wholeReal = MachineSample::fromJson(parseJson(R"({"at": "t", "cpu": 37.0})"));
    EXPECT_EQ(whole, wholeReal);
    EXPECT_EQ(whole.hash(), wholeReal.hash());
    EXPECT_EQ(MachineNetSample::fromJson(parseJson("{}")).name, QString());

    for (const char* text : {R"({"cpu": 1})", R"({"at": "t", "cpu": "5"})", R"({"at": "t", "disks": [1]})",
                             R"({"at": "t", "disks": [{"used": 1}]})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(MachineSample::fromJson(parseJson(text)), TypeFailure);
    }

    const auto metrics = MachineMetricsPayload::fromJson(parseJson(R"({"agentId": "a", "range": "day"})"));
    EXPECT_TRUE(metrics.points.empty());
    EXPECT_THROW(MachineMetricsPayload::fromJson(parseJson(R"({"agentId": "a"})")), TypeFailure);
}

TEST(MachineRecords, RoundTrip) {
    using talemo::test::expectRoundTrip;
    expectRoundTrip<MachinePayload>(
        {R"({"id": "a", "serverId": "s", "name": "n", "pairedAt": "t"})",
         R"({"id": "a", "serverId": "s", "name": "n", "online": true, "lastSeenAt": "l", "pairedAt": "t",
             "pairedBy": {"id": "u", "username": "ann"}, "version": "1", "latestVersion": "2",
             "facts": {"hostname": "h", "os": "linux", "cores": 4, "memTotal": 1.5, "disks": [{"mount": "/", "total": 9}],
                       "admin": true},
             "last": {"at": "t", "cpu": 1.5, "disks": [{"mount": "/", "readBps": 3}], "net": [{"name": "eth0", "rxBps": 2}]},
             "removedOnMachineAt": "r", "update": {"state": "downloading", "from": "1", "to": "2", "words": "w"},
             "controls": ["c"]})"});
    expectRoundTrip<MachinePairedBy>({R"({"id": "u", "username": "n"})"});
    expectRoundTrip<MachineUpdateState>({"{}"});
    expectRoundTrip<MachineFacts>({"{}"});
    expectRoundTrip<MachineDiskFacts>({R"({"mount": "C:", "fs": "ntfs"})"});
    expectRoundTrip<MachinePairingCode>({kCode});
    expectRoundTrip<MachineInstallLines>({R"({"linux": "l", "windows": "w"})"});
    expectRoundTrip<MachineSample>(
        {R"({"at": "t", "cpuMax": 99, "uptimeS": 18446744073709551615, "rebootPending": true})"});
    expectRoundTrip<MachineDiskSample>({R"({"mount": "/", "used": 1, "writeBps": 0.5})"});
    expectRoundTrip<MachineNetSample>({"{}"});
    expectRoundTrip<MachineMetricsPayload>({R"({"agentId": "a", "range": "hour", "points": [{"at": "t"}]})"});
}
