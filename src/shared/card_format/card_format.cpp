#include "shared/card_format/card_format.h"

#include <QDateTime>
#include <QTextBoundaryFinder>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/contracts/control/control_rights.h"
#include "core/i18n/number_text.h"
#include "shared/card_format/feed_time.h"

namespace talemo::card_format {

namespace {

const QStringList& palette() {
    static const QStringList names{QStringLiteral("blue"),   QStringLiteral("red"),
                                   QStringLiteral("green"),  QStringLiteral("yellow"),
                                   QStringLiteral("violet"), QStringLiteral("grey")};
    return names;
}

QString twoDigits(std::int64_t n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

const contracts::ControlCardValue* valueOf(const contracts::ControlCardPayload& card, const QString& id) {
    return card.values ? card.values->find(id) : nullptr;
}

}  // namespace

std::optional<std::int64_t> cardInstant(const std::optional<QString>& iso) {
    if (!iso || iso->isEmpty()) return std::nullopt;
    const std::optional<FeedInstant> at = readFeedInstant(*iso);
    if (!at) return std::nullopt;
    return at->millis();
}

QString cardNumber(double n, const QString& locale) {
    QString out;
    if (!std::isfinite(n)) {
        out = QString::number(n);
    } else if (n == std::round(n) && std::fabs(n) < 1e15) {
        out = QString::number(static_cast<long long>(std::llround(n)));
    } else {
        out = QString::number(n, 'f', 2);
        while (out.endsWith(QLatin1Char('0'))) out.chop(1);
        if (out.endsWith(QLatin1Char('.'))) out.chop(1);
        // A value that rounds to nothing reads 0, not "-0".
        if (out == QStringLiteral("-0")) out = QStringLiteral("0");
    }
    return i18n::decimalText(out, locale);
}

QString cardPlainText(const Json& v, const QString& locale) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_number()) return cardNumber(v.get<double>(), locale);
    if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    QString text = QString::fromStdString(v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    if (text.size() > 200) text = text.left(200) + QStringLiteral("…");
    return text;
}

std::optional<QString> cardValueText(const contracts::ControlCardField& field,
                                     const contracts::ControlCardValue* value, const i18n::Translator& tr,
                                     std::int64_t nowMs) {
    if (!value || value->v.isNull()) return std::nullopt;
    const Json& v = value->v.json();
    const QString& kind = field.kind;
    const QString locale = tr.language();
    if (kind == QStringLiteral("number") || kind == QStringLiteral("bar"))
        return v.is_number() ? cardNumber(v.get<double>(), locale) : cardPlainText(v, locale);
    if (kind == QStringLiteral("lamp") || kind == QStringLiteral("switch"))
        return cardLampWord(field, v.is_boolean() && v.get<bool>(), tr);
    if (kind == QStringLiteral("time")) {
        const std::optional<std::int64_t> at = cardInstant(value->at);
        if (!at) return std::nullopt;
        return cardMoment(*at, nowMs, tr);
    }
    if (kind == QStringLiteral("balance")) {
        QStringList parts;
        if (value->groups)
            for (const auto& g : *value->groups) parts << g.name + QLatin1Char(' ') + cardNumber(g.v, locale);
        return parts.join(QStringLiteral(" · "));
    }
    if (kind == QStringLiteral("table")) {
        std::int64_t n = 0;
        if (value->total)
            n = *value->total;
        else if (v.is_number())
            n = std::llround(v.get<double>());
        return tr.plural("controlCard.rows", n, {{QStringLiteral("n"), n}, {QStringLiteral("count"), n}});
    }
    if (kind == QStringLiteral("list")) {
        QStringList first;
        std::size_t count = 0;
        if (value->items) {
            count = value->items->size();
            for (std::size_t i = 0; i < count && i < 3; ++i) first << (*value->items)[i];
        }
        QString text = first.join(QStringLiteral(", "));
        if (count > 3 || (value->total && *value->total > 3)) text += QStringLiteral("…");
        return text;
    }
    return cardPlainText(v, locale);
}

QStringList cardHeaderParts(const contracts::ControlCardPayload& card, const i18n::Translator& tr,
                            std::int64_t nowMs) {
    QStringList parts;
    for (const auto& field : card.fields) {
        if (!field.header || field.kind == QStringLiteral("input")) continue;
        const contracts::ControlCardValue* value = valueOf(card, field.id);
        const QString text = cardValueText(field, value, tr, nowMs).value_or(QStringLiteral("—"));
        if (field.kind == QStringLiteral("bar")) {
            if (value && value->max)
                parts << text + QLatin1Char('/') + cardNumber(*value->max, tr.language());
            else
                parts << field.label + QLatin1Char(' ') + text;
        } else if (field.kind == QStringLiteral("number")) {
            if (value && value->of)
                parts << text + QLatin1Char(' ') + *value->of;
            else
                parts << field.label + QLatin1Char(' ') + text;
        } else if (field.kind == QStringLiteral("time")) {
            parts << field.label.toLower() + QLatin1Char(' ') + text;
        } else {
            parts << text;
        }
    }
    return parts;
}

QString cardMoment(std::int64_t momentMs, std::int64_t nowMs, const i18n::Translator& tr) {
    const std::int64_t d = momentMs - nowMs;
    const std::int64_t s = d / 1000;  // truncated toward zero
    if (s == 0) return tr.t("controlCard.time.now");
    if (d < 0) {
        const std::int64_t a = -s;
        if (a <= 59) return tr.plural("controlCard.time.secondsAgo", a, {{QStringLiteral("n"), a}});
        if (a <= 3599)
            return tr.plural("controlCard.time.minutesAgo", a / 60, {{QStringLiteral("n"), a / 60}});
        if (a <= 86399)
            return tr.plural("controlCard.time.hoursAgo", a / 3600, {{QStringLiteral("n"), a / 3600}});
        return tr.plural("controlCard.time.daysAgo", a / 86400, {{QStringLiteral("n"), a / 86400}});
    }
    QString t;
    if (s < 3600)
        t = QString::number(s / 60) + QLatin1Char(':') + twoDigits(s % 60);
    else
        t = QString::number(s / 3600) + QLatin1Char(':') + twoDigits((s % 3600) / 60);
    return tr.t("controlCard.time.in", {{QStringLiteral("t"), t}});
}

QString cardLampWord(const contracts::ControlCardField& field, bool on, const i18n::Translator& tr) {
    const std::optional<QString>& word = on ? field.on : field.off;
    if (word && !word->trimmed().isEmpty()) return word->trimmed();
    return on ? tr.t("controlCard.lamp.yes") : tr.t("controlCard.lamp.no");
}

QString cardOpWord(const QString& op, const i18n::Translator& tr) {
    if (op == QStringLiteral(">=")) return QStringLiteral("≥");
    if (op == QStringLiteral("<=")) return QStringLiteral("≤");
    if (op == QStringLiteral("!=")) return QStringLiteral("≠");
    if (op == QStringLiteral("contains")) return tr.t("controlCard.op.contains");
    return op;
}

std::optional<QString> cardPhrase(const contracts::ControlCardField& field, const i18n::Translator& tr) {
    const QString& kind = field.kind;
    const bool listy = kind == QStringLiteral("balance") || kind == QStringLiteral("table") ||
                       kind == QStringLiteral("list");
    if (!field.reduce && !listy) return std::nullopt;
    QStringList parts;
    parts << field.path;
    const contracts::ControlCardReduce* r = field.reduce ? &*field.reduce : nullptr;
    if (r && r->where && r->where->path && !r->where->path->isEmpty())
        parts << tr.t("controlCard.phrase.where", {{QStringLiteral("path"), *r->where->path},
                                                   {QStringLiteral("op"), cardOpWord(r->where->op, tr)},
                                                   {QStringLiteral("value"), r->where->value}});
    if (r && r->groupBy && !r->groupBy->isEmpty())
        parts << tr.t("controlCard.phrase.group", {{QStringLiteral("path"), *r->groupBy}});
    if (kind == QStringLiteral("balance") || kind == QStringLiteral("number") ||
        kind == QStringLiteral("bar")) {
        const QString of = r && r->of ? *r->of : QString();
        if (r && r->count == QStringLiteral("sum"))
            parts << tr.t("controlCard.phrase.sum", {{QStringLiteral("path"), of}});
        else if (r && r->count == QStringLiteral("avg"))
            parts << tr.t("controlCard.phrase.avg", {{QStringLiteral("path"), of}});
        else
            parts << tr.t("controlCard.phrase.count");
    }
    if (r && r->sort) {
        const bool balanceDefault = kind == QStringLiteral("balance") &&
                                    r->sort->by == QStringLiteral("value") &&
                                    r->sort->dir == QStringLiteral("desc");
        if (!balanceDefault) {
            const QString by = r->sort->by == QStringLiteral("value")  ? tr.t("controlCard.phrase.byValue")
                               : r->sort->by == QStringLiteral("name") ? tr.t("controlCard.phrase.byName")
                                                                       : r->sort->by;
            const char* key = r->sort->dir == QStringLiteral("asc")
                                  ? i18n::trKey("controlCard.phrase.sort.asc")
                                  : i18n::trKey("controlCard.phrase.sort.desc");
            parts << tr.t(key, {{QStringLiteral("by"), by}});
        }
    }
    if (r && r->first) parts << tr.t("controlCard.phrase.first", {{QStringLiteral("n"), *r->first}});
    parts << tr.t("controlCard.phrase.kind",
                  {{QStringLiteral("kind"), tr.t(QStringLiteral("controlCard.editor.kind.") + kind)}});
    QString out;
    if (!field.label.trimmed().isEmpty()) out = field.label.trimmed() + QStringLiteral(" — ");
    return out + parts.join(QStringLiteral(", "));
}

QString cardShortName(const QString& name) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    int count = 0;
    qsizetype cut = -1;
    while (finder.toNextBoundary() >= 0) {
        ++count;
        if (count == 24) cut = finder.position();
        if (count > 24) return name.left(cut) + QStringLiteral("…");
    }
    return name;
}

QString cardFreshness(const contracts::ControlCardPayload& card, std::int64_t nowMs,
                      const i18n::Translator& tr, const std::function<QString(std::int64_t)>& clock) {
    const std::optional<std::int64_t> at = cardInstant(card.valuesAt);
    if (!at) return tr.t("controlCard.fresh.waiting");
    if (cardLive(card) && card.state != QStringLiteral("down")) {
        const std::int64_t s = (nowMs - *at) / 1000;
        if (s < 5) return tr.t("controlCard.fresh.now");
        if (s < 60) return tr.plural("controlCard.fresh.seconds", s, {{QStringLiteral("n"), s}});
        if (s < 3600) return tr.plural("controlCard.fresh.minutes", s / 60, {{QStringLiteral("n"), s / 60}});
        return tr.t("controlCard.fresh.at", {{QStringLiteral("time"), clock(*at)}});
    }
    return tr.t("controlCard.fresh.dataAt", {{QStringLiteral("time"), clock(*at)}});
}

std::chrono::milliseconds cardTickEvery(const contracts::ControlCardPayload& card, std::int64_t nowMs) {
    using namespace std::chrono_literals;
    if (const std::optional<std::int64_t> at = cardInstant(card.valuesAt)) {
        const std::int64_t s = (nowMs - *at) / 1000;
        // A time ahead of now is fresh for a minute at most, so a wrong server clock cannot keep the card
        // ticking every second for ever.
        if (s < 60 && s > -60) return 1000ms;
    }
    for (const auto& field : card.fields) {
        if (field.kind != QStringLiteral("time")) continue;
        const contracts::ControlCardValue* value = valueOf(card, field.id);
        if (!value) continue;
        const std::optional<std::int64_t> at = cardInstant(value->at);
        if (at && std::llabs((nowMs - *at) / 1000) < 3600) return 1000ms;
    }
    return 60000ms;
}

bool cardLive(const contracts::ControlCardPayload& card) {
    return card.controlState == QStringLiteral("on") && card.enabled && !card.paused;
}

bool cardMayRefresh(const contracts::ControlCardPayload& card, const std::optional<QString>& level) {
    if (card.refresh == QStringLiteral("none")) return false;
    if (card.refresh == QStringLiteral("buttons"))
        return level && contracts::controlLevelAtLeast(*level, QStringLiteral("buttons"));
    return true;
}

QStringList cardGroupColors(const contracts::ControlCardField& field, const QStringList& names) {
    std::map<QString, QString> fixed;
    if (field.colors)
        for (std::size_t i = 0; i < field.colors->size(); ++i)
            if (palette().contains(field.colors->valueAt(i)))
                fixed[field.colors->keyAt(i)] = field.colors->valueAt(i);
    QStringList used;
    for (const QString& name : names)
        if (auto it = fixed.find(name); it != fixed.end()) used << it->second;
    QStringList pool;
    for (const QString& c : palette())
        if (!used.contains(c)) pool << c;
    if (pool.isEmpty()) pool = palette();
    QStringList out;
    int k = 0;
    for (const QString& name : names) {
        if (auto it = fixed.find(name); it != fixed.end()) {
            out << it->second;
        } else {
            out << pool[k % pool.size()];
            ++k;
        }
    }
    return out;
}

QStringList cardSelectOptions(const contracts::ControlCardField& field,
                              const contracts::ControlCardValue* value) {
    QStringList out;
    if (field.choices) {
        for (const QString& c : *field.choices) out << c;
        return out;
    }
    if (value && value->items)
        for (const QString& c : *value->items) out << c;
    return out;
}

std::optional<QString> cardSelectCurrent(const QStringList& options, const Json* value) {
    if (!value || value->is_null()) return std::nullopt;
    const QString text = cardPlainText(*value, QStringLiteral("en")).toLower();
    for (const QString& option : options)
        if (option.toLower() == text) return option;
    return std::nullopt;
}

QString cardClock(std::int64_t ms) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    return twoDigits(local.time().hour()) + QLatin1Char(':') + twoDigits(local.time().minute());
}

}  // namespace talemo::card_format
