#include "features/ai/ai_consent_controller.h"

#include <nlohmann/json.hpp>

#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/net_providers.h"
#include "core/net/ops/ai_ops.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"

namespace talemo::ai {

namespace {

std::optional<QDateTime> parseIso(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    QDateTime at = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!at.isValid()) at = QDateTime::fromString(*text, Qt::ISODate);
    if (!at.isValid()) return std::nullopt;
    return at;
}

}  // namespace

std::optional<QDateTime> parseAiConsent(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return parseIso(QString::fromStdString(value.get<std::string>()));
}

AiConsentController::AiConsentController()
    : gateway_(std::make_unique<net::GatewayFeature>(QStringLiteral("aiConsent"))) {}

AiConsentController::~AiConsentController() = default;

AiConsentState AiConsentController::build() {
    gateway_->attach(ref());
    gateway_->on("ai:consent", [this](const Json& payload) {
        std::optional<QDateTime> at;
        if (payload.is_object())
            if (const auto it = payload.find("consentAt"); it != payload.end()) at = parseAiConsent(*it);
        // A time clears the postponement; no time leaves it as it was.
        setConsent(at, at ? std::optional<bool>(false) : std::nullopt);
    });
    ref().listen(net::gatewayConnectionProvider, [this](const net::GatewayConnectionState* previous,
                                                        const net::GatewayConnectionState& next) {
        const bool was = previous && previous->connected;
        if (next.connected && !was && state().loaded) {
            const state::Owner owner(aliveToken());
            state::spawnFor(owner)(reload(), QStringLiteral("ai consent reload"));
        }
    });
    return {};
}

void AiConsentController::setConsent(std::optional<QDateTime> at, std::optional<bool> declined) {
    if (!mounted()) return;
    AiConsentState next = state();
    next.loaded = true;
    next.consentAt = std::move(at);
    if (declined) next.declined = *declined;
    setState(std::move(next));
}

QCoro::Task<AiConsentState> AiConsentController::load() {
    if (state().loaded) co_return state();
    auto joined = loading_.run([this] { return fetch(); });
    co_return co_await std::move(joined);
}

QCoro::Task<AiConsentState> AiConsentController::fetch() {
    auto asking = state::owned(aliveToken(), ref().read(net::aiOpsProvider).aiConsent());
    const std::optional<QString> at = co_await asking;
    setConsent(parseIso(at), std::nullopt);
    co_return state();
}

QCoro::Task<> AiConsentController::reload() {
    try {
        auto asking = state::owned(aliveToken(), ref().read(net::aiOpsProvider).aiConsent());
        const std::optional<QString> at = co_await asking;
        setConsent(parseIso(at), std::nullopt);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("ai.consent.reload.failed: ") +
                                           state::errorText(std::current_exception()));
    }
}

QCoro::Task<> AiConsentController::grant() {
    auto setting = state::owned(aliveToken(), ref().read(net::aiOpsProvider).aiConsentSet(true));
    const std::optional<QString> at = co_await setting;
    setConsent(parseIso(at), false);
}

QCoro::Task<> AiConsentController::revoke() {
    auto setting = state::owned(aliveToken(), ref().read(net::aiOpsProvider).aiConsentSet(false));
    const std::optional<QString> at = co_await setting;
    setConsent(parseIso(at), false);
}

AiConsentState AiConsentController::decline() {
    AiConsentState next = state();
    next.declined = true;
    setState(next);
    return next;
}

const state::NotifierProvider<AiConsentController> aiConsentControllerProvider("aiConsentControllerProvider");

}  // namespace talemo::ai
