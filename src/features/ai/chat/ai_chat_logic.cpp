#include "features/ai/chat/ai_chat_logic.h"

#include <QUrl>
#include <algorithm>
#include <ctime>

#include "core/i18n/translator.h"
#include "features/ai/ai_think.h"
#include "shared/widgets/kit/text.h"

namespace talemo::ai {

std::optional<QString> aiPickerModelId(const AiState& state, const std::optional<QString>& picked) {
    std::vector<const contracts::AiModelPayload*> chatModels;
    for (const auto& m : state.models)
        if (!m.imageGen) chatModels.push_back(&m);
    if (chatModels.empty()) return std::nullopt;
    // The picked model while it is still offered, else the chat's own, else the first.
    const contracts::AiChatPayload* chat = state.activeChat();
    for (const std::optional<QString>& wanted : {picked, chat ? std::optional(chat->model) : std::nullopt}) {
        if (!wanted) continue;
        for (const auto* m : chatModels)
            if (m->id == *wanted) return m->id;
    }
    return chatModels.front()->id;
}

std::optional<QString> aiQuestionOf(const std::vector<contracts::AiMessagePayload>& messages,
                                    const QString& answerId) {
    const auto it = std::find_if(messages.begin(), messages.end(),
                                 [&](const contracts::AiMessagePayload& m) { return m.id == answerId; });
    if (it == messages.end()) return std::nullopt;
    for (auto back = std::make_reverse_iterator(it); back != messages.rend(); ++back)
        if (back->role == u"user" && !back->content.isEmpty()) return back->content;
    return std::nullopt;
}

const char* aiErrorKey(bool shareFailed, const std::optional<QString>& lastError) {
    if (shareFailed) return "aiChat.sendFailed";
    if (!lastError) return nullptr;
    if (*lastError == u"limit") return "aiChat.limitReached";
    if (*lastError == u"imageLimit") return "aiChat.imageLimitReached";
    if (*lastError == u"provider") return "aiChat.errorProvider";
    return "aiChat.errorInternal";
}

QString aiModelLabel(const AiState& state, const std::optional<QString>& modelId) {
    if (!modelId || modelId->isEmpty()) return {};
    for (const auto& m : state.models)
        if (m.id == *modelId) return m.label;
    const qsizetype colon = modelId->indexOf(u':');
    if (colon > 0) return modelId->mid(colon + 1);
    return *modelId;
}

QString aiClock(const QString& time) {
    const std::optional<QDateTime> at = parseAiTime(time);
    if (!at) return {};
    return at->toLocalTime().toString(QStringLiteral("HH:mm"));
}

QString aiChatTitle(const AiState& state, const i18n::Translator& tr) {
    if (!state.activeChatId) return tr.t("aiChat.title");
    const contracts::AiChatPayload* chat = state.activeChat();
    if (chat && !chat->title.isEmpty()) return chat->title;
    return tr.t("aiChat.untitled");
}

QString aiSendErrorCode(const QString& errorText) {
    return errorText.contains(u"limit") ? QStringLiteral("limit") : QStringLiteral("internal");
}

bool aiUndatedDay(const QDateTime& day) {
    return day.toMSecsSinceEpoch() == 0;
}

namespace {

// The local calendar date of an instant, through the C library's local time (what Qt's local time reads
// too) without building a local date-time.
QDate localDateOf(qint64 msecs) {
    const std::time_t seconds = static_cast<std::time_t>(msecs >= 0 ? msecs / 1000 : (msecs - 999) / 1000);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return QDateTime::fromMSecsSinceEpoch(msecs).date();
    return QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace

std::vector<AiDayGroup> aiChatsByDay(const std::vector<contracts::AiChatPayload>& chats, const QString& query,
                                     const QString& untitled) {
    const QString q = query.trimmed().toLower();
    // Sorted by the instant and grouped by the local date, each read once: comparing local times would
    // convert them again at every step.
    struct Dated {
        qint64 at;
        QDate day;
        std::size_t index;
    };
    std::vector<Dated> dated;
    std::vector<std::size_t> undated;
    dated.reserve(chats.size());
    for (std::size_t i = 0; i < chats.size(); ++i) {
        const auto& chat = chats[i];
        if (!q.isEmpty()) {
            const QString title = (chat.title.isEmpty() ? untitled : chat.title).toLower();
            if (!title.contains(q)) continue;
        }
        const std::optional<QDateTime> at = parseAiTime(chat.updatedAt);
        if (!at) {
            undated.push_back(i);
            continue;
        }
        dated.push_back({at->toMSecsSinceEpoch(), localDateOf(at->toMSecsSinceEpoch()), i});
    }
    std::stable_sort(dated.begin(), dated.end(), [](const Dated& a, const Dated& b) { return a.at > b.at; });
    std::vector<AiDayGroup> groups;
    QDate last;
    for (const Dated& d : dated) {
        if (groups.empty() || d.day != last) {
            groups.push_back({QDateTime(d.day, QTime(0, 0), Qt::LocalTime), {}});
            last = d.day;
        }
        groups.back().chats.push_back(chats[d.index]);
    }
    if (!undated.empty()) {
        AiDayGroup rest{QDateTime::fromMSecsSinceEpoch(0, Qt::UTC).toLocalTime(), {}};
        for (std::size_t i : undated) rest.chats.push_back(chats[i]);
        groups.push_back(std::move(rest));
    }
    return groups;
}

std::optional<double> aiUsageFraction(const std::optional<contracts::AiUsagePayload>& usage) {
    if (!usage || !usage->dayTokensLimit || *usage->dayTokensLimit <= 0) return std::nullopt;
    return std::clamp(static_cast<double>(usage->dayTokensUsed) / static_cast<double>(*usage->dayTokensLimit),
                      0.0, 1.0);
}

namespace {

QString cutGraphemes(const QString& text, int max) {
    if (ui::graphemeCount(text) <= max) return text;
    return ui::truncateGraphemes(text, max) + QStringLiteral("…");
}

}  // namespace

QString aiReportBody(const i18n::Translator& tr, const contracts::AiMessagePayload& answer,
                     const QString& comment, const std::optional<QString>& question, const QString& reason) {
    const QString dash = QStringLiteral("—");
    const QString q = question ? question->trimmed() : QString();
    const QString stripped = stripThink(answer.content).trimmed();
    QString shown;
    if (answer.imageUrl && stripped.isEmpty())
        shown = tr.t("aiChat.reportImage");
    else
        shown = cutGraphemes(stripped, 3000);
    return tr.t("aiChat.reportBody",
                {{"reason", tr.t(QStringLiteral("report.reason.") + reason)},
                 {"comment", comment.isEmpty() ? dash : comment},
                 {"model", answer.model && !answer.model->isEmpty() ? *answer.model : dash},
                 {"chat", answer.chatId},
                 {"message", answer.id},
                 {"time", answer.createdAt},
                 {"question", q.isEmpty() ? dash : cutGraphemes(q, 1000)},
                 {"answer", shown}});
}

QString aiConsentDay(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
}

QString aiDialectLabel(const i18n::Translator& tr, const QString& dialect) {
    if (dialect == u"openai" || dialect == u"anthropic")
        return tr.t(QStringLiteral("settings.ai.dialect.") + dialect);
    return dialect;
}

QString aiProviderLine(const i18n::Translator& tr, const contracts::AiProviderPayload& provider) {
    QStringList parts{aiDialectLabel(tr, provider.dialect)};
    if (!provider.models.empty()) {
        QStringList names;
        for (const QString& m : provider.models) names << m;
        parts << names.join(QStringLiteral(", "));
    }
    parts << (provider.hasKey ? tr.t("settings.ai.keyStored") : provider.baseUrl);
    return parts.join(QStringLiteral(" · "));
}

QStringList aiSplitModels(const QString& text) {
    QStringList out;
    for (const QString& part : text.split(u',')) {
        const QString name = part.trimmed();
        if (!name.isEmpty()) out << name;
    }
    return out;
}

bool aiProviderFormComplete(const QString& name, const QString& baseUrl) {
    if (name.trimmed().isEmpty() || baseUrl.trimmed().isEmpty()) return false;
    const QUrl url(baseUrl.trimmed(), QUrl::StrictMode);
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

QRect ComposerPanelLayout::place(QPoint anchor, QSize overlay, int wantedHeight) const {
    const int most = std::min(overlay.height() - 2 * margin, std::max(minHeight, anchor.y() - 2 * margin));
    const int height = std::max(0, std::min(wantedHeight, most));
    const int highestLeft = std::max(margin, overlay.width() - width - margin);
    const int left = std::clamp(anchor.x() - width, margin, highestLeft);
    const int top = std::max(margin, anchor.y() - gap - height);
    return {left, top, width, height};
}

}  // namespace talemo::ai
