#include "shared/shell_slots/shell_reveal.h"

#include <QHash>
#include <functional>

namespace talemo::shell_slots {

std::size_t ShellReveal::hash() const {
    std::size_t h = std::hash<int>()(int(kind));
    h ^= qHash(targetId) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<std::int64_t>()(sequence) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

ShellReveal ShellRevealRequest::publish(ShellRevealKind kind, const QString& id) {
    ShellReveal next{kind, id, ++counter_};
    setState(next);
    return next;
}

const state::NotifierProvider<ShellRevealRequest> shellRevealRequestProvider("shellRevealRequestProvider");

}  // namespace talemo::shell_slots
