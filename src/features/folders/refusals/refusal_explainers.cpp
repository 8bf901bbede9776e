#include "features/folders/refusals/refusal_explainers.h"

#include <QRegularExpression>

#include "core/i18n/i18n_providers.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/state/error_text.h"
#include "core/state/provider_container.h"
#include "features/folders/dm_folders_controller.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::folders {

std::optional<int> refusalLimit(std::exception_ptr error, const QString& prefix) {
    const auto refusal = net::gatewayRefusal(error);
    if (!refusal) return std::nullopt;
    const QRegularExpression pattern(QRegularExpression::escape(prefix) + QStringLiteral("(\\d+)"));
    const auto match = pattern.match(*refusal);
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const int n = match.captured(1).toInt(&ok);
    if (ok) return n;
    return std::nullopt;
}

NameRefusal nameRefusal(std::exception_ptr failure, const QString& limitPrefix, const QString& logPrefix) {
    if (state::caughtAs<net::GatewayException>(failure))
        return {refusalLimit(failure, limitPrefix), refusalLimit(failure, QStringLiteral("title_too_long:"))};
    logging::AppLogger::root().warning(logPrefix + state::errorText(failure));
    return {};
}

namespace {
struct Toasts {
    ui::StatusToasts* toasts;
    state::AliveToken alive;
};
Toasts toastsOf(state::ProviderContainer& container) {
    auto& toasts = container.read(ui::statusToastsProvider.notifier());
    return {&toasts, toasts.aliveToken()};
}
}  // namespace

PinLimitExplainer::PinLimitExplainer(ui::StatusToasts* toasts, state::AliveToken alive, i18n::Translator tr)
    : toasts_(toasts), alive_(std::move(alive)), tr_(std::move(tr)) {}

PinLimitExplainer PinLimitExplainer::of(state::ProviderContainer& container) {
    auto [toasts, alive] = toastsOf(container);
    return PinLimitExplainer(toasts, alive, container.read(i18n::translatorProvider));
}

bool PinLimitExplainer::operator()(std::exception_ptr error) const {
    const auto limit = refusalLimit(error, QStringLiteral("pin_limit:"));
    if (!limit) return false;
    if (alive_) toasts_->show(tr_.t("chat.pin.limit", {{QStringLiteral("n"), QString::number(*limit)}}));
    return true;
}

FolderRefusalExplainer::FolderRefusalExplainer(PinLimitExplainer pins, ui::StatusToasts* toasts,
                                               state::AliveToken alive,
                                               std::optional<state::AliveToken> shown, i18n::Translator tr)
    : pins_(std::move(pins)),
      toasts_(toasts),
      alive_(std::move(alive)),
      shown_(std::move(shown)),
      tr_(std::move(tr)) {}

FolderRefusalExplainer FolderRefusalExplainer::of(state::ProviderContainer& container,
                                                  std::optional<state::AliveToken> shown) {
    auto [toasts, alive] = toastsOf(container);
    return FolderRefusalExplainer(PinLimitExplainer::of(container), toasts, alive, std::move(shown),
                                  container.read(i18n::translatorProvider));
}

bool FolderRefusalExplainer::operator()(std::exception_ptr error, std::optional<QString> orElse) const {
    if (pins_(error)) return true;
    if (shown_ && !*shown_) return true;
    QString text;
    if (const auto n = refusalLimit(error, QStringLiteral("folder_chats_limit:"))) {
        text = tr_.t("folders.chatsLimit", {{QStringLiteral("n"), QString::number(*n)}});
    } else if (const auto m = refusalLimit(error, QStringLiteral("folder_limit:"))) {
        text = tr_.t("folders.limit", {{QStringLiteral("n"), QString::number(*m)}});
    } else if (isFolderGone(error)) {
        text = tr_.t("folders.gone");
    } else if (orElse) {
        text = tr_.t(*orElse);
    } else {
        return false;
    }
    show(text);
    return true;
}

void FolderRefusalExplainer::folderLimit(int n) const {
    show(tr_.t("folders.limit", {{QStringLiteral("n"), QString::number(n)}}));
}

void FolderRefusalExplainer::chatsLimit(int n) const {
    show(tr_.t("folders.chatsLimit", {{QStringLiteral("n"), QString::number(n)}}));
}

void FolderRefusalExplainer::show(const QString& text) const {
    if (alive_ && (!shown_ || *shown_)) toasts_->show(text);
}

}  // namespace talemo::folders
