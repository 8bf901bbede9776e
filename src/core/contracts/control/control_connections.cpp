#include "core/contracts/control/control_connections.h"

#include <algorithm>
#include <vector>

#include "core/json/record_impl.h"

namespace talemo::contracts {

namespace {

int kindRank(const QString& kind) {
    if (kind == u"rcon") return 0;
    if (kind == u"ws") return 1;
    if (kind == u"http") return 2;
    return 3;
}

// The value of one settings key, or null when the key is missing or null.
const Json* configValue(const json::Object& config, const char* key) {
    const Json& object = config.json();
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

json::List<ControlConnectionPayload> orderedConnections(const ControlPayload& control) {
    std::vector<ControlConnectionPayload> ordered = control.connections.items();
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return kindRank(a.kind) < kindRank(b.kind); });
    return json::List<ControlConnectionPayload>(std::move(ordered));
}

QString controlWorstState(const QList<QString>& states) {
    if (states.isEmpty()) return QStringLiteral("off");
    if (states.contains(QStringLiteral("down"))) return QStringLiteral("down");
    if (states.contains(QStringLiteral("connecting"))) return QStringLiteral("connecting");
    const auto connected = states.count(QStringLiteral("connected"));
    if (connected == states.size()) return QStringLiteral("connected");
    if (connected > 0) return QStringLiteral("connecting");
    return QStringLiteral("off");
}

QString ControlConnectionPayload::rconProtocol() const {
    const Json* protocol = configValue(config, "protocol");
    const bool source =
        protocol != nullptr && protocol->is_string() && protocol->get_ref<const std::string&>() == "source";
    return source ? QStringLiteral("source") : QStringLiteral("battleye");
}

bool ControlConnectionPayload::rconLogout() const {
    const Json* logout = configValue(config, "logout");
    return logout != nullptr && logout->is_boolean() && logout->get<bool>();
}

QString ControlConnectionPayload::rconGame() const {
    if (rconProtocol() == u"source") return QStringLiteral("source");
    return rconLogout() ? QStringLiteral("reforger") : QStringLiteral("arma");
}

bool ControlConnectionPayload::usesTls() const {
    const Json* tls = configValue(config, "tls");
    return !(tls != nullptr && tls->is_boolean() && !tls->get<bool>());
}

QString ControlConnectionPayload::wsPath() const {
    const Json* path = configValue(config, "path");
    return path != nullptr && path->is_string() ? json::textForm(*path) : QString();
}

std::int64_t ControlConnectionPayload::timeoutSec() const {
    const Json* timeout = configValue(config, "timeoutSec");
    return (timeout ? json::lenientInteger(*timeout) : std::nullopt).value_or(10);
}

QStringList ControlConnectionPayload::headerNames() const {
    const Json* headers = configValue(config, "headers");
    if (headers == nullptr) return {};
    QStringList names;
    for (const QString& name :
         json::fromJson<json::List<QString>>(*headers, "headers", json::Read::lenient)) {
        names << name;
    }
    return names;
}

}  // namespace talemo::contracts
