#include "app/auth_gate_layer.h"

#include <QPointer>
#include <memory>

#include "app/frame_layers.h"
#include "core/i18n/translator.h"
#include "core/state/provider_container.h"
#include "features/auth/auth_gate.h"
#include "features/profile/profile_actions.h"
#include "features/signin/sign_in_screen.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::app {

void registerAuthGateLayer() {
    setFrameGraphLayerMaker(FrameLayer::authGate, [](state::ProviderContainer& graph, QWidget* parent) {
        auto gate = std::make_shared<QPointer<auth::AuthGate>>();
        auth::AuthGate::Screens screens;
        // The sign-in screen and the shells come with their features; until then the gate shows cards that
        // name them.
        screens.signIn = [](state::ProviderContainer& g) { return signin::makeSignInScreen(g); };
        screens.shell = [](state::ProviderContainer&, const contracts::AuthUser&) {
            return makeNamedPlaceholderPage(QStringLiteral("app-shell-placeholder"),
                                            i18n::trKey("frame.shell.title"), i18n::trKey("frame.shell.note"),
                                            nullptr);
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
