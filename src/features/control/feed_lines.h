#pragma once

// The text machinery of the feed: display lines and parts of long texts, JSON answers (decoded within
// limits, summarised, rendered in one coloured line, pretty-printed, table rows), HTTP answers, the items
// that follow an opened line and the plain-text export. UI thread only (three small memo caches).

#include <QRgb>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/control/control.gen.h"
#include "core/json/value.h"
#include "features/control/feed_items.h"

namespace talemo::i18n {
class Translator;
}  // namespace talemo::i18n

namespace talemo::control {

class ControlGrounds;

// A text split into display lines: at each "\n" and, inside a line of more than 1000 code units, at soft
// cuts (never inside a surrogate pair).
class FeedLines {
public:
    explicit FeedLines(QString text);

    const QString& text() const { return text_; }
    const std::vector<int>& starts() const { return starts_; }
    int count() const { return static_cast<int>(starts_.size()); }

    // Display lines from..to (exclusive) as text.
    QString slice(int from, int to) const;
    int lineAt(int from, int offset) const;
    // Line i continues a soft-cut line.
    bool continues(int i) const;
    // End (exclusive) of the part starting at line `start`: before a soft-cut continuation, at most 40 lines.
    int partEnd(int start) const;

private:
    QString text_;
    std::vector<int> starts_;
};

// The display lines of a text (texts of 4096 units or more come from a small memo).
std::shared_ptr<const FeedLines> feedLines(const QString& text);
bool feedPartEndsLine(const FeedLines& lines, int end);
// The first 12 display lines, cut at `limit` code units with "…".
QString feedFoldHead(const FeedLines& lines, int limit);
bool feedHeadEndsMidLine(const i18n::Translator& tr, const QString& text);

// The decoded JSON of a trimmed text: only texts that start with "{" or "[", at most 262144 units, nested
// no deeper than the JSON limit; none otherwise.
std::shared_ptr<const Json> feedJsonValue(const QString& text);

struct FeedJsonSummary {
    bool error = false;
    std::shared_ptr<const Json> json;
    QString text;
};
std::optional<FeedJsonSummary> feedJsonSummary(const i18n::Translator& tr, const QString& text);
QString feedJsonPretty(const Json& value);
// The table rows of an answer: a list of objects, itself, in "data", or in "data"."rows"; none otherwise.
const Json* feedJsonRows(const Json& value);

// One coloured piece of the one-line JSON rendering: what it is (a key, a string …); its colour is taken from
// the scheme where it is painted, so a scheme chosen while it shows repaints it in its own.
enum class FeedInk { punct, key, muted, string, number, boolean };
struct FeedSpan {
    QString text;
    FeedInk ink = FeedInk::punct;
};
std::vector<FeedSpan> feedJsonLineSpans(const Json& value);
QRgb feedSpanColour(FeedInk ink, const ControlGrounds& grounds);

struct FeedHttpAnswer {
    QString head;
    QString body;
    bool error = false;
};
// An "http" line received with a head "NNN · M мс"; none for any other line.
std::optional<FeedHttpAnswer> feedHttpAnswer(const contracts::ControlFeedLine& line);
// The JSON body of an HTTP answer, else the line's text.
QString feedShownText(const contracts::ControlFeedLine& line);

// The items that follow an opened line: text parts and a foot, or JSON tree rows (or pretty text) and a foot.
std::vector<FeedItem> feedOpenItems(const FeedLinePtr& line, const FeedOpen& open, bool asText,
                                    const QString& query, bool paired = false);
std::vector<FeedItem> feedOpenItems(const contracts::ControlFeedLine& line, const FeedOpen& open, bool asText,
                                    const QString& query, bool paired = false);
// The plain-text export: time, kind, arrow, author and text, tab-separated, one line per feed line.
QString feedAsText(const std::vector<contracts::ControlFeedLine>& lines);

}  // namespace talemo::control
