#pragma once

// The kinds of message the server sends (the `kind` of a message record): what a row of the list shows
// for it.

#include <cstdint>

namespace talemo::conversations::message_kind {

constexpr std::int64_t ordinary = 0;  // an ordinary message
constexpr std::int64_t call = 1;      // a call entry
constexpr std::int64_t notice = 2;    // a service notice
constexpr std::int64_t card = 3;      // a control card message

}  // namespace talemo::conversations::message_kind
