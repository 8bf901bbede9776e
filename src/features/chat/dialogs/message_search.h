#pragma once

// Message search of the open conversation: a panel dropped below the title bar's search plaque with the
// query input, the found count and the results (author, time, a two-line preview with the matched words
// marked). The query is sent 250 ms after the last edit (at once on Enter), further pages of 25 are asked
// for while the list is scrolled near its end, answers for an outdated query are dropped, and a result
// opens its message in the list. Closing keeps the query and the results for the same conversation.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "features/conversations/data/ui_message.h"
#include "shared/widgets/title_bar_panel.h"

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace talemo::state {
class ClockTimer;
}

namespace talemo::ui {
class KeyedRows;
class TextBox;
}  // namespace talemo::ui

namespace talemo::chat {

inline constexpr int kSearchPageSize = 25;

// The query lowercased and cut into words of letters, digits and "_"; the first 8.
QStringList searchQueryWords(const QString& query);

// Where the query's words match `text`, as (start, end) offsets in UTF-16 units, ascending and apart: the
// query lowercased is cut into words of letters, digits and "_" (the first 8 count); every word of the text
// that equals one of the earlier query words is marked whole, one that starts with the last query word is
// marked for that word's length (whole when lowercasing changed its length).
std::vector<std::pair<int, int>> searchMatchRanges(const QString& text, const QString& query);

class MessageSearch : public ui::TitleBarPanel {
public:
    // Covers `window`; the card drops below `anchor`.
    MessageSearch(QString conversationId, bool directChat, QWidget* anchor, QWidget* window);
    ~MessageSearch() override;

    const QString& conversationId() const { return conversationId_; }
    // Opens or closes the panel; closing keeps the query and the results.
    void toggleOpen(QWidget* anchor = nullptr);
    // Sends the query now (Enter).
    void runSearch();
    // Asks for the next page when there is one to ask for.
    void loadMore();
    // Shows an answer to the current query as its first page (what a search answer does when it arrives).
    void applyFirstPage(std::vector<conversations::UiMessage> page);
    const std::vector<conversations::UiMessage>& results() const { return results_; }
    bool hasMore() const { return hasMore_; }

    // Opens or closes the search of the open conversation in `anchor`'s window (a search made for another
    // conversation is replaced by a fresh one). Nothing opens while no channel or direct chat is open.
    static void toggle(state::ProviderContainer& container, QWidget* anchor);
    // The window's search, if any.
    static MessageSearch* in(const QWidget* window);
    // Follows the title bar's "open search" command for `owner`'s window while `owner` lives.
    static void followTitleBar(QWidget* owner);

protected:
    void refresh() override;
    void dismiss() override;
    void place() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void queryChanged(const QString& text);
    QCoro::Task<> firstPage(QString query, int serial);
    QCoro::Task<> nextPage(QString query, QString before, int serial);
    void showState();
    void syncRows();
    QString authorOf(const conversations::UiMessage& m) const;
    QWidget* rowFor(const conversations::UiMessage& m);
    void openResult(const QString& messageId);
    void retire();

    QString conversationId_;
    bool directChat_;
    QRectF anchorRect_;
    std::optional<QString> openView_;
    QWidget* card_ = nullptr;
    QLineEdit* query_ = nullptr;
    ui::TextBox* count_ = nullptr;
    ui::TextBox* hint_ = nullptr;
    QWidget* hintBox_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    std::unique_ptr<ui::KeyedRows> keyed_;
    QWidget* moreRow_ = nullptr;
    std::unique_ptr<state::ClockTimer> debounce_;
    std::vector<conversations::UiMessage> results_;
    bool loading_ = false;
    bool hasMore_ = false;
    bool loadingMore_ = false;
    int serial_ = 0;
};

}  // namespace talemo::chat
