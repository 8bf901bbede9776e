#include "features/shell/chrome/reconnect_curtain.h"

#include <QHashFunctions>
#include <algorithm>
#include <cmath>
#include <exception>

#include "core/json/codec.h"
#include "core/logging/app_logger.h"
#include "core/net/net_providers.h"
#include "core/platform/preferences.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"

namespace talemo::shell {

namespace {

const QString kStoreKey = QStringLiteral("reconnect.curtain.v1");

// The configuration last read from or written to the store in this process; outlives containers.
std::optional<ReconnectCurtainConfig>& remembered() {
    static std::optional<ReconnectCurtainConfig> config;
    return config;
}

// A finite number truncated toward zero and held to [low, high].
std::chrono::seconds secondsOf(const Json& value, int low, int high) {
    const double v = std::trunc(value.get<double>());
    return std::chrono::seconds(static_cast<int>(std::clamp(v, double(low), double(high))));
}

bool finiteNumber(const Json* value) {
    return value && value->is_number() && std::isfinite(value->get<double>());
}

const Json* member(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

QString textOf(const Json& value) {
    return QString::fromStdString(value.get<std::string>());
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

const char* downName(CurtainDown down) {
    return down == CurtainDown::first ? "first" : "lost";
}

}  // namespace

std::optional<ReconnectCurtainConfig> ReconnectCurtainConfig::fromPayload(const Json& payload) {
    if (!payload.is_object()) return std::nullopt;
    const Json* phrases = member(payload, "phrases");
    const Json* hint = member(payload, "hint");
    const Json* delay = member(payload, "delaySeconds");
    const Json* phrase = member(payload, "phraseSeconds");
    if (!phrases || !phrases->is_object() || !hint || !hint->is_object() || !finiteNumber(delay) ||
        !finiteNumber(phrase))
        return std::nullopt;
    ReconnectCurtainConfig config;
    for (const auto& [language, list] : phrases->items()) {
        if (!list.is_array()) continue;
        QStringList kept;
        for (const Json& item : list) {
            if (!item.is_string()) continue;
            const QString text = textOf(item).trimmed();
            if (!text.isEmpty()) kept.append(text);
        }
        if (!kept.isEmpty()) config.phrases[QString::fromStdString(language)] = kept;
    }
    for (const auto& [language, value] : hint->items()) {
        if (!value.is_string()) continue;
        const QString text = textOf(value).trimmed();
        if (!text.isEmpty()) config.hints[QString::fromStdString(language)] = text;
    }
    config.delay = secondsOf(*delay, 0, 60);
    config.phraseInterval = secondsOf(*phrase, 3, 60);
    return config;
}

Json ReconnectCurtainConfig::toPayload() const {
    Json phraseMap = Json::object();
    for (const auto& [language, list] : phrases) {
        Json items = Json::array();
        for (const QString& text : list) items.push_back(utf8(text));
        phraseMap[utf8(language)] = std::move(items);
    }
    Json hintMap = Json::object();
    for (const auto& [language, text] : hints) hintMap[utf8(language)] = utf8(text);
    Json out = Json::object();
    out["phrases"] = std::move(phraseMap);
    out["hint"] = std::move(hintMap);
    out["delaySeconds"] = delay.count();
    out["phraseSeconds"] = phraseInterval.count();
    return out;
}

QStringList ReconnectCurtainConfig::phrasesFor(const QString& language) const {
    const auto found = phrases.find(language);
    return found == phrases.end() ? QStringList{} : found->second;
}

QString ReconnectCurtainConfig::toString() const {
    QStringList counts;
    for (const auto& [language, list] : phrases)
        counts.append(language + QStringLiteral(": ") + QString::number(list.size()));
    QStringList languages;
    for (const auto& entry : hints) languages.append(entry.first);
    return QStringLiteral("ReconnectCurtainConfig(phrases: {%1}, hints: [%2], delay: %3s, phrase: %4s)")
        .arg(counts.join(QStringLiteral(", ")), languages.join(QStringLiteral(", ")))
        .arg(delay.count())
        .arg(phraseInterval.count());
}

std::size_t qHash(const ReconnectCurtainConfig& config, std::size_t seed) {
    // Entry hashes are summed, so the order of the languages does not count; a phrase list is hashed in
    // order.
    std::size_t hints = 0;
    for (const auto& [language, text] : config.hints) hints += ::qHash(language) ^ (::qHash(text) * 31u);
    std::size_t phrases = 0;
    for (const auto& [language, list] : config.phrases) {
        std::size_t h = ::qHash(language);
        for (const QString& text : list) h = h * 31u + ::qHash(text);
        phrases += h;
    }
    return qHashMulti(seed, static_cast<qint64>(config.delay.count()),
                      static_cast<qint64>(config.phraseInterval.count()), hints, phrases);
}

void rememberStoredReconnectCurtain(const std::optional<QString>& text) {
    if (!text) {
        remembered().reset();
        return;
    }
    const QByteArray bytes = text->toUtf8();
    try {
        remembered() = ReconnectCurtainConfig::fromPayload(
            json::parseJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
    } catch (const std::exception& e) {
        logging::AppLogger::root().warning(QStringLiteral("reconnectCurtain.preload: ") +
                                           QString::fromUtf8(e.what()));
    }
}

ReconnectCurtainConfig ReconnectCurtainSettings::build() {
    return remembered().value_or(ReconnectCurtainConfig{});
}

void ReconnectCurtainSettings::heard(std::optional<ReconnectCurtainConfig> config) {
    if (!config || !mounted()) return;
    if (*config != state()) {
        logging::AppLogger::root().info(QStringLiteral("reconnectCurtain.heard ") + config->toString());
        setState(*config);
    }
    if (remembered() == config) return;
    remembered() = config;
    // The front writes on its worker; setText only tells whether the store took it.
    const std::string text = config->toPayload().dump();
    if (!platform::Preferences::instance().setText(kStoreKey, QString::fromStdString(text)))
        logging::AppLogger::root().warning(QStringLiteral("reconnectCurtain.write: the store refused it"));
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
    std::chrono::milliseconds delay = ref().read(reconnectCurtainSettingsProvider).delay;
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

}  // namespace talemo::shell
