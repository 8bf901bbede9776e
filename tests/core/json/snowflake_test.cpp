// Creation times of ids.
#include <gtest/gtest.h>

#include "core/json/failures.h"
#include "core/json/snowflake.h"

using talemo::json::Instant;
using talemo::json::RangeFailure;
using talemo::json::snowflakeTime;

TEST(SnowflakeTime, GivesTheCreationInstantOfAnId) {
    struct Case {
        const char* id;
        const char* time;  // null: none
    };
    const Case cases[] = {
        {"4095", "2024-01-01T00:00:00.000Z"},
        {"4096", "2024-01-01T00:00:00.001Z"},
        {"4194304", "2024-01-01T00:00:01.024Z"},
        {" 4096 ", "2024-01-01T00:00:00.001Z"},
        {"\t\n4096\u00a0", "2024-01-01T00:00:00.001Z"},
        {"0x1000", "2024-01-01T00:00:00.001Z"},
        {"0X1000", "2024-01-01T00:00:00.001Z"},
        {"+4096", "2024-01-01T00:00:00.001Z"},
        {"+0x1000", "2024-01-01T00:00:00.001Z"},
        {"00004096", "2024-01-01T00:00:00.001Z"},
        {"1", "2024-01-01T00:00:00.000Z"},
        {"9223372036854775807", "+073380-09-10T20:14:45.247Z"},   // the largest signed 64-bit id
        {"18446744073709551615", "+144737-05-23T16:29:30.495Z"},  // past the signed range
        {"35382460140748804095", "+275760-09-13T00:00:00.000Z"},  // the last id before the largest instant
        {"0", nullptr},
        {"-0", nullptr},
        {"-4096", nullptr},
        {"-0x1000", nullptr},
        {"-99999999999999999999999999999999999999999", nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {"12a", nullptr},
        {"0x", nullptr},
        {"0x12g", nullptr},
        {"4 096", nullptr},
        {"+-4096", nullptr},
        {"1e5", nullptr},
        {"4096.0", nullptr},
        {"٤٠٩٦", nullptr},  // digits of another script
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto time = snowflakeTime(QString::fromUtf8(c.id));
        if (c.time == nullptr) {
            EXPECT_FALSE(time.has_value());
        } else {
            ASSERT_TRUE(time.has_value());
            EXPECT_TRUE(time->isUtc());
            EXPECT_EQ(time->toIso8601(), QString::fromUtf8(c.time));
        }
    }
}

TEST(SnowflakeTime, FailsPastTheLargestInstant) {
    const char* ids[] = {
        "35382460140748804096",
        "0x1EB07C008A0C01000",
        "999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999",
    };
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        EXPECT_THROW(snowflakeTime(QString::fromLatin1(id)), RangeFailure);
    }
}
