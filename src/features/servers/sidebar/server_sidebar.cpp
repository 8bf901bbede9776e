#include "features/servers/sidebar/server_sidebar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_set>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/net/rest/error_text.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/auth/auth_controller.h"
#include "features/messages/data/conversation_data.h"
#include "features/mutes/mutes_controller.h"
#include "features/servers/category_fold.h"
#include "features/servers/channel_layout.h"
#include "features/servers/servers_controller.h"
#include "features/servers/sidebar/channel_row.h"
#include "features/servers/sidebar/room_dialogs.h"
#include "features/servers/sidebar/sidebar_menus.h"
#include "features/servers/sidebar/sidebar_model.h"
#include "features/servers/sidebar/sidebar_parts.h"
#include "features/shell/home_coin.h"
#include "features/shell/shell_slots.h"
#include "features/view/view_controller.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/drag_session.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/reorderable_list.h"
#include "shared/widgets/smooth_wheel_scroll.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::servers {

using contracts::ChannelCategoryPayload;
using contracts::ChannelPayload;
using shell::ShellOpener;
using shell::ShellSlotArgs;

namespace {

// The gap that opens where a dragged category would land (32 on the phone).
constexpr int kDropGap = 28;
constexpr int kPhoneDropGap = 32;
// How far beyond the viewport rows are made ahead of scrolling.
constexpr int kBuildMargin = 240;

// The place of a row not made yet: as high as the row will be, so that the list's extent and the scroll
// range are right before the row exists. Nothing is drawn; the row replaces it as it comes into view.
class RowStub : public QWidget {
public:
    explicit RowStub(QString key) : key_(std::move(key)) {}
    const QString& key() const { return key_; }
    void setExtent(int extent) {
        if (extent == extent_) return;
        extent_ = extent;
        updateGeometry();
    }
    QSize sizeHint() const override { return {0, extent_}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Never shown: it draws nothing, and a hidden child costs nothing when the list is shown or painted.
    void setVisible(bool) override { QWidget::setVisible(false); }

private:
    QString key_;
    int extent_ = 0;
};

bool madeLazily(SidebarEntry::Kind kind) {
    return kind == SidebarEntry::Kind::channel || kind == SidebarEntry::Kind::empty ||
           kind == SidebarEntry::Kind::block;
}

// The height a row of the kind rests at (a channel row: 2 above a 36 high button, 48 on the phone; an
// empty-category row 32, 40 on the phone; a control block row 2 above 32).
int modelExtent(SidebarEntry::Kind kind, bool phone) {
    switch (kind) {
        case SidebarEntry::Kind::channel:
            return phone ? 50 : 38;
        case SidebarEntry::Kind::empty:
            return phone ? 40 : 32;
        case SidebarEntry::Kind::block:
            return 34;
        default:
            return 0;
    }
}

bool tabbable(const QWidget* w, const QWidget* window) {
    return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(window);
}

// The widgets inside a row that Tab stops at, in the row's order.
std::vector<QWidget*> tabStops(QWidget* row) {
    std::vector<QWidget*> out;
    QWidget* window = row->window();
    if (tabbable(row, window)) out.push_back(row);
    for (QWidget* w : row->findChildren<QWidget*>()) {
        if (tabbable(w, window)) out.push_back(w);
    }
    return out;
}

// The row that starts a new call room, under the showcase caption.
class CallRoomEntryRow : public QWidget {
public:
    CallRoomEntryRow() {
        auto* outer = new QHBoxLayout(this);
        outer->setContentsMargins(8, 2, 8, 0);
        button_ = new ui::ChromeButton;
        button_->setObjectName(QStringLiteral("call-room-new"));
        button_->setRadius(8);
        button_->setMinimumHeight(36);
        auto* row = button_->contentLayout();
        row->setContentsMargins(10, 0, 10, 0);
        row->setSpacing(10);
        auto* icon = new ui::AppIcon(ui::AppIconName::plusCircle, 17);
        icon->setInk(ui::Ink::n400);
        icon->setFixedSize(17, 17);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        text_ = new ui::TextBox({}, ui::TextStyle::of(14.5).lines(1).ink(ui::Ink::n300));
        text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(text_, 1, Qt::AlignVCenter);
        for (QWidget* w : {static_cast<QWidget*>(icon), static_cast<QWidget*>(text_)})
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
        outer->addWidget(button_);
    }
    void set(const QString& text, std::function<void()> onTap) {
        text_->setText(text);
        if (!tapSet_)
            button_->setOnTap([this] {
                if (onTap_) onTap_();
            });
        tapSet_ = true;
        onTap_ = std::move(onTap);
    }

private:
    ui::ChromeButton* button_;
    ui::TextBox* text_;
    std::function<void()> onTap_;
    bool tapSet_ = false;
};

QCoro::Task<> explainFailure(QCoro::Task<> task, QPointer<QWidget> where, const char* key) {
    try {
        co_await std::move(task);
    } catch (...) {
        // The controller has rolled back and logged; the user learns that the change did not stick.
        if (where) ui::showStatusToast(where, ui::envOf(where).text(key));
    }
}

QCoro::Task<> setRoomLimit(ServersController* controller, QPointer<QWidget> where, QString serverId,
                           QString channelId, std::optional<int> limit) {
    try {
        auto call = controller->updateRoom(serverId, channelId, !limit.has_value(), std::nullopt,
                                           limit ? std::optional<std::int64_t>(*limit) : std::nullopt);
        co_await std::move(call);
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("room.limit.failed: ") +
                                           net::errorText(std::current_exception()));
        if (where)
            ui::showStatusToast(where, ui::envOf(where).text(i18n::trKey("serverSidebar.roomLimitFailed")));
    }
}

QCoro::Task<> deleteRoom(QPointer<QWidget> where, int others, ChannelPayload channel, QString serverId) {
    if (!where) co_return;
    auto asked = deleteRoomAsking(where, others, std::move(channel), std::move(serverId));
    co_await std::move(asked);
}

}  // namespace

// What one build reads and derives, shared by the row builders.
struct ServerSidebar::Context {
    state::ProviderContainer* c = nullptr;
    i18n::Translator tr;
    DetailPtr detail;  // the full detail
    DetailPtr listed;  // without call-room channels
    view::ViewState view;
    std::optional<QString> self;
    std::optional<QString> serverId;
    std::optional<QString> openChannel;
    QString serverName;
    QString filter;
    bool mayChannels = false, mayControls = false, mayInvite = false, maySeeHidden = false, arranging = false;
    bool blockFeature = false, renameFeature = false;
    bool phone = false;  // the phone shell's layout
    QSet<QString> collapsed;
    std::optional<CategoryFlight> flight;  // a category of this server flying
    VoicePresenceState presence;
    mutes::MutesState mutes;
    messages::ReadStateState reads;
    QDateTime now;
    std::optional<ChannelPayload> openCallRoom;
    QSet<QString> mentionIds;  // channels with mentions: a folded category still lists them
};

// What decides the entries of the list and their order; anything else changes only how rows look.
struct ServerSidebar::Structure {
    i18n::Translator tr;
    DetailPtr detail;
    QString filter;
    view::AppView view = view::AppView::homeFriends;
    std::optional<QString> serverId, openChannel, self, voiceChannel;
    QString serverName;
    int rights = 0;
    QSet<QString> collapsed, mentionIds;
    std::optional<CategoryFlight> flight;
    bool phone = false;
    bool operator==(const Structure&) const = default;
};

ServerSidebar::ServerSidebar(QWidget* parent) : ServerSidebar(parent, Options{}) {}

ServerSidebar::ServerSidebar(QWidget* parent, Options options)
    : Screen(parent), options_(std::move(options)) {
    setObjectName(QStringLiteral("server-sidebar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new ServerSidebarHeader;
    column->addWidget(header_);
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("server-sidebar-scroll"));
    ui::makePlainScroll(scroll_);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // the wheel and drags scroll it
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 0, 0, 6);
    inner->setSpacing(0);
    list_ = new ui::ReorderableList;
    list_->setObjectName(QStringLiteral("server-channel-list"));
    list_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    inner->addWidget(list_);
    inner->addStretch(1);
    scroll_->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on; the sidebar's ground shows through
    column->addWidget(scroll_, 1);
    wheel_ = std::make_unique<ui::SmoothWheelScroll>(scroll_);
    // Rows are made as they come into view: on scrolling and when the viewport grows.
    scroll_->viewport()->installEventFilter(this);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildVisible(); });
    list_->canDrag = [this](int index) {
        if (!arranging_ || index < 0 || index >= static_cast<int>(entries_.size())) return false;
        const SidebarEntry& e = entries_[static_cast<std::size_t>(index)];
        return e.kind == SidebarEntry::Kind::channel && !e.channel.room && !e.channel.callRoomId;
    };
    list_->onReorder = [this](int from, int to) { arranged(from, to); };
    list_->onReorderStart = [this](int index) { rowDragStart_ = index; };
    list_->onReorderEnd = [this](int insert) {
        // On the phone a long press that ends where it began opens the channel's menu (as a sheet).
        const int start = std::exchange(rowDragStart_, -1);
        if (!phone_ || start < 0 || (insert != start && insert != start + 1)) return;
        if (start >= static_cast<int>(entries_.size())) return;
        if (ChannelRow* row = rowOf(entries_[static_cast<std::size_t>(start)].channel.id))
            row->openMenu(std::nullopt);
    };

    watch(i18n::translatorProvider);
    watch(state::select(serversControllerProvider, [](const ServersState& s) { return s.activeDetail; }));
    watch(state::select(serversControllerProvider, [](const ServersState& s) { return s.servers; }));
    watch(view::viewControllerProvider);
    watch(auth::selfUserIdProvider);
    watch(collapsedCategoriesProvider);
    watch(categoryDragProvider);
    watch(voicePresenceProvider);
    watch(mutes::mutesControllerProvider);
    watch(messages::readStateControllerProvider);
    watch(state::select(net::gatewayConnectionProvider,
                        [](const net::GatewayConnectionState& s) { return s.features; }));
    // A second tap on the open server's rail button scrolls its channels back to the top.
    if (!options_.detail) {
        scrollTop_ = container().listen(shell::serverScrollTopProvider, [this](const int*, const int&) {
            wheel_->scrollTo(0, std::chrono::milliseconds(250));
        });
    }
    refresh();
}

ServerSidebar::~ServerSidebar() {
    scrollTop_.close();
    if (categorySession_) categorySession_->abort();
    // The children go after this sidebar's members: nothing may make rows while they are taken down.
    scroll_->verticalScrollBar()->disconnect(this);
    scroll_->viewport()->removeEventFilter(this);
}

void ServerSidebar::setFilter(const QString& filter) {
    options_.filter = filter;
    markDirty();
}

ChannelRow* ServerSidebar::rowOf(const QString& channelId) {
    const QString key = QStringLiteral("ch:") + channelId;
    if (const auto stub = stubs_.find(key); stub != stubs_.end() && stub->second) {
        const int index = list_->indexOf(stub->second);
        if (index >= 0) buildRow(index);
    }
    const auto found = widgets_.find(key);
    if (found == widgets_.end()) return nullptr;
    return dynamic_cast<ChannelRow*>(found->second.data());
}

ChannelRow* ServerSidebar::revealRow(const QString& channelId) {
    const QString key = QStringLiteral("ch:") + channelId;
    QWidget* row = nullptr;
    if (const auto made = widgets_.find(key); made != widgets_.end()) row = made->second;
    if (const auto stub = stubs_.find(key); !row && stub != stubs_.end()) row = stub->second;
    if (!row) return nullptr;
    scroll_->ensureWidgetVisible(row, 0, 0);
    return rowOf(channelId);
}

int ServerSidebar::listIndexOf(const QWidget* widget) const {
    while (widget && widget->parentWidget() != list_) widget = widget->parentWidget();
    return widget ? list_->indexOf(widget) : -1;
}

bool ServerSidebar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) buildVisible();
    return Screen::eventFilter(watched, event);
}

void ServerSidebar::buildVisible() {
    if (building_ || !shownContext_) return;
    building_ = true;
    const int top = scroll_->verticalScrollBar()->value() - list_->y() - kBuildMargin;
    const int bottom = top + scroll_->viewport()->height() + 2 * kBuildMargin;
    for (int i = 0; i < list_->count(); ++i) {
        QWidget* row = list_->row(i);
        const QRect box = row->geometry();
        if (box.height() <= 0 || box.bottom() < top || box.top() > bottom) continue;
        if (dynamic_cast<RowStub*>(row)) buildRow(i);
    }
    building_ = false;
}

QWidget* ServerSidebar::buildRow(int index) {
    auto* stub = dynamic_cast<RowStub*>(list_->row(index));
    if (!stub || !shownContext_) return list_->row(index);
    const auto at = entryAt_.find(stub->key());
    if (at == entryAt_.end()) return stub;
    const SidebarEntry& entry = entries_[at->second];
    QWidget* row = widgetFor(entry, *shownContext_);
    stubs_.erase(entry.key);
    list_->replaceRow(index, row);  // deletes the stub
    // Rows of a kind are as high as the model says; should one be otherwise, the places still to be
    // filled take its height.
    // A voice channel's people under its row are not part of the kind's height.
    const int extent = entry.kind == SidebarEntry::Kind::channel ? static_cast<ChannelRow*>(row)->baseHeight()
                                                                 : row->sizeHint().height();
    const int kind = static_cast<int>(entry.kind);
    if (extent > 0 && extent != extents_.emplace(kind, modelExtent(entry.kind, phone_)).first->second) {
        extents_[kind] = extent;
        for (const auto& [key, other] : stubs_) {
            const auto e = entryAt_.find(key);
            if (other && e != entryAt_.end() && entries_[e->second].kind == entry.kind &&
                other->sizeHint().height() > 0)
                static_cast<RowStub*>(other.data())->setExtent(extent);
        }
        list_->relayout();
    }
    return row;
}

bool ServerSidebar::focusRowFrom(int from, bool next) {
    for (int i = from; i >= 0 && i < list_->count(); i += next ? 1 : -1) {
        const std::vector<QWidget*> stops = tabStops(buildRow(i));
        if (stops.empty()) continue;
        QWidget* to = next ? stops.front() : stops.back();
        to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        scroll_->ensureWidgetVisible(to, 0, 0);
        return true;
    }
    return false;
}

bool ServerSidebar::focusNextPrevChild(bool next) {
    QWidget* focus = QApplication::focusWidget();
    const int at = listIndexOf(focus);
    if (at < 0) {
        const bool moved = Screen::focusNextPrevChild(next);
        // Entering the list: at its first row (or its last, backwards) in list order, whatever order the
        // rows were made in.
        if (moved && listIndexOf(QApplication::focusWidget()) >= 0)
            focusRowFrom(next ? 0 : list_->count() - 1, next);
        return moved;
    }
    // The stops after (or before) the focused one inside its row, then the rows after (or before) it.
    const std::vector<QWidget*> stops = tabStops(list_->row(at));
    const auto mine = std::find(stops.begin(), stops.end(), focus);
    const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    if (mine != stops.end() && (next ? mine + 1 != stops.end() : mine != stops.begin())) {
        (*(next ? mine + 1 : mine - 1))->setFocus(reason);
        return true;
    }
    if (focusRowFrom(at + (next ? 1 : -1), next)) return true;
    // Past the list's end: the next stop outside the list along the window's chain.
    for (QWidget* w = next ? focus->nextInFocusChain() : focus->previousInFocusChain(); w && w != focus;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (list_->isAncestorOf(w) || !tabbable(w, window())) continue;
        w->setFocus(reason);
        return true;
    }
    return false;
}

void ServerSidebar::refresh() {
    auto shared = std::make_shared<Context>();
    Context& cx = *shared;
    shownContext_ = shared;  // rows made later, as they come into view, read this build's values
    cx.c = &container();
    auto& c = *cx.c;
    cx.tr = c.read(i18n::translatorProvider);
    const ServersState servers = c.read(serversControllerProvider);
    cx.detail = options_.detail ? options_.detail : servers.activeDetail;
    cx.view = c.read(view::viewControllerProvider);
    cx.self = c.read(auth::selfUserIdProvider);
    const bool serverView = cx.view.view == view::AppView::server;
    cx.serverId =
        cx.detail ? std::optional<QString>(cx.detail->id) : (serverView ? cx.view.serverId : std::nullopt);
    cx.openChannel = serverView ? cx.view.channelId : std::nullopt;
    cx.phone = platform::isMobileShell(this);
    // The phone shows no channel beside the list: the server's last text channel stands for the open one.
    if (cx.phone && !cx.openChannel && cx.serverId) cx.openChannel = cx.view.lastTextChannelOf(*cx.serverId);
    if (cx.detail) {
        cx.serverName = cx.detail->name;
    } else if (cx.serverId) {
        for (const auto& s : servers.servers) {
            if (s.id == *cx.serverId) cx.serverName = s.name;
        }
    }
    cx.filter = options_.filter.trimmed().toLower();
    const contracts::ServerDetailPayload* d = cx.detail.get();
    cx.mayChannels = serverCan(d, cx.self, QStringLiteral("manage_channels"));
    cx.mayControls = serverCan(d, cx.self, QStringLiteral("manage_control"));
    cx.mayInvite = serverCan(d, cx.self, QStringLiteral("create_invite"));
    cx.maySeeHidden = serverCan(d, cx.self, QStringLiteral("view_hidden_members"));
    cx.arranging = cx.mayChannels && cx.filter.isEmpty();
    const QSet<QString> features = c.read(net::gatewayConnectionProvider).features;
    cx.blockFeature = features.contains(QStringLiteral("controlBlocks"));
    cx.renameFeature = features.contains(QStringLiteral("controlRename"));
    cx.collapsed = c.read(collapsedCategoriesProvider);
    const auto drag = c.read(categoryDragProvider);
    if (drag && drag->serverId == cx.serverId) cx.flight = drag;
    cx.presence = c.read(voicePresenceProvider);
    cx.mutes = c.read(mutes::mutesControllerProvider);
    cx.reads = c.read(messages::readStateControllerProvider);
    cx.now = QDateTime::fromMSecsSinceEpoch(ui::kitClock().wallNowMs(), Qt::UTC);
    if (cx.detail) {
        bool calls = false;
        for (const ChannelPayload& ch : cx.detail->channels) {
            if (ch.callRoomId) calls = true;
            if (ch.callRoomId && cx.openChannel == ch.id) cx.openCallRoom = ch;
        }
        if (calls) {
            contracts::ServerDetailPayload copy = *cx.detail;
            std::vector<ChannelPayload> kept;
            for (const ChannelPayload& ch : copy.channels) {
                if (!ch.callRoomId) kept.push_back(ch);
            }
            copy.channels = json::List<ChannelPayload>(std::move(kept));
            cx.listed = shareDetail(std::move(copy));
        } else {
            cx.listed = cx.detail;
        }
    }
    serverId_ = cx.serverId;

    header_->setVisible(options_.showHeader);
    if (options_.showHeader) {
        if (cx.openCallRoom) {
            header_->set(cx.detail, cx.serverId, cx.tr.t("callRoom.place"), true);
        } else {
            header_->set(cx.detail, cx.serverId, cx.serverName, false);
        }
    }

    if (cx.listed) {
        for (const ChannelPayload& ch : cx.listed->channels) {
            if (ch.conversationId && cx.reads.mentionCount(*ch.conversationId) > 0)
                cx.mentionIds.insert(ch.id);
        }
    }
    Structure structure{.tr = cx.tr,
                        .detail = cx.detail,
                        .filter = cx.filter,
                        .view = cx.view.view,
                        .serverId = cx.serverId,
                        .openChannel = cx.openChannel,
                        .self = cx.self,
                        .voiceChannel = cx.presence.activeChannelId,
                        .serverName = cx.serverName,
                        .rights = (cx.mayChannels ? 1 : 0) | (cx.mayControls ? 2 : 0) |
                                  (cx.mayInvite ? 4 : 0) | (cx.maySeeHidden ? 8 : 0) |
                                  (cx.blockFeature ? 16 : 0) | (cx.renameFeature ? 32 : 0),
                        .collapsed = cx.collapsed,
                        .mentionIds = cx.mentionIds,
                        .flight = cx.flight,
                        .phone = cx.phone};
    if (!forceRows_ && shownStructure_ && *shownStructure_ == structure) {
        // The same entries: only the rows' looks follow (read state, mutes, voice presence).
        for (const SidebarEntry& e : entries_) {
            if (e.kind != SidebarEntry::Kind::channel) continue;
            const auto found = widgets_.find(e.key);
            if (found != widgets_.end() && found->second)
                updateChannel(static_cast<ChannelRow*>(found->second.data()), e, cx);
        }
        buildVisible();
        return;
    }
    shownStructure_ = std::make_unique<Structure>(std::move(structure));

    buildEntries(cx);
    arranging_ = cx.arranging && cx.serverId && !cx.openCallRoom;
    phone_ = cx.phone;
    list_->setStart(cx.phone ? ui::ReorderableList::Start::delayed : ui::ReorderableList::Start::immediate);

    std::vector<QString> keys;
    keys.reserve(entries_.size());
    std::vector<QWidget*> rows;
    rows.reserve(entries_.size());
    for (const SidebarEntry& e : entries_) {
        keys.push_back(e.key);
        rows.push_back(rowFor(e, cx));
    }
    if (forceRows_ || keys != shownKeys_) {
        forceRows_ = false;
        list_->setRows(rows);
        shownKeys_ = keys;
        const std::unordered_set<QString> live(keys.begin(), keys.end());
        for (auto it = widgets_.begin(); it != widgets_.end();) {
            it = live.count(it->first) && it->second ? std::next(it) : widgets_.erase(it);
        }
        for (auto it = stubs_.begin(); it != stubs_.end();) {
            it = live.count(it->first) && it->second ? std::next(it) : stubs_.erase(it);
        }
        for (auto it = actionMemos_.begin(); it != actionMemos_.end();) {
            it = live.count(QStringLiteral("ch:") + it->first) ? std::next(it) : actionMemos_.erase(it);
        }
    } else {
        // Rows change their extent only when a category flight starts, moves its gap or ends.
        const std::optional<std::optional<int>> flight =
            cx.flight ? std::optional<std::optional<int>>(cx.flight->hover) : std::nullopt;
        if (flight != shownFlight_) list_->relayout();
    }
    shownFlight_ = cx.flight ? std::optional<std::optional<int>>(cx.flight->hover) : std::nullopt;
    buildVisible();
}

QWidget* ServerSidebar::rowFor(const SidebarEntry& entry, const Context& cx) {
    if (!madeLazily(entry.kind)) return widgetFor(entry, cx);
    if (const auto made = widgets_.find(entry.key); made != widgets_.end() && made->second)
        return widgetFor(entry, cx);
    QPointer<QWidget>& slot = stubs_[entry.key];
    if (!slot) slot = new RowStub(entry.key);
    // Shrunk to nothing while a category flies, as the rows themselves are (a channel outside every
    // category stays).
    const bool shrunk =
        cx.flight.has_value() && (entry.kind != SidebarEntry::Kind::channel || entry.categoryId.has_value());
    const auto measured = extents_.find(static_cast<int>(entry.kind));
    static_cast<RowStub*>(slot.data())
        ->setExtent(shrunk                       ? 0
                    : measured != extents_.end() ? measured->second
                                                 : modelExtent(entry.kind, cx.phone));
    return slot;
}

void ServerSidebar::buildEntries(const Context& cx) {
    buildEntryList(cx);
    entryAt_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) entryAt_[entries_[i].key] = i;
}

void ServerSidebar::buildEntryList(const Context& cx) {
    entries_.clear();
    categoryOrder_.clear();
    byType_ = false;
    if (cx.openCallRoom) {
        SidebarEntry e;
        e.key = QStringLiteral("ch:") + cx.openCallRoom->id;
        e.channel = *cx.openCallRoom;
        entries_.push_back(std::move(e));
        return;
    }
    const auto matches = [&](const ChannelPayload& ch) {
        return cx.filter.isEmpty() || ch.name.toLower().contains(cx.filter);
    };
    if (!cx.listed || !cx.listed->categories) {
        byType_ = true;
        const auto section = [&](const QString& type, const char* captionKey) {
            std::vector<ChannelPayload> channels;
            if (cx.listed) {
                for (const ChannelPayload& ch : cx.listed->channels) {
                    const bool ofType =
                        type == QStringLiteral("text")
                            ? (ch.type == QStringLiteral("text") || ch.type == QStringLiteral("control"))
                            : ch.type == QStringLiteral("voice");
                    if (ofType && matches(ch)) channels.push_back(ch);
                }
            }
            if (channels.empty() && !cx.mayChannels) return;
            SidebarEntry caption;
            caption.kind = SidebarEntry::Kind::caption;
            caption.key = QStringLiteral("section:") + type;
            caption.caption = cx.tr.t(captionKey);
            caption.captionKind = cx.mayChannels && cx.serverId ? type : QString();
            entries_.push_back(std::move(caption));
            for (ChannelPayload& ch : channels) {
                SidebarEntry e;
                e.key = QStringLiteral("ch:") + ch.id;
                e.channel = std::move(ch);
                entries_.push_back(std::move(e));
            }
        };
        section(QStringLiteral("text"), i18n::trKey("channel.section.text"));
        section(QStringLiteral("voice"), i18n::trKey("channel.section.voice"));
    } else {
        const contracts::ServerDetailPayload& detail = *cx.listed;
        const auto sorted = sortedCategories(detail);
        for (const auto& cat : sorted) categoryOrder_.push_back(cat.id);
        SectionInputs in;
        in.showEmpty = cx.mayChannels;
        in.collapsed = cx.collapsed;
        in.openChannelId = cx.openChannel;
        in.voiceChannelId = cx.presence.activeChannelId;
        in.mentionIds = cx.mentionIds;
        in.query = cx.filter;
        bool first = true;
        for (const ChannelSection& section : channelSections(detail, in)) {
            const std::optional<QString> catId =
                section.category ? std::optional<QString>(section.category->id) : std::nullopt;
            if (section.category) {
                SidebarEntry h;
                h.kind = SidebarEntry::Kind::header;
                h.key = QStringLiteral("cat:") + section.category->id;
                h.categoryId = catId;
                h.category = *section.category;
                h.folded = section.folded;
                h.first = first;
                first = false;
                h.categoryIndex = static_cast<int>(
                    std::find(categoryOrder_.begin(), categoryOrder_.end(), section.category->id) -
                    categoryOrder_.begin());
                entries_.push_back(std::move(h));
                if (cx.filter.isEmpty() && !section.folded && section.channels.empty()) {
                    SidebarEntry empty;
                    empty.kind = SidebarEntry::Kind::empty;
                    empty.key = QStringLiteral("empty:") + section.category->id;
                    empty.categoryId = catId;
                    entries_.push_back(std::move(empty));
                }
            }
            // Control blocks: the first member of a block brings the block's header and its members.
            QSet<QString> blocksDone;
            for (const ChannelPayload& ch : section.channels) {
                const bool blocked = cx.blockFeature && !section.folded &&
                                     ch.type == QStringLiteral("control") && ch.controlBlock &&
                                     !ch.controlBlock->isEmpty();
                if (!blocked) {
                    SidebarEntry e;
                    e.key = QStringLiteral("ch:") + ch.id;
                    e.categoryId = catId;
                    e.channel = ch;
                    entries_.push_back(std::move(e));
                    continue;
                }
                const QString block = *ch.controlBlock;
                if (blocksDone.contains(block)) continue;
                blocksDone.insert(block);
                std::vector<ChannelPayload> members;
                for (const ChannelPayload& m : section.channels) {
                    if (m.type == QStringLiteral("control") && m.controlBlock == block) members.push_back(m);
                }
                const QString collapseKey = QStringLiteral("block:") + cx.serverId.value_or(QString()) +
                                            u':' + catId.value_or(QStringLiteral("-")) + u':' + block;
                const bool collapsed = cx.filter.isEmpty() && cx.collapsed.contains(collapseKey);
                SidebarEntry b;
                b.kind = SidebarEntry::Kind::block;
                b.key = QStringLiteral("blk:") + collapseKey;
                b.categoryId = catId;
                b.blockKey = collapseKey;
                b.blockName = block;
                b.blockCollapsed = collapsed;
                for (const ChannelPayload& m : members) b.blockMembers.push_back(m.id);
                entries_.push_back(std::move(b));
                for (const ChannelPayload& m : members) {
                    if (collapsed && cx.openChannel != m.id) continue;
                    SidebarEntry e;
                    e.key = QStringLiteral("ch:") + m.id;
                    e.categoryId = catId;
                    e.channel = m;
                    e.indent = true;
                    entries_.push_back(std::move(e));
                }
            }
        }
    }
    // The call-room showcase.
    if (cx.detail && cx.detail->callRooms && cx.detail->callRooms->showcase) {
        SidebarEntry caption;
        caption.kind = SidebarEntry::Kind::caption;
        caption.key = QStringLiteral("call-rooms-showcase");
        caption.caption = cx.tr.t("callRoom.showcase.title");
        entries_.push_back(std::move(caption));
        SidebarEntry entry;
        entry.kind = SidebarEntry::Kind::callRoomEntry;
        entry.key = QStringLiteral("call-room-entry");
        entries_.push_back(std::move(entry));
        for (const ChannelPayload& ch : cx.detail->channels) {
            if (!ch.callRoomId || !matches(ch)) continue;
            SidebarEntry e;
            e.key = QStringLiteral("ch:") + ch.id;
            e.channel = ch;
            e.indent = true;
            entries_.push_back(std::move(e));
        }
    }
}

QWidget* ServerSidebar::widgetFor(const SidebarEntry& entry, const Context& cx) {
    QPointer<QWidget>& slot = widgets_[entry.key];
    QPointer<ServerSidebar> self(this);
    switch (entry.kind) {
        case SidebarEntry::Kind::channel: {
            auto* row = slot ? static_cast<ChannelRow*>(slot.data()) : new ChannelRow;
            row->setObjectName(entry.key);
            slot = row;
            if (entry.channel.type == QStringLiteral("voice") && !row->below() && voiceParticipantsMaker()) {
                row->setBelow(voiceParticipantsMaker()(entry.channel.id, row), [self] {
                    if (self) self->list_->relayout();
                });
            }
            updateChannel(row, entry, cx);
            // On the phone a long press drags a row that can be dragged, and opens the menu of any other.
            row->setMenuOnLongPress(cx.phone &&
                                    !(arranging_ && !entry.channel.room && !entry.channel.callRoomId));
            row->setCollapsed(cx.flight.has_value() && entry.categoryId.has_value());
            return row;
        }
        case SidebarEntry::Kind::header: {
            auto* header = slot ? static_cast<CategoryHeader*>(slot.data()) : new CategoryHeader;
            header->setObjectName(entry.key);
            slot = header;
            updateHeader(header, entry, cx);
            return header;
        }
        case SidebarEntry::Kind::empty: {
            auto* row = slot ? static_cast<EmptyCategoryRow*>(slot.data()) : new EmptyCategoryRow;
            row->setObjectName(entry.key);
            slot = row;
            row->set(*entry.categoryId, cx.tr.t("category.empty"), cx.phone);
            row->setCollapsed(cx.flight.has_value());
            return row;
        }
        case SidebarEntry::Kind::block: {
            auto* row = slot ? static_cast<ControlBlockRow*>(slot.data()) : new ControlBlockRow;
            row->setObjectName(entry.key);
            slot = row;
            row->set(entry.blockName, static_cast<int>(entry.blockMembers.size()), entry.blockCollapsed);
            row->setCollapsed(cx.flight.has_value());
            const QString key = entry.blockKey;
            state::ProviderContainer* c = cx.c;
            row->onTap = [c, key] { c->read(collapsedCategoriesProvider.notifier()).toggle(key); };
            if (cx.mayControls && cx.serverId) {
                const QString serverId = *cx.serverId;
                const QString name = entry.blockName;
                QStringList members(entry.blockMembers.begin(), entry.blockMembers.end());
                row->onMenu = [self, c, serverId, name, members](QPoint) {
                    if (!self) return;
                    shell::openShell(ShellOpener::controlBlockMenu, *c, self,
                                     {.serverId = serverId, .id = name, .name = members.join(u',')});
                };
            } else {
                row->onMenu = nullptr;
            }
            return row;
        }
        case SidebarEntry::Kind::caption: {
            auto* caption = slot ? static_cast<SectionCaption*>(slot.data()) : new SectionCaption;
            caption->setObjectName(entry.key);
            slot = caption;
            const QString kind = entry.captionKind;
            const QString tooltip = kind == QStringLiteral("voice") ? cx.tr.t("channel.createVoice")
                                                                    : cx.tr.t("channel.createText");
            caption->set(entry.caption, !kind.isEmpty(), tooltip, cx.phone, &entry == firstCaption());
            state::ProviderContainer* c = cx.c;
            const QString serverId = cx.serverId.value_or(QString());
            caption->onAdd = [self, c, serverId, kind] {
                if (!self) return;
                shell::openShell(ShellOpener::createChannel, *c, self,
                                 {.serverId = serverId, .section = kind});
            };
            return caption;
        }
        case SidebarEntry::Kind::callRoomEntry: {
            auto* row = slot ? static_cast<CallRoomEntryRow*>(slot.data()) : new CallRoomEntryRow;
            row->setObjectName(entry.key);
            slot = row;
            state::ProviderContainer* c = cx.c;
            const QString serverId = cx.serverId.value_or(QString());
            row->set(cx.tr.t("serverSidebar.callRoomNew"), [self, c, serverId] {
                if (!self) return;
                shell::openShell(ShellOpener::callRoomDialog, *c, self, {.serverId = serverId});
            });
            return row;
        }
    }
    return nullptr;
}

void ServerSidebar::updateChannel(ChannelRow* row, const SidebarEntry& entry, const Context& cx) {
    const ChannelPayload& ch = entry.channel;
    state::ProviderContainer* c = cx.c;
    QPointer<ServerSidebar> self(this);
    const bool voice = ch.type == QStringLiteral("voice");
    const bool control = ch.type == QStringLiteral("control");
    const bool restricted = channelRestricted(ch);
    const bool entryChannel = channelIsRoomEntry(ch);
    const std::optional<QString> serverId = cx.serverId;
    // The actions are made again only when the channel, the server or the user's rights change: a row's
    // look follows every read-state change, its actions rarely.
    const int rights = (cx.mayChannels ? 1 : 0) | (cx.mayControls ? 2 : 0) | (cx.mayInvite ? 4 : 0) |
                       (cx.blockFeature ? 8 : 0) | (cx.renameFeature ? 16 : 0) | (cx.phone ? 32 : 0);
    ActionMemo& memo = actionMemos_[ch.id];
    const bool same = memo.made && memo.channel == ch && memo.serverId == serverId && memo.self == cx.self &&
                      memo.rights == rights;
    if (!same) {
        const auto open = [self, c](ShellOpener opener, ShellSlotArgs args) {
            return [self, c, opener, args] {
                if (self) shell::openShell(opener, *c, self, args);
            };
        };

        ChannelRowActions actions;
        ChannelMenuActions menu;
        // The primary action.
        if (voice) {
            if (ch.locked.value_or(false)) {
                if (ch.callRoomId && serverId)
                    actions.onTap =
                        open(ShellOpener::callRoomDialog, {.serverId = *serverId, .channelId = ch.id});
            } else if (cx.phone && !entryChannel) {
                // The phone opens a voice channel's screen; joining happens there.
                const QString id = ch.id;
                actions.onTap = [c, id] {
                    c->read(view::viewControllerProvider.notifier()).selectChannel(id);
                };
            } else if (serverId) {
                actions.onTap = open(ShellOpener::joinVoiceChannel,
                                     {.serverId = *serverId, .channelId = ch.id, .name = ch.name});
            }
        } else if (!ch.locked.value_or(false)) {
            const QString id = ch.id;
            actions.onTap = [c, id] {
                c->read(view::viewControllerProvider.notifier()).selectTextChannel(id);
            };
        }
        if (serverId) {
            const ShellSlotArgs args{.serverId = *serverId, .channelId = ch.id, .name = ch.name};
            if (control) {
                if (cx.mayControls) actions.onSettings = open(ShellOpener::controlSettings, args);
                if (cx.mayControls) menu.onDelete = open(ShellOpener::deleteChannel, args);
                if (cx.mayControls) menu.onDuplicate = open(ShellOpener::duplicateControl, args);
                if (cx.mayControls && cx.blockFeature)
                    menu.onBlock = open(ShellOpener::controlBlockPick, args);
                if (cx.mayControls && cx.renameFeature)
                    menu.onRename = open(ShellOpener::renameControl, args);
                menu.onOpen = actions.onTap;
            } else if (cx.mayChannels && !restricted) {
                actions.onSettings = open(ShellOpener::channelSettings, args);
                menu.onDelete = open(ShellOpener::deleteChannel, args);
            }
            if (cx.mayInvite && !restricted) menu.onInvite = open(ShellOpener::inviteDialog, args);
        }
        if (voice && !entryChannel && ch.conversationId && !cx.phone) {
            const QString id = ch.id;
            actions.onOpenChat = [c, id] {
                auto& view = c->read(view::viewControllerProvider.notifier());
                view.selectChannel(id);
                view.showVoiceChat();
            };
        }
        menu.onSettings = actions.onSettings;
        menu.onOpenChat = actions.onOpenChat;

        // A temporary room's own menu, for its owner and for managers.
        const bool roomMenu =
            ch.room && serverId && ((cx.self && ch.room->ownerId == cx.self) || cx.mayChannels);
        if (roomMenu) {
            const QString sid = *serverId;
            actions.openMenu = [self, c, ch, sid](std::optional<QPoint> at) -> ui::Layer* {
                if (!self) return nullptr;
                RoomMenuActions room;
                room.userLimit = ch.room && ch.room->userLimit
                                     ? std::optional<int>(static_cast<int>(*ch.room->userLimit))
                                     : std::nullopt;
                room.onRename = [self, ch, sid] {
                    if (self) showRenameRoomDialog(self, ch, sid);
                };
                room.onLimit = [self, c, ch, sid](std::optional<int> limit) {
                    state::spawn(setRoomLimit(&c->read(serversControllerProvider.notifier()), self.data(),
                                              sid, ch.id, limit),
                                 QStringLiteral("roomLimit"));
                };
                room.onDelete = [self, c, ch, sid] {
                    if (!self) return;
                    const int others =
                        c->read(voicePresenceProvider).othersIn(ch.id, c->read(auth::selfUserIdProvider));
                    state::spawn(deleteRoom(self.data(), others, ch, sid), QStringLiteral("roomDelete"));
                };
                return showRoomMenu(self, at, std::move(room), ch.name);
            };
        } else {
            actions.openMenu = [self, ch, menu](std::optional<QPoint> at) -> ui::Layer* {
                if (!self) return nullptr;
                return showChannelMenu(self, ch, menu, at);
            };
        }
        memo.made = true;
        memo.channel = ch;
        memo.serverId = serverId;
        memo.self = cx.self;
        memo.rights = rights;
        memo.tappable = static_cast<bool>(actions.onTap);
        memo.settings = static_cast<bool>(actions.onSettings);
        memo.openChat = static_cast<bool>(actions.onOpenChat);
        row->setActions(std::move(actions));
    }

    ChannelRowInputs in;
    in.serverId = serverId;
    in.channel = ch;
    in.phone = cx.phone;
    // On the phone a voice row is marked while connected to it (its screen is not beside the list).
    in.selected = cx.phone && voice ? cx.presence.connectedTo(ch.id) : cx.openChannel == ch.id;
    in.tappable = memo.tappable;
    in.indent = entry.indent && !cx.phone;  // the phone's rows keep one inset
    in.hasSettings = memo.settings;
    in.hasOpenChat = memo.openChat;
    if (voice) {
        in.joined = cx.presence.connectedTo(ch.id);
        in.participantCount = cx.presence.participantCount(ch.id);
        const auto found = cx.presence.participants.find(ch.id);
        if (found != cx.presence.participants.end()) in.activeSince = channelActiveSince(found->second);
        in.hiddenCount = cx.presence.hiddenCount(ch.id);
        in.hiddenMembersMark = channelHidesMembers(ch) && !ch.callRoomId && cx.maySeeHidden;
    }
    in.dimmedByMute = cx.mutes.isChannelMuted(ch.id, serverId, cx.now);
    in.mutedLook = cx.mutes.isChannelSourceMuted(ch.id, cx.now);
    if (ch.conversationId) {
        in.unread = cx.reads.unreadCount(*ch.conversationId);
        in.mentions = cx.reads.mentionCount(*ch.conversationId);
    }
    row->setLook(channelRowLook(in, cx.tr));
}

void ServerSidebar::updateHeader(CategoryHeader* header, const SidebarEntry& entry, const Context& cx) {
    const ChannelCategoryPayload& cat = entry.category;
    state::ProviderContainer* c = cx.c;
    QPointer<ServerSidebar> self(this);
    const QString label = categoryLabel(cx.tr, cat);
    const bool manage = cx.mayChannels && cx.serverId;
    const int count = static_cast<int>(categoryOrder_.size());
    const bool draggable = manage && cx.filter.isEmpty() && count > 1;
    CategoryHeader::Shown shown;
    shown.categoryId = cat.id;
    shown.label = label;
    shown.collapsed = entry.folded || cx.flight.has_value();
    shown.first = entry.first;
    shown.canAdd = manage;
    shown.addTooltip = cx.tr.t("channel.create");
    shown.phone = cx.phone;
    // On the phone a long press drags a header that can be dragged; otherwise it opens the menu.
    shown.longPressMenu = !(cx.phone && draggable);
    header->set(shown);
    const int index = entry.categoryIndex;
    int above = 0, below = 0;
    if (cx.flight && cx.flight->hover) {
        const int gap = cx.phone ? kPhoneDropGap : kDropGap;
        if (*cx.flight->hover == index) above = gap;
        if (index == count - 1 && *cx.flight->hover == count) below = gap;
    }
    header->setGaps(above, below);

    const QString id = cat.id;
    const QString serverId = cx.serverId.value_or(QString());
    const QString kind =
        cat.defaultKind == QStringLiteral("voice") ? QStringLiteral("voice") : QStringLiteral("text");
    header->onTap = [c, id] { c->read(collapsedCategoriesProvider.notifier()).toggle(id); };
    header->onAdd = [self, c, serverId, id, kind] {
        if (self)
            shell::openShell(ShellOpener::createChannel, *c, self,
                             {.serverId = serverId, .id = id, .section = kind});
    };
    const bool folded = entry.folded;
    const std::vector<QString> all = categoryOrder_;
    bool allFolded = !all.empty();
    for (const QString& one : all) allFolded = allFolded && cx.collapsed.contains(one);
    const bool defaultCategory = !cat.name.has_value();
    header->onMenu = [self, c, id, label, folded, allFolded, all, manage, serverId, index, count, kind,
                      defaultCategory](QPoint at) {
        if (!self) return;
        CategoryMenuActions a;
        a.folded = folded;
        a.allFolded = allFolded;
        a.onToggle = [c, id] { c->read(collapsedCategoriesProvider.notifier()).toggle(id); };
        a.onToggleAll = [c, all, allFolded] {
            QStringList ids(all.begin(), all.end());
            ids.sort();
            c->read(collapsedCategoriesProvider.notifier()).setAll(ids, !allFolded);
        };
        if (manage) {
            const auto open = [self, c](ShellOpener opener, ShellSlotArgs args) {
                return [self, c, opener, args] {
                    if (self) shell::openShell(opener, *c, self, args);
                };
            };
            a.onCreateChannel =
                open(ShellOpener::createChannel, {.serverId = serverId, .id = id, .section = kind});
            a.onRename = open(ShellOpener::renameCategory,
                              {.serverId = serverId,
                               .id = id,
                               .name = label,
                               .section = defaultCategory ? QStringLiteral("default") : QString()});
            a.onDelete = open(ShellOpener::deleteCategory, {.serverId = serverId, .id = id, .name = label});
            const auto move = [self, c, serverId, id](int delta) {
                return [self, c, serverId, id, delta] {
                    state::spawn(
                        explainFailure(
                            c->read(serversControllerProvider.notifier()).moveCategory(serverId, id, delta),
                            self.data(), i18n::trKey("serverSidebar.arrangeFailed")),
                        QStringLiteral("moveCategory"));
                };
            };
            if (index >= 1) a.onMoveUp = move(-1);
            if (index < count - 1) a.onMoveDown = move(1);
        }
        showCategoryMenu(self, at, std::move(a), label);
    };
    if (draggable) {
        QPointer<CategoryHeader> target(header);
        header->onPress = [self, target, id, index](QPoint pos) {
            if (self && target) self->pressCategory(target, pos, id, index);
        };
    } else {
        header->onPress = nullptr;
    }
}

const SidebarEntry* ServerSidebar::firstCaption() const {
    for (const SidebarEntry& e : entries_) {
        if (e.kind == SidebarEntry::Kind::caption || e.kind == SidebarEntry::Kind::header) return &e;
    }
    return nullptr;
}

void ServerSidebar::pressCategory(CategoryHeader* header, QPoint pos, QString categoryId, int index) {
    if (categorySession_) categorySession_->abort();
    QPointer<ServerSidebar> self(this);
    QPointer<CategoryHeader> source(header);
    ui::DragSession::Options options;
    options.threshold = 4;
    ui::DragSession::Handlers handlers;
    // The flight: the header's place dimmed, the card under the pointer, the drag state set.
    const auto fly = [self, source, categoryId, index, pos] {
        if (!self || !self->serverId_) return;
        self->dragCategory_ = categoryId;
        self->dragIndex_ = index;
        self->grab_ = pos;
        auto& c = self->container();
        if (self->categorySession_ && self->categorySession_->flight())
            self->categorySession_->flight()->hide();
        int count = 0;
        if (const auto d = c.read(serversControllerProvider).activeDetail) {
            for (const ChannelPayload& ch : d->channels) count += ch.categoryId == categoryId ? 1 : 0;
        }
        const i18n::Translator tr = c.read(i18n::translatorProvider);
        QString label;
        if (source) label = source->shown().label;
        auto* card =
            new CategoryFlightCard(label, tr.plural("category.channelsCount", count),
                                   source ? source->width() - 16 : 200, self->window(), self->phone_);
        card->show();
        card->raise();
        self->flight_ = card;
        if (source) {
            source->setLifted(true);
            self->liftedHeader_ = source;
        }
        auto& drag = c.read(categoryDragProvider.notifier());
        if (!drag.flying()) drag.start(*self->serverId_, categoryId);  // a phone lift has started it
    };
    if (phone_) {
        // A 500 ms long press lifts the header; it flies once the finger has travelled more than 18 px
        // from there, and a lift that never flew opens the category's menu when the finger comes up.
        options.threshold = static_cast<int>(kCategoryLiftTravel);
        options.hold = std::chrono::milliseconds(500);
        liftedAt_.reset();
        handlers.started = [self](QPoint at) {
            if (!self) return;
            if (self->categorySession_ && self->categorySession_->flight())
                self->categorySession_->flight()->hide();
            self->container().read(categoryDragProvider.notifier()).lifted();
            self->liftedAt_ = at;
        };
        handlers.moved = [self, source, categoryId, fly](QPoint at) {
            if (!self || !self->liftedAt_ || !self->serverId_) return;
            auto& drag = self->container().read(categoryDragProvider.notifier());
            const bool wasFlying = drag.flying();
            drag.moved(*self->serverId_, categoryId, QPointF(at - *self->liftedAt_));
            self->liftedAt_ = at;
            if (!wasFlying && drag.flying()) fly();
            if (drag.flying()) self->categoryHover(at);
        };
        // Escape ends the flight at once (nothing moves, the headers unfold back); the menu still opens
        // when the finger comes up.
        handlers.escaped = [self] {
            if (self) self->endCategoryFlight();
        };
        liftedMenu_ = header;
    } else {
        handlers.started = [fly](QPoint) { fly(); };
        handlers.moved = [self](QPoint at) {
            if (self) self->categoryHover(at);
        };
    }
    handlers.dropped = [self](QPoint) {
        if (self) self->finishCategoryDrag(true);
    };
    handlers.cancelled = [self] {
        if (self) self->finishCategoryDrag(false);
    };
    categorySession_ = ui::DragSession::begin(header, pos, options, std::move(handlers));
}

void ServerSidebar::categoryHover(QPoint windowPos) {
    const QPoint topLeft = windowPos - grab_ + QPoint(8, 0);
    if (flight_) flight_->move(topLeft);
    std::optional<int> hover;
    for (const SidebarEntry& e : entries_) {
        if (e.kind != SidebarEntry::Kind::header) continue;
        const auto found = widgets_.find(e.key);
        if (found == widgets_.end() || !found->second) continue;
        QWidget* slot = found->second;
        const QPoint local = slot->mapFrom(window(), topLeft);
        if (local.y() < 0 || local.y() >= slot->height()) continue;
        hover = local.y() * 2 >= slot->height() ? e.categoryIndex + 1 : e.categoryIndex;
        break;
    }
    container().read(categoryDragProvider.notifier()).hover(hover);
}

void ServerSidebar::endCategoryFlight() {
    auto& drag = container().read(categoryDragProvider.notifier());
    if (drag.flying()) drag.cancel();
    if (flight_) delete flight_.data();
    if (liftedHeader_) liftedHeader_->setLifted(false);
}

void ServerSidebar::finishCategoryDrag(bool dropped) {
    auto& drag = container().read(categoryDragProvider.notifier());
    const bool flying = drag.flying();
    const std::optional<int> hover = drag.end();
    endCategoryFlight();
    if (categorySession_) categorySession_->abort();
    // A phone lift that did not move the category opens its menu (a sheet, so no position).
    const bool lifted = liftedAt_.has_value();
    liftedAt_.reset();
    const QPointer<CategoryHeader> menuOf = std::exchange(liftedMenu_, nullptr);
    const auto delta = dropped && flying && serverId_
                           ? categoryDropDelta(dragIndex_, hover, static_cast<int>(categoryOrder_.size()))
                           : std::nullopt;
    if (phone_ && lifted && !delta && menuOf && !(flying && dropped && !hover)) {
        if (menuOf->onMenu) menuOf->onMenu(QPoint());
        return;
    }
    if (!delta) return;
    state::spawn(explainFailure(container()
                                    .read(serversControllerProvider.notifier())
                                    .moveCategory(*serverId_, dragCategory_, *delta),
                                this, i18n::trKey("serverSidebar.arrangeFailed")),
                 QStringLiteral("moveCategory"));
}

void ServerSidebar::arranged(int a, int b) {
    // The list has moved its rows already; the next build puts them where the state says.
    forceRows_ = true;
    markDirty();
    if (!serverId_ || a < 0 || a >= static_cast<int>(entries_.size())) return;
    const SidebarEntry moved = entries_[static_cast<std::size_t>(a)];
    if (moved.kind != SidebarEntry::Kind::channel) return;
    std::vector<SidebarEntry> rest = entries_;
    rest.erase(rest.begin() + a);
    auto& controller = container().read(serversControllerProvider.notifier());
    QPointer<QWidget> where(this);
    if (byType_) {
        // A type section is reordered as a whole.
        const bool voice = moved.channel.type == QStringLiteral("voice");
        rest.insert(rest.begin() + std::min<std::size_t>(b, rest.size()), moved);
        QStringList before, after;
        for (const SidebarEntry& e : entries_) {
            if (e.kind == SidebarEntry::Kind::channel && (e.channel.type == QStringLiteral("voice")) == voice)
                before.push_back(e.channel.id);
        }
        for (const SidebarEntry& e : rest) {
            if (e.kind == SidebarEntry::Kind::channel && (e.channel.type == QStringLiteral("voice")) == voice)
                after.push_back(e.channel.id);
        }
        if (before == after) return;
        state::spawn(explainFailure(controller.reorderChannels(*serverId_, after), where,
                                    i18n::trKey("serverSidebar.arrangeFailed")),
                     QStringLiteral("reorderChannels"));
        return;
    }
    // Laid-out rows: headers and channels (block headers and empty rows take no place).
    std::vector<SidebarRow> rows;
    int from = -1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const SidebarEntry& e = entries_[i];
        if (e.kind == SidebarEntry::Kind::header) rows.push_back({true, *e.categoryId});
        if (e.kind == SidebarEntry::Kind::channel) {
            if (static_cast<int>(i) == a) from = static_cast<int>(rows.size());
            rows.push_back({false, e.channel.id});
        }
    }
    int to = 0;
    for (int i = 0; i < b && i < static_cast<int>(rest.size()); ++i) {
        const auto kind = rest[static_cast<std::size_t>(i)].kind;
        if (kind == SidebarEntry::Kind::header || kind == SidebarEntry::Kind::channel) ++to;
    }
    const auto place = dropPlace(rows, from, to);
    if (!place) return;
    state::spawn(explainFailure(controller.moveChannel(*serverId_, moved.channel.id, place->afterId,
                                                       place->beforeId, place->categoryId),
                                where, i18n::trKey("serverSidebar.arrangeFailed")),
                 QStringLiteral("moveChannel"));
}

void registerServerSidebarScreens() {
    shell::setShellSlotMaker(shell::ShellSlot::serverSidebar,
                             [](state::ProviderContainer&, const ShellSlotArgs&,
                                QWidget* parent) -> QWidget* { return new ServerSidebar(parent); });
}

}  // namespace talemo::servers
