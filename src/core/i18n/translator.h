#pragma once

#include <QAnyStringView>
#include <QString>
#include <cstdint>
#include <memory>

#include "core/i18n/i18n_data.h"

namespace talemo::i18n {

// The tables and the interface language in effect. Screens call it with dotted keys written as literals:
//   tr.t("settings.about.terms"), tr.t("auth.greeting", {{"name", user}}), tr.plural("chat.members", n)
// (the key check of the build, tools/check_i18n_keys.py, collects these forms). A key built at run time
// is written out where it is chosen with trKey("...") / trPluralKey("...").
class Translator {
public:
    // Without tables every key resolves to itself.
    Translator() : Translator(nullptr, QStringLiteral("ru")) {}
    Translator(std::shared_ptr<const I18nData> data, QString language)
        : data_(std::move(data)), language_(std::move(language)) {}

    const QString& language() const { return language_; }
    const std::shared_ptr<const I18nData>& data() const { return data_; }

    QString t(QAnyStringView key, const TrArgs& args = {}) const;
    QString operator()(QAnyStringView key, const TrArgs& args = {}) const { return t(key, args); }
    // t with "count" = n placed before the other arguments.
    QString plural(QAnyStringView key, std::int64_t n, const TrArgs& args = {}) const;

    bool operator==(const Translator& other) const {
        return data_ == other.data_ && language_ == other.language_;
    }

private:
    std::shared_ptr<const I18nData> data_;
    QString language_;
};

// Marks a literal as a translation key (of one form / of plural forms) for the key check; returns it.
constexpr const char* trKey(const char* key) {
    return key;
}
constexpr const char* trPluralKey(const char* key) {
    return key;
}

}  // namespace talemo::i18n
