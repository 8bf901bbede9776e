#pragma once

// A small service other features use without depending on a shell layout: the announcement of a
// navigation target that a shell may bring into view (the short-tap rule it once held is in short_tap.h).

#include <QPointF>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/state/notifier.h"
#include "shared/shell_slots/short_tap.h"

namespace talemo::shell_slots {

enum class ShellRevealKind { channel, dm, server };

struct ShellReveal {
    ShellRevealKind kind = ShellRevealKind::channel;
    QString targetId;
    std::int64_t sequence = 0;
    bool operator==(const ShellReveal&) const = default;
    std::size_t hash() const;
};

// The latest reveal request (none before the first). Every request is a new value, even for the same
// target, because its sequence grows.
class ShellRevealRequest : public state::Notifier<std::optional<ShellReveal>> {
public:
    std::optional<ShellReveal> build() override { return std::nullopt; }
    ShellReveal dm(const QString& conversationId) { return publish(ShellRevealKind::dm, conversationId); }
    ShellReveal channel(const QString& channelId) { return publish(ShellRevealKind::channel, channelId); }
    ShellReveal server(const QString& serverId) { return publish(ShellRevealKind::server, serverId); }

private:
    ShellReveal publish(ShellRevealKind kind, const QString& id);
    std::int64_t counter_ = 0;
};
extern const state::NotifierProvider<ShellRevealRequest> shellRevealRequestProvider;

}  // namespace talemo::shell_slots
