#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "features/logs/log_filter.h"
#include "shared/widgets/kit/screen.h"

class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace talemo::ui {
class AppButton;
class ChromeButton;
class TextBox;
class AppIcon;
class VirtualList;
}  // namespace talemo::ui

namespace talemo::logs {

class LogsListSource;

// The logs view of the main area: the buffered log lines, live, narrowed by level, muted loggers and
// scopes and a search; it follows new lines, copies what it shows and opens the log file's folder. A second
// tab holds the voice diagnostics panel. Escape clears the search, then leaves it, then closes the view.
class LogsView : public ui::Screen {
public:
    enum class Tab { logs, voice };
    explicit LogsView(QWidget* parent = nullptr);
    ~LogsView() override;

    const LogFilter& filter() const { return filter_; }
    bool following() const { return follow_; }
    // The phone layout (chosen by the shell mode where the view is made).
    bool phone() const { return phone_; }

protected:
    void refresh() override;
    void bind() override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader(QVBoxLayout* column);
    void buildFilterRow(QVBoxLayout* column);
    void refreshFacets(const std::vector<LogLine>& lines);
    void refreshChips(const std::vector<LogLine>& lines);
    void setFilter(LogFilter next);
    void setQuery(const QString& text);
    void toggleLogger(const QString& name);
    void toggleScope(const QString& name);
    void clearFilters();
    void toggleFollow();
    void jumpToBottom();
    void copyVisible();
    void openFolder();
    void sendLog();
    void closeView();
    void pickLevel();
    void setTab(Tab tab);
    void placeJump();
    void leaveFollow();
    // Brings the list to its newest line on the next turn while following (coalesced).
    void pinSoon();
    // True when Escape was taken.
    bool onEscape();

    LogFilter filter_;
    bool follow_ = true;
    bool showJump_ = false;
    bool facetsOpen_ = true;
    bool phone_ = false;
    bool pinPending_ = false;
    QString facetsShown_;
    Tab tab_ = Tab::logs;
    std::uint64_t listener_ = 0;
    std::vector<LogEntry> visible_;
    std::size_t buffered_ = 0;

    ui::ChromeButton* tabLogs_ = nullptr;
    ui::ChromeButton* tabVoice_ = nullptr;
    ui::AppButton* send_ = nullptr;
    ui::ChromeButton* follow_btn_ = nullptr;
    ui::AppIcon* followIcon_ = nullptr;
    ui::ChromeButton* copy_ = nullptr;
    QWidget* filterRow_ = nullptr;
    QWidget* searchBox_ = nullptr;
    QLineEdit* search_ = nullptr;
    ui::TextBox* count_ = nullptr;
    ui::ChromeButton* level_ = nullptr;
    ui::TextBox* levelLabel_ = nullptr;
    ui::ChromeButton* filters_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* logsPage_ = nullptr;
    QWidget* voicePage_ = nullptr;
    ui::VirtualList* list_ = nullptr;
    ui::TextBox* empty_ = nullptr;
    QScrollArea* facets_ = nullptr;
    QWidget* chips_ = nullptr;  // the phone's facet chips
    ui::ChromeButton* phoneClear_ = nullptr;
    ui::AppIcon* filtersIcon_ = nullptr;
    ui::TextBox* filtersLabel_ = nullptr;
    QWidget* tabStrip_ = nullptr;
    QWidget* facetContent_ = nullptr;
    ui::ChromeButton* jump_ = nullptr;
    std::unique_ptr<LogsListSource> source_;
};

// Fills the shell's logs slot with the view.
void registerLogsScreens();

}  // namespace talemo::logs
