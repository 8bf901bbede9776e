#pragma once

// Small edits of a list of conversations shared by the direct-chat and safe notifiers: each returns the
// new list and shares what it can with the one it came from.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/contracts/social.gen.h"
#include "core/contracts/user.gen.h"
#include "core/json/list.h"

namespace talemo::dm_records {

json::List<contracts::DmPayload> dmsWithout(const json::List<contracts::DmPayload>& list, const QString& id);
std::optional<std::size_t> dmIndexOf(const json::List<contracts::DmPayload>& list, const QString& id);
json::List<contracts::DmPayload> dmsPrepended(const json::List<contracts::DmPayload>& list,
                                              const contracts::DmPayload& dm);
// The list with `dm` back at `index` (or at the end when the list got shorter), unless it is listed again.
json::List<contracts::DmPayload> dmsReinserted(const json::List<contracts::DmPayload>& list,
                                               const contracts::DmPayload& dm, std::size_t index);
// The user of a "user:updated" payload with `lastSeenAt` kept from `previous` when the payload did not
// carry the key.
contracts::UserPayload updatedUser(const contracts::UserPayload& read, const contracts::UserPayload& previous,
                                   bool hasLastSeen);
// The stored entry counts as newer when it has a last message and the incoming one has none or an older one.
bool storedDmNewer(const contracts::DmPayload& stored, const contracts::DmPayload& incoming);

// The pinned conversations of `list` that `counts` accepts, in pin order.
QStringList pinnedIdsOf(const json::List<contracts::DmPayload>& list,
                        const std::function<bool(const contracts::DmPayload&)>& counts);
// `list` with the pins of the conversations `counts` accepts set to their place in `ordered` (unpinned when
// absent); the other entries keep their pins.
json::List<contracts::DmPayload> dmsWithPins(const json::List<contracts::DmPayload>& list,
                                             const QStringList& ordered,
                                             const std::function<bool(const contracts::DmPayload&)>& counts);
// `order` with `id` first / without `id`.
QStringList pinnedFirst(QStringList order, const QString& id);
QStringList pinsWithout(QStringList order, const QString& id);

}  // namespace talemo::dm_records
