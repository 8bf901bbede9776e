#include "features/home/poke_feedback.h"

#include <QWidget>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "features/notifications/poke_controller.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::home {

namespace {

// The daily limit, asked of the server the first time it is needed; none when that fails.
QCoro::Task<std::optional<std::int64_t>> allowanceOf(state::ProviderContainer* container) {
    auto& pokes = container->read(notifications::pokeControllerProvider.notifier());
    if (pokes.state().limitPerDay) co_return pokes.state().limitPerDay;
    const state::Owner owner(container->ownerToken());
    try {
        auto status = state::owned(owner, pokes.refreshStatus());
        co_await status;
        co_return pokes.state().limitPerDay;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("poke status.error: ") +
                                           state::errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

}  // namespace

ui::ToastOptions pokeToastOptions(ui::StatusToastKind kind) {
    ui::ToastOptions options;
    options.kind = kind;
    // The phone's snack bar tells it briefly; the next one replaces it at once (toasts never queue).
    options.phoneDuration = std::chrono::seconds(2);
    return options;
}

void showPokeToast(QWidget* context, const QString& text, ui::StatusToastKind kind) {
    ui::showStatusToast(context, text, pokeToastOptions(kind));
}

QCoro::Task<> sendPokeWithFeedback(QPointer<QWidget> context, std::function<void()> done, QString userId) {
    if (!context) co_return;
    state::ProviderContainer* container = ui::envOf(context).container();
    if (!container) co_return;
    // Taken before sending, so the outcome is told even once the row is gone.
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    auto& toasts = container->read(ui::statusToastsProvider.notifier());
    auto toastsAlive = toasts.aliveToken();
    auto& pokes = container->read(notifications::pokeControllerProvider.notifier());
    // The poke belongs to the account: it ends when the container goes, not when the row does.
    const state::Owner owner(container->ownerToken());
    const auto toast = [&toasts, &toastsAlive](const QString& text, ui::StatusToastKind kind) {
        if (toastsAlive) toasts.show(text, pokeToastOptions(kind));
    };
    const auto leftText = [&tr](const QString& n, std::optional<std::int64_t> m) {
        return tr.t("poke.remainingSetting",
                    {{"n", n}, {"m", m ? QString::number(*m) : QStringLiteral("?")}});
    };
    std::optional<std::int64_t> remaining;
    QString refusal;
    try {
        auto send = state::owned(owner, pokes.sendPoke(userId));
        remaining = co_await send;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        refusal = state::errorText(std::current_exception());
    }
    if (!toastsAlive) co_return;
    if (remaining) {
        auto limit = state::owned(owner, allowanceOf(container));
        const auto m = co_await limit;
        toast(leftText(QString::number(*remaining), m), ui::StatusToastKind::success);
        if (done) done();
        co_return;
    }
    if (refusal.contains(QStringLiteral("poke_limit"))) {
        if (!context) co_return;
        auto limit = state::owned(owner, allowanceOf(container));
        const auto m = co_await limit;
        if (!context) co_return;
        if (done) done();
        toast(leftText(QStringLiteral("0"), m), ui::StatusToastKind::error);
        co_return;
    }
    logging::AppLogger::root().warning(QStringLiteral("poke send.error: ") + refusal);
    if (refusal.contains(QStringLiteral("pokes_disabled_target"))) {
        toast(tr.t("poke.disabledTarget"), ui::StatusToastKind::error);
    } else if (refusal.contains(QStringLiteral("pokes_disabled_self"))) {
        toast(tr.t("poke.disabledSelf"), ui::StatusToastKind::error);
    } else {
        toast(tr.t("poke.failed"), ui::StatusToastKind::error);
    }
}

}  // namespace talemo::home
