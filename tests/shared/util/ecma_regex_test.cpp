// The ECMAScript regex wrapper: compile failures as values, UTF-16 offsets, groups.
#include <gtest/gtest.h>

#include "shared/util/ecma_regex.h"

using talemo::util::EcmaRegex;

TEST(EcmaRegex, BadPatternsAreValuesNotCrashes) {
    for (const char* pattern : {"(a", "a)", "[z-a]", "\\", "(?<n>a)(?<n>b)", "a{2,1}"}) {
        QString error;
        EXPECT_FALSE(EcmaRegex::compile(QString::fromUtf8(pattern), &error).has_value()) << pattern;
        EXPECT_FALSE(error.isEmpty()) << pattern;
    }
}

TEST(EcmaRegex, OffsetsAreUtf16Units) {
    const auto regex = EcmaRegex::compile(u"(?<word>\\p{L}+)(x)?(\\d)");
    ASSERT_TRUE(regex.has_value());
    EXPECT_EQ(regex->captureCount(), 3);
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

TEST(EcmaRegex, EcmaScriptSemantics) {
    struct Case {
        const char16_t* pattern;
        const char16_t* subject;
        bool matches;
    };
    const Case cases[] = {
        {u"^a$", u"a\n", false},          // "$" only at the very end
        {u"^b", u"a\nb", false},          // not multi-line
        {u"a.b", u"a\nb", false},         // "." does not match a line end
        {u"a.b", u"a\rb", false},
        {u"A", u"a", false},              // case-sensitive
        {u"\\u0041\\u{1F600}", u"A\U0001F600", true},
        {u"^.$", u"\U0001F600", true},    // one code point
        {u"(a)|\\1b", u"b", true},        // a back-reference to an unset group matches empty
    };
    for (const Case& c : cases) {
        const auto regex = EcmaRegex::compile(QStringView(c.pattern));
        ASSERT_TRUE(regex.has_value()) << QString::fromUtf16(c.pattern).toStdString();
        EXPECT_EQ(regex->matches(QStringView(c.subject)), c.matches) << QString::fromUtf16(c.pattern).toStdString();
    }
}
