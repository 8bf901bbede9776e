#include "features/shell/home/home_sidebar.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/logging/app_logger.h"
#include "core/net/rest/error_text.h"
#include "core/state/spawn.h"
#include "features/auth/auth_controller.h"
#include "features/folders/dm_folders_controller.h"
#include "features/folders/lists/folder_lists.h"
#include "features/folders/refusals/refusal_explainers.h"
#include "features/friends/dm_lists.h"
#include "features/friends/dm_order.h"
#include "features/friends/friends_controller.h"
#include "features/friends/screens/friends_tab.h"
#include "features/friends/screens/self_chat_forms.h"
#include "features/friends/self_chats.h"
#include "features/messages/data/conversation_data.h"
#include "features/messages/data/typing.h"
#include "features/mutes/mutes_controller.h"
#include "features/settings/settings_controller.h"
#include "features/shell/home/dm_row_actions.h"
#include "features/shell/home/dm_welcome.h"
#include "features/shell/home/home_lists.h"
#include "features/shell/home/home_rows.h"
#include "features/shell/home/mute_menu.h"
#include "features/shell/home/now_block.h"
#include "features/shell/home/safe_menu.h"
#include "features/shell/mobile_coins.h"
#include "features/shell/shell_slots.h"
#include "features/view/view_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/relative_time.h"
#include "shared/widgets/reorderable_list.h"
#include "shared/widgets/smooth_wheel_scroll.h"
#include "shared/widgets/surfaces.h"

namespace talemo::home {

using contracts::DmFolderPayload;
using contracts::DmPayload;

namespace {

shell::PersonalSide personalSide(const shell::MobileCoinsState& s) {
    return s.personal;
}

}  // namespace

// ---- search field

SidebarSearchField::SidebarSearchField(const QString& hint, std::function<void()> onChange, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("sidebar-search"));
    setFixedHeight(36);
    setCursor(Qt::IBeamCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    auto* icon = new ui::AppIcon(ui::AppIconName::search, 15);
    icon->setInk(ui::Ink::n400);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    edit_ = new QLineEdit;
    edit_->setObjectName(QStringLiteral("sidebar-search-input"));
    edit_->setFrame(false);
    edit_->setPlaceholderText(hint);
    QFont font = edit_->font();
    font.setPixelSize(13);
    edit_->setFont(font);
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit_->installEventFilter(this);
    row->addWidget(edit_, 1, Qt::AlignVCenter);
    auto* keys = new ui::TextBox(QStringLiteral("Ctrl K"), ui::TextStyle::of(11).ink(ui::Ink::n400).lines(1));
    row->addWidget(keys, 0, Qt::AlignVCenter);
    QObject::connect(edit_, &QLineEdit::textChanged, this, [onChange = std::move(onChange)] {
        if (onChange) onChange();
    });
}

QString SidebarSearchField::text() const {
    return edit_->text();
}

void SidebarSearchField::clear() {
    edit_->clear();
}

void SidebarSearchField::paintEvent(QPaintEvent*) {
    const auto& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(edit_->hasFocus() ? QPen(t.accent, 1) : QPen(Qt::transparent, 1));
    p.setBrush(t.sunken);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // The field itself draws on the box's fill, its text and hint in the scheme's colours.
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, t.text);
    palette.setColor(QPalette::PlaceholderText, t.step(400));
    if (palette != edit_->palette()) edit_->setPalette(palette);
}

void SidebarSearchField::mousePressEvent(QMouseEvent*) {
    edit_->setFocus(Qt::MouseFocusReason);
}

bool SidebarSearchField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, event);
}

// ---- empty folder

namespace {
ui::AppButton::Options outlineMedium() {
    ui::AppButton::Options options;
    options.kind = ui::AppButtonKind::outline;
    options.size = ui::AppButtonSize::medium;
    return options;
}
}  // namespace

DmFolderEmpty::DmFolderEmpty(QString folderId, QWidget* parent)
    : QWidget(parent), folderId_(std::move(folderId)) {
    setObjectName(QStringLiteral("folder-empty"));
    const auto& env = ui::envOf(this);
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    auto* icon = new ui::AppIcon(ui::AppIconName::folderSimple, 40);
    icon->setInk(ui::Ink::n500);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(new ui::TextBox(env.text(i18n::trKey("folders.empty")),
                                      ui::TextStyle::of(15).ink(ui::Ink::n300).aligned(Qt::AlignHCenter)));
    column->addSpacing(16);
    auto* edit = new ui::AppButton(
        env.text(i18n::trKey("folders.edit")),
        [this] {
            auto* container = ui::envOf(this).container();
            if (!container) return;
            const auto folders = container->read(folders::dmFoldersControllerProvider).folders;
            for (const DmFolderPayload& f : folders) {
                if (f.id != folderId_) continue;
                shell::ShellSlotArgs args;
                args.id = folderId_;
                shell::openShell(shell::ShellOpener::dmFolderSettings, *container, this, args);
                return;
            }
        },
        outlineMedium());
    edit->setObjectName(QStringLiteral("folder-empty-edit"));
    column->addWidget(edit, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

// ---- list

HomeList::HomeList(QWidget* parent) : QScrollArea(parent) {
    ui::makePlainScroll(this);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // the wheel and drags scroll it
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(8, 0, 8, 6);
    column->setSpacing(0);
    top_ = new QVBoxLayout;
    top_->setSpacing(2);
    column->addLayout(top_);
    pinned_ = new ui::ReorderableList;
    pinned_->setObjectName(QStringLiteral("home-pinned"));
    pinned_->onReorder = [this](int from, int to) {
        if (from != to && onReorder) onReorder(from, to);
    };
    column->addWidget(pinned_);
    rest_ = new QVBoxLayout;
    rest_->setSpacing(2);
    column->addLayout(rest_);
    column->addStretch(1);
    setWidget(content_);
    content_->setAutoFillBackground(false);  // the sidebar's ground shows through
    wheel_ = std::make_unique<ui::SmoothWheelScroll>(this);
    QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const bool scrolled = value > 0.5;
        if (scrolled == scrolled_) return;
        scrolled_ = scrolled;
        if (onScrolled) onScrolled(scrolled);
    });
}

HomeList::~HomeList() = default;

void HomeList::setPinned(const QStringList& ids, const std::function<HomeChatRow*()>& make,
                         const std::function<void(HomeChatRow*, int)>& update) {
    if (ids != pinnedIds_) {
        pinned_->clear();
        pinnedRows_.clear();
        for (const QString& id : ids) {
            auto* entry = new QWidget;
            entry->setObjectName(QStringLiteral("home-pin:") + id);
            auto* box = new QVBoxLayout(entry);
            box->setContentsMargins(0, 0, 0, 2);
            HomeChatRow* row = make();
            row->setObjectName(QStringLiteral("home-row:") + id);
            box->addWidget(row);
            new ui::ReorderPressRelay(row, entry);
            pinned_->addRow(entry);
            pinnedRows_.emplace_back(row);
        }
        pinnedIds_ = ids;
        pinned_->setVisible(!ids.isEmpty());
        pinned_->setFixedHeight(pinned_->sizeHint().height());
    }
    for (std::size_t i = 0; i < pinnedRows_.size(); ++i) {
        if (pinnedRows_[i]) update(pinnedRows_[i], static_cast<int>(i));
    }
}

// ---- sidebar

namespace {

std::optional<QString> ownIdOf(const auth::AuthState& s) {
    if (!s.user) return std::nullopt;
    return s.user->id;
}

std::vector<DmPayload> vectorOf(const friends::OrderedDms& list) {
    std::vector<DmPayload> out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) out.push_back(list[i]);
    return out;
}

enum class PinKind { chats, favorites, safes };

// Saves a new pin order after a drag; a refusal is explained, anything else logged.
QCoro::Task<> savePinDrag(state::ProviderContainer* container, QStringList shown, int from, int to,
                          PinKind kind, std::optional<QString> folderId) {
    auto& friendsController = container->read(friends::friendsControllerProvider.notifier());
    const auto explain = folders::PinLimitExplainer::of(*container);
    std::exception_ptr failure;
    try {
        if (folderId) {
            const auto folders = container->read(folders::dmFoldersControllerProvider).folders;
            QStringList full = shown;
            for (const DmFolderPayload& f : folders) {
                if (f.id == *folderId) full = QStringList(f.pinnedIds.begin(), f.pinnedIds.end());
            }
            const QStringList next = friends::pinsAfterDrag(shown, from, to, full);
            auto& foldersController = container->read(folders::dmFoldersControllerProvider.notifier());
            auto edit = foldersController.edit(*folderId, [next](DmFolderPayload f) {
                f.pinnedIds = json::List<QString>(std::vector<QString>(next.begin(), next.end()));
                return f;
            });
            co_await edit;
        } else {
            const QStringList full = kind == PinKind::chats       ? friendsController.pinnedOrder()
                                     : kind == PinKind::favorites ? friendsController.selfPinnedOrder()
                                                                  : friendsController.safePinnedOrder();
            const QStringList next = friends::pinsAfterDrag(shown, from, to, full);
            auto save = kind == PinKind::chats       ? friendsController.setPins(next)
                        : kind == PinKind::favorites ? friendsController.setSelfPins(next)
                                                     : friendsController.setSafePins(next);
            co_await save;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !explain(failure)) {
        logging::AppLogger::root().warning(QStringLiteral("home pins.error: ") + net::errorText(failure));
    }
}

QCoro::Task<> startDmTask(QPointer<HomeSidebar> sidebar, state::ProviderContainer* container, QString userId,
                          std::function<void(const QString&)> done) {
    auto& friendsController = container->read(friends::friendsControllerProvider.notifier());
    auto start = friendsController.startDm(userId);
    const DmPayload chat = co_await start;
    if (!sidebar) co_return;
    done(chat.conversationId);
}

QWidget* sectionLabel(const QString& text) {
    auto* label = new ui::TextBox(
        text, ui::TextStyle::of(10, 600, 1.55).spacing(1.4).caps().ink(ui::Ink::n400).lines(1));
    label->setContentsMargins(12, 10, 12, 4);
    return label;
}

}  // namespace

HomeSidebar::HomeSidebar(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("home-sidebar"));
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    buildChats();
    buildFavorites();
    buildSafes();

    watch(state::select(shell::mobileCoinsProvider, personalSide));  // which side shows
    watch(i18n::translatorProvider);
    watch(friends::friendsControllerProvider);
    watch(friends::orderedDmsProvider);
    watch(friends::archivedDmsProvider);
    watch(friends::favoritesProvider);
    watch(state::select(auth::authControllerProvider, ownIdOf));
    // The row menus offer blocking or unblocking by the block list, loaded while the sidebar is shown.
    watch(
        state::select(friends::blockListProvider, [](const friends::BlockListState& s) { return s.loaded; }));
    watch(state::select(settings::settingsControllerProvider,
                        [](const settings::SettingsState& s) { return s.localNicknames; }));
    watch(folders::dmFoldersControllerProvider);
    watch(folders::selectedDmFolderProvider);
    watch(folders::dmFolderFactsProvider);
    watch(mutes::mutesControllerProvider);
    watch(messages::readStateControllerProvider);
    watch(state::select(messages::notificationsControllerProvider,
                        [](const messages::NotificationsState& s) { return s.friendRequestUnreadCount(); }));
    watch(messages::outboxSurfacesProvider);
    watch(messages::typingControllerProvider);
    watch(voice::nowVoiceCardsProvider);
    watch(state::select(view::viewControllerProvider,
                        [](const view::ViewState& s) { return std::make_pair(s.view, s.dmId); }));
    qApp->installEventFilter(this);
    refresh();
}

HomeSidebar::~HomeSidebar() {
    qApp->removeEventFilter(this);
}

void HomeSidebar::buildChats() {
    auto* side = new QWidget(this);
    side->setObjectName(QStringLiteral("sidebar-side-chats"));
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto& env = ui::envOf(this);
    QPointer<HomeSidebar> self(this);
    friendsButton_ = new ui::SidebarIconButton(
        ui::AppIconName::members, env.text(i18n::trKey("friends")),
        [self] {
            if (self) self->container().read(view::viewControllerProvider.notifier()).openFriends();
        },
        20, 0, QStringLiteral("friends-badge"));
    friendsButton_->setObjectName(QStringLiteral("sidebar-friends"));
    auto* newDm = new ui::SidebarIconButton(
        ui::AppIconName::notePencil, env.text(i18n::trKey("dm.new")),
        [self] {
            if (self) shell::openShell(shell::ShellOpener::newDirectChat, self->container(), self);
        },
        20);
    newDm->setObjectName(QStringLiteral("sidebar-new-dm"));
    column->addWidget(
        new ui::SidebarHeader(env.text(i18n::trKey("mobile.chats.title")), {}, 8, {friendsButton_, newDm}));
    chatsSearch_ = new SidebarSearchField(env.text(i18n::trKey("home.search")), [self] {
        if (self) self->markDirty();
    });
    auto* searchBox = new QWidget;
    auto* searchRow = new QVBoxLayout(searchBox);
    searchRow->setContentsMargins(8, 0, 8, 8);
    searchRow->addWidget(chatsSearch_);
    column->addWidget(searchBox);
    folderTabs_ = shell::makeShellSlot(shell::ShellSlot::dmFolderTabs, container(), {}, side);
    column->addWidget(folderTabs_);
    chatsList_ = new HomeList(side);
    chatsList_->onReorder = [self](int from, int to) {
        if (self) self->reorderChats(from, to);
    };
    chatsList_->onScrolled = [self](bool scrolled) {
        if (!self) return;
        self->listScrolled_ = scrolled;
        self->folderTabs_->setProperty("listScrolled", scrolled);
    };
    nowBlock_ = new NowBlock(chatsList_->widget());
    nowBlock_->setObjectName(QStringLiteral("now-block"));
    chatsList_->top()->addWidget(nowBlock_);
    chatsTop_ = std::make_unique<ui::KeyedList<QWidget>>(chatsList_->top(), 1);
    chatsRest_ = std::make_unique<ui::KeyedList<QWidget>>(chatsList_->rest(), 0);
    folderEmpty_ = new DmFolderEmpty({}, side);
    folderEmpty_->hide();
    column->addWidget(chatsList_, 1);
    column->addWidget(folderEmpty_, 1);
    stack_->addWidget(side);
}

void HomeSidebar::buildFavorites() {
    auto* side = new QWidget(this);
    side->setObjectName(QStringLiteral("sidebar-side-favorites"));
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto& env = ui::envOf(this);
    QPointer<HomeSidebar> self(this);
    auto newChat = [self] {
        if (self) shell::openShell(shell::ShellOpener::newSelfChat, self->container(), self);
    };
    auto* add = new ui::SidebarIconButton(ui::AppIconName::plus, env.text(i18n::trKey("favorites.newChat")),
                                          newChat, 20);
    add->setObjectName(QStringLiteral("sidebar-favorites-new"));
    column->addWidget(new ui::SidebarHeader(env.text(i18n::trKey("favorites")),
                                            env.text(i18n::trKey("favorites.hint")), 8, {add}));
    favoritesSearch_ = new SidebarSearchField(env.text(i18n::trKey("home.search")), [self] {
        if (self) self->markDirty();
    });
    auto* searchBox = new QWidget;
    auto* searchRow = new QVBoxLayout(searchBox);
    searchRow->setContentsMargins(8, 0, 8, 8);
    searchRow->addWidget(favoritesSearch_);
    column->addWidget(searchBox);
    favoritesList_ = new HomeList(side);
    favoritesList_->setObjectName(QStringLiteral("favorites-side-list"));
    favoritesList_->onReorder = [self](int from, int to) {
        if (self) self->reorderFavorites(from, to);
    };
    favoritesTop_ = std::make_unique<ui::KeyedList<QWidget>>(favoritesList_->top(), 0);
    favoritesRest_ = std::make_unique<ui::KeyedList<QWidget>>(favoritesList_->rest(), 0);
    column->addWidget(favoritesList_, 1);
    stack_->addWidget(side);
}

void HomeSidebar::buildSafes() {
    auto* side = new QWidget(this);
    side->setObjectName(QStringLiteral("sidebar-side-safes"));
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto& env = ui::envOf(this);
    QPointer<HomeSidebar> self(this);
    auto newSafe = [self] {
        if (self) shell::openShell(shell::ShellOpener::newSafe, self->container(), self);
    };
    auto* add =
        new ui::SidebarIconButton(ui::AppIconName::plus, env.text(i18n::trKey("safes.new")), newSafe, 20);
    add->setObjectName(QStringLiteral("sidebar-safes-new"));
    column->addWidget(new ui::SidebarHeader(env.text(i18n::trKey("safes.title")),
                                            env.text(i18n::trKey("safes.subtitle")), 8, {add}));
    safesList_ = new HomeList(side);
    safesList_->setObjectName(QStringLiteral("safes-side-list"));
    safesList_->onReorder = [self](int from, int to) {
        if (self) self->reorderSafes(from, to);
    };
    safesRest_ = std::make_unique<ui::KeyedList<QWidget>>(safesList_->rest(), 0);
    column->addWidget(safesList_, 1);
    stack_->addWidget(side);
}

void HomeSidebar::refresh() {
    const shell::PersonalSide side = read(shell::mobileCoinsProvider).personal;
    stack_->setCurrentIndex(side == shell::PersonalSide::chats       ? 0
                            : side == shell::PersonalSide::favorites ? 1
                                                                     : 2);
    shownChats_.clear();
    refreshChats();
    refreshFavorites();
    refreshSafes();
}

void HomeSidebar::select(const QString& conversationId) {
    container().read(view::viewControllerProvider.notifier()).selectDm(conversationId);
}

void HomeSidebar::startDm(QString userId) {
    QPointer<HomeSidebar> self(this);
    state::spawn(startDmTask(self, &container(), std::move(userId),
                             [self](const QString& id) {
                                 if (!self) return;
                                 self->select(id);
                                 self->chatsSearch_->clear();
                             }),
                 QStringLiteral("home startDm"));
}

void HomeSidebar::updateChatRow(HomeChatRow* row, const DmPayload& chat, std::optional<QString> folderId) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const auto viewState = read(view::viewControllerProvider);
    const QString id = chat.conversationId;
    shownChats_[id] = chat;
    HomeChatRowInputs in;
    in.ownId = ownIdOf(read(auth::authControllerProvider));
    in.selected = viewState.view == view::AppView::homeDm && viewState.dmId == id;
    in.muted = read(mutes::mutesControllerProvider).isUserMuted(chat.user.id);
    in.unread = read(messages::readStateControllerProvider).unreadCount(id);
    in.sending = read(messages::outboxSurfacesProvider).pendingAt(id).has_value();
    // The peer typing, or recording a voice or video note.
    if (const auto kind = read(messages::typingControllerProvider)
                              .kindOf(id, chat.user.id, QDateTime::currentDateTimeUtc())) {
        in.typing = *kind == contracts::TypingKind::voice   ? friends::TypingKind::voice
                    : *kind == contracts::TypingKind::video ? friends::TypingKind::video
                                                            : friends::TypingKind::text;
    }
    in.time = chat.lastMessageAt ? ui::formatChatListTime(tr, *chat.lastMessageAt) : QString();
    row->setData(homeChatRowData(chat, in, tr), tr);
    QPointer<HomeSidebar> self(this);
    row->setOnTap([self, id] {
        if (self) self->select(id);
    });
    const bool self_ = in.ownId && chat.user.id == *in.ownId;
    if (self_) {
        // The default notes-to-self chat has no menu here: its only entry, search, lives in its header.
        if (!chat.title) {
            row->setMenu(nullptr);
            return;
        }
        row->setMenu([self, id](QPoint at) -> ui::Layer* {
            if (!self) return nullptr;
            const auto it = self->shownChats_.find(id);
            if (it == self->shownChats_.end()) return nullptr;
            return friends::showSelfChatContextMenu(self, it->second, at);
        });
        return;
    }
    row->setMenu([self, id, folderId](QPoint at) -> ui::Layer* {
        if (!self) return nullptr;
        const auto it = self->shownChats_.find(id);
        if (it == self->shownChats_.end()) return nullptr;
        return showDmContextMenu(self, it->second, at, folderId);
    });
}

void HomeSidebar::refreshChats() {
    const auto friendsState = read(friends::friendsControllerProvider);
    const auto foldersState = read(folders::dmFoldersControllerProvider);
    const bool tabsShow = foldersState.loaded && !foldersState.folders.empty();
    ChatsSideInput in;
    in.ordered = vectorOf(read(friends::orderedDmsProvider));
    in.archived = vectorOf(read(friends::archivedDmsProvider));
    in.friends = friendsState.friends;
    in.allDms = friendsState.dms;
    in.selfId = ownIdOf(read(auth::authControllerProvider));
    in.query = searchQuery(chatsSearch_->text());
    in.folderId = tabsShow ? read(folders::selectedDmFolderProvider) : std::nullopt;
    if (in.folderId) in.folderChats = read(folders::dmFolderChatsProvider(*in.folderId));
    in.nicknames = settings::LocalNicknames::current();
    in.archiveOpen = archiveOpen_;
    const ChatsSide side = chatsSide(in);
    shownFolder_ = side.folderId;

    // The friends button counts the friend requests the user has not seen yet (their unread notifications).
    friendsButton_->setBadgeCount(read(messages::notificationsControllerProvider).friendRequestUnreadCount());
    folderTabs_->setVisible(tabsShow);
    folderTabs_->setProperty("listScrolled", listScrolled_);

    chatsList_->setObjectName(QStringLiteral("chats-side-list:") + side.folderId.value_or(QString()));
    chatsList_->setVisible(!side.folderEmpty);
    folderEmpty_->setVisible(side.folderEmpty);
    if (side.folderEmpty) folderEmpty_->setFolder(*side.folderId);

    const bool top = !side.searching && !side.folderId;
    nowBlock_->setVisible(top && nowBlockShows(container()));

    std::map<QString, DmPayload> byKey;
    std::vector<QString> topKeys;
    for (const DmPayload& dm : side.leading) {
        topKeys.push_back(QStringLiteral("home-row:") + dm.conversationId);
        byKey[topKeys.back()] = dm;
    }
    const auto folderId = side.folderId;
    auto makeRow = [](const QString&) -> QWidget* { return new HomeChatRow; };
    auto updateRow = [this, &byKey, folderId](QWidget* w, const QString& key) {
        if (auto* row = dynamic_cast<HomeChatRow*>(w)) updateChatRow(row, byKey.at(key), folderId);
    };
    chatsTop_->update(topKeys, makeRow, updateRow);

    chatsPinned_ = side.pinned;
    chatsPinnedIds_ = idsOf(side.pinned);
    chatsList_->setPinned(
        chatsPinnedIds_, [] { return new HomeChatRow; },
        [this, folderId](HomeChatRow* row, int i) {
            updateChatRow(row, chatsPinned_[static_cast<std::size_t>(i)], folderId);
        });

    std::vector<QString> restKeys;
    if (side.searchEmpty) restKeys.push_back(QStringLiteral("sidebar-search-empty"));
    for (const DmPayload& dm : side.rest) {
        restKeys.push_back(QStringLiteral("home-row:") + dm.conversationId);
        byKey[restKeys.back()] = dm;
    }
    if (side.archiveRow) restKeys.push_back(QStringLiteral("dm-archive"));
    for (const DmPayload& dm : side.archivedShown) {
        restKeys.push_back(QStringLiteral("home-row:") + dm.conversationId);
        byKey[restKeys.back()] = dm;
    }
    std::map<QString, contracts::UserPayload> friendsByKey;
    if (!side.friendResults.empty()) restKeys.push_back(QStringLiteral("home-friends-label"));
    for (const auto& user : side.friendResults) {
        restKeys.push_back(QStringLiteral("dm-start:") + user.id);
        friendsByKey[restKeys.back()] = user;
    }
    const auto& env = ui::envOf(this);
    QPointer<HomeSidebar> self(this);
    chatsRest_->update(
        restKeys,
        [&env, self](const QString& key) -> QWidget* {
            if (key == QStringLiteral("sidebar-search-empty")) return new ui::SidebarSearchEmpty;
            if (key == QStringLiteral("dm-archive")) {
                auto* row = new HomeArchiveRow;
                row->setOnTap([self] {
                    if (!self) return;
                    self->archiveOpen_ = !self->archiveOpen_;
                    self->markDirty();
                });
                return row;
            }
            if (key == QStringLiteral("home-friends-label"))
                return sectionLabel(env.text(i18n::trKey("friends")));
            if (key.startsWith(QStringLiteral("dm-start:"))) {
                auto* row = new HomeFriendRow;
                const QString userId = key.mid(9);
                row->setOnTap([self, userId] {
                    if (self) self->startDm(userId);
                });
                return row;
            }
            return new HomeChatRow;
        },
        [&](QWidget* w, const QString& key) {
            if (auto* row = dynamic_cast<HomeChatRow*>(w)) {
                updateChatRow(row, byKey.at(key), folderId);
            } else if (auto* archive = dynamic_cast<HomeArchiveRow*>(w)) {
                archive->setCount(side.archivedCount, env.text(i18n::trKey("chat.archive")));
            } else if (auto* friendRow = dynamic_cast<HomeFriendRow*>(w)) {
                friendRow->setUser(friendsByKey.at(key));
            }
        });
}

void HomeSidebar::refreshFavorites() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const auto favorites = read(friends::favoritesProvider);
    const auto ownId = ownIdOf(read(auth::authControllerProvider));
    const FavoritesSide side = favoritesSide(
        favorites, searchQuery(favoritesSearch_->text()), ownId.has_value(), tr.t("favorites.default"),
        [&tr](const DmPayload& dm) { return friends::selfChatName(dm, tr); });
    QPointer<HomeSidebar> self(this);
    std::map<QString, DmPayload> byKey;
    std::vector<QString> topKeys;
    if (side.starter) topKeys.push_back(QStringLiteral("dm-favorites-start"));
    if (side.defaultChat) {
        topKeys.push_back(QStringLiteral("home-row:") + side.defaultChat->conversationId);
        byKey[topKeys.back()] = *side.defaultChat;
    }
    favoritesTop_->update(
        topKeys,
        [self, ownId, defaultName = tr.t("favorites.default"),
         hint = tr.t("favorites.hint")](const QString& key) -> QWidget* {
            if (key == QStringLiteral("dm-favorites-start")) {
                auto* row = new HomeFavoritesStarterRow(defaultName, hint);
                const QString own = ownId.value_or(QString());
                row->setOnTap([self, own] {
                    if (self) self->startDm(own);
                });
                return row;
            }
            return new HomeChatRow;
        },
        [&](QWidget* w, const QString& key) {
            if (auto* row = dynamic_cast<HomeChatRow*>(w)) updateChatRow(row, byKey.at(key), std::nullopt);
        });
    favoritesPinned_ = side.pinned;
    favoritesPinnedIds_ = idsOf(side.pinned);
    favoritesList_->setPinned(
        favoritesPinnedIds_, [] { return new HomeChatRow; },
        [this](HomeChatRow* row, int i) {
            updateChatRow(row, favoritesPinned_[static_cast<std::size_t>(i)], std::nullopt);
        });
    std::vector<QString> restKeys;
    if (side.searchEmpty) restKeys.push_back(QStringLiteral("sidebar-search-empty"));
    for (const DmPayload& dm : side.rest) {
        restKeys.push_back(QStringLiteral("home-row:") + dm.conversationId);
        byKey[restKeys.back()] = dm;
    }
    if (side.newRow) restKeys.push_back(QStringLiteral("favorites-new-row"));
    favoritesRest_->update(
        restKeys,
        [self, &tr](const QString& key) -> QWidget* {
            if (key == QStringLiteral("sidebar-search-empty")) return new ui::SidebarSearchEmpty;
            if (key == QStringLiteral("favorites-new-row")) {
                auto* row = new HomeNewRow(true, tr.t("favorites.newChat"));
                row->setOnTap([self] {
                    if (self) shell::openShell(shell::ShellOpener::newSelfChat, self->container(), self);
                });
                return row;
            }
            return new HomeChatRow;
        },
        [&](QWidget* w, const QString& key) {
            if (auto* row = dynamic_cast<HomeChatRow*>(w)) updateChatRow(row, byKey.at(key), std::nullopt);
        });
}

void HomeSidebar::refreshSafes() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const auto viewState = read(view::viewControllerProvider);
    const SafesSide side = safesSide(read(friends::friendsControllerProvider).safes);
    QPointer<HomeSidebar> self(this);
    auto updateSafe = [&](HomeSafeRow* row, const DmPayload& safe) {
        const QString stamp = safe.lastMessageAt.value_or(safe.createdAt.value_or(QString()));
        const QString time = stamp.isEmpty() ? QString() : ui::formatChatListTime(tr, stamp);
        const bool selected =
            viewState.view == view::AppView::homeDm && viewState.dmId == safe.conversationId;
        // The keyring tells no unlocked safe apart yet: every safe shows as locked.
        const bool unlocked = false;
        row->setSafe(safe, unlocked, selected, time,
                     tr.t(unlocked ? i18n::trKey("safe.state.open") : i18n::trKey("safe.state.locked")));
        const QString id = safe.conversationId;
        row->setOnTap([self, id] {
            if (self) self->select(id);
        });
        row->setMenu([self, id](QPoint at) -> ui::Layer* {
            if (!self) return nullptr;
            for (const DmPayload& s : self->read(friends::friendsControllerProvider).safes) {
                if (s.conversationId == id) return showSafeContextMenu(self, s, at);
            }
            return nullptr;
        });
    };
    safesPinned_ = side.pinned;
    safesPinnedIds_ = idsOf(side.pinned);
    // The pinned safes are drawn by safe rows inside the pinned entries.
    auto* pinned = safesList_->pinned();
    if (pinned->count() != safesPinnedIds_.size() || [&] {
            for (int i = 0; i < pinned->count(); ++i) {
                if (pinned->row(i)->objectName() != QStringLiteral("home-pin:") + safesPinnedIds_[i])
                    return true;
            }
            return false;
        }()) {
        pinned->clear();
        for (const QString& id : safesPinnedIds_) {
            auto* entry = new QWidget;
            entry->setObjectName(QStringLiteral("home-pin:") + id);
            auto* box = new QVBoxLayout(entry);
            box->setContentsMargins(0, 0, 0, 2);
            auto* row = new HomeSafeRow;
            row->setObjectName(QStringLiteral("home-row:") + id);
            box->addWidget(row);
            new ui::ReorderPressRelay(row, entry);
            pinned->addRow(entry);
        }
        pinned->setVisible(!safesPinnedIds_.isEmpty());
        pinned->setFixedHeight(pinned->sizeHint().height());
    }
    for (int i = 0; i < pinned->count(); ++i) {
        if (auto* row = pinned->row(i)->findChild<HomeSafeRow*>())
            updateSafe(row, safesPinned_[static_cast<std::size_t>(i)]);
    }
    std::map<QString, DmPayload> byKey;
    std::vector<QString> keys;
    for (const DmPayload& safe : side.rest) {
        keys.push_back(QStringLiteral("home-row:") + safe.conversationId);
        byKey[keys.back()] = safe;
    }
    keys.push_back(QStringLiteral("safes-new-row"));
    safesRest_->update(
        keys,
        [self, &tr](const QString& key) -> QWidget* {
            if (key == QStringLiteral("safes-new-row")) {
                auto* row = new HomeNewRow(false, tr.t("safes.new"));
                row->setOnTap([self] {
                    if (self) shell::openShell(shell::ShellOpener::newSafe, self->container(), self);
                });
                return row;
            }
            return new HomeSafeRow;
        },
        [&](QWidget* w, const QString& key) {
            if (auto* row = dynamic_cast<HomeSafeRow*>(w)) updateSafe(row, byKey.at(key));
        });
}

void HomeSidebar::reorderChats(int from, int to) {
    state::spawn(savePinDrag(&container(), chatsPinnedIds_, from, to, PinKind::chats, shownFolder_),
                 QStringLiteral("home pins"));
}

void HomeSidebar::reorderFavorites(int from, int to) {
    state::spawn(savePinDrag(&container(), favoritesPinnedIds_, from, to, PinKind::favorites, std::nullopt),
                 QStringLiteral("home pins"));
}

void HomeSidebar::reorderSafes(int from, int to) {
    state::spawn(savePinDrag(&container(), safesPinnedIds_, from, to, PinKind::safes, std::nullopt),
                 QStringLiteral("home pins"));
}

bool HomeSidebar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return Screen::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_K || !(key->modifiers() & Qt::ControlModifier)) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window() || !isVisible()) return false;
    const shell::PersonalSide side = read(shell::mobileCoinsProvider).personal;
    if (side == shell::PersonalSide::safes) return false;
    SidebarSearchField* field = side == shell::PersonalSide::favorites ? favoritesSearch_ : chatsSearch_;
    field->edit()->setFocus(Qt::ShortcutFocusReason);
    return true;
}

void registerHomeScreens() {
    // The rail's server buttons open the server's mute durations at the pointer.
    shell::setShellOpener(shell::ShellOpener::serverMuteMenu,
                          [](state::ProviderContainer&, QWidget* from, const shell::ShellSlotArgs& args) {
                              if (!from) return;
                              showMuteMenu(from, args.at.value_or(QCursor::pos()), args.name, args.serverId,
                                           contracts::MuteSourceType::server);
                          });
    shell::setShellSlotMaker(shell::ShellSlot::homeSidebar,
                             [](state::ProviderContainer&, const shell::ShellSlotArgs&,
                                QWidget* parent) -> QWidget* { return new HomeSidebar(parent); });
    shell::setShellSlotMaker(shell::ShellSlot::sidebarVoiceSlot,
                             [](state::ProviderContainer&, const shell::ShellSlotArgs&,
                                QWidget* parent) -> QWidget* { return new SidebarVoiceSlot(parent); });
    // Until the message list takes the direct conversation's slot, it shows the conversation's welcome
    // header.
    if (!shell::hasShellSlotMaker(shell::ShellSlot::dmChatArea)) {
        shell::setShellSlotMaker(
            shell::ShellSlot::dmChatArea,
            [](state::ProviderContainer& graph, const shell::ShellSlotArgs& args,
               QWidget* parent) -> QWidget* {
                contracts::UserPayload peer;
                peer.id = args.userId;
                for (const DmPayload& dm : graph.read(friends::friendsControllerProvider).dms) {
                    if (dm.conversationId == args.conversationId) peer = dm.user;
                }
                return makeDmWelcomePage(peer, args.conversationId, parent);
            });
    }
}

}  // namespace talemo::home
