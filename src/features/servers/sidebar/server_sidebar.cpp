#include "features/servers/sidebar/server_sidebar.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_set>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/controller/reactions.h"
#include "features/conversations/data/conversation_data.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/servers/category_fold.h"
#include "features/servers/channel_layout.h"
#include "features/servers/control_records_seen.h"
#include "features/servers/servers_controller.h"
#include "features/servers/sidebar/channel_row.h"
#include "features/servers/sidebar/room_dialogs.h"
#include "features/servers/sidebar/sidebar_menus.h"
#include "features/servers/sidebar/sidebar_metrics.h"
#include "features/servers/sidebar/sidebar_model.h"
#include "features/servers/sidebar/sidebar_parts.h"
#include "features/shell/home_coin.h"
#include "features/view/view_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_press.h"
#include "shared/widgets/drag_session.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/smooth_wheel_scroll.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::servers {

using contracts::ChannelCategoryPayload;
using contracts::ChannelPayload;
using shell_slots::ShellOpener;
using shell_slots::ShellSlotArgs;

namespace {

// The gap that opens where a dragged category would land (32 on the phone).
constexpr int kDropGap = ServerSidebarMetrics::dropGap;
constexpr int kPhoneDropGap = ServerSidebarMetrics::phoneDropGap;

QCoro::Task<> explainFailure(QCoro::Task<> task, QPointer<QWidget> where, const char* key) {
    try {
        co_await std::move(task);
    } catch (...) {
        // The controller has rolled back and logged; the user learns that the change did not stick.
        if (where) ui::showStatusToast(where, ui::envOf(where).text(key));
    }
}

QCoro::Task<> setRoomLimit(ServerChannelsController* controller, QPointer<QWidget> where, QString serverId,
                           QString channelId, std::optional<int> limit) {
    try {
        auto call = controller->updateRoom(serverId, channelId, !limit.has_value(), std::nullopt,
                                           limit ? std::optional<std::int64_t>(*limit) : std::nullopt);
        co_await std::move(call);
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("room.limit.failed: ") +
                                           state::errorText(std::current_exception()));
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
    // The controls held in the control state whose own rights grant "control_manage".
    QSet<QString> managedControls;
    bool blockFeature = false, renameFeature = false;
    bool phone = false;  // the phone shell's layout
    QSet<QString> collapsed;
    std::optional<CategoryFlight> flight;  // a category of this server flying
    VoicePresenceState presence;
    conversations::MutesState mutes;
    conversations::ReadStateState reads;
    std::map<QString, int> unreadReactions;  // by conversation id
    QSet<QString> failedSends;               // conversations with a message that could not be sent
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
    QSet<QString> managedControls;  // a control loaded or a right gained rebuilds the entries
    int rights = 0;
    QSet<QString> collapsed, mentionIds;
    std::optional<CategoryFlight> flight;
    bool phone = false;
    bool operator==(const Structure&) const = default;
};

// The keys and items of the painted list: the entries of the last build, in order.
class SidebarListSource final : public ui::VirtualListSource {
public:
    explicit SidebarListSource(ServerSidebar* sidebar) : sidebar_(sidebar) {}
    std::size_t count() const override { return sidebar_->entries_.size(); }
    QString keyAt(std::size_t index) const override { return sidebar_->entries_.at(index).key; }
    std::optional<std::size_t> indexOf(const QString& key) const override {
        const auto found = sidebar_->entryAt_.find(key);
        if (found == sidebar_->entryAt_.end()) return std::nullopt;
        return found->second;
    }
    std::unique_ptr<ui::ListItem> makeItem(const QString& key) override { return sidebar_->makeItem(key); }

private:
    ServerSidebar* sidebar_;
};

namespace {

// The conversations whose outbox holds a message that could not be sent.
QSet<QString> failedSendsOf(const conversations::OutboxSurfaces& surfaces) {
    QSet<QString> out;
    for (const auto& [conversation, surface] : surfaces.byConversation) {
        if (surface.failed) out.insert(conversation);
    }
    return out;
}

// The people under a voice channel's row: a block as high as their rows, whose live widget is the call
// screens' list of them (one per channel: the kind names the channel, so a pooled widget comes back to the
// channel it shows).
class VoicePeopleBlock final : public ui::RowBlock {
public:
    VoicePeopleBlock(QString channelId, int height, std::function<QWidget*(QWidget*)> make)
        : channelId_(std::move(channelId)), height_(height), make_(std::move(make)) {}
    QSize sizeFor(int width) const override { return {width, height_}; }
    void paintStatic(QPainter&, const QRect&, const ui::Tokens&) const override {}
    QString liveKind() const override { return QStringLiteral("voice-people:") + channelId_; }
    QWidget* createLive(QWidget* parent) const override { return make_ ? make_(parent) : nullptr; }
    void bindLive(QWidget*) const override {}
    void unbindLive(QWidget*) const override {}

private:
    QString channelId_;
    int height_;
    std::function<QWidget*(QWidget*)> make_;
};

}  // namespace

ServerSidebar::ServerSidebar(QWidget* parent) : ServerSidebar(parent, Options{}) {}

ServerSidebar::ServerSidebar(QWidget* parent, Options options)
    : Screen(parent), options_(std::move(options)) {
    setObjectName(QStringLiteral("server-sidebar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new ServerSidebarHeader;
    column->addWidget(header_);
    list_ = new ui::VirtualList;
    list_->setObjectName(QStringLiteral("server-channel-list"));
    ui::makePlainSidebarList(list_);
    list_->setEstimatedHeight(ChannelRowItem::heightFor(false));
    column->addWidget(list_, 1);
    source_ = std::make_unique<SidebarListSource>(this);
    list_->setSource(source_.get());
    wheel_ = std::make_unique<ui::SmoothWheelScroll>(list_);
    list_->viewport()->installEventFilter(this);
    list_->viewport()->setMouseTracking(true);
    QPointer<ServerSidebar> self(this);
    list_->onActivated = [self](const QString& key) {
        if (self) self->activated(key);
    };
    list_->onContextMenu = [self](const QString& key, QPoint at) {
        if (self) self->openMenuOf(key, at);
    };
    list_->canReorder = [self](const QString& key) {
        if (!self || !self->arranging_) return false;
        const SidebarEntry* e = self->entryOf(key);
        return e && e->kind == SidebarEntry::Kind::channel && !e->channel.room && !e->channel.callRoomId;
    };
    list_->onReorder = [self](const QString&, std::size_t from, std::size_t insert) {
        // The gap counts the moved row's own place; the entries' order is the one without it.
        if (self)
            self->arranged(static_cast<int>(from), static_cast<int>(insert > from ? insert - 1 : insert));
    };
    list_->onReorderEnd = [self](const QString& key, std::optional<std::size_t> insert) {
        // On the phone a long press that ends where it began opens the channel's menu (as a sheet).
        if (!self || !self->phone_ || !insert) return;
        const auto at = self->source_->indexOf(key);
        if (at && (*insert == *at || *insert == *at + 1)) self->openMenuOf(key, std::nullopt);
    };
    ticker_ = ui::kitClock().createTimer([self] {
        if (self) self->tick();
    });

    watch(i18n::translatorProvider);
    watch(selfRightsDetailProvider);
    watch(state::select(serversControllerProvider, [](const ServersState& s) { return s.servers; }));
    watch(view::viewControllerProvider);
    watch(accounts::selfUserIdProvider);
    // A guest's header offers no server menu.
    watch(state::select(accounts::authControllerProvider,
                        [](const accounts::AuthState& s) { return s.user && s.user->guestAccount; }));
    // The control records: a control loaded or dropped, a "control_manage" gained or lost.
    watch(controlRecordsSeenProvider);
    watch(collapsedCategoriesProvider);
    watch(categoryDragProvider);
    watch(voicePresenceProvider);
    watch(conversations::mutesControllerProvider);
    watch(conversations::readStateControllerProvider);
    watch(conversations::unreadReactionsProvider);
    watch(state::select(conversations::outboxSurfacesProvider, failedSendsOf));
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
    ticker_.reset();
    longPress_.reset();
    if (categorySession_) categorySession_->abort();
    if (menu_) QObject::disconnect(menu_, nullptr, this, nullptr);
    for (auto& [id, people] : people_) {
        if (people) people->removeEventFilter(this);
    }
    // The list goes with the children, after this sidebar's members: it may no longer ask for items.
    list_->viewport()->removeEventFilter(this);
    list_->setSource(nullptr);
}

void ServerSidebar::setFilter(const QString& filter) {
    options_.filter = filter;
    markDirty();
}

const SidebarEntry* ServerSidebar::entryOf(const QString& key) const {
    const auto at = entryAt_.find(key);
    return at == entryAt_.end() ? nullptr : &entries_[at->second];
}

std::optional<ChannelRowLook> ServerSidebar::lookOf(const QString& channelId) {
    const SidebarEntry* e = entryOf(QStringLiteral("ch:") + channelId);
    if (!e || !shownContext_) return std::nullopt;
    return channelLook(*e, *shownContext_);
}

ChannelRowItem* ServerSidebar::rowOf(const QString& channelId) const {
    return dynamic_cast<ChannelRowItem*>(list_->visibleItem(QStringLiteral("ch:") + channelId));
}

ChannelRowItem* ServerSidebar::revealRow(const QString& channelId) {
    const QString key = QStringLiteral("ch:") + channelId;
    if (!entryOf(key)) return nullptr;
    list_->ensureVisible(key);
    return rowOf(channelId);
}

std::optional<contracts::ChannelPayload> ServerSidebar::voiceDropChannelAt(QPoint windowPos) const {
    if (phone_ || !window()) return std::nullopt;
    const QPoint at = list_->viewport()->mapFrom(window(), windowPos);
    if (!list_->viewport()->rect().contains(at)) return std::nullopt;
    const auto key = list_->keyAt(at);
    if (!key) return std::nullopt;
    const SidebarEntry* e = entryOf(*key);
    if (!e || e->kind != SidebarEntry::Kind::channel) return std::nullopt;
    if (e->channel.type != QStringLiteral("voice") || e->channel.callRoomId) return std::nullopt;
    return e->channel;
}

void ServerSidebar::setVoiceDropHighlight(std::optional<QString> channelId) {
    if (voiceDropHighlight_ == channelId) return;
    voiceDropHighlight_ = std::move(channelId);
    markDirty();
}

int ServerSidebar::itemsMade(const QString& key) const {
    const auto found = made_.find(key);
    return found == made_.end() ? 0 : found->second;
}

int ServerSidebar::peopleHeight(const QString& channelId, const Context& cx) const {
    if (const auto made = people_.find(channelId); made != people_.end() && made->second)
        return made->second->height();
    // Until the list of them is made: a 32 high row and 2 apart for each.
    return cx.presence.participantCount(channelId) *
           (ServerSidebarMetrics::participantRow + ServerSidebarMetrics::participantGap);
}

CaptionItem::Shown ServerSidebar::captionShown(const SidebarEntry& entry, const Context& cx) const {
    CaptionItem::Shown shown;
    shown.phone = cx.phone;
    shown.first = &entry == firstCaption();
    if (entry.kind == SidebarEntry::Kind::caption) {
        shown.label = entry.caption;
        shown.canAdd = !entry.captionKind.isEmpty();
        shown.addTooltip = entry.captionKind == QStringLiteral("voice") ? cx.tr.t("channel.createVoice")
                                                                        : cx.tr.t("channel.createText");
        shown.addKey = QStringLiteral("sidebar-section-add:") + entry.captionKind;
        return shown;
    }
    const ChannelCategoryPayload& cat = entry.category;
    const bool manage = cx.mayChannels && cx.serverId;
    shown.category = true;
    shown.label = categoryLabel(cx.tr, cat);
    shown.collapsed = entry.folded || cx.flight.has_value();
    shown.canAdd = manage;
    shown.addTooltip = cx.tr.t("channel.create");
    shown.key = QStringLiteral("category:") + cat.id;
    shown.addKey = QStringLiteral("category-add:") + cat.id;
    shown.lifted = liftedKey_ == entry.key;
    const int count = static_cast<int>(categoryOrder_.size());
    if (cx.flight && cx.flight->hover) {
        const int gap = cx.phone ? kPhoneDropGap : kDropGap;
        if (*cx.flight->hover == entry.categoryIndex) shown.gapAbove = gap;
        if (entry.categoryIndex == count - 1 && *cx.flight->hover == count) shown.gapBelow = gap;
    }
    return shown;
}

std::unique_ptr<ui::ListItem> ServerSidebar::makeItem(const QString& key) {
    const SidebarEntry* found = entryOf(key);
    if (!found || !shownContext_) return nullptr;
    const SidebarEntry& entry = *found;
    const Context& cx = *shownContext_;
    ++made_[key];
    switch (entry.kind) {
        case SidebarEntry::Kind::channel: {
            auto item = std::make_unique<ChannelRowItem>(channelLook(entry, cx));
            item->setMenuOpen(menuKey_ == key);
            // Shrunk to nothing while a category flies (a channel outside every category stays).
            item->setCollapsed(cx.flight.has_value() && entry.categoryId.has_value());
            if (entry.channel.type == QStringLiteral("voice") && voiceParticipantsMaker) {
                QPointer<ServerSidebar> self(this);
                const QString id = entry.channel.id;
                item->setBelow(std::make_unique<VoicePeopleBlock>(id, peopleHeight(id, cx),
                                                                  [self, id](QWidget* parent) -> QWidget* {
                                                                      if (!self) return nullptr;
                                                                      QWidget* people =
                                                                          voiceParticipantsMaker(id, parent);
                                                                      if (!people) return nullptr;
                                                                      people->installEventFilter(self);
                                                                      self->people_[id] = people;
                                                                      return people;
                                                                  }),
                               peopleHeight(id, cx));
            }
            return item;
        }
        case SidebarEntry::Kind::header:
        case SidebarEntry::Kind::caption:
            return std::make_unique<CaptionItem>(captionShown(entry, cx));
        case SidebarEntry::Kind::empty: {
            auto item = std::make_unique<EmptyCategoryItem>(cx.tr.t("category.empty"), cx.phone);
            item->setKey(QStringLiteral("category-empty:") + entry.categoryId.value_or(QString()));
            item->setCollapsed(cx.flight.has_value());
            return item;
        }
        case SidebarEntry::Kind::block: {
            auto item = std::make_unique<ControlBlockItem>(
                entry.blockName, static_cast<int>(entry.blockMembers.size()), entry.blockCollapsed);
            item->setShrunk(cx.flight.has_value());
            item->setPhone(cx.phone);
            return item;
        }
        case SidebarEntry::Kind::callRoomEntry:
            return std::make_unique<CallRoomEntryItem>(cx.tr.t("callRoom.create"),
                                                       cx.tr.t("callRoom.showcase.createHint"), cx.phone);
    }
    return nullptr;
}

bool ServerSidebar::eventFilter(QObject* watched, QEvent* event) {
    QWidget* viewport = list_->viewport();
    if (watched != viewport) {
        // The people under a voice row changed their height: the row is laid out again.
        if (event->type() == QEvent::Resize) {
            for (const auto& [id, people] : people_) {
                if (people != watched) continue;
                const QString key = QStringLiteral("ch:") + id;
                auto* row = dynamic_cast<ChannelRowItem*>(list_->visibleItem(key));
                if (row && row->belowHeight() != people->height()) {
                    state::KeyedChanges<QString> changes;
                    changes.updated.push_back({key, 1});
                    list_->apply(changes);
                }
            }
        }
        return Screen::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->buttons() == Qt::NoButton) pointerAt(e->position().toPoint());
            // A finger that travels is a scroll, not a long press.
            if (longPress_ &&
                (e->position().toPoint() - pressedAt_).manhattanLength() > ui::ContextPress::kTouchSlop) {
                longPress_.reset();
                endPressLook();
            }
            break;
        }
        case QEvent::ContextMenu:
            // A right click has opened the menu on its release already; the menu key goes to the list.
            if (static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse) return true;
            break;
        case QEvent::Leave:
            pointerAt(std::nullopt);
            break;
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            releasedAt_.reset();
            swallowRelease_ = false;
            if (e->button() != Qt::LeftButton) break;
            const QPoint at = e->position().toPoint();
            pressedAt_ = at;
            const auto key = list_->keyAt(at);
            const SidebarEntry* entry = key ? entryOf(*key) : nullptr;
            if (!entry) break;
            const QPoint local = at - list_->itemRect(*key).topLeft();
            bool held = false;  // a long press opens the menu (the phone's rows that cannot be dragged)
            if (entry->kind == SidebarEntry::Kind::header) {
                auto* item = dynamic_cast<CaptionItem*>(list_->visibleItem(*key));
                if (item && item->partAt(local) == CaptionItem::Part::row) {
                    if (categoriesDraggable()) {
                        pressCategory(*entry, at);
                    } else {
                        held = phone_;
                    }
                }
            } else if (entry->kind == SidebarEntry::Kind::channel) {
                held = phone_ && !list_->canReorder(*key);
            }
            if (held) {
                longPressKey_ = *key;
                QPointer<ServerSidebar> self(this);
                longPress_ = ui::kitClock().createTimer([self] {
                    if (!self) return;
                    self->swallowRelease_ = true;
                    self->endPressLook();
                    self->openMenuOf(self->longPressKey_, std::nullopt);
                });
                longPress_->start(std::chrono::milliseconds(ui::ContextPress::kLongPressMs));
                startPressLook(*key);
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            longPress_.reset();
            endPressLook();
            if (std::exchange(swallowRelease_, false)) return true;
            if (e->button() == Qt::RightButton) {
                if (const auto key = list_->keyAt(e->position().toPoint()))
                    openMenuOf(*key, list_->viewport()->mapToGlobal(e->position().toPoint()));
                return true;
            }
            releasedAt_ = e->position().toPoint();
            break;
        }
        default:
            break;
    }
    return Screen::eventFilter(watched, event);
}

void ServerSidebar::startPressLook(const QString& key) {
    if (!pressTween_) {
        QPointer<ServerSidebar> self(this);
        pressTween_ = std::make_unique<ui::Tween>([self](double progress) {
            if (!self) return;
            const double scale = 1 - (1 - self->pressSmallest_) * progress;
            self->list_->setPressScale(self->pressKey_, scale);
        });
        pressDelay_ = ui::kitClock().createTimer([self] {
            if (self)
                self->pressTween_->start(self->pressTween_->value(), 1.0, std::chrono::milliseconds(200));
        });
    }
    if (pressKey_ != key) {
        pressTween_->start(0, 0, std::chrono::milliseconds(0));  // the row held before is full size again
        pressKey_ = key;
    }
    // Narrow rows shrink by 5 %, rows wider than 300 px by 15 px in all.
    const double w = list_->itemRect(key).width();
    pressSmallest_ = w > 15 ? std::max(0.95, (w - 15) / w) : 0.95;
    pressDelay_->start(std::chrono::milliseconds(ui::ContextPress::kFeedbackDelayMs));
}

void ServerSidebar::endPressLook() {
    if (!pressTween_) return;
    pressDelay_->stop();
    if (pressTween_->value() > 0 || pressTween_->running())
        pressTween_->start(pressTween_->value(), 0.0, std::chrono::milliseconds(200));
}

bool ServerSidebar::stale(const QString& key, ui::ListItem* item, const Context& cx) {
    const SidebarEntry* e = entryOf(key);
    if (!e || !item) return true;
    switch (e->kind) {
        case SidebarEntry::Kind::channel: {
            auto* row = dynamic_cast<ChannelRowItem*>(item);
            if (!row) return true;
            const bool people = e->channel.type == QStringLiteral("voice") && voiceParticipantsMaker;
            return row->look() != channelLook(*e, cx) || row->menuOpen() != (menuKey_ == key) ||
                   row->collapsed() != (cx.flight.has_value() && e->categoryId.has_value()) ||
                   (people && row->belowHeight() != peopleHeight(e->channel.id, cx));
        }
        case SidebarEntry::Kind::header:
        case SidebarEntry::Kind::caption: {
            auto* caption = dynamic_cast<CaptionItem*>(item);
            return !caption || caption->shown() != captionShown(*e, cx);
        }
        default:
            return true;  // small and few: made again
    }
}

void ServerSidebar::staleRows(const Context& cx, state::KeyedChanges<QString>& changes) {
    // The rows on screen that look otherwise now are made again; the others are forgotten and made from
    // the state of then when they come into view.
    for (const QString& key : list_->visibleKeys()) {
        if (stale(key, list_->visibleItem(key), cx)) changes.updated.push_back({key, 1});
    }
    list_->dropHiddenItems();
    if (!changes.empty()) list_->apply(changes);
}

namespace {

// The control channels the sidebars of an account have asked to load, as "<own user id>:<channel id>": each
// at most once while the account's container lives, whatever the load's end.
const state::Provider<std::shared_ptr<QSet<QString>>> askedControlsProvider(
    "sidebarAskedControlsProvider", [](state::Ref&) { return std::make_shared<QSet<QString>>(); });

// A control record the sidebar asked for: a failed load leaves the control unloaded, so the entries its own
// rights would add stay hidden.
QCoro::Task<> loadListedControl(state::Owner owner, QCoro::Task<> load) {
    try {
        auto loading = state::owned(std::move(owner), std::move(load));
        co_await loading;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
    }
}

}  // namespace

void ServerSidebar::askForControls(const Context& cx, const ControlRecordsSeen& controls) {
    if (!controlRecordLoad) return;
    QSet<QString>& before = *cx.c->read(askedControlsProvider);
    QStringList asked;
    for (const ChannelPayload& ch : cx.listed->channels) {
        if (ch.type != QStringLiteral("control") || controls.known.contains(ch.id)) continue;
        const QString key = *cx.self + u':' + ch.id;
        if (before.contains(key)) continue;
        before.insert(key);
        asked << ch.id;
    }
    if (asked.isEmpty()) return;
    // After this build: the loads change the control state, which rebuilds the sidebar.
    QTimer::singleShot(0, this, [this, asked] {
        for (const QString& id : asked) {
            const state::Owner owner(this);
            state::spawnFor(owner)(loadListedControl(owner, controlRecordLoad(container(), id)),
                                   QStringLiteral("sidebar.control.load"));
        }
    });
}

bool ServerSidebar::sameButDetail(const Structure& shown, const Structure& now) {
    if (!shown.detail || !now.detail || shown.detail->id != now.detail->id) return false;
    Structure other = now;
    other.detail = shown.detail;
    return other == shown;
}

bool ServerSidebar::patchableChannels(const contracts::ServerDetailPayload& before,
                                      const contracts::ServerDetailPayload& now, const QString& filter,
                                      std::vector<ChannelPayload>& changed) {
    if (before.categories != now.categories || before.callRooms != now.callRooms) return false;
    bool inPlace = true;
    // Only the lists that one replaced channel made (a pushed change of one channel) are walked.
    const bool sameShape = before.channels.forEachChange(now.channels, [&](std::size_t i) {
        const ChannelPayload& a = before.channels[i];
        const ChannelPayload& b = now.channels[i];
        // What places a channel among the entries: its category, place, kind, block, room and (while
        // filtering) its name.
        const bool stays = a.id == b.id && a.position == b.position && a.categoryId == b.categoryId &&
                           a.type == b.type && a.controlBlock == b.controlBlock &&
                           a.callRoomId == b.callRoomId && a.room == b.room &&
                           (filter.isEmpty() || a.name == b.name);
        if (!stays) inPlace = false;
        if (inPlace) changed.push_back(b);
    });
    return sameShape && inPlace;
}

void ServerSidebar::pointerAt(std::optional<QPoint> viewportPos) {
    const std::optional<QString> key = viewportPos ? list_->keyAt(*viewportPos) : std::nullopt;
    const auto point = [&](const QString& k, std::optional<QPoint> at) {
        ui::ListItem* item = list_->visibleItem(k);
        if (!item) return;
        const QRect box = list_->itemRect(k);
        const std::optional<QPoint> local = at ? std::optional<QPoint>(*at - box.topLeft()) : std::nullopt;
        bool changed = false;
        if (auto* row = dynamic_cast<ChannelRowItem*>(item)) changed = row->setPointer(local);
        if (auto* caption = dynamic_cast<CaptionItem*>(item)) changed = caption->setPointer(local);
        if (changed) list_->viewport()->update(box);
    };
    if (!hoverKey_.isEmpty() && hoverKey_ != key.value_or(QString())) point(hoverKey_, std::nullopt);
    hoverKey_ = key.value_or(QString());
    if (key) point(*key, viewportPos);
}

void ServerSidebar::tick() {
    bool any = false;
    for (const QString& key : list_->visibleKeys()) {
        auto* row = dynamic_cast<ChannelRowItem*>(list_->visibleItem(key));
        if (!row || !row->ticking()) continue;
        any = true;
        list_->viewport()->update(list_->itemRect(key));
    }
    if (!any) ticker_->stop();
}

bool ServerSidebar::categoriesDraggable() const {
    // Only a manager drags categories, and only while every one is listed (no filter) and there are two.
    if (!shownContext_) return false;
    const Context& cx = *shownContext_;
    return cx.mayChannels && cx.serverId && cx.filter.isEmpty() && categoryOrder_.size() > 1;
}

void ServerSidebar::toggleCategory(const QString& id) {
    container().read(collapsedCategoriesProvider.notifier()).toggle(id);
}

void ServerSidebar::activated(const QString& key) {
    const SidebarEntry* found = entryOf(key);
    if (!found || !shownContext_) return;
    const SidebarEntry entry = *found;
    const std::shared_ptr<const Context> context = shownContext_;
    const Context& cx = *context;
    // Where the click ended in the item; a key (Enter) takes the row's own action.
    std::optional<QPoint> local;
    if (const auto at = std::exchange(releasedAt_, std::nullopt))
        local = *at - list_->itemRect(key).topLeft();
    QPointer<ServerSidebar> self(this);
    switch (entry.kind) {
        case SidebarEntry::Kind::channel: {
            auto* row = rowOf(entry.channel.id);
            const ChannelRowItem::Part part =
                row && local ? row->partAt(*local, true) : ChannelRowItem::Part::row;
            const ChannelRowActions actions = channelActions(entry, cx);
            std::function<void()> action;
            if (part == ChannelRowItem::Part::settings) action = actions.onSettings;
            if (part == ChannelRowItem::Part::openChat) action = actions.onOpenChat;
            if (part == ChannelRowItem::Part::row) action = actions.onTap;
            if (action) action();
            return;
        }
        case SidebarEntry::Kind::header:
        case SidebarEntry::Kind::caption: {
            auto* item = dynamic_cast<CaptionItem*>(list_->visibleItem(key));
            const CaptionItem::Part part =
                item && local ? item->partAt(*local)
                              : (entry.kind == SidebarEntry::Kind::header ? CaptionItem::Part::row
                                                                          : CaptionItem::Part::none);
            const QString serverId = cx.serverId.value_or(QString());
            if (part == CaptionItem::Part::add) {
                const bool header = entry.kind == SidebarEntry::Kind::header;
                const QString section =
                    header ? (entry.category.defaultKind == QStringLiteral("voice") ? QStringLiteral("voice")
                                                                                    : QStringLiteral("text"))
                           : entry.captionKind;
                shell_slots::openShell(
                    ShellOpener::createChannel, container(), this,
                    {.serverId = serverId, .id = header ? entry.category.id : QString(), .section = section});
            } else if (part == CaptionItem::Part::row && entry.kind == SidebarEntry::Kind::header) {
                toggleCategory(entry.category.id);
            }
            return;
        }
        case SidebarEntry::Kind::block:
            toggleCategory(entry.blockKey);
            return;
        case SidebarEntry::Kind::callRoomEntry:
            shell_slots::openShell(ShellOpener::callRoomDialog, container(), this,
                                   {.serverId = cx.serverId.value_or(QString())});
            return;
        case SidebarEntry::Kind::empty:
            return;
    }
}

void ServerSidebar::openMenuOf(const QString& key, std::optional<QPoint> globalPos) {
    const SidebarEntry* found = entryOf(key);
    if (!found || !shownContext_) return;
    const SidebarEntry entry = *found;
    const std::shared_ptr<const Context> context = shownContext_;
    const Context& cx = *context;
    switch (entry.kind) {
        case SidebarEntry::Kind::channel: {
            const ChannelRowActions actions = channelActions(entry, cx);
            if (!actions.openMenu) return;
            QPointer<ServerSidebar> self(this);
            ui::Layer* layer = actions.openMenu(globalPos);
            if (!self || !layer) return;
            if (menu_) QObject::disconnect(menu_, nullptr, this, nullptr);
            const auto repaint = [self](const QString& k) {
                if (!self || k.isEmpty() || !self->entryOf(k)) return;
                state::KeyedChanges<QString> changes;
                changes.updated.push_back({k, 1});
                self->list_->apply(changes);
            };
            const QString before = std::exchange(menuKey_, key);
            menu_ = layer;
            repaint(before);
            repaint(key);
            // The row keeps the hovered ground while its menu is open.
            QObject::connect(layer, &QObject::destroyed, this, [self, key, repaint] {
                if (!self || self->menuKey_ != key) return;
                self->menuKey_.clear();
                repaint(key);
            });
            return;
        }
        case SidebarEntry::Kind::header:
            categoryMenu(entry, globalPos.value_or(QPoint()));
            return;
        case SidebarEntry::Kind::block: {
            if (!cx.mayControls || !cx.serverId) return;
            QStringList members(entry.blockMembers.begin(), entry.blockMembers.end());
            shell_slots::openShell(ShellOpener::controlBlockMenu, container(), this,
                                   {.serverId = *cx.serverId,
                                    .id = entry.blockName,
                                    .name = members.join(u','),
                                    .at = globalPos});
            return;
        }
        default:
            return;
    }
}

void ServerSidebar::categoryMenu(const SidebarEntry& entry, QPoint at) {
    const Context& cx = *shownContext_;
    const ChannelCategoryPayload& cat = entry.category;
    state::ProviderContainer* c = cx.c;
    QPointer<ServerSidebar> self(this);
    const QString label = categoryLabel(cx.tr, cat);
    const bool manage = cx.mayChannels && cx.serverId;
    const int count = static_cast<int>(categoryOrder_.size());
    const int index = entry.categoryIndex;
    const QString id = cat.id;
    const QString serverId = cx.serverId.value_or(QString());
    const QString kind =
        cat.defaultKind == QStringLiteral("voice") ? QStringLiteral("voice") : QStringLiteral("text");
    const bool folded = entry.folded;
    const std::vector<QString> all = categoryOrder_;
    bool allFolded = !all.empty();
    for (const QString& one : all) allFolded = allFolded && cx.collapsed.contains(one);
    const bool defaultCategory = !cat.name.has_value();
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
                if (self) shell_slots::openShell(opener, *c, self, args);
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
                const state::Owner owner(self.data());
                state::spawnFor(owner)(
                    explainFailure(
                        c->read(serverChannelsProvider.notifier()).moveCategory(serverId, id, delta),
                        self.data(), i18n::trKey("serverSidebar.arrangeFailed")),
                    QStringLiteral("moveCategory"));
            };
        };
        if (index >= 1) a.onMoveUp = move(-1);
        if (index < count - 1) a.onMoveDown = move(1);
    }
    showCategoryMenu(self, at, std::move(a), label);
}

void ServerSidebar::refresh() {
    auto shared = std::make_shared<Context>();
    Context& cx = *shared;
    cx.c = &container();
    auto& c = *cx.c;
    cx.tr = c.read(i18n::translatorProvider);
    const ServersState servers = c.read(serversControllerProvider);
    // The rights read the user's own member record and the roles with the channels.
    cx.detail = options_.detail ? options_.detail : c.read(selfRightsDetailProvider);
    cx.view = c.read(view::viewControllerProvider);
    cx.self = c.read(accounts::selfUserIdProvider);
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
    const ControlRecordsSeen controls = c.read(controlRecordsSeenProvider);
    cx.managedControls = controls.managed;
    const QSet<QString> features = c.read(net::gatewayConnectionProvider).features;
    cx.blockFeature = features.contains(QStringLiteral("controlBlocks"));
    cx.renameFeature = features.contains(QStringLiteral("controlRename"));
    cx.collapsed = c.read(collapsedCategoriesProvider);
    const auto drag = c.read(categoryDragProvider);
    if (drag && drag->serverId == cx.serverId) cx.flight = drag;
    cx.presence = c.read(voicePresenceProvider);
    cx.mutes = c.read(conversations::mutesControllerProvider);
    cx.reads = c.read(conversations::readStateControllerProvider);
    cx.unreadReactions = c.read(conversations::unreadReactionsProvider);
    cx.failedSends = failedSendsOf(c.read(conversations::outboxSurfacesProvider));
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
    if (!cx.mayControls && cx.self && cx.listed) askForControls(cx, controls);
    const bool otherServer = serverId_ != cx.serverId;
    serverId_ = cx.serverId;

    // The column is keyed after what it holds: an open call room's single row, or the server's channels.
    setObjectName(cx.openCallRoom ? QStringLiteral("call-room-sidebar") : QStringLiteral("server-sidebar"));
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
                        .managedControls = cx.managedControls,
                        .rights = (cx.mayChannels ? 1 : 0) | (cx.mayControls ? 2 : 0) |
                                  (cx.mayInvite ? 4 : 0) | (cx.maySeeHidden ? 8 : 0) |
                                  (cx.blockFeature ? 16 : 0) | (cx.renameFeature ? 32 : 0),
                        .collapsed = cx.collapsed,
                        .mentionIds = cx.mentionIds,
                        .flight = cx.flight,
                        .phone = cx.phone};
    shownContext_ = shared;  // items made later, as they come into view, read this build's values
    state::KeyedChanges<QString> changes;
    std::vector<ChannelPayload> patched;
    if (shownStructure_ && *shownStructure_ == structure) {
        // The same entries: only the rows' looks follow (read state, mutes, voice presence).
        staleRows(cx, changes);
    } else if (shownStructure_ && sameButDetail(*shownStructure_, structure) &&
               patchableChannels(*shownStructure_->detail, *cx.detail, cx.filter, patched)) {
        // Channels changed in place (a rename, a lock, a topic) without moving: their entries take the new
        // records and only their rows are made again; nothing else is laid out.
        for (ChannelPayload& ch : patched) {
            const QString key = QStringLiteral("ch:") + ch.id;
            const auto at = entryAt_.find(key);
            if (at == entryAt_.end()) continue;
            entries_[at->second].channel = std::move(ch);
            changes.updated.push_back({key, 1});
        }
        shownStructure_->detail = cx.detail;
        if (!changes.empty()) list_->apply(changes);
    } else {
        shownStructure_ = std::make_unique<Structure>(std::move(structure));
        const std::vector<QString> before = std::move(shownKeys_);
        buildEntries(cx);
        arranging_ = cx.arranging && cx.serverId && !cx.openCallRoom;
        phone_ = cx.phone;
        list_->reorderHold = cx.phone ? std::chrono::milliseconds(500) : std::chrono::milliseconds(0);
        shownKeys_.clear();
        shownKeys_.reserve(entries_.size());
        for (const SidebarEntry& e : entries_) shownKeys_.push_back(e.key);
        if (before.empty() || otherServer) {
            list_->reload();
            if (!shownKeys_.empty()) list_->scrollTo(shownKeys_.front());
        } else {
            // Rows come and go around the row being read; the rows that stay keep their items unless they
            // look otherwise now (a fold, a flight's gap, the rights).
            const std::unordered_set<QString> now(shownKeys_.begin(), shownKeys_.end());
            const std::unordered_set<QString> was(before.begin(), before.end());
            for (const QString& key : before) {
                if (!now.count(key)) changes.removed.push_back(key);
            }
            for (const QString& key : shownKeys_) {
                if (!was.count(key)) changes.inserted.push_back(key);
            }
            // Rows that stay but take another place among the others (a channel moved into another
            // category): the list lays them out again even when no row looks otherwise.
            std::vector<QString> keptBefore;
            std::vector<QString> keptNow;
            for (const QString& key : before)
                if (now.count(key)) keptBefore.push_back(key);
            for (const QString& key : shownKeys_)
                if (was.count(key)) keptNow.push_back(key);
            for (std::size_t i = 0; i < keptNow.size(); ++i)
                if (keptBefore[i] != keptNow[i]) changes.moved.push_back(keptNow[i]);
            staleRows(cx, changes);
        }
    }
    // The calls' times move on every second.
    bool ticking = false;
    for (const auto& [id, people] : cx.presence.participants) {
        if (channelActiveSince(people)) ticking = true;
    }
    if (ticking && !ticker_->isActive()) ticker_->start(std::chrono::seconds(1), true);
    if (!ticking) ticker_->stop();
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
        // Making a room comes first, right under the caption; the open rooms follow.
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

ChannelRowActions ServerSidebar::channelActions(const SidebarEntry& entry, const Context& cx) {
    const ChannelPayload& ch = entry.channel;
    state::ProviderContainer* c = cx.c;
    QPointer<ServerSidebar> self(this);
    const bool voice = ch.type == QStringLiteral("voice");
    const bool control = ch.type == QStringLiteral("control");
    const bool restricted = channelRestricted(ch);
    const bool entryChannel = channelIsRoomEntry(ch);
    const std::optional<QString> serverId = cx.serverId;
    const auto open = [self, c](ShellOpener opener, ShellSlotArgs args) {
        return [self, c, opener, args] {
            if (self) shell_slots::openShell(opener, *c, self, args);
        };
    };

    ChannelRowActions actions;
    ChannelMenuActions menu;
    // The primary action.
    if (voice) {
        if (ch.locked.value_or(false)) {
            if (ch.callRoomId && serverId) {
                // The knock card opens beside the pressed row: at its top right corner.
                const QString key = entry.key, sid = *serverId, id = ch.id;
                actions.onTap = [self, c, key, sid, id] {
                    if (!self) return;
                    const QRect row = self->list_->itemRect(key);
                    std::optional<QPoint> at;
                    if (!row.isEmpty()) at = self->list_->viewport()->mapToGlobal(row.topRight());
                    shell_slots::openShell(ShellOpener::callRoomDialog, *c, self,
                                           {.serverId = sid, .channelId = id, .at = at});
                };
            }
        } else if (cx.phone && !entryChannel) {
            // The phone opens a voice channel's screen; joining happens there.
            const QString id = ch.id;
            actions.onTap = [c, id] { c->read(view::viewControllerProvider.notifier()).selectChannel(id); };
        } else if (serverId) {
            actions.onTap = open(ShellOpener::joinVoiceChannel,
                                 {.serverId = *serverId, .channelId = ch.id, .name = ch.name});
        }
    } else if (!ch.locked.value_or(false)) {
        const QString id = ch.id;
        actions.onTap = [c, id] { c->read(view::viewControllerProvider.notifier()).selectTextChannel(id); };
    }
    if (serverId) {
        const ShellSlotArgs args{.serverId = *serverId, .channelId = ch.id, .name = ch.name};
        if (control) {
            // Settings and rename also follow the control's own "control_manage"; the rest is the server's.
            const bool editable = cx.mayControls || cx.managedControls.contains(ch.id);
            if (editable) actions.onSettings = open(ShellOpener::controlSettings, args);
            if (cx.mayControls) menu.onDelete = open(ShellOpener::deleteChannel, args);
            if (cx.mayControls) menu.onDuplicate = open(ShellOpener::duplicateControl, args);
            if (cx.mayControls && cx.blockFeature) menu.onBlock = open(ShellOpener::controlBlockPick, args);
            if (editable && cx.renameFeature) menu.onRename = open(ShellOpener::renameControl, args);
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
    const bool roomMenu = ch.room && serverId && ((cx.self && ch.room->ownerId == cx.self) || cx.mayChannels);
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
                const state::Owner owner(self.data());
                state::spawnFor(owner)(
                    setRoomLimit(&c->read(serverChannelsProvider.notifier()), self.data(), sid, ch.id, limit),
                    QStringLiteral("roomLimit"));
            };
            room.onDelete = [self, c, ch, sid] {
                if (!self) return;
                const int others =
                    c->read(voicePresenceProvider).othersIn(ch.id, c->read(accounts::selfUserIdProvider));
                const state::Owner owner(self.data());
                state::spawnFor(owner)(deleteRoom(self.data(), others, ch, sid),
                                       QStringLiteral("roomDelete"));
            };
            return showRoomMenu(self, at, std::move(room), ch.name);
        };
    } else {
        actions.openMenu = [self, ch, menu](std::optional<QPoint> at) -> ui::Layer* {
            if (!self) return nullptr;
            return showChannelMenu(self, ch, menu, at);
        };
    }
    return actions;
}

ChannelRowLook ServerSidebar::channelLook(const SidebarEntry& entry, const Context& cx) {
    const ChannelPayload& ch = entry.channel;
    const bool voice = ch.type == QStringLiteral("voice");
    const std::optional<QString> serverId = cx.serverId;
    // Which actions the row offers decides how it looks (a row without a tap is dimmed, the hover buttons).
    const ChannelRowActions actions = channelActions(entry, cx);
    ChannelRowInputs in;
    in.serverId = serverId;
    in.channel = ch;
    in.phone = cx.phone;
    // On the phone a voice row is marked while connected to it (its screen is not beside the list).
    in.selected = cx.phone && voice ? cx.presence.connectedTo(ch.id) : cx.openChannel == ch.id;
    in.tappable = static_cast<bool>(actions.onTap);
    in.indent = entry.indent && !cx.phone;  // the phone's rows keep one inset
    in.hasSettings = static_cast<bool>(actions.onSettings);
    in.hasOpenChat = static_cast<bool>(actions.onOpenChat);
    in.dropHighlight = voice && voiceDropHighlight_ == ch.id;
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
        const auto reactions = cx.unreadReactions.find(*ch.conversationId);
        in.unreadReactions = reactions != cx.unreadReactions.end() && reactions->second > 0;
        in.failed = cx.failedSends.contains(*ch.conversationId);
    }
    return channelRowLook(in, cx.tr);
}

const SidebarEntry* ServerSidebar::firstCaption() const {
    for (const SidebarEntry& e : entries_) {
        if (e.kind == SidebarEntry::Kind::caption || e.kind == SidebarEntry::Kind::header) return &e;
    }
    return nullptr;
}

void ServerSidebar::pressCategory(const SidebarEntry& entry, QPoint pos) {
    if (!categoriesDraggable()) return;
    const Context& cx = *shownContext_;
    if (categorySession_) categorySession_->abort();
    QPointer<ServerSidebar> self(this);
    const QString categoryId = entry.category.id;
    const int index = entry.categoryIndex;
    const QString key = entry.key;
    const QString label = categoryLabel(cx.tr, entry.category);
    const int width = list_->viewport()->width();
    ui::DragSession::Options options;
    options.threshold = 4;
    ui::DragSession::Handlers handlers;
    // The flight: the header's place dimmed, the card under the pointer, the drag state set.
    const auto fly = [self, key, label, width, categoryId, index, pos] {
        if (!self || !self->serverId_) return;
        self->dragCategory_ = categoryId;
        self->dragIndex_ = index;
        self->grab_ = pos - self->list_->itemRect(key).topLeft();
        auto& c = self->container();
        if (self->categorySession_ && self->categorySession_->flight())
            self->categorySession_->flight()->hide();
        int count = 0;
        for (const ChannelPayload& ch : c.read(serverChannelsProvider).channels)
            count += ch.categoryId == categoryId ? 1 : 0;
        const i18n::Translator tr = c.read(i18n::translatorProvider);
        auto* card =
            new CategoryFlightCard(label, tr.plural("category.channelsCount", count),
                                   width - 2 * ServerSidebarMetrics::rowSide, self->window(), self->phone_);
        card->show();
        card->raise();
        self->flight_ = card;
        self->setLifted(key);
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
        handlers.moved = [self, categoryId, fly](QPoint at) {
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
        liftedMenu_ = key;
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
    categorySession_ = ui::DragSession::begin(list_->viewport(), pos, options, std::move(handlers));
}

void ServerSidebar::categoryHover(QPoint windowPos) {
    const QPoint topLeft = windowPos - grab_ + QPoint(ServerSidebarMetrics::rowSide, 0);
    if (flight_) flight_->move(topLeft);
    std::optional<int> hover;
    const QPoint inList = list_->viewport()->mapFrom(window(), topLeft);
    for (const SidebarEntry& e : entries_) {
        if (e.kind != SidebarEntry::Kind::header) continue;
        const QRect slot = list_->itemRect(e.key);
        if (slot.isEmpty()) continue;
        const int y = inList.y() - slot.top();
        if (y < 0 || y >= slot.height()) continue;
        hover = y * 2 >= slot.height() ? e.categoryIndex + 1 : e.categoryIndex;
        break;
    }
    container().read(categoryDragProvider.notifier()).hover(hover);
}

void ServerSidebar::endCategoryFlight() {
    auto& drag = container().read(categoryDragProvider.notifier());
    if (drag.flying()) drag.cancel();
    if (flight_) delete flight_.data();
    setLifted({});
}

void ServerSidebar::setLifted(const QString& key) {
    if (key == liftedKey_) return;
    state::KeyedChanges<QString> changes;
    for (const QString& k : {liftedKey_, key}) {
        if (!k.isEmpty() && entryOf(k)) changes.updated.push_back({k, 1});
    }
    liftedKey_ = key;
    if (!changes.empty()) list_->apply(changes);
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
    const QString menuOf = std::exchange(liftedMenu_, QString());
    const auto delta = dropped && flying && serverId_
                           ? categoryDropDelta(dragIndex_, hover, static_cast<int>(categoryOrder_.size()))
                           : std::nullopt;
    if (phone_ && lifted && !delta && !menuOf.isEmpty() && !(flying && dropped && !hover)) {
        openMenuOf(menuOf, std::nullopt);
        return;
    }
    if (!delta) return;
    state::spawnFor(this)(explainFailure(container()
                                             .read(serverChannelsProvider.notifier())
                                             .moveCategory(*serverId_, dragCategory_, *delta),
                                         this, i18n::trKey("serverSidebar.arrangeFailed")),
                          QStringLiteral("moveCategory"));
}

void ServerSidebar::arranged(int a, int b) {
    if (!serverId_ || a < 0 || a >= static_cast<int>(entries_.size())) return;
    const SidebarEntry moved = entries_[static_cast<std::size_t>(a)];
    if (moved.kind != SidebarEntry::Kind::channel) return;
    std::vector<SidebarEntry> rest = entries_;
    rest.erase(rest.begin() + a);
    auto& controller = container().read(serverChannelsProvider.notifier());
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
        state::spawnFor(this)(explainFailure(controller.reorderChannels(*serverId_, after), where,
                                             i18n::trKey("serverSidebar.arrangeFailed")),
                              QStringLiteral("reorderChannels"));
        return;
    }
    // A control dropped under a block (its header or one of its members) joins it; dropped elsewhere it
    // leaves its block.
    const Context* cx = shownContext_.get();
    if (cx && cx->blockFeature && moved.channel.type == QStringLiteral("control")) {
        std::optional<QString> block;
        if (b > 0 && b <= static_cast<int>(rest.size())) {
            const SidebarEntry& above = rest[static_cast<std::size_t>(b - 1)];
            if (above.kind == SidebarEntry::Kind::block) block = above.blockName;
            if (above.kind == SidebarEntry::Kind::channel && above.channel.type == QStringLiteral("control"))
                block = above.channel.controlBlock;
        }
        if (block != moved.channel.controlBlock)
            shell_slots::openShell(
                ShellOpener::controlBlockSet, container(), this,
                {.serverId = *serverId_, .channelId = moved.channel.id, .id = block.value_or(QString())});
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
    state::spawnFor(this)(explainFailure(controller.moveChannel(*serverId_, moved.channel.id, place->afterId,
                                                                place->beforeId, place->categoryId),
                                         where, i18n::trKey("serverSidebar.arrangeFailed")),
                          QStringLiteral("moveChannel"));
}

void registerServerSidebarScreens() {
    shell_slots::shellSlotMakers.set(shell_slots::ShellSlot::serverSidebar,
                                     [](state::ProviderContainer&, const ShellSlotArgs&,
                                        QWidget* parent) -> QWidget* { return new ServerSidebar(parent); });
}

}  // namespace talemo::servers
