// ISO-8601 reading and writing of instants.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/json/failures.h"
#include "core/json/instant.h"

using talemo::json::FormatFailure;
using talemo::json::Instant;

namespace {

constexpr std::int64_t kUs2024 = 1'704'067'200'000'000;  // 2024-01-01T00:00:00Z
constexpr std::int64_t kUsHour = 3'600'000'000;
constexpr std::int64_t kUsDay = 24 * kUsHour;

// Sets the machine's local zone to a fixed POSIX zone for the life of the object.
class LocalZone {
public:
    explicit LocalZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) {
            hadOld_ = true;
            old_ = old;
        }
        setenv("TZ", tz, 1);
        tzset();
    }
    ~LocalZone() {
        if (hadOld_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

}  // namespace

TEST(Instant, ReadsEveryFormOfTheText) {
    struct Case {
        const char* text;
        std::int64_t micros;  // since the epoch
    };
    const Case cases[] = {
        {"2024-01-01T00:00:00Z", kUs2024},
        {"2024-01-01T00:00:00.000Z", kUs2024},
        {"20240101T000000Z", kUs2024},
        {"2024-0101 00:00z", kUs2024},
        {"2024-01-01T00Z", kUs2024},
        {"2024-01-01T0000Z", kUs2024},
        {"2024-01-01T00:00:00.5Z", kUs2024 + 500'000},
        {"2024-01-01T00:00:00,123456789Z", kUs2024 + 123'456},  // only six digits count
        {"2024-01-01T00:00:00.000001Z", kUs2024 + 1},
        {"2024-01-01T01:30:00+01:30", kUs2024},
        {"2024-01-01T01:30:00+0130", kUs2024},
        {"2024-01-01T01:00:00 +01", kUs2024},
        {"2023-12-31T23:00:00-01:00", kUs2024},
        {"2023-12-31T23:00:00 Z", kUs2024 - kUsHour},
        {"+002024-01-01T00:00:00Z", kUs2024},
        {"202401-01T00:00:00Z", kUs2024},
        {"1970-01-01T00:00:00Z", 0},
        {"1969-12-31T23:59:59.999999Z", -1},
        {"-0001-01-01T00:00:00Z", -62'198'755'200'000'000},
        {"+275760-09-13T00:00:00Z", 8'640'000'000'000'000'000},
        {"-271821-04-20T00:00:00Z", -8'640'000'000'000'000'000},
        {"2024-02-29T12:00:00Z", kUs2024 + (31 + 28) * kUsDay + 12 * kUsHour},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Instant instant = Instant::parse(QString::fromLatin1(c.text));
        EXPECT_EQ(instant.microsecondsSinceEpoch(), c.micros);
        EXPECT_TRUE(instant.isUtc());
    }
}

TEST(Instant, RefusesTextsOutsideTheForm) {
    const char* texts[] = {
        "",
        "2024",
        "2024-01",
        "24-01-01",
        "2024-1-01",
        "2024-01-01T",
        "2024-01-01T1",
        "2024-01-01t00:00Z",
        "2024-01-01T00:0Z",
        "2024-01-01T00:00:00.Z",
        "2024-01-01T00:00:00Zx",
        " 2024-01-01",
        "2024-01-01 ",
        "2024-01-01T00:00:00+1",
        "2024-01-01T00:00:00+01:",
        "2024-01-01Z",
        "1234567-01-01",
        "2024-13-01",
        "2024-00-01",
        "2023-02-29",
        "2024-04-31",
        "2024-01-01T24:00:00Z",
        "2024-01-01T00:60Z",
        "2024-01-01T00:00:60Z",
        "+275760-09-13T00:00:00.001Z",
        "-271821-04-19T23:59:59Z",
        "２０２４-01-01",  // digits of another script
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Instant::parse(QString::fromUtf8(text)), FormatFailure);
        EXPECT_FALSE(Instant::tryParse(QString::fromUtf8(text)).has_value());
    }
}

TEST(Instant, WritesMillisecondsAlwaysAndMicrosecondsWhenSet) {
    struct Case {
        std::int64_t micros;
        const char* text;
    };
    const Case cases[] = {
        {kUs2024, "2024-01-01T00:00:00.000Z"},
        {kUs2024 + 1'024'000, "2024-01-01T00:00:01.024Z"},
        {kUs2024 + 1'000'001, "2024-01-01T00:00:01.000001Z"},
        {kUs2024 + 123'456, "2024-01-01T00:00:00.123456Z"},
        {-1, "1969-12-31T23:59:59.999999Z"},
        {-62'198'755'200'000'000, "-0001-01-01T00:00:00.000Z"},
        {-62'167'219'200'000'000, "0000-01-01T00:00:00.000Z"},
        {253'402'300'799'000'000, "9999-12-31T23:59:59.000Z"},
        {253'402'300'800'000'000, "+010000-01-01T00:00:00.000Z"},
        {-377'705'116'800'000'000, "-9999-01-01T00:00:00.000Z"},
        {-377'736'739'200'000'000, "-010000-01-01T00:00:00.000Z"},
        {8'640'000'000'000'000'000, "+275760-09-13T00:00:00.000Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Instant::fromMicroseconds(c.micros).toIso8601(), QString::fromLatin1(c.text));
        EXPECT_EQ(Instant::parse(QString::fromLatin1(c.text)), Instant::fromMicroseconds(c.micros));
    }
}

TEST(Instant, TextsWithoutZoneAreLocalTimes) {
    const LocalZone zone("TST-03");  // three hours east of UTC, no clock changes
    const Instant local = Instant::parse(u"2024-01-01T03:00:00");
    EXPECT_FALSE(local.isUtc());
    EXPECT_EQ(local.microsecondsSinceEpoch(), kUs2024);
    EXPECT_EQ(local.toIso8601(), QStringLiteral("2024-01-01T03:00:00.000"));
    EXPECT_EQ(local.toUtc().toIso8601(), QStringLiteral("2024-01-01T00:00:00.000Z"));
    EXPECT_EQ(Instant::parse(u"20240101").microsecondsSinceEpoch(), kUs2024 - 3 * kUsHour);

    // Same point in time, but one is held as UTC: not equal.
    EXPECT_NE(local, Instant::parse(u"2024-01-01T00:00:00Z"));
    EXPECT_EQ(local.toUtc(), Instant::parse(u"2024-01-01T00:00:00Z"));
}

TEST(Instant, LocalTimesFollowClockChanges) {
    const LocalZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const Instant winter = Instant::parse(u"2024-01-15T12:00:00");
    const Instant summer = Instant::parse(u"2024-07-15T12:00:00");
    EXPECT_EQ(winter.toUtc().toIso8601(), QStringLiteral("2024-01-15T11:00:00.000Z"));
    EXPECT_EQ(summer.toUtc().toIso8601(), QStringLiteral("2024-07-15T10:00:00.000Z"));
    EXPECT_EQ(summer.toIso8601(), QStringLiteral("2024-07-15T12:00:00.000"));
    // The hour shown twice when clocks go back is its first occurrence; a skipped time lands after the gap.
    EXPECT_EQ(Instant::parse(u"2024-10-27T02:30:00").toUtc().toIso8601(),
              QStringLiteral("2024-10-27T00:30:00.000Z"));
    EXPECT_EQ(Instant::parse(u"2024-03-31T02:30:00").toUtc().toIso8601(),
              QStringLiteral("2024-03-31T01:30:00.000Z"));
    EXPECT_EQ(Instant::parse(u"2024-03-31T02:30:00").toIso8601(), QStringLiteral("2024-03-31T03:30:00.000"));
}
