#include "features/ai/ai_formats.h"

#include "core/i18n/number_text.h"
#include "core/i18n/translator.h"

namespace talemo::ai {

namespace {

// `count` / `unit` rounded to tenths, halves away from zero, in integers.
QString scaled(std::int64_t count, std::int64_t unit, const char* suffix, const QString& separator) {
    const bool negative = count < 0;
    const std::int64_t magnitude = negative ? -count : count;
    const std::int64_t tenths = (magnitude * 10 * 2 + unit) / (2 * unit);
    QString text = QString::number(tenths / 10);
    if (tenths % 10 != 0) text += separator + QString::number(tenths % 10);
    return (negative ? QStringLiteral("-") : QString()) + text + QLatin1String(suffix);
}

}  // namespace

QString aiShortTokens(std::int64_t count, const i18n::Translator& tr) {
    const QString separator = tr.t("aiChat.decimalSep");
    const std::int64_t magnitude = count < 0 ? -count : count;
    if (magnitude >= 1'000'000) return scaled(count, 1'000'000, "M", separator);
    if (magnitude < 1'000) return QString::number(count);
    return scaled(count, 1'000, "k", separator);
}

QString aiFormatTokens(std::int64_t count, const i18n::Translator& tr) {
    return i18n::groupedText(count, tr.language());
}

QString aiThoughtLabel(const i18n::Translator& tr, bool thinking, std::optional<int> seconds, int elapsed) {
    if (thinking) return tr.t("aiChat.thinking", {{"n", elapsed}});
    if (!seconds) return tr.t("aiChat.think");
    return tr.t("aiChat.thoughtFor", {{"count", *seconds}});
}

std::optional<QString> aiModelTag(const contracts::AiModelPayload& model, const i18n::Translator& tr) {
    if (model.byok) return tr.t("aiChat.model.byok");
    if (!model.multiplier) return std::nullopt;
    if (*model.multiplier == 0) return tr.t("aiChat.model.free");
    return QStringLiteral("×") + QString::number(*model.multiplier);
}

QString aiDayLabel(const QDateTime& time, const i18n::Translator& tr, const QDateTime& now) {
    // Calendar days: the day before today is yesterday also across a change of the clock.
    const QDate today = now.toLocalTime().date();
    const QDate day = time.toLocalTime().date();
    if (day == today) return tr.t("today");
    if (day == today.addDays(-1)) return tr.t("yesterday");
    return day.toString(QStringLiteral("dd.MM.yyyy"));
}

QString aiUsageLabel(const contracts::AiUsagePayload& usage, const i18n::Translator& tr) {
    QString text = aiShortTokens(usage.dayTokensUsed, tr);
    if (usage.dayTokensLimit) text += QStringLiteral(" / ") + aiShortTokens(*usage.dayTokensLimit, tr);
    return text;
}

}  // namespace talemo::ai
