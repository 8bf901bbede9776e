// Media operations: fresh signed links for attachment links, read element by element against the number of
// links sent.
#include "core/net/ops/media_ops.h"

#include "ops_test_support.h"

using talemo::Json;
using namespace talemo::test;

static std::vector<OpCase> mediaCases() {
    const QStringList two{"https://h/api/media/attachments/1/a.png?ex=1&hm=a",
                          "https://h/api/media/attachments/2/b.png"};
    const Json sent{{"urls", {two[0].toStdString(), two[1].toStdString()}}};
    auto refresh = [two](const Areas& g) { return asJsonTask(g.media().refreshAttachmentUrls(two)); };
    return std::vector<OpCase>{
        {"attachments:refresh",
         refresh,
         sent,
         {{"urls", {"https://h/new1", "https://h/new2"}}},
         {"https://h/new1", "https://h/new2"}},
        // An element that is not a text is none; a list of another length, or none at all, gives all none.
        {"attachments:refresh",
         refresh,
         sent,
         {{"urls", {"https://h/new1", 7}}},
         {"https://h/new1", nullptr}},
        {"attachments:refresh", refresh, sent, {{"urls", {"https://h/new1"}}}, {nullptr, nullptr}},
        {"attachments:refresh", refresh, sent, Json::object(), {nullptr, nullptr}},
        {"attachments:refresh", refresh, sent, {{"urls", "https://h/new1"}}, {nullptr, nullptr}},
        {"attachments:refresh", refresh, sent, Json::array(), {nullptr, nullptr}},
    };
}

TEST_F(FakeOpsTest, MediaOperationsSendTheirKeysInOrderAndReadTheirResults) {
    runTable(connected(), mediaCases());
}

TEST_F(OpsTest, MediaOperationsReachTheBackend) {
    runTable(connected(), firstRows(mediaCases()));
}
