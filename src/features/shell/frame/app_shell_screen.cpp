#include "features/shell/frame/app_shell_screen.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/i18n/i18n_providers.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/shell/frame/column_resize_handle.h"
#include "features/shell/frame/frame_metrics.h"
#include "features/shell/frame/right_panel.h"
#include "features/shell/frame/right_panel_hosts.h"
#include "features/shell/frame/shell_content.h"
#include "features/shell/frame/shell_sync.h"
#include "features/shell/last_place/last_place_keeper.h"
#include "features/view/view_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::shell {

using view::AppView;

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

// The channel sidebar column: the sidebar surface with a line on its right edge.
class SidebarColumn : public QWidget {
public:
    explicit SidebarColumn(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("sidebar-column"));
        // Fills its place (paintEvent): what lies under it is not painted.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const auto& t = ui::tokensOf(this);
        p.fillRect(rect(), t.surface);
        p.fillRect(QRectF(width() - 1, 0, 1, height()), t.divider);
    }
};

// The content column, painted with the content surface.
class ContentColumn : public QWidget {
public:
    explicit ContentColumn(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("content-column"));
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    QWidget* child = nullptr;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ui::tokensOf(this).bg); }
    void resizeEvent(QResizeEvent*) override {
        if (child) child->setGeometry(rect());
    }
};

// Stacks the view's sidebar over the cards pinned to its foot (new device, voice resume).
class SidebarStack : public QWidget {
public:
    explicit SidebarStack(QWidget* parent) : QWidget(parent) {}
    QPointer<QWidget> sidebar;
    QWidget* cards = nullptr;

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

public:
    void place() {
        if (sidebar) sidebar->setGeometry(rect());
        if (!cards) return;
        const int h = cards->sizeHint().height();
        cards->setGeometry(SidebarCardsMetrics::left, height() - SidebarCardsMetrics::bottom - h,
                           std::max(0, width() - SidebarCardsMetrics::widthLess), h);
        cards->raise();
    }
};

}  // namespace

AppShellScreen::AppShellScreen(bool guest, QWidget* parent) : ui::Screen(parent), guest_(guest) {
    setObjectName(QStringLiteral("app-shell"));
    // Filled with the ground (paintEvent): the window's own ground and chrome under it are not painted too,
    // each a fill of the whole window.
    setAttribute(Qt::WA_OpaquePaintEvent);
    bindWhenPlaced();
}

void AppShellScreen::bind() {
    state::ProviderContainer& graph = container();
    auto mark = [this](const auto*, const auto&) { markDirty(); };
    subs_.push_back(graph.listen(view::viewControllerProvider, mark));
    subs_.push_back(graph.listen(rightPanelInputsProvider, mark));
    subs_.push_back(graph.listen(state::select(preferences::settingsControllerProvider,
                                               [](const preferences::SettingsState& s) {
                                                   return std::pair(s.sidebarWidth, s.voiceChatWidth);
                                               }),
                                 mark));
    // Hooks suspended while a native dialog runs: no key stays logically pressed across it.
    subs_.push_back(graph.listen(platform::globalHooksProvider, [this](const platform::HooksPhase*,
                                                                       const platform::HooksPhase& phase) {
        if (phase != platform::HooksPhase::suspended) return;
        container().read(voice::voiceControllerProvider.notifier()).releasePttIfHeld();
        router_.reset();
    }));
    // The voice controller lives as long as the shell.
    subs_.push_back(graph.listen(voice::voiceControllerProvider, [](const auto*, const auto&) {}));
    // The last-place keeper records where the user goes and reopens the place of the previous run; listening
    // creates it and keeps it while the shell is up.
    // A guest's window is not remembered: the keeper lives only outside guest mode.
    if (!guest_) subs_.push_back(graph.listen(lastPlaceKeeperProvider, [](const auto*, const auto&) {}));
    // Where the desktop's own shortcut service carries the global keys (a Wayland desktop), it is offered the
    // bindings before the hook is listened to, and again whenever they change.
    offerDesktopShortcuts();
    subs_.push_back(graph.listen(state::select(preferences::settingsControllerProvider,
                                               [](const preferences::SettingsState& s) {
                                                   return std::tuple(s.voiceMode, s.pttKey, s.muteKey,
                                                                     s.deafenKey, s.afkKey, s.leaveKey);
                                               }),
                                 [this](const auto*, const auto&) { offerDesktopShortcuts(); }));
    subs_.push_back(graph.listen(i18n::translatorProvider,
                                 [this](const auto*, const auto&) { offerDesktopShortcuts(); }));
    keyboardSub_ = platform::GlobalKeyboardHook::instance().events().listen(
        [this](const platform::KeyboardHookEvent& e) { handleGlobalKeyboard(e); });
    mouseSub_ = platform::GlobalMouseHook::instance().events().listen(
        [this](const platform::MouseHookEvent& e) { handleGlobalMouse(e); });
    activeRead_ = std::make_unique<ActiveReadSync>(graph);
    badge_ = std::make_unique<TaskbarBadgeSync>(graph);
    markDirty();
}

AppShellScreen::~AppShellScreen() {
    lifetime_.end();
    keyboardSub_.reset();
    mouseSub_.reset();
    // A subscription is not closed by its destructor; the container outlives the shell after a sign-out.
    for (auto& sub : subs_) sub.close();
    subs_.clear();
}

bool AppShellScreen::event(QEvent* e) {
    if (e->type() == QEvent::Show || e->type() == QEvent::ParentChange) markDirty();
    // The platform notice's strips took or gave back room at the top: the columns move.
    if (e->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName() == "noticeHeight")
        markDirty();
    return ui::Screen::event(e);
}

void AppShellScreen::build() {
    if (!bound()) return;
    built_ = true;
    if (!guest_)
        rail_ = shell_slots::makeShellSlot(shell_slots::ShellSlot::serverRail, container(), {}, this);
    if (guest_)
        guestStrip_ = shell_slots::makeShellSlot(shell_slots::ShellSlot::guestStrip, container(), {}, this);

    sidebarColumn_ = new SidebarColumn(this);
    auto* column = new QVBoxLayout(sidebarColumn_);
    column->setContentsMargins(0, 0, 1, 0);
    column->setSpacing(0);
    auto* stack = new SidebarStack(sidebarColumn_);
    sidebarHost_ = stack;
    auto* cards = new QWidget(stack);
    auto* cardsBox = new QVBoxLayout(cards);
    cardsBox->setContentsMargins(0, 0, 0, 0);
    cardsBox->setSpacing(0);
    // The voice resume card has its place above the user panel, in the voice slot below.
    cardsBox->addWidget(
        shell_slots::makeShellSlot(shell_slots::ShellSlot::newDeviceCard, container(), {}, cards));
    stack->cards = cards;
    column->addWidget(stack, 1);
    // The voice slot holds the user panel (and the voice panel above it while in voice).
    column->addWidget(shell_slots::makeShellSlot(shell_slots::ShellSlot::sidebarVoiceSlot, container(), {},
                                                 sidebarColumn_));

    ColumnResizeHandle::Setup seam;
    seam.edge = ColumnEdge::right;
    seam.key = QStringLiteral("sidebar-resize-seam");
    seam.minimum = kSidebarMin;
    seam.onChanged = [this](double w) {
        container().read(preferences::settingsControllerProvider.notifier()).setSidebarWidth(w, false);
    };
    seam.onEnd = [this](double w) {
        container().read(preferences::settingsControllerProvider.notifier()).setSidebarWidth(w, true);
    };
    sidebarSeam_ = new ColumnResizeHandle(std::move(seam), this);

    auto* content = new ContentColumn(this);
    content->child = new ShellContent(content);
    contentColumn_ = content;

    for (shell_slots::ShellSlot slot :
         {shell_slots::ShellSlot::reconnectOverlay, shell_slots::ShellSlot::sendRefusalToaster,
          shell_slots::ShellSlot::callRoomNoticeToaster, shell_slots::ShellSlot::platformNoticeBanner,
          shell_slots::ShellSlot::voiceErrorToaster, shell_slots::ShellSlot::pokeCardHost}) {
        shell_slots::makeShellSlot(slot, container(), {}, this)->setProperty("shellAbove", true);
    }
    pip_ = shell_slots::makeShellSlot(shell_slots::ShellSlot::streamPipHost, container(), {}, this);
    // Made while the screen is already shown: its new children show explicitly.
    for (QObject* child : children()) {
        if (auto* w = qobject_cast<QWidget*>(child)) w->show();
    }
    // A guest's full-page cards lie over the columns and show themselves while they apply (the card after
    // leaving above the wait for the host); made last, they start hidden until they say otherwise.
    if (guest_) {
        guestWait_ =
            shell_slots::makeShellSlot(shell_slots::ShellSlot::callRoomWaitView, container(), {}, this);
        guestLeft_ = shell_slots::makeShellSlot(shell_slots::ShellSlot::guestLeftCard, container(), {}, this);
    }
}

void AppShellScreen::ensureSidebar(SidebarKind kind) {
    if (sidebarBuilt_ && kind == sidebarKind_) return;
    sidebarBuilt_ = true;
    sidebarKind_ = kind;
    auto* stack = static_cast<SidebarStack*>(sidebarHost_);
    if (stack->sidebar) stack->sidebar->deleteLater();
    QWidget* next = nullptr;
    switch (kind) {
        case SidebarKind::none:
            next = new QWidget(stack);
            break;
        case SidebarKind::home:
            next = shell_slots::makeShellSlot(shell_slots::ShellSlot::homeSidebar, container(), {}, stack);
            break;
        case SidebarKind::ai:
            next = shell_slots::makeShellSlot(shell_slots::ShellSlot::aiChatsSidebar, container(), {}, stack);
            break;
        case SidebarKind::server: {
            shell_slots::ShellSlotArgs args;
            args.serverId = container().read(view::viewControllerProvider).serverId.value_or(QString());
            next =
                shell_slots::makeShellSlot(shell_slots::ShellSlot::serverSidebar, container(), args, stack);
            break;
        }
    }
    stack->sidebar = next;
    next->show();
    stack->place();
}

void AppShellScreen::ensurePanel() {
    const RightPanelInputs in = container().read(rightPanelInputsProvider);
    const RightPanelPlacement placement = layout_.placement;
    if (placement == shownPlacement_ && in.kind == shownPanel_ &&
        (panelHost_ || overlay_ || placement == RightPanelPlacement::none)) {
        return;
    }
    shownPlacement_ = placement;
    shownPanel_ = in.kind;
    if (panelHost_) panelHost_->deleteLater();
    if (panelSeam_) panelSeam_->deleteLater();
    if (overlay_) delete overlay_.data();
    if (placement == RightPanelPlacement::column) {
        panelHost_ = new RightPanelHost(in.kind, this);
        panelHost_->show();
        if (panelResizable(in.kind)) {
            ColumnResizeHandle::Setup seam;
            seam.edge = ColumnEdge::left;
            seam.key = QStringLiteral("voice-chat-resize-seam");
            seam.onChanged = [this](double w) {
                container()
                    .read(preferences::settingsControllerProvider.notifier())
                    .setVoiceChatWidth(w, false);
            };
            seam.onEnd = [this](double w) {
                container()
                    .read(preferences::settingsControllerProvider.notifier())
                    .setVoiceChatWidth(w, true);
            };
            panelSeam_ = new ColumnResizeHandle(std::move(seam), this);
            panelSeam_->show();
        }
    } else if (placement == RightPanelPlacement::overlay) {
        overlay_ = new RightPanelOverlay(in.kind, this);
        overlay_->show();
    }
}

void AppShellScreen::refresh() {
    if (!built_) {
        build();
        if (!built_) return;
        sidebarDeferred_ = true;
        QPointer<AppShellScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self) return;
            self->sidebarDeferred_ = false;
            self->relayout();
        });
    }
    relayout();
}

void AppShellScreen::resizeEvent(QResizeEvent*) {
    if (built_) relayout();
}

void AppShellScreen::relayout() {
    const view::ViewState now = container().read(view::viewControllerProvider);
    const RightPanelInputs in = container().read(rightPanelInputsProvider);
    const auto& settings = container().read(preferences::settingsControllerProvider);
    const int W = width();
    const int R = guest_ ? 0 : kRailColumnWidth;
    const int strip = guestStrip_ ? std::max(0, guestStrip_->sizeHint().height()) : 0;
    // Below the guest strip, the platform notice's strips have a place of their own above the columns.
    const int top = std::min(height(), strip + std::max(0, property("noticeHeight").toInt()));
    const int H = height() - top;
    const double panelWidth = in.panelWidth();
    const bool sidebarVisible = now.view != AppView::logsView;

    ShellLayoutInputs li;
    li.overlay = in.overlay;
    if (panelResizable(in.kind)) li.storedColumnWidth = settings.voiceChatWidth;
    li.remembered = in.remembered;
    li.sidebarVisible = sidebarVisible;
    li.panelWidth = panelWidth;
    li.storedSidebarWidth = settings.sidebarWidth;
    li.windowWidth = W + kRailColumnWidth - R;
    layout_ = layoutShell(li);

    const int box = W - R;
    if (overlayNowFits(in.overlay, panelWidth, box) && !closeScheduled_) {
        // An overlay that would now fit as a column closes after this frame.
        closeScheduled_ = true;
        QPointer<AppShellScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self) return;
            self->closeScheduled_ = false;
            self->container().read(view::viewControllerProvider.notifier()).closeRightOverlay();
        });
    }

    SidebarKind kind = SidebarKind::server;
    if (now.view == AppView::aiChat) kind = SidebarKind::ai;
    if (now.view == AppView::homeFriends || now.view == AppView::homeDm) kind = SidebarKind::home;
    if (guest_ && now.view != AppView::server) kind = SidebarKind::none;
    if (!sidebarDeferred_) {
        ensureSidebar(kind);
        ensurePanel();
    }

    const int sidebarW = int(layout_.sidebarWidth);
    const int columnW = int(layout_.columnWidth);
    const int rowW = std::max(W, R + sidebarW);
    if (guestStrip_) guestStrip_->setGeometry(0, 0, W, strip);
    // The platform notices stand below the guest strip, not over it.
    if (property("noticeTopInset").toInt() != strip) setProperty("noticeTopInset", strip);
    for (QWidget* card : {guestWait_.data(), guestLeft_.data()}) {
        if (card) card->setGeometry(0, top, W, H);
    }
    if (rail_) rail_->setGeometry(0, top, R, H);
    sidebarColumn_->setVisible(sidebarVisible);
    sidebarSeam_->setVisible(sidebarVisible);
    if (sidebarVisible) {
        sidebarColumn_->setGeometry(R, top, sidebarW, H);
        sidebarSeam_->setBounds(sidebarW, kSidebarMin, sidebarSeamMax(box, layout_));
        sidebarSeam_->setGeometry(R + sidebarW - kResizeSeam, top, kResizeSeam, H);
    }
    const int contentX = R + sidebarW;
    contentColumn_->setGeometry(contentX, top, std::max(0, rowW - contentX - columnW), H);
    if (auto* c = static_cast<ContentColumn*>(contentColumn_); c->child) {
        c->child->setVisible(!guest_ || now.view == AppView::server);
    }
    if (panelHost_) panelHost_->setGeometry(rowW - columnW, top, columnW, H);
    if (panelSeam_) {
        panelSeam_->setBounds(columnW, panelWidth,
                              panelSeamMax(box, panelWidth, sidebarVisible, settings.sidebarWidth));
        panelSeam_->setGeometry(rowW - columnW, top, kResizeSeam, H);
        panelSeam_->raise();
    }
    sidebarSeam_->raise();
    if (overlay_) {
        const int w = int(layout_.panelWidth) + RightPanelOverlay::kShadowRoom;
        overlay_->setGeometry(W - w, top, w, H);
        overlay_->raise();
    }
    // A guest's page lies over the columns and the right panel.
    for (QWidget* card : {guestWait_.data(), guestLeft_.data()}) {
        if (card && card->isVisible()) card->raise();
    }
    for (QObject* child : children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || !w->property("shellAbove").toBool()) continue;
        w->setGeometry(rect());
        w->raise();
    }
    if (pip_) {
        const int left = R + (sidebarVisible ? sidebarW : 0);
        const int right = layout_.placement == RightPanelPlacement::overlay  ? int(layout_.panelWidth)
                          : layout_.placement == RightPanelPlacement::column ? columnW
                                                                             : 0;
        pip_->setGeometry(left, top, std::max(0, W - left - right), H);
        pip_->raise();
    }
}

void AppShellScreen::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ui::tokensOf(this).bg);
}

// ---- global hotkeys

void AppShellScreen::offerDesktopShortcuts() {
    const auto& s = container().read(preferences::settingsControllerProvider);
    const auto& tr = container().read(i18n::translatorProvider);
    std::vector<platform::GlobalShortcut> shortcuts;
    const auto offer = [&](const QString& id, const std::optional<QString>& text) {
        if (!text) return;
        if (auto shortcut = desktopShortcutOf(*text)) {
            shortcuts.push_back(
                {id, tr.t(QStringLiteral("settings.voice.action.") + id), shortcut->trigger, shortcut->keys});
        }
    };
    // The push-to-talk key counts only in push-to-talk mode.
    if (s.voiceMode == QLatin1String("ptt")) offer(QStringLiteral("ptt"), s.pttKey);
    offer(QStringLiteral("mute"), s.muteKey);
    offer(QStringLiteral("deafen"), s.deafenKey);
    offer(QStringLiteral("afk"), s.afkKey);
    offer(QStringLiteral("leave"), s.leaveKey);
    platform::GlobalKeyboardHook::instance().setShortcuts(std::move(shortcuts));
}

HotkeyBindings AppShellScreen::bindings() const {
    const auto& s = container().read(preferences::settingsControllerProvider);
    return {{HotkeyAction::mute, s.muteKey},
            {HotkeyAction::deafen, s.deafenKey},
            {HotkeyAction::afk, s.afkKey},
            {HotkeyAction::leave, s.leaveKey}};
}

bool AppShellScreen::typing() const {
    return container().read(platform::windowFocusProvider) && platform::editableHasFocus();
}

void AppShellScreen::handleGlobalKeyboard(const platform::KeyboardHookEvent& event) {
    auto& voice = container().read(voice::voiceControllerProvider.notifier());
    if (container().read(preferences::keyBindCaptureProvider) >= 1) {
        voice.releasePttIfHeld();
        router_.reset();
        return;
    }
    const std::optional<QString> code = platform::hookEventWebCode(event);
    if (!code) return;
    const QString ptt =
        KeyCombo::parse(container().read(preferences::settingsControllerProvider).pttKey).code;
    const auto current = bindings();
    if (!event.down) {
        if (*code == ptt) log().fine(QStringLiteral("globalHotkeys.ptt.up"));
        voice.handleGlobalKeyUp(*code);
        router_.release(*code, current);
        return;
    }
    if (*code == ptt) log().fine(QStringLiteral("globalHotkeys.ptt.down"));
    voice.handleGlobalKeyDown(*code, router_.othersHeld(*code));
    for (HotkeyAction action : router_.press(*code, current, typing())) fire(action);
}

void AppShellScreen::handleGlobalMouse(const platform::MouseHookEvent& event) {
    auto& voice = container().read(voice::voiceControllerProvider.notifier());
    if (container().read(preferences::keyBindCaptureProvider) >= 1) {
        voice.releasePttIfHeld();
        return;
    }
    const QString code = QStringLiteral("Mouse") + QString::number(event.button);
    const QString ptt =
        KeyCombo::parse(container().read(preferences::settingsControllerProvider).pttKey).code;
    const auto current = bindings();
    if (!event.down) {
        if (code == ptt) log().fine(QStringLiteral("globalHotkeys.ptt.up"));
        voice.handlePointerUp(int(event.button));
        router_.release(code, current);
        return;
    }
    if (code == ptt) log().fine(QStringLiteral("globalHotkeys.ptt.down"));
    voice.handlePointerDown(int(event.button), router_.heldMask());
    for (HotkeyAction action : router_.press(code, current, typing())) fire(action);
}

void AppShellScreen::fire(HotkeyAction action) {
    log().fine(QStringLiteral("globalHotkeys.") + QString::fromLatin1(hotkeyActionName(action)) +
               QStringLiteral(".press"));
    auto& voice = container().read(voice::voiceControllerProvider.notifier());
    const bool inSession = container().read(voice::voiceControllerProvider).active.has_value();
    switch (action) {
        case HotkeyAction::mute:
            voice.toggleMute();
            return;
        case HotkeyAction::deafen:
            if (inSession) voice.toggleDeafen();
            return;
        case HotkeyAction::afk: {
            const auto& auth = container().read(accounts::authControllerProvider);
            const bool idle = auth.user && auth.user->status == QStringLiteral("idle");
            state::spawnFor(this)(
                container()
                    .read(accounts::authControllerProvider.notifier())
                    .setManualStatus(idle ? QStringLiteral("online") : QStringLiteral("idle")),
                QStringLiteral("globalHotkeys.afk"));
            return;
        }
        case HotkeyAction::leave:
            state::spawnFor(this)(voice.handleLeaveHotkey(), QStringLiteral("globalHotkeys.leave"));
            return;
    }
}

}  // namespace talemo::shell
