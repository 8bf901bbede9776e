#include "features/shell/chrome/connection_status.h"

#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/net_providers.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "features/bootstrap/bootstrap_controller.h"

namespace talemo::shell {

const char* connectionLineName(ConnectionLine line) {
    switch (line) {
        case ConnectionLine::connecting:
            return "connecting";
        case ConnectionLine::updating:
            return "updating";
        case ConnectionLine::waitingNetwork:
            return "waitingNetwork";
    }
    return "connecting";
}

const char* connectionLineKey(ConnectionLine line) {
    switch (line) {
        case ConnectionLine::connecting:
            return i18n::trKey("connection.connecting");
        case ConnectionLine::updating:
            return i18n::trKey("connection.updating");
        case ConnectionLine::waitingNetwork:
            return i18n::trKey("connection.waitingNetwork");
    }
    return i18n::trKey("connection.connecting");
}

std::optional<ConnectionLine> rawConnectionLine(const net::GatewayConnectionState& connection, bool offline,
                                                bool bootstrapDone) {
    if (!connection.wanted) return std::nullopt;
    if (!connection.connected) return offline ? ConnectionLine::waitingNetwork : ConnectionLine::connecting;
    if (!connection.ready || !bootstrapDone) return ConnectionLine::updating;
    return std::nullopt;
}

namespace {

bool startsLine(const std::optional<ConnectionLine>& line) {
    return line == ConnectionLine::connecting || line == ConnectionLine::waitingNetwork;
}

}  // namespace

ConnectionStatus::ConnectionStatus() = default;
ConnectionStatus::~ConnectionStatus() = default;

std::optional<ConnectionLine> ConnectionStatus::build() {
    ref().onDispose([this] {
        armTimer_.reset();
        holdTimer_.reset();
    });
    ref().listen(net::gatewayConnectionProvider, [this](const auto*, const auto&) { update(); });
    ref().listen(net::networkOfflineProvider, [this](const auto*, const auto&) { update(); });
    ref().listen(bootstrap::bootstrapControllerProvider, [this](const auto*, const auto&) { update(); });
    if (startsLine(raw())) arm();
    return std::nullopt;
}

std::optional<ConnectionLine> ConnectionStatus::raw() const {
    const auto phase = ref().read(bootstrap::bootstrapControllerProvider).phase;
    const bool done = phase != bootstrap::BootstrapPhase::idle && phase != bootstrap::BootstrapPhase::loading;
    return rawConnectionLine(ref().read(net::gatewayConnectionProvider),
                             ref().read(net::networkOfflineProvider), done);
}

void ConnectionStatus::arm() {
    if (!armTimer_) {
        armTimer_ = ref().read(state::clockProvider)->createTimer([this] {
            const auto line = raw();
            if (!startsLine(line)) return;
            visible_ = true;
            show(line);
        });
    }
    if (!armTimer_->isActive()) armTimer_->start(armDelay);
}

bool ConnectionStatus::holding() const {
    return holdTimer_ && holdTimer_->isActive();
}

void ConnectionStatus::show(std::optional<ConnectionLine> line) {
    if (holdTimer_) holdTimer_->stop();
    const auto& log = logging::AppLogger::root();
    if (!line) {
        visible_ = false;
        log.info(QStringLiteral("connection.line hidden"));
        setState(std::nullopt);
        return;
    }
    log.info(QStringLiteral("connection.line ") + QLatin1String(connectionLineName(*line)));
    setState(line);
    if (!holdTimer_) holdTimer_ = ref().read(state::clockProvider)->createTimer([this] { update(); });
    holdTimer_->start(holdTime);
}

void ConnectionStatus::update() {
    const auto line = raw();
    if (!visible_) {
        if (startsLine(line)) {
            arm();
        } else if (armTimer_) {
            armTimer_->stop();
        }
        return;
    }
    if (line != state() && !holding()) show(line);
}

const state::NotifierProvider<ConnectionStatus> connectionStatusProvider("connectionStatusProvider");

}  // namespace talemo::shell
