#pragma once

// Carrying a server or a folder along the rail: what is carried, where it would land for a pointer
// position, and what landing does to the rail layout. Pure: the places' boxes come in as rectangles in the
// coordinates of the places' column.

#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "features/rail/rail_layout_controller.h"
#include "features/rail/rail_rules.h"

namespace talemo::shell {

using rail::RailDrop;
using rail::RailEntry;
using rail::RailLayout;

struct RailCarry {
    std::optional<QString> itemId = std::nullopt;     // the carried server
    std::optional<QString> folderKey = std::nullopt;  // or the carried folder
    std::optional<RailDrop> drop = std::nullopt;      // where it would land now
    std::optional<qreal> lineY = std::nullopt;        // the insertion line, when the target has one
    std::optional<qreal> lineLeft = std::nullopt;
    std::optional<qreal> lineRight = std::nullopt;
    bool operator==(const RailCarry&) const = default;
};

// What the target walk visits, one per rail entry in rail order.
struct RailSpotItem {
    QString serverId;
    bool operator==(const RailSpotItem&) const = default;
};
struct RailSpotFolder {
    QString folderKey;
    QString folderId;
    QStringList serverIds;
    bool operator==(const RailSpotFolder&) const = default;
};
using RailSpot = std::variant<RailSpotItem, RailSpotFolder>;
QString railSpotKey(const RailSpot& spot);  // "s:" + server id, "f:" + folder key
std::vector<RailSpot> railSpotsOf(const std::vector<RailEntry>& entries);

// The layout a carry is measured against: the stored one against the joined servers once loaded, else one
// place per joined server.
RailLayout railCarryLayout(const rail::RailLayoutState& state, const QStringList& serverIds);
// The layout after the carry lands on `drop`; the very same list when that changes nothing (a carried
// folder only moves beside a place).
RailLayout railCarryMoved(const RailLayout& layout, const RailCarry& carry, const RailDrop& drop);

// Boxes of the places by box key: "s:" / "f:" + key for top-level places, "h:" + folder key for a folder's
// head, "i:" + server id for a server inside an open folder. Missing keys are not laid out.
using RailBoxes = std::map<QString, QRectF>;

struct RailCarryField {
    std::vector<RailSpot> spots;
    QSet<QString> open;               // ids of the open folders
    bool folders = true;              // folders supported: else only before / after targets
    std::optional<qreal> reachAbove;  // how far above the top a pointer still finds a target; none: unlimited
    std::optional<qreal> reachBelow;  // none: unlimited
    RailLayout layout;                // the carry layout
    QSizeF size;                      // of the places' column
    RailBoxes boxes;
};

// The carry with the target and insertion line for the pointer at `at` (column coordinates); a target
// that would change nothing is none.
RailCarry railCarryAt(const RailCarryField& field, const RailCarry& carry, QPointF at);

}  // namespace talemo::shell
