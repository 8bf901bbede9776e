#include "features/shell/chrome/reconnect_curtain.h"

#include <algorithm>
#include <exception>

#include "core/json/codec.h"
#include "core/logging/app_logger.h"
#include "core/net/net_providers.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"

namespace talemo::chrome {

namespace {

std::optional<QString>& storedConfig() {
    static std::optional<QString> text;
    return text;
}

int secondsIn(const Json& object, const char* key, int fallback, int low, int high) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return fallback;
    const double value = found->get<double>();
    if (value != value) return fallback;  // NaN
    return static_cast<int>(std::clamp(value, double(low), double(high)));
}

QString textOf(const Json& value) {
    return QString::fromStdString(value.get<std::string>());
}

const char* downName(CurtainDown down) {
    return down == CurtainDown::first ? "first" : "lost";
}

}  // namespace

ReconnectCurtainConfig ReconnectCurtainConfig::fromText(const QString& text) {
    ReconnectCurtainConfig config;
    Json decoded;
    try {
        const QByteArray bytes = text.toUtf8();
        decoded =
            json::parseJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const std::exception&) {
        return config;
    }
    if (!decoded.is_object()) return config;
    if (const auto phrases = decoded.find("phrases"); phrases != decoded.end() && phrases->is_object()) {
        for (const auto& [language, list] : phrases->items()) {
            if (!list.is_array()) continue;
            QStringList kept;
            for (const Json& phrase : list) {
                if (phrase.is_string() && !textOf(phrase).trimmed().isEmpty()) kept.append(textOf(phrase));
            }
            if (!kept.isEmpty()) config.phrases[QString::fromStdString(language)] = kept;
        }
    }
    if (const auto hint = decoded.find("hint"); hint != decoded.end() && hint->is_object()) {
        for (const auto& [language, value] : hint->items()) {
            if (value.is_string() && !textOf(value).isEmpty())
                config.hint[QString::fromStdString(language)] = textOf(value);
        }
    }
    config.delaySeconds = secondsIn(decoded, "delaySeconds", 10, 0, 60);
    config.phraseSeconds = secondsIn(decoded, "phraseSeconds", 8, 3, 60);
    return config;
}

void setStoredReconnectCurtainConfig(std::optional<QString> text) {
    storedConfig() = std::move(text);
}

ReconnectCurtainConfig ReconnectCurtainSettings::build() {
    const auto& text = storedConfig();
    return text ? ReconnectCurtainConfig::fromText(*text) : ReconnectCurtainConfig{};
}

const state::NotifierProvider<ReconnectCurtainSettings> reconnectCurtainSettingsProvider(
    "reconnectCurtainSettingsProvider");

ReconnectCurtain::ReconnectCurtain() = default;
ReconnectCurtain::~ReconnectCurtain() = default;

bool ReconnectCurtain::build() {
    ref().onDispose([this] { timer_.reset(); });
    ref().listen(net::gatewayConnectionProvider,
                 [this](const auto*, const net::GatewayConnectionState& next) { show(evaluate(next)); });
    const bool up = evaluate(ref().read(net::gatewayConnectionProvider));
    if (up && down_) {
        logging::AppLogger::root().info(QStringLiteral("reconnect.curtain up (") +
                                        QLatin1String(downName(*down_)) + QLatin1Char(')'));
    }
    return up;
}

bool ReconnectCurtain::evaluate(const net::GatewayConnectionState& connection) {
    std::optional<CurtainDown> down;
    if (connection.reconnecting) {
        down = CurtainDown::lost;
    } else if (connection.wanted && !connection.connected) {
        down = CurtainDown::first;
    }
    if (down != down_) {
        if (timer_) timer_->stop();
        due_ = false;
        down_ = down;
    }
    if (!down) return false;
    if (due_) return true;
    std::chrono::milliseconds delay =
        std::chrono::seconds(ref().read(reconnectCurtainSettingsProvider).delaySeconds);
    if (*down == CurtainDown::first) delay = std::max(delay, firstConnectionDelay);
    if (delay.count() <= 0) return true;
    if (timer_ && timer_->isActive()) return false;
    logging::AppLogger::root().info(QStringLiteral("reconnect.curtain wait ") +
                                    QString::number(delay.count()) + QStringLiteral("ms (") +
                                    QLatin1String(downName(*down)) + QLatin1Char(')'));
    if (!timer_) {
        timer_ = ref().read(state::clockProvider)->createTimer([this] {
            due_ = true;
            show(evaluate(ref().read(net::gatewayConnectionProvider)));
        });
    }
    timer_->start(delay);
    return false;
}

void ReconnectCurtain::show(bool up) {
    if (up == state()) return;
    const auto& log = logging::AppLogger::root();
    if (up) {
        log.info(QStringLiteral("reconnect.curtain up (") +
                 QLatin1String(downName(down_.value_or(CurtainDown::lost))) + QLatin1Char(')'));
    } else {
        log.info(QStringLiteral("reconnect.curtain down"));
    }
    setState(up);
}

const state::NotifierProvider<ReconnectCurtain> reconnectCurtainProvider("reconnectCurtainProvider");

}  // namespace talemo::chrome
