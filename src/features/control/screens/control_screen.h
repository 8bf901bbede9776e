#pragma once

// The screen of a control channel: the desktop header with its tabs and the body of the chosen tab (the
// console with the live feed, the scenarios, the terminal), or the empty state of a control that has nothing
// yet. The console is the feed list with its banners, the no-connection bar and the new-lines button.

#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "features/control/feed_items.h"
#include "features/control/screens/feed_rows.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/virtual_list.h"

class QHBoxLayout;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QStackedLayout;
class QTimer;

namespace talemo::state {
class ClockTimer;
}
namespace talemo::ui {
class ChromeButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::control {

struct ControlScenariosState;

class BannerStrip;
class ConsoleInput;
class ConsoleRecordPanel;
struct ConsoleSearchState;
struct ConsolePinState;
class ControlFeed;
class ControlHeaderButton;
class ControlTerminalHost;
class TerminalDock;
class TerminalHeader;

// What the screen's header and its console share: the console publishes its kinds and whether anything can
// be downloaded; the header's connection picker sets the filter, which the console follows.
class ControlConsoleHandle {
public:
    const QString& filter() const { return filter_; }
    void setFilter(const QString& filter);
    const QStringList& kinds() const { return kinds_; }
    void setKinds(const QStringList& kinds);
    bool canDownload() const { return canDownload_; }
    void setCanDownload(bool can);
    std::function<void()> openSearch;
    std::function<void()> downloadShown;
    // Called after any of the three values changed.
    std::function<void()> onFilterChanged;
    std::function<void()> onChanged;

private:
    QString filter_ = QStringLiteral("all");
    QStringList kinds_;
    bool canDownload_ = false;
};

// The live feed of one control channel with its dock.
class ControlConsole : public ui::Screen {
public:
    ControlConsole(QString channelId, QString channelName, std::shared_ptr<ControlConsoleHandle> handle,
                   QWidget* parent);
    ~ControlConsole() override;

    ui::VirtualList* list() const { return list_; }
    int unseenCount() const { return unseen_; }
    bool atEnd() const { return atEnd_; }
    // The connection check of a connection that is down (the banner's action).
    void check(const QString& kind);
    bool checking() const { return checking_; }

protected:
    void refresh() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Source;
    // Brings the rows up to the feed: lines that came at the newest end and went at the oldest apply row by
    // row, at most once a frame; anything else builds every row again.
    void syncFeed();
    void rebuildItems(const ControlFeed* feed);
    bool applyArrivals(const ControlFeed& feed);
    bool fullAfter(const state::KeyedChanges<QString>& changes);
    bool passes(const contracts::ControlFeedLine& line) const;
    void noteAnswer(const contracts::ControlFeedLine& line);
    void rebuildDock(const contracts::ControlPayload& control);
    void tapPart(const QString& rowKey, const QString& partKey);
    void setOpen(const QString& lineId, bool open);
    void toggleRun(const QString& runId, bool openNow);
    void leaveEnd();
    void toNewest();
    void placeOverlay();
    void syncTick();
    void rebuildChips(const QStringList& kinds);
    // The phone's tools: shown on the phone, the download tool enabled while lines are shown, the search
    // bar's found text.
    void syncPhoneTools(bool phone);
    void buildPhoneSearch();
    std::optional<std::int64_t> answerMsOf(const contracts::ControlFeedLine& line) const;
    FeedRowContext context() const;
    // The input row and the search (console_hooks.cpp).
    void syncInput(const contracts::ControlPayload& control);
    void syncQuickChips(const std::vector<contracts::ControlQuickCommand>& quick);
    void installSearch();
    void openSearch();
    void closeSearch();
    void stepSearch(int step);
    // A search with a query is open: its matches and lit rows need every row built again.
    bool searching() const;
    // Picks the matches among the shown lines and the current match; true when only the matches are to
    // show, then in `only`.
    bool applySearch(const std::vector<contracts::ControlFeedLine>& all,
                     const std::vector<contracts::ControlFeedLine>& shown,
                     std::vector<contracts::ControlFeedLine>& only);
    // Only the query changed over the same rows: the matches worked out again (narrowed from the last ones
    // when the query grows) and only the made rows whose look changed are made again. False when the rows
    // themselves change with it (only matches, answers the search opened, another context).
    bool relightSearch();
    // A line of the feed by its id, while the feed is unchanged; null when it is not there.
    const contracts::ControlFeedLine* feedLine(const QString& lineId);
    // The records of the rows about one row, from where its record starts: the first entry is of row `from`.
    std::vector<std::optional<FeedRecordEntry>> recordsAround(std::size_t row, std::size_t& from) const;
    void revealMatch(int tries);
    // A line the user opened, folded or worked in is no longer the search's to fold.
    void userTouched(const QString& lineId);
    void downloadShown();
    // The menu of a line's or run's row (a secondary click, the menu key); false when it has none.
    bool openFeedMenu(const QString& rowKey, QPoint globalPos,
                      std::optional<contracts::ControlFeedLine> answer = std::nullopt);
    // The record panel over the record under the pointer.
    void trackRecordHover(QEvent* event);
    // Whether the record's panel offers "show in channel" (a card could be made from its line or an answer).
    bool showsInChannel(const FeedRecord& record);
    // The pinned answer.
    void installPin();
    void queuePin();
    void syncPin();
    // The number of tree rows the line's open JSON answer shows.
    int treeRowsOf(const QString& lineId) const;
    void noteOpened(const QString& lineId);
    void rememberOpenedAt(const QString& lineId);
    void foldAnswer(const QString& lineId);
    // The row is on screen or within kNearScreen pixels of it (the rows the list keeps ready beside it).
    bool nearScreen(const QString& key) const;
    static constexpr int kNearScreen = 250;

    QString channelId_;
    QString channelName_;
    std::shared_ptr<ControlConsoleHandle> handle_;
    std::unique_ptr<Source> source_;
    ui::VirtualList* list_ = nullptr;
    // The phone's filter chips above the feed, shown with more than one kind.
    QScrollArea* chips_ = nullptr;
    QHBoxLayout* chipsRow_ = nullptr;
    // The phone's tool row (chips, search tool, download tool) and its search bar.
    QWidget* phoneTools_ = nullptr;
    ui::ChromeButton* searchTool_ = nullptr;
    ui::ChromeButton* downloadTool_ = nullptr;
    QWidget* phoneSearch_ = nullptr;
    QLineEdit* phoneField_ = nullptr;
    ui::TextBox* phoneFound_ = nullptr;
    QString chipsSignature_;
    ui::TextBox* emptyText_ = nullptr;
    ui::ChromeButton* unseenButton_ = nullptr;
    ui::TextBox* unseenLabel_ = nullptr;
    std::optional<std::pair<int, i18n::Translator>> unseenWordsOf_;  // the count and language of its words
    TerminalDock* dock_ = nullptr;
    QWidget* dockColumn_ = nullptr;
    QVBoxLayout* dockLayout_ = nullptr;
    std::vector<BannerStrip*> banners_;
    QWidget* buttonsRow_ = nullptr;
    QWidget* running_ = nullptr;
    QWidget* noConnection_ = nullptr;
    bool noConnectionManage_ = false;
    QString dockSignature_;
    // What the dock and the input were last made from: a line that only arrives changes none of it.
    struct DockFrom {
        contracts::ControlPayload control;
        QStringList history;
        std::uint64_t scenarios = 0;
        i18n::Translator tr;
        theme::SchemeSteps steps;
        bool phone = false;
        bool checking = false;
        bool operator==(const DockFrom&) const = default;
    };
    std::optional<DockFrom> dockFrom_;
    // The scheme the rows and the dock were last built in: another one builds them again.
    std::optional<theme::SchemeSteps> schemeSteps_;
    ConsoleInput* input_ = nullptr;
    // The phone's quick command chips above the input.
    QScrollArea* quickChips_ = nullptr;
    QString quickChipsSignature_;
    bool catalogAsked_ = false;
    std::unique_ptr<ConsoleSearchState> search_;
    std::unique_ptr<ConsolePinState> pin_;
    ConsoleRecordPanel* recordPanel_ = nullptr;
    // A menu opened from the record panel is open: the panel and the record's tint stay.
    bool recordHeld_ = false;

    // A line of the feed as the rows last saw it: the feed changed under it when its arrival did.
    struct Seen {
        QString id;
        std::uint64_t arrival = 0;
        bool run = false;
        bool webhook = false;
    };
    std::deque<Seen> seen_;
    const ControlFeed* seenFeed_ = nullptr;
    // The lines the filter lets through, in feed order: their ids and times (the lines themselves are the
    // feed's and the rows').
    struct ShownLine {
        QString id;
        QString at;
    };
    std::deque<ShownLine> shown_;
    // Counts the changes of `shown_` (the search's pass over the shown lines holds while it stays).
    std::uint64_t shownChanges_ = 1;
    // The instant of the first shown answer of a line, by the id of the line it answers.
    std::unordered_map<QString, std::optional<std::int64_t>> answerAt_;
    FeedBuildTail tail_;
    // The shown feed's lines from a webhook: while there are any, "webhook" is a kind to filter by.
    int webhooks_ = 0;
    // The next sync builds every row (the filter, an opened line or a run's fold changed).
    bool full_ = true;
    // The search's query changed since the last sync (and nothing else, unless `full_`).
    bool queryOnly_ = false;
    bool due_ = false;
    std::uint64_t appliedRevision_ = 0;
    std::uint64_t scenariosRevision_ = 0;
    std::uint64_t shownScenarios_ = 0;
    QElapsedTimer sinceApply_;
    QTimer* applyTimer_ = nullptr;
    std::set<QString> ticking_;
    std::map<QString, FeedOpen> open_;
    QSet<QString> openRuns_, foldedRuns_;
    QString filter_ = QStringLiteral("all");
    bool atEnd_ = true;
    std::optional<QString> newestId_;
    // The newest shown line when the feed stopped sticking, and its time key: lines after that key are
    // unseen, also when the line itself has been trimmed from the feed.
    std::optional<QString> unseenFrom_;
    QString unseenKey_;
    int unseen_ = 0;
    // The anchor has been trimmed: each shown line trimmed after it was an unseen one.
    bool anchorPassed_ = false;
    bool checking_ = false;
    std::unique_ptr<state::ClockTimer> tick_;
    std::vector<QString> tickKeys_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The control screen of one channel (the shell's control slot).
class ControlScreen : public ui::Screen {
public:
    ControlScreen(QString serverId, QString channelId, QString channelName, QWidget* parent);
    ~ControlScreen() override;
    int tab() const { return tab_; }
    ControlConsole* console() const { return console_; }

protected:
    void bind() override;
    void refresh() override;

private:
    void showBody(int tabInEffect, const contracts::ControlPayload* control, bool showConsole);
    void openSettings(const QString& section);
    // The workshop's request to show the scenarios, and the request to show the terminal on a machine,
    // when they name this channel.
    void takeScenariosAsk();
    void takeTerminalAsk();

    QString serverId_;
    QString channelId_;
    QString channelName_;
    int tab_ = 0;
    std::shared_ptr<ControlConsoleHandle> handle_ = std::make_shared<ControlConsoleHandle>();
    TerminalHeader* header_ = nullptr;
    class PhoneControlHeader* phoneHeader_ = nullptr;
    ControlHeaderButton* search_ = nullptr;
    ControlHeaderButton* download_ = nullptr;
    QWidget* keysHint_ = nullptr;
    ui::ChromeButton* pick_ = nullptr;
    ui::TextBox* pickLabel_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QPointer<QWidget> body_;
    QString bodyKey_;
    QPointer<ControlConsole> console_;
    bool held_ = false;
    // The terminal tab's session, picked machine and header pieces.
    std::unique_ptr<ControlTerminalHost> terminal_;
    std::vector<state::ProviderSubscription> asks_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Fills the shell's control slot with the control screen.
void registerControlScreens();

}  // namespace talemo::control
