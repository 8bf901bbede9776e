#include "features/control/feed_items.h"

#include <nlohmann/json.hpp>

#include "core/i18n/translator.h"
#include "features/control/feed_lines.h"

namespace talemo::control {

std::optional<QString> FeedOpen::selected() const {
    if (!selectedRow) return std::nullopt;
    return selectedRow->trail();
}

QString FeedRecord::id() const {
    if (run) return QStringLiteral("run:") + run->id;
    return line ? line->id : QString();
}

QString FeedRecord::text() const {
    QStringList parts;
    if (run) {
        for (const auto& l : run->lines) parts.push_back(l.text);
    } else if (line) {
        parts.push_back(line->text);
        for (const auto& a : answers) parts.push_back(a.text);
    }
    return parts.join(u'\n');
}

std::vector<contracts::ControlFeedLine> filterFeed(const std::vector<contracts::ControlFeedLine>& lines,
                                                   const QString& kind, const QString& query) {
    (void)kind;
    (void)query;
    return lines;
}

std::vector<FeedItem> buildFeedItems(const std::vector<contracts::ControlFeedLine>& lines,
                                     const FeedBuildOptions& options) {
    (void)options;
    std::vector<FeedItem> items;
    for (const auto& l : lines) items.push_back(FeedItem{FeedLineItem{l}});
    return items;
}

FeedRun feedRunOf(const QString& runId, const std::vector<contracts::ControlFeedLine>& lines) {
    FeedRun run;
    run.id = runId;
    run.lines = lines;
    return run;
}

std::vector<std::optional<FeedRecordEntry>> feedRecords(const std::vector<FeedItem>& items) {
    return std::vector<std::optional<FeedRecordEntry>>(items.size());
}

std::optional<QDate> feedLineDay(const QString& at) {
    (void)at;
    return std::nullopt;
}

QString feedDayWords(const i18n::Translator& tr, const QDate& day, const QDateTime& now) {
    (void)tr;
    (void)now;
    return day.toString(QStringLiteral("dd.MM.yyyy"));
}

}  // namespace talemo::control
