#pragma once

// The sidebar of the desktop shell's home views: the user's chats (with the folder tabs, the archive and,
// while searching, friends without a chat), the notes-to-self chats and the safes, one side at a time, each
// in one scrolling list whose leading pinned group can be reordered by dragging.

#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/social.gen.h"
#include "core/state/keyed_store.h"
#include "features/preferences/local_name.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/screen.h"

class QLineEdit;
class QStackedLayout;
class QVBoxLayout;

namespace talemo::friends {
class DmListModel;
}  // namespace talemo::friends

namespace talemo::ui {
class ListItem;
class VirtualList;
class ReorderableList;
class SidebarIconButton;
class SmoothWheelScroll;
}  // namespace talemo::ui

namespace talemo::home {

class HomeChatRow;
struct HomeChatRowData;
class HomeChatsSource;
class HomeRowItem;
class HomeRowStamps;
class NowBlock;

// The search box of a sidebar: 36 high, corners of 8, the focus colour as its border while focused; the
// search icon, the field and "Ctrl K". A tap anywhere on it focuses the field.
class SidebarSearchField : public QWidget {
public:
    SidebarSearchField(const QString& hint, std::function<void()> onChange, QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }
    QString text() const;
    void clear();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* edit_;
};

// The view of a folder tab that holds no chat: a folder icon, a line and the button that edits the folder.
class DmFolderEmpty : public QWidget {
public:
    DmFolderEmpty(QString folderId, QWidget* parent = nullptr);
    void setFolder(const QString& folderId) { folderId_ = folderId; }

private:
    QString folderId_;
};

// One scrolling list: the entries on top, the pinned entries (reorderable among themselves), the rest.
// Every entry is followed by 2 px; the list ends with 6 px.
class HomeList : public QScrollArea {
public:
    explicit HomeList(QWidget* parent = nullptr);
    ~HomeList() override;

    QVBoxLayout* top() const { return top_; }
    QVBoxLayout* rest() const { return rest_; }
    // Replaces the pinned rows when their ids changed; `update` is called for each row every time.
    void setPinned(const QStringList& ids, const std::function<HomeChatRow*()>& make,
                   const std::function<void(HomeChatRow*, int index)>& update);
    ui::ReorderableList* pinned() const { return pinned_; }
    // Called with (from, to) when a pinned entry is dropped on another place.
    std::function<void(int from, int to)> onReorder;
    // Called when the list's "scrolled down" state changes.
    std::function<void(bool scrolled)> onScrolled;

private:
    QWidget* content_;
    QVBoxLayout* top_;
    QVBoxLayout* rest_;
    ui::ReorderableList* pinned_;
    QStringList pinnedIds_;
    std::vector<QPointer<HomeChatRow>> pinnedRows_;
    std::unique_ptr<ui::SmoothWheelScroll> wheel_;
    bool scrolled_ = false;
};

class HomeSidebar : public ui::Screen {
public:
    explicit HomeSidebar(QWidget* parent = nullptr);
    ~HomeSidebar() override;

    SidebarSearchField* chatsSearch() const { return chatsSearch_; }
    SidebarSearchField* favoritesSearch() const { return favoritesSearch_; }
    bool archiveOpen() const { return archiveOpen_; }
    // The painted list of the chats side ("chats-side-list:<folder>") and its rows: the keys in order and
    // the row item of a key (laid out on screen, or after scrolling to it).
    ui::VirtualList* chatsList() const { return chatsList_; }
    std::vector<QString> chatsRowKeys() const;
    // The conversation ids of the pinned group, the rows a drag reorders.
    QStringList chatsPinned() const;
    HomeRowItem* chatsRow(const QString& key);

protected:
    void refresh() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Side;
    void buildChats();
    void buildFavorites();
    void buildSafes();
    void refreshChats();
    void refreshFavorites();
    void refreshSafes();
    void revealAsked();
    void reorderChats(int from, int to);
    void reorderFavorites(int from, int to);
    void reorderSafes(int from, int to);
    void startDm(QString userId);
    void select(const QString& conversationId);
    void updateChatRow(HomeChatRow* row, const contracts::DmPayload& chat, std::optional<QString> folderId);
    HomeChatRowData chatRowData(const contracts::DmPayload& chat);
    std::unique_ptr<ui::ListItem> makeChatsItem(const QString& key);
    const contracts::DmPayload* chatsChat(const QString& conversationId) const;
    void chatsActivated(const QString& key);
    void chatsMenu(const QString& key, QPoint globalPos);
    void chatsStoreChanged(const state::KeyedChanges<QString>& changes);
    // The chats keep their places while the pointer is over their list or presses it (holdChats), and take
    // the places the store gives them once it has left (releaseChats).
    bool pointerOnChats() const;
    void holdChats();
    void releaseChats();

    QStackedLayout* stack_;
    SidebarSearchField* chatsSearch_ = nullptr;
    SidebarSearchField* favoritesSearch_ = nullptr;
    ui::SidebarIconButton* friendsButton_ = nullptr;
    QWidget* folderTabs_ = nullptr;
    QWidget* chatsBody_ = nullptr;
    ui::VirtualList* chatsList_ = nullptr;
    std::shared_ptr<friends::DmListModel> dmModel_;
    std::unique_ptr<HomeRowStamps> stamps_;
    std::unique_ptr<HomeChatsSource> chatsSource_;
    state::KeyedSubscription dmModelSub_;
    QString chatsMode_;  // what the chats list shows: the keyed list, a search, a folder
    std::map<QString, contracts::DmPayload> listedChats_;      // the chats of a search or a folder, by id
    std::map<QString, contracts::UserPayload> listedFriends_;  // the friends found, by row key
    int archivedCount_ = 0;
    bool chatsPressed_ = false;
    bool chatsHoldPaused_ = false;  // after a pinned chat was dragged to another place
    bool keysHeld_ = false;         // a search or a folder lists its rows in the held order, not its own
    // The rows the store moved while the places were held.
    std::vector<QString> heldMoves_;
    DmFolderEmpty* folderEmpty_ = nullptr;
    NowBlock* nowBlock_ = nullptr;
    QWidget* nowBox_ = nullptr;
    HomeList* favoritesList_ = nullptr;
    HomeList* safesList_ = nullptr;
    std::unique_ptr<ui::KeyedList<QWidget>> favoritesTop_, favoritesRest_, safesRest_;
    bool archiveOpen_ = false;
    bool listScrolled_ = false;
    std::optional<QString> shownFolder_;
    // A chat to bring into view once its row is listed, and the last reveal request taken.
    std::optional<QString> pendingReveal_;
    std::int64_t revealSeen_ = 0;
    QStringList chatsPinnedIds_, favoritesPinnedIds_, safesPinnedIds_;
    std::vector<contracts::DmPayload> chatsPinned_, favoritesPinned_, safesPinned_;
    std::map<QString, contracts::DmPayload> shownChats_;  // the chats the rows show, by id
    preferences::ShownNames shownNames_;                  // the people whose nickname the rows follow
};

// Registers the home sidebar and the sidebar voice slot with the shell.
void registerHomeScreens();

}  // namespace talemo::home
