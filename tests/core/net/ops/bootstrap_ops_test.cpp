// The ready snapshot operation: an empty object out, the snapshot read from the data, 45 seconds to answer.
#include "core/net/ops/bootstrap_ops.h"

#include "core/contracts/bootstrap.gen.h"
#include "ops_test_support.h"

using namespace std::chrono_literals;
using namespace talemo::contracts;
using talemo::Json;
using namespace talemo::test;

namespace {

const Json kSnapshot{{"me", {{"id", "1"}, {"username", "u"}, {"displayName", "U"}}},
                     {"servers", Json::array({{{"id", "s1"}, {"name", "S"}, {"ownerId", "1"}}})},
                     {"privacy", Json::object()},
                     {"serverTs", 1'700'000'000'000}};

}  // namespace

static std::vector<OpCase> bootstrapCases() {
    return {
        {"bootstrap:ready", [](const Areas& a) { return asJsonTask(a.bootstrap().ready()); }, Json::object(),
         kSnapshot, recordOf<ReadySnapshot>(kSnapshot)},
    };
}

TEST_F(FakeOpsTest, BootstrapReadySendsAnEmptyObjectAndReadsTheSnapshot) {
    runTable(connected(), bootstrapCases());
}

TEST_F(OpsTest, BootstrapOperationsReachTheBackend) {
    runTable(connected(), firstRows(bootstrapCases()));
}

TEST_F(FakeOpsTest, BootstrapReadyWaitsFortyFiveSeconds) {
    runTimeouts(connected(),
                {{"bootstrap:ready", 45s, [](const Areas& a) { return asJsonTask(a.bootstrap().ready()); }}});
}
