#include "core/i18n/i18n_data.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "core/logging/app_logger.h"

namespace talemo::i18n {
namespace {

QString textForm(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Double: {
            const double d = value.toDouble();
            const auto asInt = static_cast<std::int64_t>(d);
            if (static_cast<double>(asInt) == d && std::abs(d) < 9.0e15) return QString::number(asInt);
            return QString::number(d, 'g', 17);
        }
        case QJsonValue::Null:
            return QStringLiteral("null");
        case QJsonValue::Array:
            return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Object:
            return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        default:
            return {};
    }
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("i18n: cannot read " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    }
    return file.readAll();
}

QString tableName(const QString& prefix, const char* code) {
    return prefix + QString::fromLatin1(code) + QStringLiteral(".json");
}

constexpr std::size_t kLanguageCount = std::size(kLanguages);

}  // namespace

struct I18nData::Pending {
    QString prefix;
    std::array<std::once_flag, kLanguageCount> once;
    std::array<std::optional<Table>, kLanguageCount> tables;
};

I18nData I18nData::loadWith(const QString& prefix) {
    for (const char* code : kLanguages) {
        const QString name = tableName(prefix, code);
        if (!QFile::exists(name)) throw std::runtime_error("i18n: cannot read " + name.toStdString());
    }
    I18nData data;
    data.pending_ = std::make_shared<Pending>();
    data.pending_->prefix = prefix;
    return data;
}

std::optional<QString> interfaceLanguage(const QString& value) {
    for (const char* code : kLanguages) {
        if (value == QLatin1String(code)) return value;
    }
    return std::nullopt;
}

QString systemInterfaceLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (value.isEmpty()) continue;
        // language[_territory][.codeset][@modifier]
        const QString language = value.section(u'.', 0, 0).section(u'@', 0, 0).section(u'_', 0, 0).toLower();
        return interfaceLanguage(language).value_or(QStringLiteral("en"));
    }
    return QStringLiteral("en");
}

std::optional<std::int64_t> TrValue::integer() const {
    if (const auto* i = std::get_if<std::int64_t>(&value_)) return *i;
    return std::nullopt;
}

QString TrValue::text() const {
    if (const auto* i = std::get_if<std::int64_t>(&value_)) return QString::number(*i);
    if (const auto* d = std::get_if<double>(&value_)) return QString::number(*d, 'g', 17);
    if (const auto* s = std::get_if<QString>(&value_)) return *s;
    return {};
}

I18nData I18nData::load() {
    return loadWith(QStringLiteral(":/talemo/i18n/"));
}

I18nData I18nData::loadFrom(const QString& folder) {
    return loadWith(folder + QLatin1Char('/'));
}

I18nData::Table I18nData::parseTable(const QByteArray& bytes, const QString& what) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw std::runtime_error("i18n: " + what.toStdString() + " is not valid UTF-8");
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        throw std::runtime_error("i18n: " + what.toStdString() + " is not a JSON object");
    }
    Table table;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) table.emplace(it.key(), textForm(it.value()));
    return table;
}

const I18nData::Table* I18nData::table(const QString& language) const {
    if (!pending_) {
        const auto it = tables_.find(language);
        return it == tables_.end() ? nullptr : &it->second;
    }
    for (std::size_t i = 0; i < kLanguageCount; ++i) {
        if (language != QLatin1String(kLanguages[i])) continue;
        Pending& p = *pending_;
        std::call_once(p.once[i], [&p, i] {
            const QString name = tableName(p.prefix, kLanguages[i]);
            try {
                p.tables[i] = parseTable(readFile(name), name);
            } catch (const std::exception& e) {
                logging::AppLogger::root().warning(QStringLiteral("i18n table.unreadable: ") +
                                                   QString::fromUtf8(e.what()));
            }
        });
        return p.tables[i] ? &*p.tables[i] : nullptr;
    }
    return nullptr;
}

int I18nData::pluralForm(const QString& language, std::int64_t n) {
    // The absolute value of the most negative integer does not fit: its remainders are those of its negation.
    const std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    if (language != QLatin1String("ru")) return magnitude == 1 ? 0 : 1;
    const auto r10 = magnitude % 10;
    const auto r100 = magnitude % 100;
    if (r10 == 1 && r100 != 11) return 0;
    if (r10 >= 2 && r10 <= 4 && (r100 < 12 || r100 > 14)) return 1;
    return 2;
}

QString I18nData::resolve(const QString& language, QAnyStringView key, const TrArgs& args) const {
    const QString name = key.toString();
    const QString* found = nullptr;
    for (const QString& code : {language, QStringLiteral("en")}) {
        if (const Table* t = table(code)) {
            const auto it = t->find(name);
            if (it != t->end()) {
                found = &it->second;
                break;
            }
        }
    }
    QString text = found ? *found : name;

    for (const auto& [argName, value] : args) {
        if (argName != QLatin1String("count")) continue;
        const auto count = value.integer();
        if (count && text.contains(QLatin1Char('|'))) {
            const QStringList forms = text.split(QLatin1Char('|'));
            const int index = std::clamp(pluralForm(language, *count), 0, static_cast<int>(forms.size()) - 1);
            text = forms.at(index);
        }
        break;
    }
    return substitute(text, args);
}

QString substitute(const QString& text, const TrArgs& args) {
    if (args.empty() || !text.contains(QLatin1Char('{'))) return text;
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('{'), at);
        if (open < 0) break;
        const qsizetype close = text.indexOf(QLatin1Char('}'), open + 1);
        if (close < 0) break;
        const QStringView name = QStringView(text).mid(open + 1, close - open - 1);
        const TrValue* value = nullptr;
        for (const auto& [argName, argValue] : args) {
            if (argName == name) {
                value = &argValue;
                break;
            }
        }
        if (!value) {
            // Not an argument: keep the brace and look for a placeholder starting after it.
            out += QStringView(text).mid(at, open + 1 - at);
            at = open + 1;
            continue;
        }
        out += QStringView(text).mid(at, open - at);
        out += value->text();
        at = close + 1;
    }
    out += QStringView(text).mid(at);
    return out;
}

}  // namespace talemo::i18n
