#include "features/home/home_sidebar.h"
#include "features/notifications/notifications_controller.h"
#include "features/preferences/privacy/privacy_controller.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/i18n/i18n_providers.h"
#include "core/logging/app_logger.h"
#include "core/net/net_providers.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/controller/reactions.h"
#include "features/conversations/data/composer_drafts.h"
#include "features/conversations/data/conversation_data.h"
#include "features/conversations/data/typing.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/folders/dm_folders_controller.h"
#include "features/folders/lists/folder_lists.h"
#include "features/folders/refusals/refusal_explainers.h"
#include "features/friends/dm_list_model.h"
#include "features/friends/dm_lists.h"
#include "features/friends/dm_order.h"
#include "features/friends/dm_preview.h"
#include "features/friends/friends_controller.h"
#include "features/friends/screens/friends_tab.h"
#include "features/friends/screens/self_chat_forms.h"
#include "features/friends/self_chats.h"
#include "features/home/dm_row_actions.h"
#include "features/home/dm_welcome.h"
#include "features/home/home_chat_list.h"
#include "features/home/home_lists.h"
#include "features/home/home_row_metrics.h"
#include "features/home/home_rows.h"
#include "features/home/home_sidebar_metrics.h"
#include "features/home/mute_menu.h"
#include "features/home/now_block.h"
#include "features/preferences/settings_controller.h"
#include "features/safes/safe_keyring.h"
#include "features/safes/safes_controller.h"
#include "features/safes/screens/safe_menu.h"
#include "features/safes/screens/safe_widgets.h"
#include "features/shell/mobile_coins.h"
#include "features/view/view_controller.h"
#include "features/voice/ui_state/dm_calls.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/shell_slots/shell_reveal.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/shell_slots/title_bar_state.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/language_texts.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/relative_time.h"
#include "shared/widgets/reorderable_list.h"
#include "shared/widgets/smooth_wheel_scroll.h"
#include "shared/widgets/surfaces.h"
#include "shared/widgets/virtual_list.h"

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
    setFixedHeight(HomeSidebarMetrics::searchHeight);
    setCursor(Qt::IBeamCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(HomeSidebarMetrics::searchSide, 0, HomeSidebarMetrics::searchSide, 0);
    row->setSpacing(HomeSidebarMetrics::searchSpacing);
    auto* icon = new ui::AppIcon(ui::AppIconName::search, HomeSidebarMetrics::searchIcon);
    icon->setInk(ui::Ink::n400);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    edit_ = new QLineEdit;
    edit_->setObjectName(QStringLiteral("sidebar-search-input"));
    edit_->setFrame(false);
    edit_->setPlaceholderText(hint);
    edit_->setFont(ui::fontFor(ui::TextStyle::of(HomeSidebarMetrics::searchText)));
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit_->installEventFilter(this);
    row->addWidget(edit_, 1, Qt::AlignVCenter);
    auto* keys =
        new ui::TextBox(QStringLiteral("Ctrl K"),
                        ui::TextStyle::of(HomeSidebarMetrics::searchKeys).ink(ui::Ink::n400).lines(1));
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
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), HomeSidebarMetrics::searchRadius,
                      HomeSidebarMetrics::searchRadius);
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
    auto* icon = new ui::AppIcon(ui::AppIconName::folderSimple, HomeSidebarMetrics::emptyIcon);
    icon->setInk(ui::Ink::n500);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(HomeSidebarMetrics::emptyTextAbove);
    column->addWidget(new ui::TextBox(
        env.text(i18n::trKey("folders.empty")),
        ui::TextStyle::of(HomeSidebarMetrics::emptyText).ink(ui::Ink::n300).aligned(Qt::AlignHCenter)));
    column->addSpacing(HomeSidebarMetrics::emptyButtonAbove);
    auto* edit = new ui::AppButton(
        env.text(i18n::trKey("folders.edit")),
        [this] {
            auto* container = ui::envOf(this).container();
            if (!container) return;
            const auto folders = container->read(folders::dmFoldersControllerProvider).folders;
            for (const DmFolderPayload& f : folders) {
                if (f.id != folderId_) continue;
                shell_slots::ShellSlotArgs args;
                args.id = folderId_;
                shell_slots::openShell(shell_slots::ShellOpener::dmFolderSettings, *container, this, args);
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
    column->setContentsMargins(HomeSidebarMetrics::listSide, 0, HomeSidebarMetrics::listSide,
                               HomeSidebarMetrics::listBottom);
    column->setSpacing(0);
    top_ = new QVBoxLayout;
    top_->setSpacing(HomeSidebarMetrics::rowGap);
    column->addLayout(top_);
    pinned_ = new ui::ReorderableList;
    pinned_->setObjectName(QStringLiteral("home-pinned"));
    pinned_->onReorder = [this](int from, int to) {
        if (from != to && onReorder) onReorder(from, to);
    };
    column->addWidget(pinned_);
    rest_ = new QVBoxLayout;
    rest_->setSpacing(HomeSidebarMetrics::rowGap);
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
            box->setContentsMargins(0, 0, 0, HomeSidebarMetrics::rowGap);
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

std::optional<QString> ownIdOf(const accounts::AuthState& s) {
    if (!s.user) return std::nullopt;
    return s.user->id;
}

// The draft texts by conversation: the rows show a draft only by its text, never by its attachments.
std::map<QString, QString> draftTextsOf(const std::map<QString, conversations::ComposerDraft>& drafts) {
    std::map<QString, QString> out;
    for (const auto& [id, draft] : drafts) {
        if (!draft.text.trimmed().isEmpty()) out.emplace(id, draft.text);
    }
    return out;
}

enum class PinKind { chats, favorites, safes };

// Saves a new pin order after a drag; a refusal is explained, anything else logged.
QCoro::Task<> savePinDrag(state::ProviderContainer* container, QStringList shown, int from, int to,
                          PinKind kind, std::optional<QString> folderId) {
    auto& friendsController = container->read(friends::directChatsProvider.notifier());
    auto& safesController = container->read(safes::safesProvider.notifier());
    const auto explain = folders::PinLimitExplainer::of(*container);
    // The pins belong to the account: the save ends when its container goes.
    const state::Owner owner(container->ownerToken());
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
            auto edit = state::owned(owner, foldersController.edit(*folderId, [next](DmFolderPayload f) {
                f.pinnedIds = json::List<QString>(std::vector<QString>(next.begin(), next.end()));
                return f;
            }));
            co_await edit;
        } else {
            const QStringList full = kind == PinKind::chats       ? friendsController.pinnedOrder()
                                     : kind == PinKind::favorites ? friendsController.selfPinnedOrder()
                                                                  : safesController.safePinnedOrder();
            const QStringList next = friends::pinsAfterDrag(shown, from, to, full);
            auto save = state::owned(owner, kind == PinKind::chats       ? friendsController.setPins(next)
                                            : kind == PinKind::favorites ? friendsController.setSelfPins(next)
                                                                         : safesController.setSafePins(next));
            co_await save;
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !explain(failure)) {
        logging::AppLogger::root().warning(QStringLiteral("home pins.error: ") + state::errorText(failure));
    }
}

QCoro::Task<> startDmTask(QPointer<HomeSidebar> sidebar, state::ProviderContainer* container, QString userId,
                          std::function<void(const QString&)> done) {
    auto& friendsController = container->read(friends::directChatsProvider.notifier());
    auto start = friendsController.startDm(userId);
    const DmPayload chat = co_await start;
    if (!sidebar) co_return;
    done(chat.conversationId);
}

// Shows other texts in a sidebar header: its title and, where it has one, its subtitle.
void setHeaderTexts(ui::SidebarHeader* header, const QString& title, const QString& subtitle = {}) {
    if (auto* box = header->findChild<ui::TextBox*>(QStringLiteral("sidebar-title"))) box->setText(title);
    if (auto* box = header->findChild<ui::TextBox*>(QStringLiteral("sidebar-subtitle")))
        box->setText(subtitle);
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
    watch(friends::favoritesProvider);
    watch(safes::safesListProvider);
    watch(state::select(accounts::authControllerProvider, ownIdOf));
    // The row menus offer blocking or unblocking by the block list, loaded while the sidebar is shown.
    watch(state::select(preferences::privacyControllerProvider,
                        [](const preferences::PrivacyState& s) { return s.blockedIdSet; }));
    watch(folders::dmFoldersControllerProvider);
    watch(folders::selectedDmFolderProvider);
    watch(folders::dmFolderFactsProvider);
    watch(conversations::mutesControllerProvider);
    watch(conversations::readStateControllerProvider);
    watch(conversations::unreadReactionsProvider);
    watch(state::select(
        notifications::notificationsControllerProvider,
        [](const notifications::NotificationsState& s) { return s.friendRequestUnreadCount(); }));
    watch(conversations::outboxSurfacesProvider);
    watch(safes::safeKeyringProvider);  // which safes show open
    watch(conversations::typingControllerProvider);
    watch(shell_slots::shellRevealRequestProvider);
    watch(state::select(conversations::composerDraftsProvider, draftTextsOf));
    watch(voice::nowVoiceCardsProvider);
    watch(voice::dmCallsProvider);
    watch(state::select(view::viewControllerProvider,
                        [](const view::ViewState& s) { return std::make_pair(s.view, s.dmId); }));
    qApp->installEventFilter(this);
    refresh();
}

HomeSidebar::~HomeSidebar() {
    qApp->removeEventFilter(this);
    // The list outlives the source it reads (it goes with the widgets, after the members).
    chatsList_->setSource(nullptr);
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
        HomeSidebarMetrics::headerIcon, 0, QStringLiteral("friends-badge"));
    friendsButton_->setObjectName(QStringLiteral("sidebar-friends"));
    auto* newDm = new ui::SidebarIconButton(
        ui::AppIconName::notePencil, env.text(i18n::trKey("dm.new")),
        [self] {
            if (self)
                shell_slots::openShell(shell_slots::ShellOpener::newDirectChat, self->container(), self);
        },
        HomeSidebarMetrics::headerIcon);
    newDm->setObjectName(QStringLiteral("sidebar-new-dm"));
    auto* header = new ui::SidebarHeader(env.text(i18n::trKey("mobile.chats.title")), {},
                                         HomeSidebarMetrics::headerBottom, {friendsButton_, newDm});
    column->addWidget(header);
    chatsSearch_ = new SidebarSearchField(env.text(i18n::trKey("home.search")), [self] {
        if (self) self->markDirty();
    });
    ui::followLanguage(this, [this, header, newDm](const i18n::Translator& tr) {
        setHeaderTexts(header, tr.t("mobile.chats.title"));
        friendsButton_->setTooltip(tr.t("friends"));
        newDm->setTooltip(tr.t("dm.new"));
        chatsSearch_->edit()->setPlaceholderText(tr.t("home.search"));
        // The list's rows (the archive row, the friends label) are made again at the refresh.
        chatsMode_.clear();
    });
    auto* searchBox = new QWidget;
    auto* searchRow = new QVBoxLayout(searchBox);
    searchRow->setContentsMargins(HomeSidebarMetrics::searchRowSide, 0, HomeSidebarMetrics::searchRowSide,
                                  HomeSidebarMetrics::searchRowBottom);
    searchRow->addWidget(chatsSearch_);
    column->addWidget(searchBox);
    folderTabs_ = shell_slots::makeShellSlot(shell_slots::ShellSlot::dmFolderTabs, container(), {}, side);
    column->addWidget(folderTabs_);
    nowBlock_ = new NowBlock(side);
    nowBlock_->setObjectName(QStringLiteral("now-block"));
    auto* nowBox = new QWidget(side);
    auto* nowColumn = new QVBoxLayout(nowBox);
    nowColumn->setContentsMargins(HomeSidebarMetrics::listSide, 0, HomeSidebarMetrics::listSide, 0);
    nowColumn->setSpacing(0);
    nowColumn->addWidget(nowBlock_);
    nowBox_ = nowBox;
    column->addWidget(nowBox);
    dmModel_ = container().read(friends::dmListModelProvider);
    stamps_ = std::make_unique<HomeRowStamps>(side);
    chatsSource_ = std::make_unique<HomeChatsSource>(
        dmModel_, [this](const QString& key) { return makeChatsItem(key); });
    chatsList_ = new ui::VirtualList(side);
    chatsList_->setObjectName(QStringLiteral("chats-side-list:"));
    ui::makePlainSidebarList(chatsList_);
    chatsList_->setEstimatedHeight(HomeSidebarMetrics::estimatedRowHeight);
    chatsList_->onActivated = [self](const QString& key) {
        if (self) self->chatsActivated(key);
    };
    chatsList_->onContextMenu = [self](const QString& key, QPoint at) {
        if (self) self->chatsMenu(key, at);
    };
    chatsList_->canReorder = [self](const QString& key) {
        if (!self) return false;
        const auto at = self->chatsSource_->indexOf(key);
        return at && *at >= self->chatsSource_->pinnedFrom() && *at < self->chatsSource_->pinnedTo();
    };
    chatsList_->onReorder = [self](const QString&, std::size_t from, std::size_t insert) {
        if (!self) return;
        const std::size_t first = self->chatsSource_->pinnedFrom();
        const std::size_t last = self->chatsSource_->pinnedTo();
        if (from < first || from >= last) return;
        // The pinned group reorders among itself: a drop past either end lands at that end.
        insert = std::clamp(insert, first, last);
        const std::size_t to = insert > from ? insert - 1 : insert;
        if (to == from) return;
        self->chatsPinnedIds_ = self->chatsSource_->pinnedIds();
        // The user's own move shows at once: the places are not held again until the pointer leaves.
        self->releaseChats();
        self->chatsHoldPaused_ = true;
        self->reorderChats(static_cast<int>(from - first), static_cast<int>(to - first));
    };
    QObject::connect(chatsList_->verticalScrollBar(), &QScrollBar::valueChanged, this, [self](int value) {
        if (!self) return;
        const bool scrolled = value > 0;
        if (scrolled == self->listScrolled_) return;
        self->listScrolled_ = scrolled;
        self->folderTabs_->setProperty("listScrolled", scrolled);
    });
    chatsList_->setSource(chatsSource_.get());
    dmModelSub_ = dmModel_->store().subscribe([self](const state::KeyedChanges<QString>& changes) {
        if (self) self->chatsStoreChanged(changes);
    });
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
        if (self) shell_slots::openShell(shell_slots::ShellOpener::newSelfChat, self->container(), self);
    };
    auto* add = new ui::SidebarIconButton(ui::AppIconName::plus, env.text(i18n::trKey("favorites.newChat")),
                                          newChat, HomeSidebarMetrics::headerIcon);
    add->setObjectName(QStringLiteral("sidebar-favorites-new"));
    auto* header =
        new ui::SidebarHeader(env.text(i18n::trKey("favorites")), env.text(i18n::trKey("favorites.hint")),
                              HomeSidebarMetrics::headerBottom, {add});
    column->addWidget(header);
    favoritesSearch_ = new SidebarSearchField(env.text(i18n::trKey("home.search")), [self] {
        if (self) self->markDirty();
    });
    auto* searchBox = new QWidget;
    auto* searchRow = new QVBoxLayout(searchBox);
    searchRow->setContentsMargins(HomeSidebarMetrics::searchRowSide, 0, HomeSidebarMetrics::searchRowSide,
                                  HomeSidebarMetrics::searchRowBottom);
    searchRow->addWidget(favoritesSearch_);
    column->addWidget(searchBox);
    favoritesList_ = new HomeList(side);
    favoritesList_->setObjectName(QStringLiteral("favorites-side-list"));
    favoritesList_->onReorder = [self](int from, int to) {
        if (self) self->reorderFavorites(from, to);
    };
    favoritesTop_ = std::make_unique<ui::KeyedList<QWidget>>(favoritesList_->top(), 0);
    favoritesRest_ = std::make_unique<ui::KeyedList<QWidget>>(favoritesList_->rest(), 0);
    ui::followLanguage(this, [this, header, add](const i18n::Translator& tr) {
        setHeaderTexts(header, tr.t("favorites"), tr.t("favorites.hint"));
        add->setTooltip(tr.t("favorites.newChat"));
        favoritesSearch_->edit()->setPlaceholderText(tr.t("home.search"));
        // The rows made with texts of their own are made again at the refresh.
        favoritesTop_->clear();
        favoritesRest_->clear();
    });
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
        if (self) shell_slots::openShell(shell_slots::ShellOpener::newSafe, self->container(), self);
    };
    auto* add = new ui::SidebarIconButton(ui::AppIconName::plus, env.text(i18n::trKey("safes.new")), newSafe,
                                          HomeSidebarMetrics::headerIcon);
    add->setObjectName(QStringLiteral("sidebar-safes-new"));
    auto* header =
        new ui::SidebarHeader(env.text(i18n::trKey("safes.title")), env.text(i18n::trKey("safes.subtitle")),
                              HomeSidebarMetrics::headerBottom, {add});
    column->addWidget(header);
    safesList_ = new HomeList(side);
    safesList_->setObjectName(QStringLiteral("safes-side-list"));
    safesList_->onReorder = [self](int from, int to) {
        if (self) self->reorderSafes(from, to);
    };
    safesRest_ = std::make_unique<ui::KeyedList<QWidget>>(safesList_->rest(), 0);
    ui::followLanguage(this, [this, header, add](const i18n::Translator& tr) {
        setHeaderTexts(header, tr.t("safes.title"), tr.t("safes.subtitle"));
        add->setTooltip(tr.t("safes.new"));
        safesRest_->clear();
    });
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
    revealAsked();
}

void HomeSidebar::revealAsked() {
    // A chat started elsewhere is brought into view once its row is in the list.
    if (const auto reveal = read(shell_slots::shellRevealRequestProvider);
        reveal && reveal->kind == shell_slots::ShellRevealKind::dm && reveal->sequence != revealSeen_) {
        revealSeen_ = reveal->sequence;
        pendingReveal_ = reveal->targetId;
    }
    if (!pendingReveal_) return;
    const QString key = QStringLiteral("home-row:") + *pendingReveal_;
    if (!chatsSource_->indexOf(key)) return;
    pendingReveal_.reset();
    if (!chatsList_->viewport()->rect().contains(chatsList_->itemRect(key))) chatsList_->ensureVisible(key);
}

void HomeSidebar::select(const QString& conversationId) {
    container().read(view::viewControllerProvider.notifier()).selectDm(conversationId);
}

void HomeSidebar::startDm(QString userId) {
    QPointer<HomeSidebar> self(this);
    state::spawnFor(this)(startDmTask(self, &container(), std::move(userId),
                                      [self](const QString& id) {
                                          if (!self) return;
                                          self->select(id);
                                          self->chatsSearch_->clear();
                                      }),
                          QStringLiteral("home startDm"));
}

void HomeSidebar::updateChatRow(HomeChatRow* row, const DmPayload& chat, std::optional<QString> folderId) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const QString id = chat.conversationId;
    shownChats_[id] = chat;
    const std::optional<QString> ownId = ownIdOf(read(accounts::authControllerProvider));
    row->setData(chatRowData(chat), tr);
    QPointer<HomeSidebar> self(this);
    row->setOnTap([self, id] {
        if (self) self->select(id);
    });
    const bool self_ = ownId && chat.user.id == *ownId;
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

HomeChatRowData HomeSidebar::chatRowData(const DmPayload& chat) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const auto viewState = read(view::viewControllerProvider);
    const QString id = chat.conversationId;
    HomeChatRowInputs in;
    in.ownId = ownIdOf(read(accounts::authControllerProvider));
    in.selected = viewState.view == view::AppView::homeDm && viewState.dmId == id;
    in.muted = read(conversations::mutesControllerProvider).isUserMuted(chat.user.id);
    in.unread = read(conversations::readStateControllerProvider).unreadCount(id);
    {
        const std::map<QString, int>& reactions = read(conversations::unreadReactionsProvider);
        const auto it = reactions.find(id);
        in.unreadReactions = it != reactions.end() && it->second > 0;
    }
    // A message being sent stands as the chat's last message; a failed one marks the row.
    const conversations::OutboxSurfaces surfaces = read(conversations::outboxSurfacesProvider);
    const conversations::OutboxSurface* surface = surfaces.of(id);
    const auto send =
        conversations::dmSendState(chat.lastMessageId, chat.lastMessageAuthorId, surface, in.ownId);
    in.sending = send == conversations::DmSendState::sending;
    in.failed = send == conversations::DmSendState::failed;
    const DmPayload shown = in.sending ? friends::dmWithPendingRow(chat, *surface) : chat;
    // The peer typing, or recording a voice or video note.
    if (const auto kind = read(conversations::typingControllerProvider)
                              .kindOf(id, chat.user.id, QDateTime::currentDateTimeUtc())) {
        in.typing = *kind == contracts::TypingKind::voice   ? friends::TypingKind::voice
                    : *kind == contracts::TypingKind::video ? friends::TypingKind::video
                                                            : friends::TypingKind::text;
    }
    in.time = shown.lastMessageAt ? ui::formatChatListTime(tr, *shown.lastMessageAt) : QString();
    in.avatarUrl = net::mediaObjectUrlIn(container(), chat.user.avatarId);
    in.callLive = voice::dmCallRunning(read(voice::dmCallsProvider), id);
    // The text the user left in the chat's composer.
    {
        const auto drafts = draftTextsOf(read(conversations::composerDraftsProvider));
        const auto it = drafts.find(id);
        if (it != drafts.end()) in.draft = it->second;
    }
    return homeChatRowData(shown, in, tr);
}

const DmPayload* HomeSidebar::chatsChat(const QString& conversationId) const {
    if (!chatsSource_->keyed()) {
        const auto it = listedChats_.find(conversationId);
        return it == listedChats_.end() ? nullptr : &it->second;
    }
    const friends::DmEntry* entry = dmModel_->store().find(conversationId);
    return entry ? &entry->dm : nullptr;
}

std::unique_ptr<ui::ListItem> HomeSidebar::makeChatsItem(const QString& key) {
    const auto& env = ui::envOf(this);
    if (key == QStringLiteral("dm-archive")) {
        const int count = archivedCount_;
        const QString label = env.text(i18n::trKey("chat.archive"));
        return std::make_unique<HomeRowItem>(
            stamps_.get(), HomeRowKind::archive, HomeRowMetrics::height,
            [count, label](QWidget* w) { static_cast<HomeArchiveRow*>(w)->setCount(count, label); },
            label + u' ' + QString::number(count));
    }
    if (key == QStringLiteral("home-friends-label")) {
        const QString text = env.text(i18n::trKey("friends"));
        return std::make_unique<HomeRowItem>(
            stamps_.get(), HomeRowKind::label, 0,
            [text](QWidget* w) { static_cast<ui::TextBox*>(w)->setText(text); }, text);
    }
    if (key == QStringLiteral("sidebar-search-empty")) {
        return std::make_unique<HomeRowItem>(
            stamps_.get(), HomeRowKind::searchEmpty, 0, [](QWidget*) {}, QString());
    }
    if (key.startsWith(QStringLiteral("dm-start:"))) {
        const auto it = listedFriends_.find(key);
        if (it == listedFriends_.end()) return nullptr;
        const contracts::UserPayload user = it->second;
        return std::make_unique<HomeRowItem>(
            stamps_.get(), HomeRowKind::friendResult, HomeRowMetrics::height,
            [user](QWidget* w) { static_cast<HomeFriendRow*>(w)->setUser(user); }, user.username);
    }
    const DmPayload* chat = chatsChat(chatsSource_->idOf(key));
    if (!chat) return nullptr;
    return std::make_unique<HomeRowItem>(chatRowData(*chat), read(i18n::translatorProvider));
}

void HomeSidebar::chatsStoreChanged(const state::KeyedChanges<QString>& changes) {
    if (!chatsSource_->keyed()) {
        // A search or a folder lists copies: they are listed again at the next refresh.
        markDirty();
        return;
    }
    if (chatsSource_->held() && !pointerOnChats()) releaseChats();
    if (chatsSource_->held()) {
        if (!changes.reset && changes.inserted.empty() && changes.removed.empty()) {
            // The rows stay where the user sees them; only what they show changes. Their moves wait.
            state::KeyedChanges<QString> rows = chatsSource_->rowChanges(changes);
            heldMoves_.insert(heldMoves_.end(), rows.moved.begin(), rows.moved.end());
            rows.moved.clear();
            if (!rows.updated.empty()) chatsList_->apply(rows);
            return;
        }
        // A chat came: it is put after the held rows, which stay where they are.
        if (!changes.reset && changes.removed.empty()) {
            if (const auto added = chatsSource_->holdAdding()) {
                state::KeyedChanges<QString> rows = chatsSource_->rowChanges(changes);
                heldMoves_.insert(heldMoves_.end(), rows.moved.begin(), rows.moved.end());
                rows.moved.clear();
                rows.inserted = *added;
                chatsList_->apply(rows);
                return;
            }
        }
        // A chat went: the rows take their places now, and are held there again.
        chatsSource_->release();
        heldMoves_.clear();
        chatsSource_->recount();
        archivedCount_ = static_cast<int>(dmModel_->archived().size());
        chatsList_->reload();
        chatsSource_->hold();
        return;
    }
    const bool archiveBefore = chatsSource_->archiveRow();
    chatsSource_->recount();
    const int archived = static_cast<int>(dmModel_->archived().size());
    if (changes.reset || archiveBefore != chatsSource_->archiveRow()) {
        archivedCount_ = archived;
        chatsList_->reload();
        return;
    }
    state::KeyedChanges<QString> rows = chatsSource_->rowChanges(changes);
    if (archived != archivedCount_) {
        archivedCount_ = archived;
        rows.updated.emplace_back(QStringLiteral("dm-archive"), state::kAllChanges);
    }
    chatsList_->apply(rows);
}

bool HomeSidebar::pointerOnChats() const {
    if (chatsPressed_) return true;
    if (!chatsList_ || !chatsList_->isVisible()) return false;
    const QWidget* viewport = chatsList_->viewport();
    return viewport->rect().contains(viewport->mapFromGlobal(QCursor::pos()));
}

void HomeSidebar::holdChats() {
    if (chatsHoldPaused_) return;
    if (chatsSource_ && chatsSource_->keyed() && !chatsSource_->held()) chatsSource_->hold();
}

void HomeSidebar::releaseChats() {
    if (keysHeld_) {
        // A search or a folder held in another order than its own: listed again in its order.
        keysHeld_ = false;
        markDirty();
    }
    if (!chatsSource_ || !chatsSource_->held()) return;
    chatsSource_->release();
    const bool archiveBefore = chatsSource_->archiveRow();
    chatsSource_->recount();
    const int archived = static_cast<int>(dmModel_->archived().size());
    std::vector<QString> moved = std::move(heldMoves_);
    heldMoves_.clear();
    if (archiveBefore != chatsSource_->archiveRow() || archived != archivedCount_) {
        archivedCount_ = archived;
        chatsList_->reload();
        return;
    }
    if (moved.empty()) return;
    state::KeyedChanges<QString> rows;
    rows.moved = std::move(moved);
    chatsList_->apply(rows);
}

void HomeSidebar::chatsActivated(const QString& key) {
    if (key == QStringLiteral("dm-archive")) {
        archiveOpen_ = !archiveOpen_;
        markDirty();
        return;
    }
    if (key.startsWith(QStringLiteral("dm-start:"))) {
        startDm(key.mid(9));
        return;
    }
    const QString id = HomeChatsSource::conversationOf(key);
    if (!id.isEmpty() && chatsChat(id)) select(id);
}

void HomeSidebar::chatsMenu(const QString& key, QPoint globalPos) {
    const QString id = HomeChatsSource::conversationOf(key);
    if (id.isEmpty()) return;
    const DmPayload* chat = chatsChat(id);
    if (!chat) return;
    const DmPayload copy = *chat;
    showDmContextMenu(this, copy, globalPos, shownFolder_);
}

std::vector<QString> HomeSidebar::chatsRowKeys() const {
    std::vector<QString> keys;
    keys.reserve(chatsSource_->count());
    for (std::size_t i = 0; i < chatsSource_->count(); ++i) keys.push_back(chatsSource_->keyAt(i));
    return keys;
}

QStringList HomeSidebar::chatsPinned() const {
    return chatsSource_->pinnedIds();
}

HomeRowItem* HomeSidebar::chatsRow(const QString& key) {
    if (!chatsSource_->indexOf(key)) return nullptr;
    if (chatsList_->itemRect(key).isEmpty()) chatsList_->ensureVisible(key);
    return dynamic_cast<HomeRowItem*>(chatsList_->visibleItem(key));
}

void HomeSidebar::refreshChats() {
    // The chats and the friend results name their people by nickname: each person's entry is followed.
    {
        const auto people = read(friends::friendsControllerProvider);
        for (const auto& dm : people.dms) shownNames_.watch(*this, dm.user.id);
        for (const auto& user : people.friends) shownNames_.watch(*this, user.id);
    }
    const auto foldersState = read(folders::dmFoldersControllerProvider);
    const bool tabsShow = foldersState.loaded && !foldersState.folders.empty();
    const QString query = searchQuery(chatsSearch_->text());
    const std::optional<QString> folderId =
        tabsShow && query.isEmpty() ? read(folders::selectedDmFolderProvider) : std::nullopt;

    // The friends button counts the friend requests the user has not seen yet (their unread notifications).
    friendsButton_->setBadgeCount(
        read(notifications::notificationsControllerProvider).friendRequestUnreadCount());
    folderTabs_->setVisible(tabsShow);
    folderTabs_->setProperty("listScrolled", listScrolled_);

    bool folderEmpty = false;
    QString mode;
    if (query.isEmpty() && !folderId) {
        // The keyed list itself: nothing is copied; rows on screen are brought up to date below.
        mode = QStringLiteral("keyed|") + (archiveOpen_ ? u'1' : u'0');
        shownFolder_ = std::nullopt;
        keysHeld_ = false;
        if (mode != chatsMode_ || !chatsSource_->keyed()) {
            chatsSource_->useModel(archiveOpen_);
            archivedCount_ = static_cast<int>(dmModel_->archived().size());
            listedChats_.clear();
            listedFriends_.clear();
            chatsMode_ = mode;
            chatsList_->reload();
        }
    } else {
        const auto friendsState = read(friends::friendsControllerProvider);
        ChatsSideInput in;
        in.ordered = read(friends::orderedDmsProvider).chats();
        in.archived = read(friends::archivedDmsProvider).chats();
        in.friends = friendsState.friends;
        in.allDms = friendsState.dms;
        in.selfId = ownIdOf(read(accounts::authControllerProvider));
        in.query = query;
        in.folderId = folderId;
        if (folderId) in.folderChats = read(folders::dmFolderChatsProvider(*folderId));
        in.nicknames = preferences::LocalNicknames::current();
        in.archiveOpen = archiveOpen_;
        const ChatsSide side = chatsSide(in);
        shownFolder_ = side.folderId;
        folderEmpty = side.folderEmpty;
        std::vector<QString> keys;
        std::map<QString, DmPayload> chats;
        auto add = [&](const std::vector<DmPayload>& list) {
            for (const DmPayload& dm : list) {
                keys.push_back(HomeChatsSource::rowKey(dm.conversationId));
                chats[dm.conversationId] = dm;
            }
        };
        if (side.searchEmpty) keys.push_back(QStringLiteral("sidebar-search-empty"));
        add(side.leading);
        const std::size_t pinnedFromComputed = keys.size();
        add(side.pinned);
        const std::size_t pinnedToComputed = keys.size();
        add(side.rest);
        std::map<QString, contracts::UserPayload> found;
        if (!side.friendResults.empty()) keys.push_back(QStringLiteral("home-friends-label"));
        for (const auto& user : side.friendResults) {
            keys.push_back(QStringLiteral("dm-start:") + user.id);
            found[keys.back()] = user;
        }
        mode = QStringLiteral("keys|") + query + u'|' + folderId.value_or(QString());
        // Under the pointer the rows of a search or a folder hold still too: the rows listed keep their
        // places, a chat that comes is put after them, and the order is taken once the pointer has left.
        if (mode != chatsMode_ || chatsSource_->keyed() || chatsHoldPaused_ || !pointerOnChats()) {
            keysHeld_ = false;
        } else {
            std::vector<QString> held = ui::heldOrder(chatsRowKeys(), keys);
            // A chat that came is put after the listed chats, not under the friends found after them.
            const auto label = std::find(held.begin(), held.end(), QStringLiteral("home-friends-label"));
            if (label != held.end())
                std::stable_partition(label, held.end(), [&](const QString& key) {
                    return chats.count(HomeChatsSource::conversationOf(key));
                });
            if (held != keys) {
                keys = std::move(held);
                keysHeld_ = true;
            }
        }
        const std::size_t pinnedFrom = keysHeld_ ? 0 : pinnedFromComputed;
        const std::size_t pinnedTo = keysHeld_ ? 0 : pinnedToComputed;
        const bool same = mode == chatsMode_ && !chatsSource_->keyed() && keys == chatsRowKeys() &&
                          chats == listedChats_ && found == listedFriends_;
        if (!same) {
            const bool sameRows = mode == chatsMode_ && !chatsSource_->keyed() && keys == chatsRowKeys();
            std::vector<QString> changedRows;
            if (sameRows) {
                for (const auto& [id, dm] : chats) {
                    const auto it = listedChats_.find(id);
                    if (it == listedChats_.end() || !(it->second == dm))
                        changedRows.push_back(HomeChatsSource::rowKey(id));
                }
            }
            listedChats_ = std::move(chats);
            listedFriends_ = std::move(found);
            chatsSource_->useKeys(std::move(keys), pinnedFrom, pinnedTo);
            if (sameRows) {
                state::KeyedChanges<QString> rows;
                for (const QString& key : changedRows) rows.updated.emplace_back(key, state::kAllChanges);
                chatsList_->apply(rows);
            } else {
                chatsMode_ = mode;
                chatsList_->reload();
            }
        }
    }

    chatsList_->setObjectName(QStringLiteral("chats-side-list:") + shownFolder_.value_or(QString()));
    chatsList_->setVisible(!folderEmpty);
    folderEmpty_->setVisible(folderEmpty);
    if (folderEmpty) folderEmpty_->setFolder(*shownFolder_);

    const bool top = query.isEmpty() && !shownFolder_;
    nowBox_->setVisible(top && nowBlockShows(container()));
    nowBlock_->setVisible(top && nowBlockShows(container()));

    // The rows on screen follow the state around the chats (unread counts, typing, the open chat, mutes,
    // queued messages): only they are looked at.
    chatsList_->dropHiddenItems();
    state::KeyedChanges<QString> rows;
    for (const QString& key : chatsList_->visibleKeys()) {
        auto* item = dynamic_cast<HomeRowItem*>(chatsList_->visibleItem(key));
        if (!item || !item->chat) continue;
        const DmPayload* chat = chatsChat(item->chat->conversationId);
        if (!chat) continue;
        if (chatRowData(*chat) != *item->chat) rows.updated.emplace_back(key, state::kAllChanges);
    }
    if (!rows.updated.empty()) chatsList_->apply(rows);
}

void HomeSidebar::refreshFavorites() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const auto favorites = read(friends::favoritesProvider);
    const auto ownId = ownIdOf(read(accounts::authControllerProvider));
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
                    if (self)
                        shell_slots::openShell(shell_slots::ShellOpener::newSelfChat, self->container(),
                                               self);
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
    const SafesSide side = safesSide(read(safes::safesListProvider));
    const safes::SafeKeys safeKeys = read(safes::safeKeyringProvider);
    QPointer<HomeSidebar> self(this);
    auto updateSafe = [&](HomeSafeRow* row, const DmPayload& safe) {
        const QString stamp = safe.lastMessageAt.value_or(safe.createdAt.value_or(QString()));
        const QString time = stamp.isEmpty() ? QString() : ui::formatChatListTime(tr, stamp);
        const bool selected =
            viewState.view == view::AppView::homeDm && viewState.dmId == safe.conversationId;
        const bool unlocked = safeKeys.isOpen(safe.conversationId);
        row->setSafe(safe, unlocked, selected, time,
                     tr.t(unlocked ? i18n::trKey("safe.state.open") : i18n::trKey("safe.state.locked")));
        const QString id = safe.conversationId;
        row->setOnTap([self, id] {
            if (self) self->select(id);
        });
        row->setMenu([self, id](QPoint at) -> ui::Layer* {
            if (!self) return nullptr;
            const auto safe = self->read(safes::safeOfProvider(id));
            return safe ? safes::showSafeContextMenu(self, *safe, at) : nullptr;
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
            box->setContentsMargins(0, 0, 0, HomeSidebarMetrics::rowGap);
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
                auto* row = new HomeNewRow(
                    new safes::NewSafeCircle(HomeRowMetrics::newSafeCircle, HomeRowMetrics::newSafePlus,
                                             HomeRowMetrics::newSafeBadge, HomeRowMetrics::newSafeBadgeIcon),
                    tr.t("safes.new"));
                row->setOnTap([self] {
                    if (self)
                        shell_slots::openShell(shell_slots::ShellOpener::newSafe, self->container(), self);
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
    state::spawnFor(this)(savePinDrag(&container(), chatsPinnedIds_, from, to, PinKind::chats, shownFolder_),
                          QStringLiteral("home pins"));
}

void HomeSidebar::reorderFavorites(int from, int to) {
    state::spawnFor(this)(
        savePinDrag(&container(), favoritesPinnedIds_, from, to, PinKind::favorites, std::nullopt),
        QStringLiteral("home pins"));
}

void HomeSidebar::reorderSafes(int from, int to) {
    state::spawnFor(this)(savePinDrag(&container(), safesPinnedIds_, from, to, PinKind::safes, std::nullopt),
                          QStringLiteral("home pins"));
}

bool HomeSidebar::eventFilter(QObject* watched, QEvent* event) {
    if (chatsList_ && watched == chatsList_->viewport()) {
        // The rows hold still under the pointer and during a press; they move once it has left.
        switch (event->type()) {
            case QEvent::Enter:
            case QEvent::MouseMove:
                holdChats();
                break;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                chatsPressed_ = true;
                holdChats();
                break;
            case QEvent::MouseButtonRelease:
                chatsPressed_ = static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton;
                // After the click has been handled (it opens the row it was aimed at).
                QTimer::singleShot(0, this, [self = QPointer<HomeSidebar>(this)] {
                    if (self && !self->pointerOnChats()) self->releaseChats();
                });
                break;
            case QEvent::Leave:
                if (!chatsPressed_) {
                    chatsHoldPaused_ = false;
                    releaseChats();
                }
                break;
            default:
                break;
        }
        // A secondary press opens a row's menu, as the row buttons do; the context menu event the window
        // system sends after it would open it twice.
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (const auto key = chatsList_->keyAt(mouse->position().toPoint()))
                chatsMenu(*key, mouse->globalPosition().toPoint());
            return true;
        }
        if (event->type() == QEvent::ContextMenu &&
            static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse)
            return true;
    }
    if (event->type() != QEvent::KeyPress) return Screen::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_K || !(key->modifiers() & Qt::ControlModifier)) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window() || !isVisible()) return false;
    // The incoming call's cover takes the keys while it is up.
    if (read(shell_slots::incomingRingCoverProvider)) return false;
    const shell::PersonalSide side = read(shell::mobileCoinsProvider).personal;
    if (side == shell::PersonalSide::safes) return false;
    SidebarSearchField* field = side == shell::PersonalSide::favorites ? favoritesSearch_ : chatsSearch_;
    field->edit()->setFocus(Qt::ShortcutFocusReason);
    return true;
}

void registerHomeScreens() {
    // The rail's server buttons open the server's mute durations at the pointer.
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::serverMuteMenu,
        [](state::ProviderContainer&, QWidget* from, const shell_slots::ShellSlotArgs& args) {
            if (!from) return;
            showMuteMenu(from, args.at.value_or(QCursor::pos()), args.name, args.serverId,
                         contracts::MuteSourceType::server);
        });
    shell_slots::shellSlotMakers.set(shell_slots::ShellSlot::homeSidebar,
                                     [](state::ProviderContainer&, const shell_slots::ShellSlotArgs&,
                                        QWidget* parent) -> QWidget* { return new HomeSidebar(parent); });
    shell_slots::shellSlotMakers.set(
        shell_slots::ShellSlot::sidebarVoiceSlot,
        [](state::ProviderContainer&, const shell_slots::ShellSlotArgs&, QWidget* parent) -> QWidget* {
            return new SidebarVoiceSlot(parent);
        });
    // Until the message list takes the direct conversation's slot, it shows the conversation's welcome
    // header.
    if (!shell_slots::shellSlotMakers.has(shell_slots::ShellSlot::dmChatArea)) {
        shell_slots::shellSlotMakers.set(
            shell_slots::ShellSlot::dmChatArea,
            [](state::ProviderContainer& graph, const shell_slots::ShellSlotArgs& args,
               QWidget* parent) -> QWidget* {
                contracts::UserPayload peer;
                peer.id = args.userId;
                for (const DmPayload& dm : graph.read(friends::directChatsProvider).dms) {
                    if (dm.conversationId == args.conversationId) peer = dm.user;
                }
                return makeDmWelcomePage(peer, args.conversationId, parent);
            });
    }
}

}  // namespace talemo::home
