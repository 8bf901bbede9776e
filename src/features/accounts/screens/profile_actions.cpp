#include "features/accounts/screens/profile_actions.h"
#include "features/accounts/screens/profile_metrics.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "core/config/legal_links.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/platform/one_shot.h"
#include "core/state/async_provider.h"
#include "core/state/error_text.h"
#include "features/accounts/profile/pending_profile.h"
#include "features/accounts/profile/profile_links.h"
#include "features/accounts/screens/profile_links_view.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::accounts {

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

// The value of an asynchronous provider once it is no longer loading; none when `limit` passes first or
// when the context widget goes (an account switch takes the window's graph with it).
template <class T>
QCoro::Task<std::optional<state::AsyncValue<T>>> settledValue(
    QWidget* context, state::AsyncProvider<T> provider, std::optional<std::chrono::milliseconds> limit) {
    state::ProviderContainer* graph = context ? ui::envOf(context).container() : nullptr;
    if (!graph) co_return std::nullopt;
    const state::AsyncValue<T> now = graph->read(provider);
    if (!now.isLoading()) co_return now;

    using Shot = platform::OneShot<std::optional<state::AsyncValue<T>>>;
    auto shot = std::make_shared<Shot>();
    QPointer<QObject> guard = new QObject(context);
    // Filled from the event loop only, never inside the notification or the destruction that caused it.
    QObject::connect(guard, &QObject::destroyed, QCoreApplication::instance(), [shot] {
        QTimer::singleShot(0, QCoreApplication::instance(), [shot] { shot->fill(std::nullopt); });
    });
    state::ProviderSubscription subscription =
        graph->listen(provider, [shot, guard](const state::AsyncValue<T>*, const state::AsyncValue<T>& next) {
            if (next.isLoading() || !guard) return;
            QTimer::singleShot(0, guard, [shot, next] { shot->fill(next); });
        });
    if (limit) QTimer::singleShot(*limit, guard, [shot] { shot->fill(std::nullopt); });
    auto waiting = Shot::wait(shot);
    std::optional<state::AsyncValue<T>> outcome = co_await waiting;
    subscription.close();
    delete guard.data();
    co_return outcome;
}

// Until the members subsystem shows its full profile: a modal with the user's names and links.
QCoro::Task<> showProfileSummary(QWidget* context, contracts::ServerMemberPayload member) {
    QPointer<QWidget> from(context);
    auto fetch = prefetchProfile(context, member.id);
    co_await std::move(fetch);
    if (!from) co_return;
    QString tag = QStringLiteral("@") + member.username;
    if (member.discriminator != QLatin1String("0000")) tag += QLatin1Char('#') + member.discriminator;
    std::function<QWidget*(ui::Layer&)> builder = [member, tag](ui::Layer& modal) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("full-profile"));
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(ProfileSummaryMetrics::headerGap);
        column->addWidget(new ui::ModalHeader(member.displayName, tag));
        column->addWidget(new ProfileLinks(member.id, {}, ProfileLinksLook::icons, &modal));
        return content;
    };
    auto shown = ui::showAppModal<bool>(from, builder);
    co_await std::move(shown);
}

}  // namespace

QCoro::Task<bool> confirmExternalLink(QWidget* context, i18n::Translator tr, QString address) {
    if (!context) co_return false;
    const QString title = tr.t("externalLink.title");
    const QString text = tr.t("externalLink.text");
    const QString cancel = tr.t("common.cancel");
    const QString open = tr.t("externalLink.open");
    std::function<QWidget*(ui::Layer&)> builder = [=](ui::Layer& modal) {
        ui::Layer* layer = &modal;
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("external-link"));
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new ui::ModalHeader(title, address));
        column->addWidget(new ui::ModalBody(text));
        auto* no = ui::makeSecondaryButton(cancel, [layer] { layer->close(false); });
        no->setObjectName(QStringLiteral("external-link-cancel"));
        auto* yes = ui::makePrimaryButton(
            open, [layer] { layer->close(true); }, false);
        yes->setObjectName(QStringLiteral("external-link-open"));
        column->addWidget(new ui::ModalFooter({no, yes}));
        return content;
    };
    auto shown = ui::showAppModal<bool>(context, builder);
    const std::optional<bool> chosen = co_await std::move(shown);
    co_return chosen.value_or(false);
}

QCoro::Task<> openProfileLink(QWidget* context, contracts::ProfileLinkPayload link) {
    state::ProviderContainer* graph = context ? ui::envOf(context).container() : nullptr;
    if (!graph) co_return;
    const QString address = href(link);
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    // Read now: the graph may be gone once the dialog closes.
    const config::LegalLinkOpener opener = graph->read(config::externalLinkOpenerProvider);
    auto confirm = confirmExternalLink(context, tr, address);
    const bool chosen = co_await std::move(confirm);
    if (!chosen || !opener) co_return;
    try {
        opener(address);
    } catch (...) {
        // A refusal of the launcher is dropped: opening a link never reports an error.
    }
}

namespace {
FullProfileShower& registeredShower() {
    static FullProfileShower shower;
    return shower;
}
}  // namespace

void setFullProfileShower(FullProfileShower shower) {
    registeredShower() = std::move(shower);
}

const state::Provider<FullProfileShower> fullProfileShowerProvider(
    "fullProfileShowerProvider", [](state::Ref&) {
        const FullProfileShower& registered = registeredShower();
        return registered ? registered : FullProfileShower(showProfileSummary);
    });

QCoro::Task<> openProfileOf(QWidget* context, QString userId) {
    QPointer<QWidget> from(context);
    state::ProviderContainer* graph = context ? ui::envOf(context).container() : nullptr;
    if (!graph) co_return;
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    const FullProfileShower show = graph->read(fullProfileShowerProvider);
    auto waiting = settledValue(context, contactUserProvider(userId), std::nullopt);
    const auto settled = co_await std::move(waiting);
    if (!from) co_return;
    std::optional<contracts::UserPayload> user;
    if (settled && settled->hasError()) {
        log().warning(QStringLiteral("contact open.error: ") + state::errorText(settled->error()));
    } else if (settled && settled->value()) {
        user = *settled->value();
    }
    if (!user || user->deleted) {
        ui::showStatusToast(from, tr.t("profile.notFound"), {});
        co_return;
    }
    auto shown = show(from, memberOfUser(*user));
    co_await std::move(shown);
}

QCoro::Task<> copyProfileLink(QWidget* context, QString userId) {
    state::ProviderContainer* graph = context ? ui::envOf(context).container() : nullptr;
    if (!graph) co_return;
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(profileUrl(userId));
    ui::ToastOptions options;
    options.kind = ui::StatusToastKind::success;
    ui::showStatusToast(context, tr.t("profile.linkCopied"), options);
}

const state::Provider<ForwardDialog> forwardDialogProvider("forwardDialogProvider", [](state::Ref&) {
    return ForwardDialog([](QWidget*, ForwardRequest) -> QCoro::Task<int> {
        log().info(QStringLiteral("contact share.unavailable"));
        co_return 0;
    });
});

QCoro::Task<bool> shareContact(QWidget* context, QString userId) {
    state::ProviderContainer* graph = context ? ui::envOf(context).container() : nullptr;
    if (!graph) co_return false;
    const ForwardDialog forward = graph->read(forwardDialogProvider);
    ForwardRequest request;
    request.shareUrl = profileUrl(userId);
    auto sent = forward(context, std::move(request));
    const int forwarded = co_await std::move(sent);
    co_return forwarded > 0;
}

void refreshProfile(state::ProviderContainer& graph, const QString& userId) {
    graph.invalidate(userProfileProvider(userId));
}

QCoro::Task<> prefetchProfile(QWidget* context, QString userId, std::chrono::milliseconds limit) {
    state::ProviderContainer* graph = context ? ui::envOf(context).container() : nullptr;
    if (!graph) co_return;
    try {
        refreshProfile(*graph, userId);
        auto waiting = settledValue(context, userProfileProvider(userId), limit);
        co_await std::move(waiting);
    } catch (...) {
        // A failed or slow fetch only means the card opens without its links.
    }
}

}  // namespace talemo::accounts
