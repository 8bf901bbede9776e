#pragma once

// The feed model of the console: a channel's lines turned into the flat list of items its list draws
// (day headings, lines, run heads with their lines, the parts of opened lines), run summaries and records
// (a line with its answers, or a whole run). Pure functions over immutable values.

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/contracts/control/control.gen.h"
#include "features/control/json_tree.h"

namespace talemo::i18n {
class Translator;
}  // namespace talemo::i18n

namespace talemo::control {

class FeedLines;
struct FeedItem;

// A feed line as rows hold it: shared with the channel's feed, never copied per row.
using FeedLinePtr = std::shared_ptr<const contracts::ControlFeedLine>;

// A scenario run summed up from its lines.
struct FeedRun {
    QString id;
    // Every line of the run in the whole feed, marks included, in feed order.
    std::vector<contracts::ControlFeedLine> lines;
    std::optional<QString> scenarioId;
    QString scenario;
    // "button", "manual", "webhook", "schedule", "server_message", "ws_message", "message", "reaction",
    // "voice", "call", "node" or "".
    QString trigger;
    QString actor;
    // "running", "done", "failed", "interrupted"; none while nothing tells it.
    std::optional<QString> status;
    QString error;
    QString node;
    std::optional<std::int64_t> tookMs;
    // Body lines sent out, and all body lines (lines without a mark).
    int commands = 0;
    int bodyLines = 0;

    const contracts::ControlFeedLine& firstLine() const { return lines.front(); }
};

struct FeedDay {
    QDate day;
};
struct FeedLineItem {
    FeedLinePtr line;
    // The line answers the line shown right before it.
    bool paired = false;
    // On a run's end line (flat mode): the run's body lines.
    int runLines = 0;
    bool runOpen = false;
};
struct FeedRunItem {
    std::shared_ptr<const FeedRun> run;
    bool open = false;
};
struct FeedInRun {
    std::shared_ptr<const FeedItem> item;
    bool first = false;
    bool last = false;
};
struct FeedChunk {
    FeedLinePtr line;
    // Display line numbers, `to` exclusive.
    int from = 0;
    int to = 0;
    QString text;
    std::shared_ptr<const FeedLines> lines;
    bool paired = false;
};
struct FeedFoot {
    FeedLinePtr line;
    bool paired = false;
};
struct FeedTreeRow {
    FeedLinePtr line;
    JsonRow row;
    int index = 0;
};

// One row of the console's list.
struct FeedItem {
    std::variant<FeedDay, FeedLineItem, FeedRunItem, FeedInRun, FeedChunk, FeedFoot, FeedTreeRow> kind;

    template <class T>
    const T* as() const {
        return std::get_if<T>(&kind);
    }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(kind);
    }
};

// The open state of one line's answer (the console owns and changes it).
struct FeedOpen {
    // JSON branches whose open state the user changed, by trail.
    std::map<QString, bool> branches;
    std::optional<JsonRow> selectedRow;
    std::optional<QString> selected() const;
};

// A line with the answers that follow it, or a whole run.
struct FeedRecord {
    std::optional<contracts::ControlFeedLine> line;
    std::shared_ptr<const FeedRun> run;
    std::vector<contracts::ControlFeedLine> answers;

    // "run:" + the run id for a run, else the leading line's id.
    QString id() const;
    QString text() const;
};
struct FeedRecordEntry {
    bool first = false;
    bool last = false;
    std::shared_ptr<const FeedRecord> record;
};

// Where a build ended: the day of its last dated line and the line a next line would answer to be paired
// (none after a run head). Lines that arrive at the newest end continue from here.
struct FeedBuildTail {
    QDate day;
    std::optional<QString> pairLast;
};

struct FeedBuildOptions {
    // The channel's whole unfiltered feed.
    const std::vector<contracts::ControlFeedLine>* all = nullptr;
    QSet<QString> foldedRuns;
    QSet<QString> openRuns;
    // A day heading also before the first dated line (desktop).
    bool dayFirst = true;
    // Opened JSON as pretty text rather than a tree.
    bool asText = false;
    const std::map<QString, FeedOpen>* opened = nullptr;
    QString query;
    // Group run lines under run heads.
    bool byRuns = true;
    // Filled with where the build ended, when given.
    FeedBuildTail* tail = nullptr;
    // The feed's own copy of a line, when the lines come from a feed that holds them (rows then share the
    // feed's lines); null, or none returned: the row holds a copy.
    std::function<FeedLinePtr(const contracts::ControlFeedLine&)> held;
};

// The lines of one connection kind ("all" for every kind; "system" lines always pass) whose text or
// author name holds the query, case-insensitively.
std::vector<contracts::ControlFeedLine> filterFeed(const std::vector<contracts::ControlFeedLine>& lines,
                                                   const QString& kind, const QString& query);
std::vector<FeedItem> buildFeedItems(const std::vector<contracts::ControlFeedLine>& lines,
                                     const FeedBuildOptions& options);
FeedRun feedRunOf(const QString& runId, const std::vector<contracts::ControlFeedLine>& lines);
// One entry per item: none for a day heading.
std::vector<std::optional<FeedRecordEntry>> feedRecords(const std::vector<FeedItem>& items);
// The local day of a line's time; none when it does not read.
std::optional<QDate> feedLineDay(const QString& at);
// "control.feed.today", "control.feed.yesterday" (calendar days), else dd.MM.yyyy.
QString feedDayWords(const i18n::Translator& tr, const QDate& day, const QDateTime& now);

}  // namespace talemo::control
