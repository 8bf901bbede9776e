#pragma once

// The AI chat screens' decisions as plain functions over the controller's state: which model is current,
// which question an answer replies to, the error notice, the labels of models, times and chats, the chats
// grouped by day, the report's body, the providers' summary lines and where the emoji panel opens.

#include <QDateTime>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/contracts/ai.gen.h"
#include "features/ai/ai_controller.h"

namespace talemo::i18n {
class Translator;
}  // namespace talemo::i18n

namespace talemo::ai {

// The model the next prompt goes to: the picked one, else the active chat's, when it is a chat model;
// otherwise the first chat model; none without chat models.
std::optional<QString> aiPickerModelId(const AiState& state, const std::optional<QString>& picked);
// The text of the nearest earlier user message with content; none when the answer is not listed.
std::optional<QString> aiQuestionOf(const std::vector<contracts::AiMessagePayload>& messages,
                                    const QString& answerId);
// The key of the error notice, or none when no notice shows.
const char* aiErrorKey(bool shareFailed, const std::optional<QString>& lastError);
// The label of a model id: the listed model's label, else the part after the first ":" (not at the start),
// else the id itself; empty for none.
QString aiModelLabel(const AiState& state, const std::optional<QString>& modelId);
// The local time of an ISO-8601 text as "HH:mm"; empty when it does not parse.
QString aiClock(const QString& time);
// The header's title: "aiChat.title" without an active chat, else its title or "aiChat.untitled".
QString aiChatTitle(const AiState& state, const i18n::Translator& tr);
// The error code a failed send reports: "limit" when its text speaks of a limit, else "internal".
QString aiSendErrorCode(const QString& errorText);

// Chats under one local day (instant 0 for the chats whose time does not read), newest first.
struct AiDayGroup {
    QDateTime day;
    std::vector<contracts::AiChatPayload> chats;
};
std::vector<AiDayGroup> aiChatsByDay(const std::vector<contracts::AiChatPayload>& chats, const QString& query,
                                     const QString& untitled);
bool aiUndatedDay(const QDateTime& day);
// The fraction of the day's tokens used (0..1), none when there is no positive limit.
std::optional<double> aiUsageFraction(const std::optional<contracts::AiUsagePayload>& usage);

// The support ticket's body about an answer.
QString aiReportBody(const i18n::Translator& tr, const contracts::AiMessagePayload& answer,
                     const QString& comment, const std::optional<QString>& question, const QString& reason);

// The consent date as dd.MM.yyyy in local time.
QString aiConsentDay(const QDateTime& time);
QString aiDialectLabel(const i18n::Translator& tr, const QString& dialect);
QString aiProviderLine(const i18n::Translator& tr, const contracts::AiProviderPayload& provider);
// The models field's names: split at ",", trimmed, empty parts dropped.
QStringList aiSplitModels(const QString& text);
// A provider's editor may save: a name, and a base URL with the http or https scheme and a host.
bool aiProviderFormComplete(const QString& name, const QString& baseUrl);

// Where the composer's emoji panel stands in its overlay: `anchor` is the emoji button's right edge (x)
// and the capsule's top (y).
struct ComposerPanelLayout {
    int width = 380;
    int gap = 8;
    int margin = 8;
    int minHeight = 240;
    QRect place(QPoint anchor, QSize overlay, int wantedHeight) const;
};

}  // namespace talemo::ai
