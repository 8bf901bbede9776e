#pragma once

// What the header of a record needs: the field value types, the copyWith argument, hashing. Light: no
// JSON implementation is pulled in (records' sources include record_impl.h).

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/json/change.h"
#include "core/json/compact_integer.h"
#include "core/json/enum_info.h"
#include "core/json/hashing.h"
#include "core/json/instant.h"
#include "core/json/json_fwd.h"
#include "core/json/list.h"
#include "core/json/map.h"
#include "core/json/number.h"
#include "core/json/optional.h"
#include "core/json/value.h"

namespace talemo::json {
class Node;  // core/json/document.h: what records read themselves from (fromNode)
}  // namespace talemo::json
