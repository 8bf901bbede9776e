#pragma once

#include <QAnyStringView>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace talemo::i18n {

// The interface languages, in their order.
inline constexpr const char* kLanguages[] = {"ru", "en"};

// The value's code when it is exactly "ru" or "en", none otherwise.
std::optional<QString> interfaceLanguage(const QString& value);
// The interface language of the system's locale, as the C library picks the language of messages: the first
// set of LC_ALL, LC_MESSAGES and LANG ("ru_RU.UTF-8" gives "ru"); English when none names a language of
// the interface ("C", "POSIX", "de_DE").
QString systemInterfaceLanguage();

// One argument value of a translation: an integer (the only kind that selects a plural form as "count"),
// a real, a text, or absent (inserted as the empty text).
class TrValue {
public:
    TrValue() = default;
    TrValue(int value) : value_(std::int64_t{value}) {}
    TrValue(long value) : value_(std::int64_t{value}) {}
    TrValue(long long value) : value_(std::int64_t{value}) {}
    TrValue(unsigned value) : value_(std::int64_t{value}) {}
    TrValue(unsigned long value) : value_(static_cast<std::int64_t>(value)) {}
    TrValue(double value) : value_(value) {}
    TrValue(QString value) : value_(std::move(value)) {}
    TrValue(const char* value) : value_(QString::fromUtf8(value)) {}

    std::optional<std::int64_t> integer() const;
    // The inserted form: decimal digits for numbers, the text itself, empty when absent.
    QString text() const;

private:
    std::variant<std::monostate, std::int64_t, double, QString> value_;
};

// Arguments by name, in the order they are given.
using TrArgs = std::vector<std::pair<QString, TrValue>>;

// The translation tables of both languages: language code → key → text.
class I18nData {
public:
    using Table = std::map<QString, QString>;

    I18nData() = default;
    explicit I18nData(std::map<QString, Table> tables) : tables_(std::move(tables)) {}

    // The tables built into the application ("ru" first, then "en"). Throws std::runtime_error when a table
    // is missing. Each table is read at its first use (from any thread): a process that shows one language
    // never holds the other's; a table that is not strict UTF-8 or not a JSON object is logged at that use
    // and its texts fall back as for a missing key.
    static I18nData load();
    // The same from a folder holding ru.json and en.json.
    static I18nData loadFrom(const QString& folder);
    // One table from its bytes (strict UTF-8 text of a JSON object; every member value becomes its text).
    static Table parseTable(const QByteArray& bytes, const QString& what);

    // The text of `key` in `language`, falling back to English and then to the key itself; the "count"
    // argument (an integer) picks the plural form of a text with "|"; each "{name}" is replaced by its
    // argument's value in one pass, so inserted values are never scanned again.
    QString resolve(const QString& language, QAnyStringView key, const TrArgs& args = {}) const;

    // The index of the plural form of `n` in `language` (ru: one, few, many; other languages: one, other).
    static int pluralForm(const QString& language, std::int64_t n);

    // The table of `language`, or none.
    const Table* table(const QString& language) const;

private:
    struct Pending;
    static I18nData loadWith(const QString& prefix);

    std::map<QString, Table> tables_;
    std::shared_ptr<Pending> pending_;  // the tables read at their first use
};

// Replaces each "{name}" of `text` that names an argument by the argument's value, scanning the text once:
// a value that itself contains "{other}" is inserted as it is.
QString substitute(const QString& text, const TrArgs& args);

}  // namespace talemo::i18n
