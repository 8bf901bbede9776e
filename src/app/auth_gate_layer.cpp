#include "app/auth_gate_layer.h"

#include <QPointer>
#include <memory>

#include "app/frame_layers.h"
#include "core/i18n/translator.h"
#include "core/state/provider_container.h"
#include "features/auth/auth_gate.h"
#include "features/profile/profile_actions.h"
#include "features/shell/chrome/shell_header_link.h"
#include "features/shell/frame/app_shell_screen.h"
#include "features/signin/sign_in_screen.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::app {

void registerAuthGateLayer() {
    setFrameGraphLayerMaker(FrameLayer::authGate, [](state::ProviderContainer& graph, QWidget* parent) {
        auto gate = std::make_shared<QPointer<auth::AuthGate>>();
        auth::AuthGate::Screens screens;
        screens.signIn = [](state::ProviderContainer& g) { return signin::makeSignInScreen(g); };
        // The gate keys the shell by the user ("shell:" or "guest:" and the id), so another account always
        // gets a new shell. The header link around it tells the title bar that a shell is present.
        screens.shell = [](state::ProviderContainer& g, const contracts::AuthUser&) -> QWidget* {
            return chrome::wrapInShellHeaderLink(g, new shell::AppShellScreen(g, false));
        };
        screens.guestShell = [](state::ProviderContainer& g, const contracts::AuthUser&) -> QWidget* {
            return chrome::wrapInShellHeaderLink(g, new shell::AppShellScreen(g, true));
        };
        screens.toast = [&graph](const QString& text) {
            ui::ToastOptions options;
            options.kind = ui::StatusToastKind::notice;
            graph.read(ui::statusToastsProvider.notifier()).show(text, options);
        };
        screens.openProfile = [gate](QString userId) -> QCoro::Task<> {
            QPointer<auth::AuthGate> from = *gate;
            if (!from) return []() -> QCoro::Task<> { co_return; }();
            return profile::openProfileOf(from, std::move(userId));
        };
        *gate = new auth::AuthGate(graph, std::move(screens), parent);
        return gate->data();
    });
}

}  // namespace talemo::app
