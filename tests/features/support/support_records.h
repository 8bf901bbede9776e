#pragma once

// A support ticket as the server lists it, for the support tests: open, "technical", subject "Ticket <id>",
// with `extra` members on top.

#include <nlohmann/json.hpp>
#include <string>

#include "core/json/json_fwd.h"

namespace talemo::test {

inline Json supportTicketJson(const char* id, Json extra = Json::object()) {
    Json t{{"id", id},
           {"category", "technical"},
           {"subject", std::string("Ticket ") + id},
           {"status", "open"},
           {"createdAt", "2026-12-01T10:00:00.000Z"},
           {"updatedAt", "2026-12-01T10:00:00.000Z"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) t[it.key()] = it.value();
    return t;
}

}  // namespace talemo::test
