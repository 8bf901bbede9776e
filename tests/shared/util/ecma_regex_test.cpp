// The ECMAScript regex wrapper: compile failures as values, UTF-16 offsets, groups, the engine's limits.
// What JavaScript gives for each pattern is checked by ecma_regex_table_test.cpp.
#include <gtest/gtest.h>

#include "shared/util/ecma_regex.h"

using talemo::util::EcmaRegex;

TEST(EcmaRegex, BadPatternsAreValuesWithAReason) {
    struct Case {
        const char* pattern;
        const char* reason;
    };
    const Case cases[] = {
        {"(a", "Unterminated group at position 0"},
        {"a)", "Unmatched ')' at position 1"},
        {"[z-a]", "Range out of order in character class at position 0"},
        {"\\", "\\ at end of pattern at position 0"},
        {"(?<n>a)(?<n>b)", "Duplicate capture group name at position 7"},
        {"a{2,1}", "numbers out of order in {} quantifier at position 1"},
        {"a++", "Nothing to repeat at position 2"},
        {"(?<=a+)b", "Lookbehind of variable length is not supported"},
        {"\\p{Kawi}", "Invalid property name at position 0"},
        {"\\p{sc=Garay}", "Unsupported Unicode property at position 0"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(EcmaRegex::compile(QString::fromUtf8(c.pattern), &error).has_value()) << c.pattern;
        EXPECT_EQ(error, QString::fromUtf8(c.reason)) << c.pattern;
    }
    QString error = QStringLiteral("stale");
    EXPECT_TRUE(EcmaRegex::compile(u"a+", &error).has_value());
    EXPECT_TRUE(error.isEmpty());
}

TEST(EcmaRegex, OffsetsAreUtf16Units) {
    const auto regex = EcmaRegex::compile(u"(?<word>\\p{L}+)(x)?(\\d)");
    ASSERT_TRUE(regex.has_value());
    EXPECT_EQ(regex->captureCount(), 3);
    EXPECT_EQ(regex->groupNumber(u"word"), 1);
    EXPECT_EQ(regex->groupNumber(u"x"), -1);
    EXPECT_EQ(regex->groupName(1), u"word");
    EXPECT_EQ(regex->groupName(2), QString());
    // A character outside the basic plane takes two units, a Cyrillic letter one.
    const QString subject = QString::fromUtf8("\xF0\x9F\x98\x80 жук7");
    const auto match = regex->search(subject);
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->start(), 3);
    EXPECT_EQ(match->length(), 4);
    EXPECT_EQ(match->captured(1), QString::fromUtf8("жук"));
    EXPECT_FALSE(match->groups[2].text.has_value());
    EXPECT_EQ(match->groups[2].start, -1);
    EXPECT_EQ(match->captured(2), QString());
    EXPECT_EQ(match->captured(3), u"7");
    EXPECT_EQ(match->groups[3].start, 6);
    EXPECT_EQ(match->captured(9), QString());

    const QString twice = subject + u' ' + subject;
    const auto second = regex->search(twice, match->start() + match->length());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->start(), subject.size() + 1 + 3);
    EXPECT_FALSE(regex->search(twice, twice.size() + 1).has_value());
}

// Lone surrogates cannot go into the table's JSON. Without the u flag they are code units like any
// other; with it they are characters of their own, and a search that starts inside a pair starts at it.
TEST(EcmaRegex, LoneSurrogates) {
    const QString lone = QString(QChar(0xD83D)) + u'a';
    const auto units = EcmaRegex::compile(u"^.a$", EcmaRegex::Options{.unicode = false});
    ASSERT_TRUE(units.has_value());
    EXPECT_TRUE(units->matches(lone));
    const auto points = EcmaRegex::compile(u"[^]a|b");
    ASSERT_TRUE(points.has_value());
    QString error;
    const auto match = points->search(lone, 0, &error);
    ASSERT_TRUE(match.has_value());
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(match->captured(0), lone);
    EXPECT_EQ(points->searchAll(lone + u'b').size(), 2u);

    const auto any = EcmaRegex::compile(u"[^]");
    ASSERT_TRUE(any.has_value());
    const auto inside = any->search(QString::fromUtf8("\xF0\x9F\x98\x80"), 1);
    ASSERT_TRUE(inside.has_value());
    EXPECT_EQ(inside->start(), 0);
    EXPECT_EQ(inside->length(), 2);
}

// A pattern that backtracks without end gives up with a reason instead of blocking its caller; patterns
// that only scan far stay within the limits.
TEST(EcmaRegex, CatastrophicPatternsGiveUp) {
    const auto nested = EcmaRegex::compile(u"^(a+)+$");
    ASSERT_TRUE(nested.has_value());
    const QString as = QString(40, u'a') + u'!';
    QString error;
    EXPECT_FALSE(nested->search(as, 0, &error).has_value());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(nested->searchAll(as, &error).empty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(nested->matches(QString(40, u'a'), &error));
    EXPECT_TRUE(error.isEmpty());

    // A quoted value of 256 Ki characters, as in a large logged JSON document.
    const auto quoted =
        EcmaRegex::compile(u"(\"(?:[^\"\\\\]|\\\\.)*\"|[^\\s,]+)", EcmaRegex::Options{.unicode = false});
    ASSERT_TRUE(quoted.has_value());
    const QString text = QStringLiteral("\"") + QString(1 << 18, u'x') + QStringLiteral("\\\"x\" tail");
    const auto match = quoted->search(text, 0, &error);
    ASSERT_TRUE(match.has_value()) << error.toStdString();
    EXPECT_EQ(match->length(), text.size() - 5);
}
