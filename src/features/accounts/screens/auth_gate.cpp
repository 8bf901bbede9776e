#include "features/accounts/screens/auth_gate.h"

#include <QResizeEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/screens/app_session_host.h"
#include "features/accounts/screens/pending_profile_host.h"
#include "features/invites/screens/pending_invite_host.h"
#include "shared/widgets/chrome_elements.h"

namespace talemo::accounts {

namespace {

QWidget* placeholder(const char* name) {
    auto* widget = new QWidget;
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

std::optional<QString> idOf(const AuthState& s) {
    return s.user ? std::optional<QString>(s.user->id) : std::nullopt;
}

}  // namespace

AuthGate::AuthGate(Screens screens, QWidget* parent) : ui::Screen(parent), screens_(std::move(screens)) {
    setObjectName(QStringLiteral("auth-gate"));
    stack_ = new QStackedLayout(this);
    stack_->addWidget(new QWidget);  // nothing until the window has a size
    loadingScreen_ = new ui::LoadingScreen;
    loading_ = loadingScreen_;
    if (screens_.loadingGround) {
        loadingScreen_->setPaintsGround(false);
        loading_ = screens_.loadingGround(loadingScreen_);
    }
    stack_->addWidget(loading_);
    bindWhenPlaced();
}

void AuthGate::bind() {
    state::ProviderContainer& graph = container();
    subscriptions_.push_back(
        graph.listen(authControllerProvider, [this](const AuthState* previous, const AuthState& next) {
            const auto before = previous ? idOf(*previous) : std::nullopt;
            const auto after = idOf(next);
            if (before != after) {
                accounts::closeShellRoutesOnSignOut(before.has_value(), after.has_value(),
                                                    accounts::rootNavigator(),
                                                    before && after && *before != *after);
            }
            refresh();
        }));
    subscriptions_.push_back(graph.listen(
        accounts::accountsControllerProvider,
        [this](const accounts::AccountsState* previous, const accounts::AccountsState& next) {
            if (!next.notice || (previous && previous->notice == next.notice)) return;
            const i18n::Translator tr = container().read(i18n::translatorProvider);
            const QString text =
                tr.t(next.notice->key, {{QStringLiteral("name"), next.notice->name.value_or(QString())}});
            if (screens_.toast) {
                screens_.toast(text);
            } else {
                logging::AppLogger::root().info(QStringLiteral("accounts notice ") + next.notice->key);
            }
        }));

    try {
        refresh();
    } catch (...) {
        // The destructor does not run for a constructor that throws (bind runs inside the constructor when
        // the gate is made in its window): the listeners must not outlive it.
        for (auto& subscription : subscriptions_) subscription.close();
        subscriptions_.clear();
        throw;
    }
    // Once per graph: restore the stored session, then sweep the cookie jars nobody uses. Scheduled last,
    // so that a constructor that throws leaves nothing behind that would reach the unfinished gate.
    QPointer<AuthGate> self(this);
    state::scheduleMicrotask([self] {
        if (!self) return;
        auto start = [](QPointer<AuthGate> gate) -> QCoro::Task<> {
            auto& auth = gate->container().read(authControllerProvider.notifier());
            co_await auth.restore();
            if (!gate) co_return;
            auto& accounts = gate->container().read(accounts::accountsControllerProvider.notifier());
            state::spawnFor(accounts.aliveToken())(accounts.sweepJars(), QStringLiteral("accounts sweep"));
        };
        const state::Owner owner(self.data());
        state::spawnFor(owner)(start(self), QStringLiteral("auth gate"));
    });
}

AuthGate::~AuthGate() {
    // A subscription is not closed by its destructor (copies share it).
    for (auto& subscription : subscriptions_) subscription.close();
}

void AuthGate::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!bindWhenPlaced()) return;  // placed by now, or the first refresh comes with the bind
    if (!sized_ && event->size().width() > 0 && event->size().height() > 0) refresh();
}

void AuthGate::refresh() {
    if (!bound()) return;
    if (!sized_) {
        if (width() <= 0 || height() <= 0) return;
        sized_ = true;
    }
    state::ProviderContainer& graph = container();
    const AuthState auth = graph.read(authControllerProvider);
    QString key;
    if (!auth.resolved) {
        key = QStringLiteral("loading");
    } else if (!auth.user) {
        key = QStringLiteral("signIn");
    } else {
        key = (auth.user->guestAccount ? QStringLiteral("guest:") : QStringLiteral("shell:")) + auth.user->id;
    }
    if (key == QLatin1String("loading")) {
        const i18n::Translator tr = graph.read(i18n::translatorProvider);
        loadingScreen_->setNote(auth.restoreNote ? tr.t(*auth.restoreNote) : QString(),
                                auth.restoreDetail.value_or(QString()));
    }
    if (key == shownKey_) return;
    shownKey_ = key;
    QWidget* next = nullptr;
    if (key == QLatin1String("signIn")) {
        next = screens_.signIn ? screens_.signIn() : placeholder("auth-sign-in-placeholder");
    } else if (auth.user && auth.user->guestAccount) {
        next = screens_.guestShell ? screens_.guestShell(graph, *auth.user)
                                   : placeholder("guest-shell-placeholder");
    } else if (auth.user) {
        QWidget* shell =
            screens_.shell ? screens_.shell(graph, *auth.user) : placeholder("app-shell-placeholder");
        auto* profiles = new accounts::PendingProfileHost(shell, screens_.openProfile);
        profiles->setObjectName(QStringLiteral("pending-profile-host"));
        next = new invites::PendingInviteHost(profiles, screens_.openInvite);
        next->setObjectName(QStringLiteral("pending-invite-host"));
    }
    if (content_) {
        stack_->removeWidget(content_);
        delete content_.data();
    }
    content_ = next;
    if (next) {
        stack_->addWidget(next);
        stack_->setCurrentWidget(next);
        ui::bindPlacedScreens(next);
    } else {
        stack_->setCurrentWidget(loading_);
    }
}

}  // namespace talemo::accounts
