#pragma once

// The channel column of the open server: the server header, then the channels grouped by category (with
// control blocks, empty-category rows and the category and channel drags) or, for a server without
// categories, in a text and a voice section; and the call-room showcase. While a call room's channel is
// open, only that room.

#include <QPointer>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/server.gen.h"
#include "core/state/provider_subscription.h"
#include "features/servers/servers_state.h"
#include "shared/widgets/kit/screen.h"

class QScrollArea;

namespace talemo::ui {
class DragSession;
class ReorderableList;
class SmoothWheelScroll;
}  // namespace talemo::ui

namespace talemo::servers {

class CategoryFlightCard;
class CategoryHeader;
class ChannelRow;
class ServerSidebarHeader;

// One entry of the list as shown.
struct SidebarEntry {
    enum class Kind { header, empty, block, channel, caption, callRoomEntry };
    Kind kind = Kind::channel;
    QString key = {};
    std::optional<QString> categoryId = std::nullopt;
    contracts::ChannelPayload channel = {};
    contracts::ChannelCategoryPayload category = {};
    bool folded = false;
    bool first = false;
    int categoryIndex = 0;
    QString blockKey = {};
    QString blockName = {};
    std::vector<QString> blockMembers = {};
    bool blockCollapsed = false;
    bool indent = false;  // a channel under a control block, or a showcase room
    QString caption = {};
    QString captionKind = {};  // "text", "voice" or "" (no add button)
};

struct ServerSidebarOptions {
    DetailPtr detail = nullptr;  // shown instead of the active detail
    bool showHeader = true;
    QString filter = {};
};

class ServerSidebar : public ui::Screen {
public:
    using Options = ServerSidebarOptions;
    explicit ServerSidebar(QWidget* parent = nullptr);
    ServerSidebar(QWidget* parent, Options options);
    ~ServerSidebar() override;

    ServerSidebarHeader* header() const { return header_; }
    ui::ReorderableList* list() const { return list_; }
    QScrollArea* scroll() const { return scroll_; }
    const std::vector<SidebarEntry>& entries() const { return entries_; }
    // The channel's row, made now where it lies when it was not made yet (rows are made as they come into
    // view); none when the list holds no such channel.
    ChannelRow* rowOf(const QString& channelId);
    // Scrolls the channel's row into view and gives it.
    ChannelRow* revealRow(const QString& channelId);
    void setFilter(const QString& filter);

protected:
    void refresh() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab and Shift+Tab walk the rows in list order, making the rows they reach.
    bool focusNextPrevChild(bool next) override;

private:
    struct Context;
    struct Structure;
    void buildEntries(const Context& cx);
    void buildEntryList(const Context& cx);
    // The row of an entry as it is, or the place holder of one not made yet.
    QWidget* rowFor(const SidebarEntry& entry, const Context& cx);
    QWidget* widgetFor(const SidebarEntry& entry, const Context& cx);
    // Makes the rows that lie in the viewport or near it.
    void buildVisible();
    // Makes the row at `index` of the list when only its place holder is there; gives the row.
    QWidget* buildRow(int index);
    int listIndexOf(const QWidget* widget) const;
    // Focuses the first Tab stop of the rows from `from` on (backwards: the last one, from `from` back).
    bool focusRowFrom(int from, bool next);
    void updateChannel(ChannelRow* row, const SidebarEntry& entry, const Context& cx);
    void updateHeader(CategoryHeader* header, const SidebarEntry& entry, const Context& cx);
    void pressCategory(CategoryHeader* header, QPoint pos, QString categoryId, int index);
    void finishCategoryDrag(bool dropped);
    // Ends a category flight without a move, leaving the press to its release.
    void endCategoryFlight();
    void categoryHover(QPoint windowPos);
    void arranged(int from, int to);
    const SidebarEntry* firstCaption() const;

    // What a row's actions were made from.
    struct ActionMemo {
        bool made = false;
        contracts::ChannelPayload channel = {};
        std::optional<QString> serverId = std::nullopt;
        std::optional<QString> self = std::nullopt;
        int rights = 0;
        bool tappable = false, settings = false, openChat = false;
    };

    Options options_;
    ServerSidebarHeader* header_;
    QScrollArea* scroll_;
    ui::ReorderableList* list_;
    std::unique_ptr<ui::SmoothWheelScroll> wheel_;
    state::ProviderSubscription scrollTop_;  // the rail's requests to scroll back to the top
    std::vector<SidebarEntry> entries_;
    std::vector<QString> shownKeys_;
    std::map<QString, QPointer<QWidget>> widgets_;  // the rows made so far
    std::map<QString, QPointer<QWidget>> stubs_;    // the place holders of the rows not made yet
    std::map<QString, std::size_t> entryAt_;        // an entry's index by its key
    std::shared_ptr<const Context> shownContext_;   // what the rows made later are made from
    std::map<int, int> extents_;                    // the measured height of a made row, by entry kind
    bool building_ = false;
    std::map<QString, ActionMemo> actionMemos_;
    bool arranging_ = false;
    bool byType_ = false;
    bool forceRows_ = false;
    std::unique_ptr<Structure> shownStructure_;
    std::optional<std::optional<int>> shownFlight_;  // the category flight's hover the rows were laid out for
    std::optional<QString> serverId_;
    std::vector<QString> categoryOrder_;  // the sorted category ids of this build
    QPointer<ui::DragSession> categorySession_;
    QPointer<CategoryFlightCard> flight_;
    QPointer<CategoryHeader> liftedHeader_;
    QString dragCategory_;
    int dragIndex_ = -1;
    QPoint grab_;
    bool phone_ = false;
    int rowDragStart_ = -1;                // the channel row a drag began at (the phone's long-press menu)
    std::optional<QPoint> liftedAt_;       // phone: where the lifted header's finger last was
    QPointer<CategoryHeader> liftedMenu_;  // phone: the header whose menu a lift without a move opens
};

// Registers the server sidebar with the shell.
void registerServerSidebarScreens();

}  // namespace talemo::servers
