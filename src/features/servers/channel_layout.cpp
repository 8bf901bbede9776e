#include "features/servers/channel_layout.h"

#include <QHash>
#include <algorithm>

#include "core/i18n/translator.h"

namespace talemo::servers {

using contracts::ChannelCategoryPayload;
using contracts::ChannelPayload;
using contracts::ServerDetailPayload;

namespace {

bool channelBefore(const ChannelPayload& a, const ChannelPayload& b) {
    return byPosition(a.position, b.position, a.id, b.id) < 0;
}

bool categoryBefore(const ChannelCategoryPayload& a, const ChannelCategoryPayload& b) {
    return byPosition(a.position, b.position, a.id, b.id) < 0;
}

// Creation order of temporary rooms: the shorter id first, equal lengths as text.
bool older(const ChannelPayload& a, const ChannelPayload& b) {
    if (a.id.size() != b.id.size()) return a.id.size() < b.id.size();
    return a.id < b.id;
}

QSet<QString> categoryIds(const ServerDetailPayload& detail) {
    QSet<QString> ids;
    if (detail.categories) {
        for (const ChannelCategoryPayload& c : *detail.categories) ids.insert(c.id);
    }
    return ids;
}

// The category a channel is shown in: its own when the detail has it, none otherwise.
std::optional<QString> effectiveCategory(const ChannelPayload& channel, const QSet<QString>& known) {
    if (channel.categoryId && known.contains(*channel.categoryId)) return channel.categoryId;
    return std::nullopt;
}

}  // namespace

int byPosition(std::int64_t a, std::int64_t b, const QString& idA, const QString& idB) {
    if (a != b) return a < b ? -1 : 1;
    return QString::compare(idA, idB, Qt::CaseSensitive);
}

std::vector<ChannelCategoryPayload> sortedCategories(const ServerDetailPayload& detail) {
    std::vector<ChannelCategoryPayload> out;
    if (detail.categories) out = detail.categories->toVector();
    std::stable_sort(out.begin(), out.end(), categoryBefore);
    return out;
}

std::vector<ChannelPayload> sortedChannels(const ServerDetailPayload& detail) {
    std::vector<ChannelPayload> out = detail.channels.toVector();
    std::stable_sort(out.begin(), out.end(), channelBefore);
    return roomsAfterEntries(std::move(out));
}

std::vector<ChannelPayload> roomsAfterEntries(std::vector<ChannelPayload> channels) {
    QSet<QString> ids;
    for (const ChannelPayload& c : channels) ids.insert(c.id);
    QHash<QString, std::vector<const ChannelPayload*>> rooms;
    const auto groupedEntry = [&ids](const ChannelPayload& c) -> const QString* {
        if (c.room && c.room->entryId && ids.contains(*c.room->entryId)) return &*c.room->entryId;
        return nullptr;
    };
    for (const ChannelPayload& c : channels) {
        if (const QString* entry = groupedEntry(c)) rooms[*entry].push_back(&c);
    }
    if (rooms.isEmpty()) return channels;
    std::vector<ChannelPayload> out;
    out.reserve(channels.size());
    for (const ChannelPayload& c : channels) {
        if (groupedEntry(c)) continue;
        out.push_back(c);
        const auto group = rooms.constFind(c.id);
        if (group == rooms.constEnd()) continue;
        std::vector<const ChannelPayload*> sorted = *group;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const ChannelPayload* a, const ChannelPayload* b) { return older(*a, *b); });
        for (const ChannelPayload* room : sorted) {
            ChannelPayload copy = *room;
            copy.categoryId = c.categoryId;
            out.push_back(std::move(copy));
        }
    }
    return out;
}

std::vector<ChannelSection> channelSections(const ServerDetailPayload& detail, const SectionInputs& inputs) {
    const std::vector<ChannelCategoryPayload> categories = sortedCategories(detail);
    QSet<QString> known;
    for (const ChannelCategoryPayload& c : categories) known.insert(c.id);
    const std::vector<ChannelPayload> channels = sortedChannels(detail);
    const QString query = inputs.query.trimmed().toLower();
    const auto matches = [&query](const ChannelPayload& c) {
        return query.isEmpty() || c.name.toLower().contains(query);
    };
    std::vector<ChannelSection> out;
    ChannelSection loose;
    for (const ChannelPayload& c : channels) {
        if (!effectiveCategory(c, known) && matches(c)) loose.channels.push_back(c);
    }
    if (!loose.channels.empty()) out.push_back(std::move(loose));
    for (const ChannelCategoryPayload& category : categories) {
        std::vector<ChannelPayload> all;
        std::vector<ChannelPayload> hits;
        for (const ChannelPayload& c : channels) {
            if (effectiveCategory(c, known) != category.id) continue;
            all.push_back(c);
            if (matches(c)) hits.push_back(c);
        }
        if (!query.isEmpty() && hits.empty()) continue;
        if (all.empty() && !inputs.showEmpty) continue;
        const bool folded = query.isEmpty() && inputs.collapsed.contains(category.id);
        ChannelSection section{.category = category, .folded = folded};
        for (ChannelPayload& c : hits) {
            if (folded && c.id != inputs.openChannelId && c.id != inputs.voiceChannelId &&
                !inputs.mentionIds.contains(c.id)) {
                continue;
            }
            section.channels.push_back(std::move(c));
        }
        out.push_back(std::move(section));
    }
    return out;
}

QString categoryLabel(const i18n::Translator& tr, const ChannelCategoryPayload& category) {
    if (category.name) return *category.name;
    if (category.defaultKind == QStringLiteral("voice")) return tr.t("channel.section.voice");
    return tr.t("channel.section.text");
}

ChannelLayout currentLayout(const ServerDetailPayload& detail) {
    const std::vector<ChannelCategoryPayload> categories = sortedCategories(detail);
    QSet<QString> known;
    for (const ChannelCategoryPayload& c : categories) known.insert(c.id);
    const std::vector<ChannelPayload> channels = sortedChannels(detail);
    ChannelLayout layout;
    layout.reserve(categories.size() + 1);
    std::vector<QString> loose;
    QHash<QString, std::vector<QString>> byCategory;
    for (const ChannelPayload& c : channels) {
        if (c.room) continue;
        if (const std::optional<QString> category = effectiveCategory(c, known)) {
            byCategory[*category].push_back(c.id);
        } else {
            loose.push_back(c.id);
        }
    }
    layout.push_back(ChannelLayoutGroup{.categoryId = std::nullopt, .channelIds = std::move(loose)});
    for (const ChannelCategoryPayload& c : categories) {
        layout.push_back(ChannelLayoutGroup{.categoryId = c.id, .channelIds = byCategory.value(c.id)});
    }
    return layout;
}

bool sameLayout(const ChannelLayout& a, const ChannelLayout& b) {
    return a == b;
}

std::optional<ChannelLayout> layoutWithCategoryMoved(const ServerDetailPayload& detail,
                                                     const QString& categoryId, std::int64_t delta) {
    ChannelLayout layout = currentLayout(detail);
    const auto first = layout.begin() + 1;
    const auto found = std::find_if(first, layout.end(), [&categoryId](const ChannelLayoutGroup& g) {
        return g.categoryId == categoryId;
    });
    if (found == layout.end() || delta == 0) return std::nullopt;
    const std::int64_t index = found - first;
    const std::int64_t target = index + delta;
    const auto count = static_cast<std::int64_t>(layout.size()) - 1;
    if (target < 0 || target >= count) return std::nullopt;
    ChannelLayoutGroup moved = std::move(*found);
    layout.erase(found);
    layout.insert(layout.begin() + 1 + target, std::move(moved));
    return layout;
}

std::optional<ChannelLayout> layoutWithChannelMoved(const ServerDetailPayload& detail,
                                                    const QString& channelId,
                                                    const std::optional<QString>& afterId,
                                                    const std::optional<QString>& beforeId,
                                                    const std::optional<QString>& categoryId) {
    const ChannelLayout current = currentLayout(detail);
    std::vector<std::vector<QString>> groups;
    groups.reserve(current.size());
    for (const ChannelLayoutGroup& g : current) groups.push_back(g.channelIds.toVector());
    const auto holds = [](const std::vector<QString>& ids, const QString& id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    std::size_t source = groups.size();
    std::size_t target = groups.size();
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (source == groups.size() && holds(groups[i], channelId)) source = i;
        if (target == groups.size() && current[i].categoryId == categoryId) target = i;
    }
    if (source == groups.size() || target == groups.size()) return std::nullopt;
    std::vector<QString>& from = groups[source];
    from.erase(std::find(from.begin(), from.end(), channelId));
    std::vector<QString>& into = groups[target];
    const auto channelOf = [&detail](const QString& id) -> const ChannelPayload* {
        for (const ChannelPayload& c : detail.channels) {
            if (c.id == id) return &c;
        }
        return nullptr;
    };
    const auto entryOf = [&channelOf](const std::optional<QString>& id) -> std::optional<QString> {
        if (!id) return std::nullopt;
        const ChannelPayload* c = channelOf(*id);
        if (!c || !c->room) return std::nullopt;
        return c->room->entryId;
    };
    const auto indexIn = [&into](const std::optional<QString>& id) -> std::optional<std::size_t> {
        if (!id) return std::nullopt;
        const auto it = std::find(into.begin(), into.end(), *id);
        if (it == into.end()) return std::nullopt;
        return static_cast<std::size_t>(it - into.begin());
    };
    std::optional<std::size_t> beforeIndex;
    if (beforeId) {
        const ChannelPayload* before = channelOf(*beforeId);
        if (!before || !before->room) beforeIndex = indexIn(beforeId);
    }
    std::optional<QString> anchor = entryOf(beforeId);
    if (!anchor) anchor = entryOf(afterId);
    if (!anchor) anchor = afterId;
    const std::optional<std::size_t> anchorIndex = indexIn(anchor);
    if (beforeIndex) {
        into.insert(into.begin() + static_cast<std::ptrdiff_t>(*beforeIndex), channelId);
    } else if (!anchorIndex) {
        into.push_back(channelId);
    } else {
        into.insert(into.begin() + static_cast<std::ptrdiff_t>(*anchorIndex + 1), channelId);
    }
    ChannelLayout next;
    next.reserve(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        next.push_back(
            ChannelLayoutGroup{.categoryId = current[i].categoryId, .channelIds = std::move(groups[i])});
    }
    if (sameLayout(next, current)) return std::nullopt;
    return next;
}

ServerDetailPayload applyLayout(const ServerDetailPayload& detail, const ChannelLayout& layout) {
    std::vector<json::Map<std::int64_t>::Entry> categories;
    QSet<QString> placedCategories;
    std::vector<json::Map<ArrangedPlace>::Entry> places;
    std::int64_t counter = 0;
    for (const ChannelLayoutGroup& group : layout) {
        if (group.categoryId && !placedCategories.contains(*group.categoryId)) {
            placedCategories.insert(*group.categoryId);
            categories.emplace_back(*group.categoryId, static_cast<std::int64_t>(categories.size()));
        }
        for (const QString& id : group.channelIds) {
            places.emplace_back(id, ArrangedPlace{.categoryId = group.categoryId, .position = ++counter});
        }
    }
    return withPlaces(detail, json::Map<std::int64_t>(std::move(categories)),
                      json::Map<ArrangedPlace>(std::move(places)));
}

ServerDetailPayload withPlaces(const ServerDetailPayload& detail,
                               const json::Map<std::int64_t>& categoryPositions,
                               const json::Map<ArrangedPlace>& places) {
    ServerDetailPayload out = detail;
    if (detail.categories && !categoryPositions.empty()) {
        std::vector<ChannelCategoryPayload> categories = detail.categories->toVector();
        for (ChannelCategoryPayload& c : categories) {
            if (const std::int64_t* position = categoryPositions.find(c.id)) c.position = *position;
        }
        out.categories = json::List<ChannelCategoryPayload>(std::move(categories));
    }
    std::vector<ChannelPayload> channels = detail.channels.toVector();
    for (ChannelPayload& c : channels) {
        if (const ArrangedPlace* place = places.find(c.id)) {
            c.categoryId = place->categoryId;
            c.position = place->position;
        }
    }
    std::stable_sort(channels.begin(), channels.end(), channelBefore);
    out.channels = json::List<ChannelPayload>(std::move(channels));
    return out;
}

std::pair<ServerDetailPayload, bool> applyArranged(const ServerDetailPayload& detail,
                                                   const ChannelsArranged& arranged) {
    const QSet<QString> before = categoryIds(detail);
    QSet<QString> present;
    for (const ChannelPayload& c : detail.channels) present.insert(c.id);
    bool missing = false;
    QSet<QString> heldByPresent;
    QSet<QString> heldByAbsent;
    for (const auto& [id, place] : arranged.places) {
        if (!place.categoryId) continue;
        if (present.contains(id)) {
            heldByPresent.insert(*place.categoryId);
            if (!before.contains(*place.categoryId)) missing = true;
        } else {
            heldByAbsent.insert(*place.categoryId);
        }
    }
    ServerDetailPayload out = withPlaces(detail, arranged.categories, arranged.places);
    if (!out.categories) return {std::move(out), missing};
    std::vector<ChannelCategoryPayload> kept;
    for (const ChannelCategoryPayload& c : *out.categories) {
        if (heldByAbsent.contains(c.id) && !heldByPresent.contains(c.id)) continue;
        kept.push_back(c);
    }
    if (kept.size() != out.categories->size())
        out.categories = json::List<ChannelCategoryPayload>(std::move(kept));
    return {std::move(out), missing};
}

ServerDetailPayload withCategory(const ServerDetailPayload& detail, const ChannelCategoryPayload& category) {
    if (!detail.categories) return detail;
    std::vector<ChannelCategoryPayload> categories;
    for (const ChannelCategoryPayload& c : *detail.categories) {
        if (c.id != category.id) categories.push_back(c);
    }
    categories.push_back(category);
    ServerDetailPayload out = detail;
    out.categories = json::List<ChannelCategoryPayload>(std::move(categories));
    return out;
}

ServerDetailPayload withoutCategory(const ServerDetailPayload& detail, const QString& categoryId) {
    if (!detail.categories) return detail;
    std::vector<ChannelCategoryPayload> categories;
    for (const ChannelCategoryPayload& c : *detail.categories) {
        if (c.id != categoryId) categories.push_back(c);
    }
    std::vector<ChannelPayload> channels = detail.channels.toVector();
    for (ChannelPayload& c : channels) {
        if (c.categoryId == categoryId) c.categoryId = std::nullopt;
    }
    ServerDetailPayload out = detail;
    out.categories = json::List<ChannelCategoryPayload>(std::move(categories));
    out.channels = json::List<ChannelPayload>(std::move(channels));
    return out;
}

ServerDetailPayload withoutHiddenChannel(const ServerDetailPayload& detail, const QString& channelId) {
    std::optional<QString> category;
    std::vector<ChannelPayload> channels;
    channels.reserve(detail.channels.size());
    for (const ChannelPayload& c : detail.channels) {
        if (c.id == channelId) {
            category = c.categoryId;
        } else {
            channels.push_back(c);
        }
    }
    ServerDetailPayload out = detail;
    if (channels.size() == detail.channels.size()) return out;
    if (category && detail.categories) {
        const bool stillHeld =
            std::any_of(channels.begin(), channels.end(),
                        [&category](const ChannelPayload& c) { return c.categoryId == category; });
        if (!stillHeld) {
            std::vector<ChannelCategoryPayload> categories;
            for (const ChannelCategoryPayload& c : *detail.categories) {
                if (c.id != *category) categories.push_back(c);
            }
            out.categories = json::List<ChannelCategoryPayload>(std::move(categories));
        }
    }
    out.channels = json::List<ChannelPayload>(std::move(channels));
    return out;
}

ServerDetailPayload withChannelPositions(const ServerDetailPayload& detail,
                                         const json::Map<std::int64_t>& positions) {
    std::vector<ChannelPayload> channels = detail.channels.toVector();
    for (ChannelPayload& c : channels) {
        if (const std::int64_t* position = positions.find(c.id)) c.position = *position;
    }
    std::stable_sort(channels.begin(), channels.end(), channelBefore);
    ServerDetailPayload out = detail;
    out.channels = json::List<ChannelPayload>(std::move(channels));
    return out;
}

std::optional<DropPlace> dropPlace(const std::vector<SidebarRow>& rows, int from, int to) {
    if (from == to || from < 0 || from >= static_cast<int>(rows.size())) return std::nullopt;
    std::vector<SidebarRow> copy = rows;
    const SidebarRow moved = copy[static_cast<std::size_t>(from)];
    copy.erase(copy.begin() + from);
    if (moved.caption) return std::nullopt;
    if (to < 0 || to > static_cast<int>(copy.size())) return std::nullopt;
    copy.insert(copy.begin() + to, moved);
    DropPlace place;
    for (int i = to - 1; i >= 0; --i) {
        if (copy[static_cast<std::size_t>(i)].caption) {
            place.categoryId = copy[static_cast<std::size_t>(i)].id;
            break;
        }
    }
    const auto at = static_cast<std::size_t>(to);
    if (at + 1 < copy.size() && !copy[at + 1].caption) place.beforeId = copy[at + 1].id;
    if (to >= 1 && !copy[at - 1].caption) place.afterId = copy[at - 1].id;
    return place;
}

}  // namespace talemo::servers
