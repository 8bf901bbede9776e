// Translation look-up: the fallback chain, plural forms of both languages, placeholders, and the built-in
// tables.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

#include "core/i18n/translator.h"

using talemo::i18n::I18nData;
using talemo::i18n::Translator;
using talemo::i18n::TrArgs;

namespace {

std::shared_ptr<const I18nData> sample() {
    return std::make_shared<const I18nData>(std::map<QString, I18nData::Table>{
        {QStringLiteral("ru"),
         {{QStringLiteral("greet"), QStringLiteral("Привет, {name}! {name}?")},
          {QStringLiteral("files"), QStringLiteral("{count} файл|{count} файла|{count} файлов")},
          {QStringLiteral("pair"), QStringLiteral("{a} и {b}")}}},
        {QStringLiteral("en"),
         {{QStringLiteral("greet"), QStringLiteral("Hello, {name}! {name}?")},
          {QStringLiteral("files"), QStringLiteral("{count} file|{count} files")},
          {QStringLiteral("only.en"), QStringLiteral("{count} item|{count} items")},
          {QStringLiteral("pair"), QStringLiteral("{a} and {b}")}}},
    });
}

}  // namespace

TEST(PluralForm, RussianAndEnglishTables) {
    struct Case {
        const char* language;
        long long n;
        int form;
    };
    const Case cases[] = {
        {"ru", 1, 0},  {"ru", 21, 0}, {"ru", 101, 0}, {"ru", -1, 0},  {"ru", 2, 1},         {"ru", 3, 1},
        {"ru", 4, 1},  {"ru", 22, 1}, {"ru", 104, 1}, {"ru", 0, 2},   {"ru", 5, 2},         {"ru", 11, 2},
        {"ru", 12, 2}, {"ru", 13, 2}, {"ru", 14, 2},  {"ru", 111, 2}, {"ru", 112, 2},       {"en", 0, 1},
        {"en", 1, 0},  {"en", 2, 1},  {"en", 21, 1},  {"en", -1, 0},  {"ru", INT64_MIN, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(I18nData::pluralForm(QString::fromLatin1(c.language), c.n), c.form)
            << c.language << " " << c.n;
    }
}

TEST(Translator, LooksUpFallsBackAndPicksPluralForms) {
    const Translator ru(sample(), QStringLiteral("ru"));
    const Translator en(sample(), QStringLiteral("en"));
    struct Case {
        const Translator* tr;
        const char* key;
        TrArgs args;
        QString expected;
    };
    const Case cases[] = {
        {&ru, "greet", {{"name", "Аня"}}, QStringLiteral("Привет, Аня! Аня?")},
        {&ru, "files", {{"count", 1}}, QStringLiteral("1 файл")},
        {&ru, "files", {{"count", 2}}, QStringLiteral("2 файла")},
        {&ru, "files", {{"count", 5}}, QStringLiteral("5 файлов")},
        {&ru, "files", {{"count", 11}}, QStringLiteral("11 файлов")},
        {&ru, "files", {{"count", 21}}, QStringLiteral("21 файл")},
        {&ru, "files", {{"count", 22}}, QStringLiteral("22 файла")},
        {&ru, "files", {{"count", 111}}, QStringLiteral("111 файлов")},
        {&en, "files", {{"count", 0}}, QStringLiteral("0 files")},
        {&en, "files", {{"count", 1}}, QStringLiteral("1 file")},
        {&en, "files", {{"count", 2}}, QStringLiteral("2 files")},
        // Russian falls back to an English text of two forms: form 2 is clamped to the last one.
        {&ru, "only.en", {{"count", 5}}, QStringLiteral("5 items")},
        // A count that is not an integer selects no form.
        {&en, "files", {{"count", 2.5}}, QStringLiteral("2.5 file|2.5 files")},
        {&en, "files", {{"count", "2"}}, QStringLiteral("2 file|2 files")},
        {&en, "files", {}, QStringLiteral("{count} file|{count} files")},
        // Missing everywhere: the key itself.
        {&ru, "no.such.key", {}, QStringLiteral("no.such.key")},
        // An absent value inserts the empty text; a placeholder without an argument stays.
        {&en, "pair", {{"a", {}}}, QStringLiteral(" and {b}")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.tr->t(c.key, c.args), c.expected) << c.key;

    EXPECT_EQ(ru.plural("files", 3), QStringLiteral("3 файла"));
    EXPECT_EQ(Translator(sample(), QStringLiteral("de")).t("greet", {{"name", "Bo"}}),
              QStringLiteral("Hello, Bo! Bo?"));
    EXPECT_EQ(Translator().t("greet"), QStringLiteral("greet"));
}

TEST(Translator, SubstitutesEachPlaceholderOnceInOnePass) {
    const Translator en(sample(), QStringLiteral("en"));
    // A value that looks like another placeholder is inserted as it is, whatever the argument order.
    EXPECT_EQ(en.t("pair", {{"a", "{b}"}, {"b", "x"}}), QStringLiteral("{b} and x"));
    EXPECT_EQ(en.t("pair", {{"b", "{a}"}, {"a", "y"}}), QStringLiteral("y and {a}"));
    EXPECT_EQ(en.t("greet", {{"name", "{name}"}}), QStringLiteral("Hello, {name}! {name}?"));
    EXPECT_EQ(en.t("{{a}}", {{"a", "1"}}), QStringLiteral("{1}"));
}

TEST(I18nData, BuiltInTablesLoadAndRefuseBrokenOnes) {
    const I18nData data = I18nData::load();
    ASSERT_NE(data.table(QStringLiteral("ru")), nullptr);
    ASSERT_NE(data.table(QStringLiteral("en")), nullptr);
    EXPECT_EQ(data.resolve(QStringLiteral("en"), "common.cancel"), QStringLiteral("Cancel"));
    EXPECT_EQ(data.resolve(QStringLiteral("ru"), "common.cancel"), QStringLiteral("Отмена"));

    const auto table = I18nData::parseTable(R"({"a": 1, "b": true, "c": "x"})", QStringLiteral("t"));
    EXPECT_EQ(table.at(QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_EQ(table.at(QStringLiteral("b")), QStringLiteral("true"));
    for (const QByteArray& bad : {QByteArray("[1]"), QByteArray("{"), QByteArray("{\"a\": \"\xff\"}")}) {
        EXPECT_THROW(I18nData::parseTable(bad, QStringLiteral("t")), std::runtime_error) << bad.toStdString();
    }
    QTemporaryDir dir;
    QFile ru(dir.filePath(QStringLiteral("ru.json")));
    ASSERT_TRUE(ru.open(QIODevice::WriteOnly));
    ru.write("{}");
    ru.close();
    EXPECT_THROW(I18nData::loadFrom(dir.path()), std::runtime_error) << "en.json is missing";
}

// A table is read at its first use: a broken one leaves the other language working and its own texts fall
// back to the keys.
TEST(I18nData, BrokenTableFallsBackToKeysAtItsFirstUse) {
    QTemporaryDir dir;
    for (const auto& [name, body] :
         {std::pair{"ru.json", QByteArray(R"({"k": "ключ"})")}, std::pair{"en.json", QByteArray("{")}}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
    }
    const I18nData data = I18nData::loadFrom(dir.path());
    EXPECT_EQ(data.resolve(QStringLiteral("ru"), "k"), QStringLiteral("ключ"));
    EXPECT_EQ(data.resolve(QStringLiteral("en"), "k"), QStringLiteral("k"));
    EXPECT_EQ(data.table(QStringLiteral("en")), nullptr);
    EXPECT_EQ(data.table(QStringLiteral("de")), nullptr);
}
