#pragma once

// The signed-in frame of the desktop client: the server rail, the resizable channel sidebar with the voice
// slot and the user panel at its foot, the content column and the right panel (a column or an overlay by
// width), with the shell-wide overlays and toasters above them. It also turns the global input hooks'
// key and mouse-button events into the voice hotkeys.

#include <QPointer>
#include <QString>
#include <memory>

#include <QWidget>
#include <vector>
#include "core/platform/broadcast.h"
#include "core/platform/global_hooks.h"
#include "core/state/alive_token.h"
#include "core/state/notifier.h"
#include "core/state/provider_subscription.h"
#include "features/preferences/keys/key_bind_capture.h"
#include "features/shell/frame/hotkey_router.h"
#include "features/shell/frame/shell_layout.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::shell {

class ActiveReadSync;
class ColumnResizeHandle;
class RightPanelHost;
class RightPanelOverlay;
class TaskbarBadgeSync;

// Its container is its window's: it starts watching once it sits there; its columns are built then and
// rebuilt in place as the view, the right panel and the widths change.
class AppShellScreen : public ui::Screen {
public:
    // `guest`: a guest account (no rail; the content only in the server view).
    explicit AppShellScreen(bool guest, QWidget* parent = nullptr);
    ~AppShellScreen() override;

    bool guest() const { return guest_; }
    // Ends with the screen (what the shell's resolvers of the interface sounds check).
    state::AliveToken aliveToken() const { return lifetime_.token(); }
    const ShellLayout& shellLayout() const { return layout_; }
    HotkeyRouter& router() { return router_; }

    // One event of the global keyboard or mouse hook.
    void handleGlobalKeyboard(const platform::KeyboardHookEvent& event);
    void handleGlobalMouse(const platform::MouseHookEvent& event);

protected:
    void bind() override;
    // Applies the current state (once per turn of the event loop).
    void refresh() override;
    bool event(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    enum class SidebarKind { none, home, server, ai };
    void relayout();
    void ensureSidebar(SidebarKind kind);
    void ensurePanel();
    HotkeyBindings bindings() const;
    void offerDesktopShortcuts();
    void fire(HotkeyAction action);
    bool typing() const;

    void build();

    bool guest_;
    bool built_ = false;
    ShellLayout layout_;
    HotkeyRouter router_;
    QWidget* rail_ = nullptr;
    QWidget* guestStrip_ = nullptr;
    QPointer<QWidget> guestWait_;
    QPointer<QWidget> guestLeft_;
    QWidget* sidebarColumn_ = nullptr;
    QWidget* sidebarHost_ = nullptr;  // the view's sidebar inside the column
    SidebarKind sidebarKind_ = SidebarKind::none;
    bool sidebarBuilt_ = false;
    // The shell's first build shows its columns, rail and content on one turn and makes the view's sidebar
    // and the right panel on the next, so that no one turn holds the whole build.
    bool sidebarDeferred_ = false;
    ColumnResizeHandle* sidebarSeam_ = nullptr;
    QWidget* contentColumn_ = nullptr;
    QPointer<RightPanelHost> panelHost_;
    QPointer<ColumnResizeHandle> panelSeam_;
    QPointer<RightPanelOverlay> overlay_;
    RightPanelKind shownPanel_ = RightPanelKind::none;
    RightPanelPlacement shownPlacement_ = RightPanelPlacement::none;
    QWidget* pip_ = nullptr;
    bool closeScheduled_ = false;
    std::unique_ptr<ActiveReadSync> activeRead_;
    std::unique_ptr<TaskbarBadgeSync> badge_;
    platform::Broadcast<platform::KeyboardHookEvent>::Subscription keyboardSub_;
    platform::Broadcast<platform::MouseHookEvent>::Subscription mouseSub_;
    std::vector<state::ProviderSubscription> subs_;
    state::Lifetime lifetime_;
};

}  // namespace talemo::shell
