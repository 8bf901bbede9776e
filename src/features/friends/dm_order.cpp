#include "features/friends/dm_order.h"

#include <algorithm>
#include <numeric>

#include "core/json/instant.h"

namespace talemo::friends {

namespace {
// More changed rows than this sort the whole list again.
constexpr std::size_t kPatchLimit = 8;
}  // namespace

std::int64_t millisOf(const std::optional<QString>& text) {
    if (!text) return 0;
    const auto instant = json::Instant::tryParse(*text);
    return instant ? instant->millisecondsSinceEpoch() : 0;
}

json::List<contracts::DmPayload> OrderedDms::toList() const {
    std::vector<contracts::DmPayload> out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
    return json::List<contracts::DmPayload>(std::move(out));
}

QStringList OrderedDms::ids() const {
    QStringList out;
    out.reserve(static_cast<qsizetype>(size()));
    for (std::size_t i = 0; i < size(); ++i) out.append((*this)[i].conversationId);
    return out;
}

bool OrderedDms::operator==(const OrderedDms& other) const {
    if (size() != other.size()) return false;
    if (size() == 0) return true;
    // The same list of chats in the same order; a list with a changed row is a new list.
    return &chats_.items() == &other.chats_.items() && (order_ == other.order_ || *order_ == *other.order_);
}

bool DmOrderer::before(std::uint32_t a, std::uint32_t b) const {
    const Key& x = rows_[a].key;
    const Key& y = rows_[b].key;
    if (x.system != y.system) return x.system;
    if (x.self != y.self) return x.self;
    if (x.pin.has_value() != y.pin.has_value()) return x.pin.has_value();
    if (x.pin && *x.pin != *y.pin) return *x.pin < *y.pin;
    if (x.unread != y.unread) return x.unread;
    if (x.freshness != y.freshness) return x.freshness > y.freshness;
    const int names = x.name.compare(y.name);
    if (names != 0) return names < 0;
    return a < b;
}

void DmOrderer::fillRow(Row& row, const contracts::DmPayload& dm, bool fresh) {
    if (fresh || row.lastMessageAt != dm.lastMessageAt) {
        row.lastMessageAt = dm.lastMessageAt;
        row.lastMillis = millisOf(dm.lastMessageAt);
    }
    if (fresh || row.username != dm.user.username) {
        row.username = dm.user.username;
        row.key.name = dm.user.username.toLower();
    }
    row.key.system = dm.user.system;
    row.key.pin = dm.pinPosition;
}

void DmOrderer::sortAll() {
    ++fullSorts_;
    order_.clear();
    for (std::uint32_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].included) order_.push_back(i);
    }
    std::sort(order_.begin(), order_.end(),
              [this](std::uint32_t a, std::uint32_t b) { return before(a, b); });
}

bool DmOrderer::refresh(std::uint32_t index, const contracts::DmPayload& dm, bool fresh,
                        const UnreadTest& unread, const PendingLookup& pending,
                        const std::optional<QString>& selfId, Include include) {
    Row& row = rows_[index];
    row.address = &dm;
    const bool wasIncluded = row.included;
    const Key previous = row.key;
    row.included = !include || include(dm);
    fillRow(row, dm, fresh);
    std::int64_t freshness = row.lastMillis;
    if (pending) {
        const std::optional<QString> queued = pending(dm.conversationId);
        if (queued) freshness = std::max(freshness, millisOf(queued));
    }
    row.key.freshness = freshness;
    row.key.unread = (unread && unread(dm.conversationId)) || dm.manualUnread;
    row.key.self = selfId && dm.user.id == *selfId;
    return wasIncluded != row.included || !(previous == row.key);
}

void DmOrderer::place(const std::vector<std::uint32_t>& changed, bool whole) {
    if (whole || changed.size() > kPatchLimit) {
        sortAll();
        return;
    }
    for (std::uint32_t row : changed) {
        const auto at = std::find(order_.begin(), order_.end(), row);
        if (at != order_.end()) {
            const auto position = static_cast<std::size_t>(at - order_.begin());
            const bool fits = rows_[row].included && (position == 0 || before(order_[position - 1], row)) &&
                              (position + 1 == order_.size() || before(row, order_[position + 1]));
            if (fits) continue;
            order_.erase(at);
        }
        if (!rows_[row].included) continue;
        const auto spot = std::lower_bound(order_.begin(), order_.end(), row,
                                           [this](std::uint32_t a, std::uint32_t b) { return before(a, b); });
        order_.insert(spot, row);
    }
}

OrderedDms DmOrderer::order(const json::List<contracts::DmPayload>& chats, const UnreadTest& unread,
                            const PendingLookup& pending, const std::optional<QString>& selfId,
                            Include include, const std::optional<QString>& context,
                            const std::vector<std::size_t>* patchedRows, const void* patchedFrom) {
    const bool sameShape = chats.size() == rows_.size() && !rows_.empty();
    const bool sameContext = sameShape && context && context_ == context;
    std::vector<std::uint32_t> changed;
    if (sameContext && &chats.items() == &chats_.items()) {
        // The same list as last time: nothing to do.
    } else if (sameContext && patchedRows && patchedFrom == &chats_.items()) {
        // Only the replaced rows can have moved: no walk of the list.
        for (std::size_t row : *patchedRows) {
            const auto index = static_cast<std::uint32_t>(row);
            if (refresh(index, chats[row], false, unread, pending, selfId, include)) changed.push_back(index);
        }
        chats_ = chats;
        place(changed, false);
    } else {
        ++walks_;
        bool whole = !sameShape;
        if (!sameShape) rows_.assign(chats.size(), Row{});
        std::uint32_t index = 0;
        for (const contracts::DmPayload& dm : chats) {
            // Records of unchanged blocks are shared with the last list, so their address is the same.
            const bool same = !whole && rows_[index].address == &dm;
            if (!(same && sameContext)) {
                if (!same && !whole && chats_[index].conversationId != dm.conversationId) whole = true;
                if (refresh(index, dm, whole && !same, unread, pending, selfId, include) && !whole) {
                    changed.push_back(index);
                }
            }
            ++index;
        }
        chats_ = chats;
        place(changed, whole);
    }
    context_ = context;
    if (!published_ || *published_ != order_) {
        published_ = std::make_shared<const std::vector<std::uint32_t>>(order_);
    }
    return OrderedDms(chats_, published_);
}

json::List<contracts::DmPayload> orderDms(const json::List<contracts::DmPayload>& chats,
                                          const UnreadTest& unread, const PendingLookup& pending,
                                          const std::optional<QString>& selfId) {
    DmOrderer orderer;
    return orderer.order(chats, unread, pending, selfId).toList();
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
