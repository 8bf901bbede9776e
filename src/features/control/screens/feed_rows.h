#pragma once

// The painted rows of the console's feed list: day lines, feed lines (time, direction, text, author and
// answer time), run heads with their clock, the frame of lines inside a run, chunks of long answers and the
// foot that folds them. Each row names what it shows in parts() by the keys a widget would have had.

#include <QColor>
#include <QString>
#include <QTextLayout>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/control/control_run.gen.h"
#include "core/i18n/translator.h"
#include "core/theme/scheme_steps.h"
#include "features/control/control_grounds.h"
#include "features/control/feed_items.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::control {

// What a row needs beyond its item: the translator, the layout choices and the console's current values.
struct FeedRowContext {
    i18n::Translator tr;
    // The scheme of the window (search hits and JSON colours are set when a row is laid out).
    theme::SchemeSteps steps;
    bool showKind = false;
    // The phone layout: a head line (time, kind, arrow, author) above the text at full width.
    bool phone = false;
    QString query;
    QString match;  // the current search match's line id
    // Milliseconds from an outgoing line to its first shown answer, by line id.
    std::function<std::optional<std::int64_t>(const contracts::ControlFeedLine&)> answerMs;
    // The latest run record of a scenario (for runs whose feed has no outcome yet).
    std::function<const contracts::ControlRunPayload*(const FeedRun&)> runRecord;
    std::function<std::int64_t()> nowMs;
    std::function<bool(const QString& lineId)> isOpen;
};

// Control characters shown as symbols (line breaks and tabs stay): a server text never steers the layout.
QString feedDisplayText(const QString& text);
// "HH:mm:ss" of a line's time in local time; empty when it does not read.
QString feedTimeText(const QString& at);
// "dd.MM.yyyy HH:mm:ss"; empty when it does not read.
QString feedTimeTip(const QString& at);
// The answer time words: below a second "{n} ms", under 10 s one decimal, else whole seconds (halves away
// from zero).
QString feedMsWords(const i18n::Translator& tr, std::int64_t ms);

// The colour of a line's text on a desktop row (or a chunk inside a run).
QRgb consoleColorOf(const contracts::ControlFeedLine& line, const ControlSteps& s, bool inRun, bool paired);
// The colour of a line's text on the phone (or a chunk outside a run).
QRgb textColorOf(const contracts::ControlFeedLine& line, const ControlSteps& s);

// The row key of an item ("control-feed-head:<id>", ...).
QString feedRowKey(const FeedItem& item);
// What a row shows, as text: rows whose signature is unchanged are not made again.
QString feedRowSignature(const FeedItem& item, const FeedRowContext& context);
// The row of an item (none for a kind the list does not draw).
std::unique_ptr<ui::ListItem> makeFeedRow(const FeedItem& item, const FeedRowContext& context);
// What the item's row copies when a selection covers it whole, without making the row (tree rows are the
// tree view's).
QString feedRowCopyText(const FeedItem& item, const FeedRowContext& context);
// Whether the item is a run head (or a line inside a run) whose clock runs.
bool feedRowTicks(const FeedItem& item, const FeedRowContext& context);
// The lines after the anchor (the newest line when the feed stopped sticking to its end); when the anchor
// is no longer among them (trimmed from the feed), the lines whose time key is later than the anchor's.
int feedUnseenCount(const std::vector<contracts::ControlFeedLine>& shown, const QString& anchorId,
                    const QString& anchorKey);
// A piece of one-line text at `box` for a selection across rows (its characters' edges measured in `font`),
// and a glue piece ("\n", " ") that copies as its text and paints no band.
ui::SelectablePiece feedTextPiece(const QString& text, const QFont& font, QRectF box);
ui::SelectablePiece feedGluePiece(const QString& text, QRectF box);
// Where the text line at height `y` of a laid-out line or chunk row starts in the text the row shows (its
// layout's hit test); none for other rows.
std::optional<int> feedRowTextOffsetAt(const ui::ListItem& item, int y);
// The height the list expects of an item before laying it out: 20 px a line, a chunk 20 per text line.
int feedRowEstimate(const FeedItem& item);

}  // namespace talemo::control
