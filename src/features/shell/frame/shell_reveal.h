#pragma once

// Two small services other features use without depending on a shell layout: the announcement of a
// navigation target that a shell may bring into view, and the rule that ends a short tap outside a focused
// text field on touch input.

#include <QPointF>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/state/notifier.h"

namespace talemo::shell {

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

// A pointer event as the short-tap rule reads it.
struct TapPoint {
    int pointerId = 0;
    std::int64_t timeMs = 0;
    QPointF position;
};

inline constexpr std::int64_t kShortTapMs = 300;
inline constexpr double kShortTapSlop = 18;

// True when a remembered down event and this up event make a short tap: the same pointer, at most 300 ms
// apart, at most 18 logical pixels apart, and no phone menu holding the tap.
bool endsShortTapOutside(const std::optional<TapPoint>& down, const TapPoint& up, bool menuHoldsTap);

}  // namespace talemo::shell
