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
#include "features/servers/sidebar/channel_row.h"
#include "features/servers/sidebar/channel_row_item.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::state {
class ClockTimer;
}
namespace talemo::ui {
class DragSession;
class Layer;
class ListItem;
class SmoothWheelScroll;
class Tween;
class VirtualList;
}  // namespace talemo::ui

namespace talemo::servers {

class CategoryFlightCard;
struct ControlRecordsSeen;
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

class ChannelRowItem;
class SidebarListSource;

class ServerSidebar : public ui::Screen {
public:
    using Options = ServerSidebarOptions;
    explicit ServerSidebar(QWidget* parent = nullptr);
    ServerSidebar(QWidget* parent, Options options);
    ~ServerSidebar() override;

    ServerSidebarHeader* header() const { return header_; }
    // The painted list of the rows; its keys are the entries' keys ("ch:<id>", "cat:<id>", "empty:<id>",
    // "blk:...", "section:text", "call-rooms-showcase", "call-room-entry").
    ui::VirtualList* list() const { return list_; }
    const std::vector<SidebarEntry>& entries() const { return entries_; }
    // The look a channel's row shows now (made from the state of now, whether or not the row is on screen);
    // none when the list holds no such channel.
    std::optional<ChannelRowLook> lookOf(const QString& channelId);
    // The channel's row as laid out on screen; none when it is not in view.
    ChannelRowItem* rowOf(const QString& channelId) const;
    // Scrolls the channel's row into view and gives it.
    ChannelRowItem* revealRow(const QString& channelId);
    // How often the item of a key was made (a row is made again only when what it shows changed).
    int itemsMade(const QString& key) const;
    // Opens the menu of a row as a right click would (the phone's long press too).
    void openMenuOf(const QString& key, std::optional<QPoint> globalPos);
    // Whether the channel's menu is open (its row keeps the hovered ground meanwhile).
    bool menuOpenOf(const QString& channelId) const { return menuKey_ == QStringLiteral("ch:") + channelId; }
    void setFilter(const QString& filter);
    // A dragged voice participant: the voice channel whose row (with its people) is under the window point,
    // none off the rows, for call rooms and on the phone; and the row drawn as the drop's candidate.
    std::optional<contracts::ChannelPayload> voiceDropChannelAt(QPoint windowPos) const;
    void setVoiceDropHighlight(std::optional<QString> channelId);
    std::optional<QString> voiceDropHighlight() const { return voiceDropHighlight_; }

protected:
    void refresh() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class SidebarListSource;
    struct Context;
    struct Structure;
    void buildEntries(const Context& cx);
    void buildEntryList(const Context& cx);
    std::unique_ptr<ui::ListItem> makeItem(const QString& key);
    ChannelRowLook channelLook(const SidebarEntry& entry, const Context& cx);
    ChannelRowActions channelActions(const SidebarEntry& entry, const Context& cx);
    CaptionItem::Shown captionShown(const SidebarEntry& entry, const Context& cx) const;
    int peopleHeight(const QString& channelId, const Context& cx) const;
    const SidebarEntry* entryOf(const QString& key) const;
    // Whether two builds differ in the detail only.
    static bool sameButDetail(const Structure& shown, const Structure& now);
    // Asks, once per user and process, for the records of the listed control channels not yet held: their
    // own rights decide some entries.
    void askForControls(const Context& cx, const ControlRecordsSeen& controls);
    // The channels of `now` that changed in place since `before`, none of them moved, came or went (what
    // puts the entries in their order is the same); false when the entries must be made again.
    static bool patchableChannels(const contracts::ServerDetailPayload& before,
                                  const contracts::ServerDetailPayload& now, const QString& filter,
                                  std::vector<contracts::ChannelPayload>& changed);
    // Whether an item shows other than the entry would now.
    bool stale(const QString& key, ui::ListItem* item, const Context& cx);
    // Applies `changes` with the rows on screen that are stale.
    void staleRows(const Context& cx, state::KeyedChanges<QString>& changes);
    void activated(const QString& key);
    void pointerAt(std::optional<QPoint> viewportPos);
    // Phone: the held row shrinks a little (after a short delay, so a tap or a scroll shows nothing) and
    // grows back when the finger lifts, moves away or the menu opens.
    void startPressLook(const QString& key);
    void endPressLook();
    void tick();
    void categoryMenu(const SidebarEntry& entry, QPoint at);
    void toggleCategory(const QString& id);
    bool categoriesDraggable() const;
    void pressCategory(const SidebarEntry& entry, QPoint viewportPos);
    void finishCategoryDrag(bool dropped);
    // Ends a category flight without a move, leaving the press to its release.
    void endCategoryFlight();
    void categoryHover(QPoint windowPos);
    void setLifted(const QString& key);
    void arranged(int from, int to);
    const SidebarEntry* firstCaption() const;

    Options options_;
    ServerSidebarHeader* header_;
    ui::VirtualList* list_;
    std::unique_ptr<SidebarListSource> source_;
    std::unique_ptr<ui::SmoothWheelScroll> wheel_;
    state::ProviderSubscription scrollTop_;  // the rail's requests to scroll back to the top
    std::vector<SidebarEntry> entries_;
    std::vector<QString> shownKeys_;
    std::map<QString, std::size_t> entryAt_;       // an entry's index by its key
    std::shared_ptr<const Context> shownContext_;  // what the items made later are made from
    std::map<QString, int> made_;                  // how often each key's item was made
    std::map<QString, QPointer<QWidget>> people_;  // the people under voice channels, by channel id
    std::unique_ptr<state::ClockTimer> ticker_;    // the calls' times, every second
    bool arranging_ = false;
    bool byType_ = false;
    bool forceRows_ = false;
    std::unique_ptr<Structure> shownStructure_;
    std::optional<QString> serverId_;
    std::vector<QString> categoryOrder_;  // the sorted category ids of this build
    QString hoverKey_;                    // the item the pointer is over
    QString menuKey_;                     // the item whose menu is open
    QPointer<ui::Layer> menu_;
    std::optional<QPoint> releasedAt_;  // where the press that activates an item ended (viewport)
    QPointer<ui::DragSession> categorySession_;
    QPointer<CategoryFlightCard> flight_;
    QString liftedKey_;  // the header whose category flies
    QString dragCategory_;
    int dragIndex_ = -1;
    QPoint grab_;
    bool phone_ = false;
    std::unique_ptr<state::ClockTimer> longPress_;  // phone: a held row opens its menu
    QString longPressKey_;
    std::unique_ptr<state::ClockTimer> pressDelay_;
    std::unique_ptr<ui::Tween> pressTween_;
    QString pressKey_;
    double pressSmallest_ = 0.95;
    QPoint pressedAt_;
    bool swallowRelease_ = false;                // the release that ends a long press is not a tap
    std::optional<QPoint> liftedAt_;             // phone: where the lifted header's finger last was
    QString liftedMenu_;                         // phone: the header whose menu a lift without a move opens
    std::optional<QString> voiceDropHighlight_;  // the voice channel a dragged participant would go to
};

// Registers the server sidebar with the shell.
void registerServerSidebarScreens();

}  // namespace talemo::servers
