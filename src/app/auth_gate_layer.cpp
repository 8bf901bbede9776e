#include "app/auth_gate_layer.h"

#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "app/domain_wiring.h"
#include "app/frame_layers.h"
#include "core/i18n/translator.h"
#include "core/state/provider_container.h"
#include "features/accounts/screens/auth_gate.h"
#include "features/accounts/screens/profile_actions.h"
#include "features/chat/list/cards/chat_cards.h"
#include "features/conversations/data/composer_drafts.h"
#include "features/safes/safe_keyring.h"
#include "features/shell/chrome/shell_header_link.h"
#include "features/shell/frame/app_shell_screen.h"
#include "features/signin/sign_in_screen.h"
#include "features/signin/sign_in_side_widgets.h"
#include "features/voice/ui_state/call_kit.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::app {

void registerAuthGateLayer() {
    frameGraphLayerMakers.set(FrameLayer::authGate, [](state::ProviderContainer& graph, QWidget* parent) {
        auto gate = std::make_shared<QPointer<accounts::AuthGate>>();
        accounts::AuthGate::Screens screens;
        screens.signIn = [] { return signin::makeSignInScreen(); };
        // The gate keys the shell by the user ("shell:" or "guest:" and the id), so another account always
        // gets a new shell. The header link around it tells the title bar that a shell is present.
        // Each shell, once made, creates the account's domain controllers and wires the interface sounds.
        screens.shell = [](state::ProviderContainer& g, const contracts::AuthUser&) -> QWidget* {
            auto* shell = new shell::AppShellScreen(false);
            eagerInitDomainControllers(g, shell->aliveToken());
            return shell::wrapInShellHeaderLink(g, shell);
        };
        screens.guestShell = [](state::ProviderContainer& g, const contracts::AuthUser&) -> QWidget* {
            auto* shell = new shell::AppShellScreen(true);
            eagerInitDomainControllers(g, shell->aliveToken());
            return shell::wrapInShellHeaderLink(g, shell);
        };
        // On the desktop the loading screen lies on the sign-in window's glow.
        screens.loadingGround = [](QWidget* loading) -> QWidget* {
            auto* glow = new signin::AuthWindowGlow;
            glow->setObjectName(QStringLiteral("loading-glow"));
            auto* box = new QVBoxLayout(glow);
            box->setContentsMargins(0, 0, 0, 0);
            box->addWidget(loading);
            return glow;
        };
        screens.toast = [&graph](const QString& text) {
            ui::ToastOptions options;
            options.kind = ui::StatusToastKind::notice;
            graph.read(ui::statusToastsProvider.notifier()).show(text, options);
        };
        screens.openProfile = [gate](QString userId) -> QCoro::Task<> {
            QPointer<accounts::AuthGate> from = *gate;
            if (!from) return []() -> QCoro::Task<> { co_return; }();
            return accounts::openProfileOf(from, std::move(userId));
        };
        screens.openInvite = [gate](QString code) -> QCoro::Task<> {
            QPointer<accounts::AuthGate> from = *gate;
            if (!from) return []() -> QCoro::Task<> { co_return; }();
            return chat::showInvitePreview(from, std::move(code));
        };
        *gate = new accounts::AuthGate(std::move(screens), parent);
        // The gate keeps the composer drafts, the call kit and the safe keyring alive for the life of the
        // graph, listening to each without acting (the pending invite joins them with its feature).
        auto kept = std::make_shared<std::vector<state::ProviderSubscription>>();
        using Drafts = std::map<QString, conversations::ComposerDraft>;
        using CallKitEvents = std::map<QString, voice::CallKitEvent>;
        kept->push_back(
            graph.listen(conversations::composerDraftsProvider, [](const Drafts*, const Drafts&) {}));
        kept->push_back(graph.listen(voice::callKitControllerProvider,
                                     [](const CallKitEvents*, const CallKitEvents&) {}));
        kept->push_back(
            graph.listen(safes::safeKeyringProvider, [](const safes::SafeKeys*, const safes::SafeKeys&) {}));
        QObject::connect(gate->data(), &QObject::destroyed, [kept] {
            for (auto& subscription : *kept) subscription.close();
        });
        return gate->data();
    });
}

}  // namespace talemo::app
