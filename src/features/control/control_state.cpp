#include "features/control/control_state.h"

namespace talemo::control {

const contracts::ControlPayload* ControlState::of(const QString& channelId) const {
    const auto it = controls.find(channelId);
    return it == controls.end() ? nullptr : &it->second;
}

bool ControlState::isLoading(const QString& channelId) const {
    const auto it = loading.find(channelId);
    return it != loading.end() && it->second;
}

QString ControlState::errorOf(const QString& channelId) const {
    const auto it = errors.find(channelId);
    return it == errors.end() ? QString() : it->second;
}

QStringList ControlState::historyOf(const QString& channelId) const {
    const auto it = history.find(channelId);
    return it == history.end() ? QStringList() : it->second;
}

std::uint64_t ControlState::feedRevisionOf(const QString& channelId) const {
    const auto it = feedRevisions.find(channelId);
    return it == feedRevisions.end() ? 0 : it->second;
}

std::uint64_t ControlState::loadOf(const QString& channelId) const {
    const auto it = loads.find(channelId);
    return it == loads.end() ? 0 : it->second;
}

QString connectionKindLabel(const QString& kind) {
    if (kind == u"rcon") return QStringLiteral("RCON");
    if (kind == u"ws") return QStringLiteral("WebSocket");
    if (kind == u"http") return QStringLiteral("HTTP");
    return kind;
}

}  // namespace talemo::control
