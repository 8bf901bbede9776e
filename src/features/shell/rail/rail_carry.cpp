#include "features/shell/rail/rail_carry.h"

namespace talemo::shell {

using rail::RailDropBeside;
using rail::RailDropIntoFolder;
using rail::RailDropLast;
using rail::RailDropOnServer;

namespace {

constexpr qreal kSideReach = 24;  // how far left and right of the column a pointer still finds a target
constexpr qreal kEdge = 12;       // the band at the top and bottom of a box that means before / after
constexpr qreal kSlack = 4;

const QRectF* boxOf(const RailBoxes& boxes, const QString& key) {
    const auto found = boxes.find(key);
    if (found == boxes.end() || !found->second.isValid()) return nullptr;
    return &found->second;
}

RailDrop beside(const QString& place, bool after) {
    return RailDropBeside{place, after};
}

// The target over one spot, before the check that it changes anything.
std::optional<RailDrop> targetOver(const RailCarryField& field, const RailCarry& carry, const RailSpot& spot,
                                   const QRectF& box, qreal y) {
    const QString key = railSpotKey(spot);
    if (carry.folderKey) {
        if (const auto* folder = std::get_if<RailSpotFolder>(&spot);
            folder && folder->folderKey == *carry.folderKey)
            return std::nullopt;
        return beside(key, y > box.center().y());
    }
    if (const auto* item = std::get_if<RailSpotItem>(&spot)) {
        if (carry.itemId == item->serverId) return std::nullopt;
        if (!field.folders) return beside(key, y > box.center().y());
        if (y < box.top() + kEdge) return beside(key, false);
        if (y > box.bottom() - kEdge) return beside(key, true);
        return RailDropOnServer{item->serverId};
    }
    const auto& folder = std::get<RailSpotFolder>(spot);
    if (!field.folders) return beside(key, y > box.center().y());
    if (!field.open.contains(folder.folderId)) {
        if (y < box.top() + kEdge) return beside(key, false);
        if (y <= box.bottom() - kEdge) return RailDropIntoFolder{folder.folderKey, std::nullopt};
        return beside(key, true);
    }
    if (y > box.bottom()) return beside(key, true);
    if (const QRectF* head = boxOf(field.boxes, QStringLiteral("h:") + folder.folderKey)) {
        if (y < head->top() + kEdge) return beside(key, false);
        if (y <= head->bottom() + kSlack) {
            return RailDropIntoFolder{
                folder.folderKey,
                folder.serverIds.isEmpty() ? std::nullopt : std::optional<QString>(folder.serverIds.front())};
        }
    }
    for (qsizetype i = 0; i < folder.serverIds.size(); ++i) {
        const QRectF* inner = boxOf(field.boxes, QStringLiteral("i:") + folder.serverIds[i]);
        if (!inner) continue;
        if (y < inner->center().y()) return RailDropIntoFolder{folder.folderKey, folder.serverIds[i]};
        if (i == folder.serverIds.size() - 1) return RailDropIntoFolder{folder.folderKey, std::nullopt};
        if (y <= inner->bottom() + kSlack)
            return RailDropIntoFolder{folder.folderKey, folder.serverIds[i + 1]};
    }
    return RailDropIntoFolder{folder.folderKey, std::nullopt};
}

// The insertion line of a kept target: its y and the box it belongs to.
void placeLine(const RailCarryField& field, const RailDrop& drop, RailCarry& out) {
    auto put = [&](qreal y, const QRectF& box) {
        out.lineY = y;
        out.lineLeft = box.left();
        out.lineRight = box.right();
    };
    if (const auto* b = std::get_if<RailDropBeside>(&drop)) {
        if (const QRectF* box = boxOf(field.boxes, b->place))
            put(b->after ? box->bottom() + 4 : box->top() - 4, *box);
        return;
    }
    const auto* into = std::get_if<RailDropIntoFolder>(&drop);
    if (!into) return;
    const RailSpotFolder* folder = nullptr;
    for (const auto& spot : field.spots) {
        if (const auto* f = std::get_if<RailSpotFolder>(&spot); f && f->folderKey == into->folder) folder = f;
    }
    if (!folder || !field.open.contains(folder->folderId) || folder->serverIds.isEmpty()) return;
    if (into->before) {
        if (const QRectF* box = boxOf(field.boxes, QStringLiteral("i:") + *into->before))
            put(box->top() - 4, *box);
        return;
    }
    if (const QRectF* box = boxOf(field.boxes, QStringLiteral("i:") + folder->serverIds.back()))
        put(box->bottom() - 3, *box);
}

}  // namespace

QString railSpotKey(const RailSpot& spot) {
    if (const auto* item = std::get_if<RailSpotItem>(&spot)) return rail::railServerPlace(item->serverId);
    return rail::railFolderPlace(std::get<RailSpotFolder>(spot).folderKey);
}

std::vector<RailSpot> railSpotsOf(const std::vector<RailEntry>& entries) {
    std::vector<RailSpot> spots;
    spots.reserve(entries.size());
    for (const auto& entry : entries) {
        if (const auto* server = std::get_if<rail::RailServerEntry>(&entry)) {
            spots.emplace_back(RailSpotItem{server->server.id});
            continue;
        }
        const auto& folder = std::get<rail::RailFolderEntry>(entry);
        QStringList ids;
        for (const auto& s : folder.servers) ids.append(s.id);
        spots.emplace_back(RailSpotFolder{folder.key(), folder.folder.id, ids});
    }
    return spots;
}

RailLayout railCarryLayout(const rail::RailLayoutState& state, const QStringList& serverIds) {
    if (state.loaded) return rail::railLayoutFor(state.items, serverIds);
    std::vector<contracts::RailItemPayload> items;
    items.reserve(static_cast<std::size_t>(serverIds.size()));
    for (const QString& id : serverIds) items.push_back(contracts::RailItemPayload{id, std::nullopt});
    return RailLayout(std::move(items));
}

RailLayout railCarryMoved(const RailLayout& layout, const RailCarry& carry, const RailDrop& drop) {
    if (carry.itemId) return rail::railWithServerMoved(layout, *carry.itemId, drop);
    if (carry.folderKey) {
        if (const auto* b = std::get_if<RailDropBeside>(&drop))
            return rail::railWithFolderMoved(layout, *carry.folderKey, *b);
    }
    return layout;
}

RailCarry railCarryAt(const RailCarryField& field, const RailCarry& carry, QPointF at) {
    RailCarry out{carry.itemId, carry.folderKey};
    const qreal x = at.x(), y = at.y();
    if (x < -kSideReach || x > field.size.width() + kSideReach) return out;
    if (field.reachAbove && y < -*field.reachAbove) return out;
    if (field.reachBelow && y > field.size.height() + *field.reachBelow) return out;
    std::optional<RailDrop> answer;
    if (field.spots.empty() && carry.itemId) answer = RailDropLast{};
    for (std::size_t i = 0; i < field.spots.size(); ++i) {
        const RailSpot& spot = field.spots[i];
        const QRectF* box = boxOf(field.boxes, railSpotKey(spot));
        if (!box) continue;
        if (box->bottom() + kSlack >= y || i + 1 == field.spots.size()) {
            answer = targetOver(field, carry, spot, *box, y);
            break;
        }
    }
    if (!answer) return out;
    // A drop that would change nothing offers nothing.
    const RailLayout moved = railCarryMoved(field.layout, carry, *answer);
    if (&moved.items() == &field.layout.items()) return out;
    out.drop = answer;
    placeLine(field, *answer, out);
    return out;
}

}  // namespace talemo::shell
