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
    if (order_ == other.order_ && &chats_.items() == &other.chats_.items()) return true;
    for (std::size_t i = 0; i < size(); ++i) {
        if (!((*this)[i] == other[i])) return false;
    }
    return true;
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
    order_.resize(rows_.size());
    std::iota(order_.begin(), order_.end(), 0U);
    std::sort(order_.begin(), order_.end(),
              [this](std::uint32_t a, std::uint32_t b) { return before(a, b); });
}

OrderedDms DmOrderer::order(const json::List<contracts::DmPayload>& chats, const UnreadTest& unread,
                            const PendingLookup& pending, const std::optional<QString>& selfId) {
    const bool sameShape = chats.size() == rows_.size() && !rows_.empty();
    std::vector<std::uint32_t> changed;
    bool whole = !sameShape;
    if (!sameShape) rows_.assign(chats.size(), Row{});
    std::uint32_t index = 0;
    for (const contracts::DmPayload& dm : chats) {
        Row& row = rows_[index];
        // Records of unchanged blocks are shared with the last list, so their address is the same.
        const bool same = !whole && row.address == &dm;
        if (!same && !whole && chats_[index].conversationId != dm.conversationId) {
            whole = true;
        }
        row.address = &dm;
        Key before = row.key;
        fillRow(row, dm, whole && !same);
        std::int64_t freshness = row.lastMillis;
        if (pending) {
            const std::optional<QString> queued = pending(dm.conversationId);
            if (queued) freshness = std::max(freshness, millisOf(queued));
        }
        row.key.freshness = freshness;
        row.key.unread = (unread && unread(dm.conversationId)) || dm.manualUnread;
        row.key.self = selfId && dm.user.id == *selfId;
        if (!whole && !(before == row.key)) changed.push_back(index);
        ++index;
    }
    chats_ = chats;
    if (whole || changed.size() > kPatchLimit || order_.size() != rows_.size()) {
        sortAll();
    } else if (!changed.empty()) {
        for (std::uint32_t row : changed) {
            const auto at = std::find(order_.begin(), order_.end(), row);
            const auto position = static_cast<std::size_t>(at - order_.begin());
            const bool fits = (position == 0 || before(order_[position - 1], row)) &&
                              (position + 1 == order_.size() || before(row, order_[position + 1]));
            if (fits) continue;
            order_.erase(at);
            const auto place =
                std::lower_bound(order_.begin(), order_.end(), row,
                                 [this](std::uint32_t a, std::uint32_t b) { return before(a, b); });
            order_.insert(place, row);
        }
    }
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
