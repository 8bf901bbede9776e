#include "features/rail/rail_rules.h"

#include <QSet>
#include <vector>

namespace talemo::rail {

using contracts::RailItemPayload;
using contracts::ServerFolderPayload;

namespace {

struct Place {
    QString key;
    RailItemPayload item;
};

RailItemPayload serverItem(const QString& id) {
    RailItemPayload item;
    item.serverId = id;
    return item;
}

RailItemPayload folderItem(ServerFolderPayload folder) {
    RailItemPayload item;
    item.folder = std::move(folder);
    return item;
}

bool holds(const ServerFolderPayload& folder, const QString& serverId) {
    for (const QString& id : folder.serverIds) {
        if (id == serverId) return true;
    }
    return false;
}

std::vector<Place> places(const RailLayout& layout) {
    std::vector<Place> out;
    out.reserve(layout.size());
    for (const auto& item : layout) out.push_back({railPlaceOf(item), item});
    return out;
}

void takeOut(std::vector<Place>& list, const QString& serverId) {
    std::vector<Place> out;
    out.reserve(list.size());
    for (Place& place : list) {
        if (place.item.folder) {
            if (holds(*place.item.folder, serverId)) {
                ServerFolderPayload folder = *place.item.folder;
                std::vector<QString> ids;
                for (const QString& id : folder.serverIds) {
                    if (id != serverId) ids.push_back(id);
                }
                folder.serverIds = json::List<QString>(std::move(ids));
                // The key stays the one of the folder before, so drops aimed at it still find it.
                out.push_back({place.key, folderItem(std::move(folder))});
                continue;
            }
        } else if (place.item.serverId == serverId) {
            continue;
        }
        out.push_back(std::move(place));
    }
    list = std::move(out);
}

RailLayout toLayout(const std::vector<Place>& list) {
    std::vector<RailItemPayload> items;
    for (const Place& place : list) {
        if (place.item.folder && place.item.folder->serverIds.empty()) continue;
        items.push_back(place.item);
    }
    return RailLayout(std::move(items));
}

RailLayout sameOr(const RailLayout& input, RailLayout result) {
    return sameRailLayout(input, result) ? input : result;
}

std::optional<std::size_t> find(const std::vector<Place>& list, const QString& key) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].key == key) return i;
    }
    return std::nullopt;
}

}  // namespace

QString railServerPlace(const QString& serverId) {
    return QStringLiteral("s:") + serverId;
}

QString railFolderKey(const ServerFolderPayload& folder) {
    if (!folder.id.isEmpty()) return folder.id;
    return QStringLiteral("new:") + (folder.serverIds.empty() ? QString() : folder.serverIds.front());
}

QString railFolderPlace(const QString& folderKey) {
    return QStringLiteral("f:") + folderKey;
}

QString railPlaceOf(const RailItemPayload& item) {
    if (item.folder) return railFolderPlace(railFolderKey(*item.folder));
    return railServerPlace(item.serverId.value_or(QString()));
}

bool sameRailLayout(const RailLayout& a, const RailLayout& b) {
    if (&a.items() == &b.items()) return true;
    return a == b;
}

RailLayout railLayoutFor(const RailLayout& layout, const QStringList& serverIds) {
    const QSet<QString> known(serverIds.begin(), serverIds.end());
    QSet<QString> placed;
    std::vector<RailItemPayload> result;
    for (const auto& item : layout) {
        if (item.folder) {
            std::vector<QString> taken;
            for (const QString& id : item.folder->serverIds) {
                if (!known.contains(id) || placed.contains(id)) continue;
                placed.insert(id);
                taken.push_back(id);
            }
            if (taken.empty()) continue;
            if (taken.size() == item.folder->serverIds.size()) {
                result.push_back(item);
            } else {
                ServerFolderPayload folder = *item.folder;
                folder.serverIds = json::List<QString>(std::move(taken));
                result.push_back(folderItem(std::move(folder)));
            }
            continue;
        }
        if (!item.serverId || !known.contains(*item.serverId) || placed.contains(*item.serverId)) continue;
        placed.insert(*item.serverId);
        result.push_back(item);
    }
    for (const QString& id : serverIds) {
        if (placed.contains(id)) continue;
        placed.insert(id);
        result.push_back(serverItem(id));
    }
    return sameOr(layout, RailLayout(std::move(result)));
}

QStringList railFlatOrder(const RailLayout& layout) {
    QStringList out;
    for (const auto& item : layout) {
        if (item.folder) {
            for (const QString& id : item.folder->serverIds) out.append(id);
        } else if (item.serverId) {
            out.append(*item.serverId);
        }
    }
    return out;
}

RailLayout railWithFolderDissolved(const RailLayout& layout, const QString& folderKey) {
    std::vector<RailItemPayload> out;
    bool changed = false;
    for (const auto& item : layout) {
        if (item.folder && railFolderKey(*item.folder) == folderKey) {
            changed = true;
            for (const QString& id : item.folder->serverIds) out.push_back(serverItem(id));
            continue;
        }
        out.push_back(item);
    }
    return changed ? RailLayout(std::move(out)) : layout;
}

RailLayout railWithFolderLook(const RailLayout& layout, const QString& folderKey,
                              const std::optional<QString>& color, const QString& name) {
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const auto& item = layout[i];
        if (!item.folder || railFolderKey(*item.folder) != folderKey) continue;
        if (item.folder->name == name && item.folder->color == color) return layout;
        ServerFolderPayload folder = *item.folder;
        folder.name = name;
        folder.color = color;
        return layout.replacedAt(i, folderItem(std::move(folder)));
    }
    return layout;
}

std::optional<ServerFolderPayload> railFolderOf(const RailLayout& layout, const QString& serverId) {
    for (const auto& item : layout) {
        if (item.folder && holds(*item.folder, serverId)) return *item.folder;
    }
    return std::nullopt;
}

QString railDropText(const RailDrop& drop) {
    struct Text {
        QString operator()(const RailDropBeside& d) const {
            return QStringLiteral("beside(%1, %2)")
                .arg(d.place, d.after ? QStringLiteral("after") : QStringLiteral("before"));
        }
        QString operator()(const RailDropOnServer& d) const { return QStringLiteral("on(%1)").arg(d.server); }
        QString operator()(const RailDropIntoFolder& d) const {
            return QStringLiteral("into(%1, before: %2)")
                .arg(d.folder, d.before.value_or(QStringLiteral("null")));
        }
        QString operator()(const RailDropLast&) const { return QStringLiteral("last"); }
    };
    return std::visit(Text{}, drop);
}

RailLayout railWithServerMoved(const RailLayout& layout, const QString& serverId, const RailDrop& drop) {
    std::vector<Place> list = places(layout);
    if (const auto* beside = std::get_if<RailDropBeside>(&drop)) {
        if (beside->place == railServerPlace(serverId)) return layout;
        takeOut(list, serverId);
        const auto at = find(list, beside->place);
        if (!at) return layout;
        const auto position = static_cast<std::ptrdiff_t>(*at + (beside->after ? 1 : 0));
        list.insert(list.begin() + position, Place{railServerPlace(serverId), serverItem(serverId)});
    } else if (const auto* on = std::get_if<RailDropOnServer>(&drop)) {
        if (on->server == serverId) return layout;
        takeOut(list, serverId);
        const auto at = find(list, railServerPlace(on->server));
        if (!at) return layout;
        ServerFolderPayload folder;
        folder.serverIds = json::List<QString>({on->server, serverId});
        list[*at] = Place{QString(), folderItem(std::move(folder))};
    } else if (const auto* into = std::get_if<RailDropIntoFolder>(&drop)) {
        if (into->before == serverId) return layout;
        takeOut(list, serverId);
        const auto at = find(list, railFolderPlace(into->folder));
        if (!at || !list[*at].item.folder) return layout;
        ServerFolderPayload folder = *list[*at].item.folder;
        std::vector<QString> ids = folder.serverIds.toVector();
        auto position = ids.end();
        if (into->before) position = std::find(ids.begin(), ids.end(), *into->before);
        ids.insert(position, serverId);
        folder.serverIds = json::List<QString>(std::move(ids));
        list[*at].item = folderItem(std::move(folder));
    } else {
        takeOut(list, serverId);
        list.push_back(Place{railServerPlace(serverId), serverItem(serverId)});
    }
    return sameOr(layout, toLayout(list));
}

RailLayout railWithServerOut(const RailLayout& layout, const QString& serverId) {
    const auto folder = railFolderOf(layout, serverId);
    if (!folder) return layout;
    return railWithServerMoved(
        layout, serverId, RailDropBeside{.place = railFolderPlace(railFolderKey(*folder)), .after = true});
}

RailLayout railWithServerIn(const RailLayout& layout, const QString& serverId, const QString& folderKey) {
    const auto folder = railFolderOf(layout, serverId);
    if (folder && railFolderKey(*folder) == folderKey) return layout;
    return railWithServerMoved(layout, serverId,
                               RailDropIntoFolder{.folder = folderKey, .before = std::nullopt});
}

RailLayout railWithNewFolder(const RailLayout& layout, const QString& serverId) {
    const RailLayout out = railWithServerOut(layout, serverId);
    std::vector<RailItemPayload> items;
    items.reserve(out.size());
    for (const auto& item : out) {
        if (!item.folder && item.serverId == serverId) {
            ServerFolderPayload folder;
            folder.serverIds = json::List<QString>({serverId});
            items.push_back(folderItem(std::move(folder)));
            continue;
        }
        items.push_back(item);
    }
    return RailLayout(std::move(items));
}

RailLayout railWithFolderMoved(const RailLayout& layout, const QString& folderKey,
                               const RailDropBeside& drop) {
    const QString own = railFolderPlace(folderKey);
    if (drop.place == own) return layout;
    std::vector<Place> list = places(layout);
    const auto at = find(list, own);
    if (!at) return layout;
    Place moved = list[*at];
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*at));
    const auto target = find(list, drop.place);
    if (!target) return layout;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(*target + (drop.after ? 1 : 0)), std::move(moved));
    return sameOr(layout, toLayout(list));
}

QString railFolderServersLine(const QStringList& names,
                              const std::function<QString(const QString&, const QString&, int)>& more) {
    if (names.size() < 3) return names.join(QStringLiteral(", "));
    return more(names[0], names[1], static_cast<int>(names.size()) - 2);
}

}  // namespace talemo::rail
