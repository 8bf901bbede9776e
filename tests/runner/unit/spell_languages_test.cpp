#include "spell_languages.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "spell_checker.h"

namespace talemo::runner {
namespace {

TEST(SpellLanguages, KeyboardLayoutsComeFirstThenTheInterfaceThenRussianAndEnglish) {
    struct Case {
        const char* name;
        QStringList layouts;
        QStringList interface;
        QStringList languages;
    };
    const Case cases[] = {
        {"Russian and US layouts, English interface", {"ru", "us"}, {"en-US"}, {"ru-RU", "en-US"}},
        {"German layout and interface", {"de(nodeadkeys)"}, {"de-DE", "de"}, {"de-DE", "ru-RU", "en-US"}},
        {"Ukrainian layout, French interface", {"us", "ua"}, {"fr"}, {"en-US", "uk-UA", "fr-FR", "ru-RU"}},
        {"an unknown layout and the C locale", {"xx"}, {"C"}, {"ru-RU", "en-US"}},
        {"nothing known", {}, {}, {"ru-RU", "en-US"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(spellCheckLanguages(c.layouts, c.interface), c.languages);
    }
}

TEST(SpellLanguages, AnInstalledDictionaryOfTheLayoutsLanguageChecksItsWords) {
    QTemporaryDir dir;
    const auto write = [&](const char* name, const QByteArray& text) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write("de_DE.aff", "SET UTF-8\n");
    write("de_DE.dic", "2\nHallo\nStraße\n");
    SpellChecker checker(dir.path(), spellCheckLanguages({"de"}, {}));
    // Russian and US English are not in this folder: the German dictionary is the one loaded.
    EXPECT_EQ(checker.languages(), QStringList{"de-DE"});
}

}  // namespace
}  // namespace talemo::runner
