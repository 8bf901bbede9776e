#include "features/friends/dm_order.h"

#include <algorithm>

#include "core/json/instant.h"
#include "features/friends/dm_list_model.h"

namespace talemo::friends {

std::int64_t millisOf(const std::optional<QString>& text) {
    if (!text) return 0;
    const auto instant = json::Instant::tryParse(*text);
    return instant ? instant->millisecondsSinceEpoch() : 0;
}

const std::vector<contracts::DmPayload>& OrderedDms::chats() const {
    static const std::vector<contracts::DmPayload> none;
    return chats_ ? *chats_ : none;
}

json::List<contracts::DmPayload> OrderedDms::toList() const {
    return json::List<contracts::DmPayload>(chats());
}

QStringList OrderedDms::ids() const {
    QStringList out;
    out.reserve(static_cast<qsizetype>(size()));
    for (const auto& dm : chats()) out.append(dm.conversationId);
    return out;
}

bool OrderedDms::operator==(const OrderedDms& other) const {
    return chats_ == other.chats_ || chats() == other.chats();
}

json::List<contracts::DmPayload> orderDms(const json::List<contracts::DmPayload>& chats,
                                          const UnreadTest& unread, const PendingLookup& pending,
                                          const std::optional<QString>& selfId) {
    std::vector<std::pair<DmSortKey, std::size_t>> keys;
    keys.reserve(chats.size());
    std::vector<const contracts::DmPayload*> rows;
    rows.reserve(chats.size());
    std::size_t index = 0;
    for (const contracts::DmPayload& dm : chats) {
        DmEntry e;
        e.dm = dm;
        e.position = static_cast<std::int64_t>(index);
        e.unread = unread && unread(dm.conversationId);
        e.lastMillis = millisOf(dm.lastMessageAt);
        if (pending) e.pendingMillis = millisOf(pending(dm.conversationId));
        e.self = selfId && dm.user.id == *selfId;
        e.name = dm.user.username.toLower();
        keys.emplace_back(dmSortKey(e, false, true), index);
        rows.push_back(&dm);
        ++index;
    }
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<contracts::DmPayload> out;
    out.reserve(keys.size());
    for (const auto& [key, at] : keys) out.push_back(*rows[at]);
    return json::List<contracts::DmPayload>(std::move(out));
}

QStringList pinsAfterDrag(const QStringList& shownPins, int oldIndex, int newIndex,
                          const QStringList& allPins) {
    QStringList pins = shownPins;
    if (oldIndex >= 0 && oldIndex < pins.size()) {
        const int target = std::clamp(newIndex, 0, static_cast<int>(pins.size()) - 1);
        const QString moved = pins.takeAt(oldIndex);
        pins.insert(target, moved);
    }
    for (const QString& id : allPins) {
        if (!pins.contains(id)) pins.append(id);
    }
    return pins;
}

}  // namespace talemo::friends
