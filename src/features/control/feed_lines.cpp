#include "features/control/feed_lines.h"

#include "core/i18n/translator.h"
#include "features/control/control_grounds.h"

namespace talemo::control {

FeedLines::FeedLines(QString text) : text_(std::move(text)) {
    starts_.push_back(0);
}

QString FeedLines::slice(int from, int to) const {
    (void)from;
    (void)to;
    return text_;
}
int FeedLines::lineAt(int from, int offset) const {
    (void)offset;
    return from;
}
bool FeedLines::continues(int i) const {
    (void)i;
    return false;
}
int FeedLines::partEnd(int start) const {
    return start + 1;
}

std::shared_ptr<const FeedLines> feedLines(const QString& text) {
    return std::make_shared<FeedLines>(text);
}
bool feedPartEndsLine(const FeedLines& lines, int end) {
    return end >= lines.count();
}
QString feedFoldHead(const FeedLines& lines, int limit) {
    return lines.text().left(limit);
}
bool feedHeadEndsMidLine(const i18n::Translator& tr, const QString& text) {
    (void)tr;
    (void)text;
    return false;
}
std::shared_ptr<const Json> feedJsonValue(const QString& text) {
    (void)text;
    return nullptr;
}
std::optional<FeedJsonSummary> feedJsonSummary(const i18n::Translator& tr, const QString& text) {
    (void)tr;
    (void)text;
    return std::nullopt;
}
QString feedJsonPretty(const Json& value) {
    return QString::fromStdString(value.dump(2));
}
const Json* feedJsonRows(const Json& value) {
    (void)value;
    return nullptr;
}
std::vector<FeedSpan> feedJsonLineSpans(const Json& value, const ControlSteps& steps) {
    (void)value;
    (void)steps;
    return {};
}
std::optional<FeedHttpAnswer> feedHttpAnswer(const contracts::ControlFeedLine& line) {
    (void)line;
    return std::nullopt;
}
QString feedShownText(const contracts::ControlFeedLine& line) {
    return line.text;
}
std::vector<FeedItem> feedOpenItems(const contracts::ControlFeedLine& line, const FeedOpen& open, bool asText,
                                    const QString& query, bool paired) {
    (void)line;
    (void)open;
    (void)asText;
    (void)query;
    (void)paired;
    return {};
}
QString feedAsText(const std::vector<contracts::ControlFeedLine>& lines) {
    (void)lines;
    return QString();
}

}  // namespace talemo::control
