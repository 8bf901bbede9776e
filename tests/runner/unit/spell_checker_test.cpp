#include "spell_checker.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace talemo::runner {
namespace {

using Issue = SpellChecker::Issue;

std::vector<std::pair<int, int>> ranges(const std::vector<Issue>& issues) {
    std::vector<std::pair<int, int>> out;
    for (const Issue& issue : issues) out.emplace_back(issue.start, issue.length);
    return out;
}

// Loading the Russian dictionary takes a while: the tests that only read share one checker.
const SpellChecker& shared() {
    static const SpellChecker* checker = new SpellChecker;
    return *checker;
}

TEST(SpellChecker, LoadsRussianAndEnglish) {
    const SpellChecker& checker = shared();
    EXPECT_EQ(checker.languages(), (QStringList{QStringLiteral("ru-RU"), QStringLiteral("en-US")}));
}

TEST(SpellChecker, OffsetsCountUtf16UnitsAndEachWordIsJudgedByItsScript) {
    const SpellChecker& checker = shared();
    struct Case {
        QString text;
        std::vector<std::pair<int, int>> issues;
    };
    const Case cases[] = {
        {QString(), {}},
        {QStringLiteral("hello world"), {}},
        {QStringLiteral("привет мир"), {}},
        // The emoji is two UTF-16 units: the misspelt word starts at 3.
        {QStringLiteral("😀 helllo"), {{3, 6}}},
        // Cyrillic words first, then the others, each in text order.
        {QStringLiteral("🎉 wrlod превет 😀 мир don't"), {{9, 6}, {3, 5}}},
        // A Latin word in Russian text is judged by English alone, so a correct one is not reported.
        {QStringLiteral("скачай update сегодня"), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ranges(checker.check(c.text)), c.issues) << c.text.toStdString();
    }
}

TEST(SpellChecker, SuggestsAtMostFiveReplacementsFromTheWordsScript) {
    const QStringList russian = shared().suggest(QStringLiteral("превет"));
    EXPECT_LE(russian.size(), 5);
    EXPECT_TRUE(russian.contains(QStringLiteral("привет")));
    EXPECT_TRUE(shared().suggest(QStringLiteral("helllo")).contains(QStringLiteral("hello")));
}

TEST(SpellChecker, ACheckAskedToStopEndsBetweenWords) {
    int asked = 0;
    const auto issues = shared().check(QStringLiteral("wrlod helllo превет"), [&] { return ++asked > 1; });
    EXPECT_GE(asked, 2);
    EXPECT_TRUE(issues.empty());
}

TEST(SpellChecker, AddedWordsAreAcceptedAndKeptForTheNextStart) {
    QTemporaryDir dir;
    const QString personal = dir.filePath(QStringLiteral("words.txt"));
    {
        SpellChecker checker(QStringLiteral("/usr/share/hunspell"), {"ru-RU", "en-US"}, personal);
        checker.add(QStringLiteral("талемошка"));
        checker.add(QStringLiteral("two words"));  // no word: ignored
        EXPECT_TRUE(checker.check(QStringLiteral("талемошка")).empty());
    }
    SpellChecker again(QStringLiteral("/usr/share/hunspell"), {"ru-RU", "en-US"}, personal);
    EXPECT_TRUE(again.check(QStringLiteral("талемошка")).empty());
    EXPECT_EQ(ranges(again.check(QStringLiteral("twoo"))), (std::vector<std::pair<int, int>>{{0, 4}}));
}

TEST(SpellChecker, WithoutDictionariesNothingIsReported) {
    SpellChecker checker(QStringLiteral("/nonexistent"));
    EXPECT_TRUE(checker.languages().isEmpty());
    EXPECT_TRUE(checker.check(QStringLiteral("превет helllo")).empty());
}

}  // namespace
}  // namespace talemo::runner
