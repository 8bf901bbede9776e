#pragma once

// Rules on rail layouts (the order of the server rail with its folders): place and folder keys, the
// layout normalised against the joined servers, and the edits that drags and menus make. Every rule returns
// the input list itself when nothing changes, so callers see at once that there is nothing to save.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <variant>

#include "core/contracts/server.gen.h"
#include "core/json/list.h"

namespace talemo::rail {

using RailLayout = json::List<contracts::RailItemPayload>;

QString railServerPlace(const QString& serverId);
// The folder's id, else "new:" and its first server id ("new:" alone for an empty folder).
QString railFolderKey(const contracts::ServerFolderPayload& folder);
QString railFolderPlace(const QString& folderKey);
// The place key of an item: "s:" and the server id, or "f:" and the folder key.
QString railPlaceOf(const contracts::RailItemPayload& item);

bool sameRailLayout(const RailLayout& a, const RailLayout& b);
// The layout against the joined servers: unknown and repeated servers dropped (the first place wins),
// empty folders dropped, servers the layout does not name appended in server-list order.
RailLayout railLayoutFor(const RailLayout& layout, const QStringList& serverIds);
QStringList railFlatOrder(const RailLayout& layout);
RailLayout railWithFolderDissolved(const RailLayout& layout, const QString& folderKey);
RailLayout railWithFolderLook(const RailLayout& layout, const QString& folderKey,
                              const std::optional<QString>& color, const QString& name);
std::optional<contracts::ServerFolderPayload> railFolderOf(const RailLayout& layout, const QString& serverId);

// Where a dragged server lands.
struct RailDropBeside {
    QString place;
    bool after = false;
    bool operator==(const RailDropBeside&) const = default;
};
struct RailDropOnServer {
    QString server;
    bool operator==(const RailDropOnServer&) const = default;
};
struct RailDropIntoFolder {
    QString folder;                 // folder key
    std::optional<QString> before;  // a server of the folder, or none for its end
    bool operator==(const RailDropIntoFolder&) const = default;
};
struct RailDropLast {
    bool operator==(const RailDropLast&) const = default;
};
using RailDrop = std::variant<RailDropBeside, RailDropOnServer, RailDropIntoFolder, RailDropLast>;
QString railDropText(const RailDrop& drop);

RailLayout railWithServerMoved(const RailLayout& layout, const QString& serverId, const RailDrop& drop);
RailLayout railWithServerOut(const RailLayout& layout, const QString& serverId);
RailLayout railWithServerIn(const RailLayout& layout, const QString& serverId, const QString& folderKey);
RailLayout railWithNewFolder(const RailLayout& layout, const QString& serverId);
RailLayout railWithFolderMoved(const RailLayout& layout, const QString& folderKey,
                               const RailDropBeside& drop);

// Names of a folder's servers: fewer than three joined with ", ", else `more` of the first two and the
// count of the others.
QString railFolderServersLine(const QStringList& names,
                              const std::function<QString(const QString&, const QString&, int)>& more);

}  // namespace talemo::rail
