#include "core/dm_records/dm_list_edits.h"

#include <algorithm>
#include <map>
#include <vector>

#include "core/dm_records/message_ids.h"

namespace talemo::dm_records {

using contracts::DmPayload;

json::List<DmPayload> dmsWithout(const json::List<DmPayload>& list, const QString& id) {
    std::vector<DmPayload> out;
    out.reserve(list.size());
    for (const DmPayload& dm : list) {
        if (dm.conversationId != id) out.push_back(dm);
    }
    return json::List<DmPayload>(std::move(out));
}

std::optional<std::size_t> dmIndexOf(const json::List<DmPayload>& list, const QString& id) {
    std::size_t i = 0;
    for (const DmPayload& dm : list) {
        if (dm.conversationId == id) return i;
        ++i;
    }
    return std::nullopt;
}

json::List<DmPayload> dmsPrepended(const json::List<DmPayload>& list, const DmPayload& dm) {
    std::vector<DmPayload> out;
    out.reserve(list.size() + 1);
    out.push_back(dm);
    for (const DmPayload& other : list) out.push_back(other);
    return json::List<DmPayload>(std::move(out));
}

json::List<DmPayload> dmsReinserted(const json::List<DmPayload>& list, const DmPayload& dm,
                                    std::size_t index) {
    if (dmIndexOf(list, dm.conversationId)) return list;
    std::vector<DmPayload> out = list.toVector();
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(std::min(index, out.size())), dm);
    return json::List<DmPayload>(std::move(out));
}

contracts::UserPayload updatedUser(const contracts::UserPayload& read, const contracts::UserPayload& previous,
                                   bool hasLastSeen) {
    contracts::UserPayload next = read;
    if (!hasLastSeen) next.lastSeenAt = previous.lastSeenAt;
    return next;
}

bool storedDmNewer(const DmPayload& stored, const DmPayload& incoming) {
    if (!stored.lastMessageId) return false;
    return !incoming.lastMessageId || compareMessageIds(*incoming.lastMessageId, *stored.lastMessageId) < 0;
}

QStringList pinnedIdsOf(const json::List<DmPayload>& list,
                        const std::function<bool(const DmPayload&)>& counts) {
    std::vector<std::pair<std::int64_t, QString>> pinned;
    for (const DmPayload& dm : list) {
        if (!dm.pinPosition) continue;
        if (!counts(dm)) continue;
        pinned.emplace_back(*dm.pinPosition, dm.conversationId);
    }
    std::stable_sort(pinned.begin(), pinned.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList ids;
    for (auto& [position, id] : pinned) ids.append(id);
    return ids;
}

json::List<DmPayload> dmsWithPins(const json::List<DmPayload>& list, const QStringList& ordered,
                                  const std::function<bool(const DmPayload&)>& counts) {
    std::map<QString, std::int64_t> index;
    for (qsizetype i = 0; i < ordered.size(); ++i) index[ordered[i]] = i;
    json::List<DmPayload> out = list;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const DmPayload& dm = out[i];
        if (!counts(dm)) continue;
        const auto found = index.find(dm.conversationId);
        const std::optional<std::int64_t> position =
            found == index.end() ? std::nullopt : std::optional<std::int64_t>(found->second);
        if (dm.pinPosition == position) continue;
        DmPayload next = dm;
        next.pinPosition = position;
        out = out.replacedAt(i, std::move(next));
    }
    return out;
}

QStringList pinnedFirst(QStringList order, const QString& id) {
    order.removeAll(id);
    order.prepend(id);
    return order;
}

QStringList pinsWithout(QStringList order, const QString& id) {
    order.removeAll(id);
    return order;
}

}  // namespace talemo::dm_records
