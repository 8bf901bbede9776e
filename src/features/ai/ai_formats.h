#pragma once

// How the AI screens write numbers, times and model traits: token counts short and in full, the label of
// an answer's thought, a model's tag, the day caption of the chats list and the usage line.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

#include "core/contracts/ai.gen.h"

namespace talemo::i18n {
class Translator;
}  // namespace talemo::i18n

namespace talemo::ai {

QString aiShortTokens(std::int64_t count, const i18n::Translator& tr);
QString aiFormatTokens(std::int64_t count, const i18n::Translator& tr);
QString aiThoughtLabel(const i18n::Translator& tr, bool thinking, std::optional<int> seconds,
                       int elapsed = 0);
std::optional<QString> aiModelTag(const contracts::AiModelPayload& model, const i18n::Translator& tr);
// "today", "yesterday" (calendar days of the local clock, `now`), else dd.MM.yyyy.
QString aiDayLabel(const QDateTime& time, const i18n::Translator& tr,
                   const QDateTime& now = QDateTime::currentDateTime());
QString aiUsageLabel(const contracts::AiUsagePayload& usage, const i18n::Translator& tr);

}  // namespace talemo::ai
