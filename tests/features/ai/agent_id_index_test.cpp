// The id index of the confirmation names: every id of a large list found at its record, ids of every
// length around the eight-byte steps, unknown ids, a repeated id, and an index with nothing in it.
#include <gtest/gtest.h>

#include <deque>

#include "features/ai/agent/agent_ask.h"

using talemo::ai::AgentIdIndex;

namespace {

struct Record {
    QString id;
};

AgentIdIndex<Record> indexOf(const std::deque<Record>& records) {
    AgentIdIndex<Record> index;
    index.reset(records.size());
    for (const Record& r : records) index.insert(QStringView(r.id), &r);
    return index;
}

TEST(AgentIdIndexTest, FindsEveryIdOfALargeListAtItsRecord) {
    std::deque<Record> records;
    for (int i = 0; i < 3000; ++i) records.push_back({QStringLiteral("s%1c%2").arg(i / 500).arg(i % 500)});
    const auto index = indexOf(records);
    EXPECT_EQ(index.size(), 3000);
    for (const Record& r : records) EXPECT_EQ(index.find(r.id), &r) << r.id.toStdString();
    for (const char* unknown : {"", "s0", "s6c0", "s0c500", "S0c0", "s0c0 "})
        EXPECT_EQ(index.find(QString::fromLatin1(unknown)), nullptr) << unknown;
}

TEST(AgentIdIndexTest, IdsOfEveryShortLengthAreTold) {
    // The same prefix cut at 0 to 12 units: each one its own id, whatever its tail.
    const QString full = QStringLiteral("abcdefghijkl");
    std::deque<Record> records;
    for (qsizetype n = 0; n <= full.size(); ++n) records.push_back({full.left(n)});
    records.push_back({QStringLiteral("ab\u00e9\u4e2d")});
    const auto index = indexOf(records);
    EXPECT_EQ(index.size(), qsizetype(records.size()));
    for (const Record& r : records) EXPECT_EQ(index.find(r.id), &r) << r.id.size();
    EXPECT_EQ(index.find(QStringLiteral("ab\u00e9\u4e2e")), nullptr);
}

TEST(AgentIdIndexTest, ARepeatedIdFindsItsLastRecord) {
    const std::deque<Record> records{{"a"}, {"b"}, {"a"}};
    const auto index = indexOf(records);
    EXPECT_EQ(index.size(), 2);
    EXPECT_EQ(index.find(QStringLiteral("a")), &records[2]);
    EXPECT_EQ(index.find(QStringLiteral("b")), &records[1]);
}

TEST(AgentIdIndexTest, AnEmptyIndexFindsNothing) {
    const AgentIdIndex<Record> never;
    EXPECT_EQ(never.find(QStringLiteral("a")), nullptr);
    EXPECT_EQ(never.size(), 0);
    EXPECT_EQ(indexOf({}).find(QString()), nullptr);
}

}  // namespace
