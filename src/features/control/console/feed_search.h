#pragma once

// The feed search: which lines match a query (their text or author name holds the trimmed query, both
// compared in lower case), stepping through the matches with wrap, and the search window floating over
// the feed with its keys. Lines never change, so their lower-cased texts are kept by line id.

#include <QHash>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/contracts/control/control.gen.h"
#include "core/i18n/translator.h"

namespace talemo::ui {
class ChromeButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::control {

class FeedSearchIndex {
public:
    // The ids of the lines that match, in feed order; none for a blank query.
    std::vector<QString> matches(const std::vector<contracts::ControlFeedLine>& lines, const QString& query);
    // The same over `count` lines given by id (`idAt`), a line not yet kept read by `lineOf` (null: left
    // out), without the lines copied. `lines` names that set of lines: while it stays the same, the next
    // look goes through the texts in order without looking each up.
    std::vector<QString> matchesOf(
        std::size_t count, const std::function<QString(std::size_t)>& idAt,
        const std::function<const contracts::ControlFeedLine*(const QString&)>& lineOf, const QString& query,
        std::uint64_t lines = 0);
    // A query that holds the last non-blank one matches a part of its matches: those, when the lines are
    // the same as for the last query; none when the query does not hold it.
    std::optional<std::vector<QString>> narrow(const QString& query);
    // The lines changed since the last matches: a next query looks at every line.
    void forgetLast();
    // Forgets the lines no longer in the feed.
    void keepOnly(const std::vector<contracts::ControlFeedLine>& lines);
    std::size_t cached() const { return lower_.size(); }

private:
    std::vector<QString> remember(QString needle, std::vector<std::pair<QString, QString>> found);

    QHash<QString, QString> lower_;
    // The last query's needle and its matches with their lower-cased texts, in feed order.
    QString lastNeedle_;
    std::vector<std::pair<QString, QString>> last_;
    // Every line's id and lower-cased text in order, for the set of lines `inOrderOf_` (0: none).
    std::vector<std::pair<QString, QString>> inOrder_;
    std::uint64_t inOrderOf_ = 0;
};

// The match after a step of +1 or -1 from `current`, wrapping; the last one when `current` is not listed.
std::optional<QString> stepMatch(const std::vector<QString>& matches, const std::optional<QString>& current,
                                 int step);

// The current match after a build: kept while the query is the same and it is still listed, else the
// newest. `changed` tells that it was chosen anew (to be brought into view).
struct MatchChoice {
    std::optional<QString> match;
    bool changed = false;
};
MatchChoice chooseMatch(const std::vector<QString>& matches, const std::optional<QString>& current,
                        const QString& currentQuery, const QString& query);

// "i of n", "No matches", or empty for a blank query.
QString searchCountText(const i18n::Translator& tr, const QString& query, const std::vector<QString>& matches,
                        const std::optional<QString>& current);

// The search window: icon, query field, count, previous, next, only matches, close.
class ConsoleSearchWindow : public QWidget {
public:
    explicit ConsoleSearchWindow(QWidget* parent);
    void set(const i18n::Translator& tr, const QString& found, bool only, bool canStep);
    QLineEdit* field() const { return field_; }

    std::function<void()> onQuery;
    std::function<void()> onPrevious;
    std::function<void()> onNext;
    std::function<void()> onOnly;
    std::function<void()> onClose;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* field_ = nullptr;
    ui::TextBox* found_ = nullptr;
    ui::ChromeButton* previous_ = nullptr;
    ui::ChromeButton* next_ = nullptr;
    ui::ChromeButton* only_ = nullptr;
    ui::ChromeButton* close_ = nullptr;
    bool canStep_ = false;
    bool onlyOn_ = false;
};

}  // namespace talemo::control

namespace talemo::control {

// The search fields of a console.
struct ConsoleSearchState {
    bool open = false;
    bool only = false;
    std::vector<QString> matches;
    std::optional<QString> match;
    QString matchQuery;
    // The answers the search opened to show a match and the user has not touched since: they fold again
    // when the query changes.
    std::vector<QString> opened;
    FeedSearchIndex index;
    ConsoleSearchWindow* window = nullptr;
};

}  // namespace talemo::control
