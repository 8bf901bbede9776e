#pragma once

#include <QString>
#include <optional>

#include "core/json/json_fwd.h"

namespace talemo::shell {

// The place the window showed for one account: a direct chat, or a server with its last text channel.
struct LastPlace {
    QString u;                                 // the account (user) it belongs to; never empty
    std::optional<QString> dm = std::nullopt;  // a direct-chat place
    std::optional<QString> s = std::nullopt;   // a server place
    std::optional<QString> c = std::nullopt;   // that server's last text channel

    bool operator==(const LastPlace&) const = default;

    // The stored text: a JSON object with "u", then "dm", "s", "c" as far as they are set. Tolerant:
    // anything else than an object with a non-empty "u" and a non-empty "dm" or "s" is none; a "c" that is
    // not a non-empty text is left out.
    static std::optional<LastPlace> decode(const std::optional<QString>& text);
    Json toJson() const;
    QString toJsonText() const;

    // Names only the kind, for log lines: "dm", "server" or "channel".
    QString toString() const;
};

}  // namespace talemo::shell
