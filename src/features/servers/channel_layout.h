#pragma once

// The order in which a server's categories and channels are shown, the sections of the sidebar's channel
// list, and the arrangements sent to the gateway and read back. Pure functions over the immutable detail.

#include <QSet>
#include <QString>
#include <compare>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/contracts/server.gen.h"
#include "core/json/list.h"
#include "core/json/map.h"
#include "core/net/ops/server_results.gen.h"

namespace talemo::i18n {
class Translator;
}

namespace talemo::servers {

using net::ArrangedPlace;
using net::ChannelLayoutGroup;
using net::ChannelsArranged;
using ChannelLayout = std::vector<ChannelLayoutGroup>;

// One section of the sidebar's channel list; no category for the channels without one.
struct ChannelSection {
    std::optional<contracts::ChannelCategoryPayload> category = std::nullopt;
    std::vector<contracts::ChannelPayload> channels = {};
    bool folded = false;

    bool operator==(const ChannelSection&) const = default;
};

// Position order: smaller position first, equal positions by id as plain text (so "10" before "9").
int byPosition(std::int64_t a, std::int64_t b, const QString& idA, const QString& idB);

std::vector<contracts::ChannelCategoryPayload> sortedCategories(const contracts::ServerDetailPayload& detail);
std::vector<contracts::ChannelPayload> sortedChannels(const contracts::ServerDetailPayload& detail);
// Every temporary room moved right behind its entry channel (oldest room first), carrying the entry's
// category. A list without such rooms comes back as it is.
std::vector<contracts::ChannelPayload> roomsAfterEntries(std::vector<contracts::ChannelPayload> channels);

struct SectionInputs {
    bool showEmpty = false;
    QSet<QString> collapsed = {};
    std::optional<QString> openChannelId = std::nullopt;
    std::optional<QString> voiceChannelId = std::nullopt;
    QSet<QString> mentionIds = {};
    QString query = {};
};
std::vector<ChannelSection> channelSections(const contracts::ServerDetailPayload& detail,
                                            const SectionInputs& inputs);

QString categoryLabel(const i18n::Translator& tr, const contracts::ChannelCategoryPayload& category);

// The layout as shown: the group without category first, then every category (empty ones too); temporary
// rooms take no part.
ChannelLayout currentLayout(const contracts::ServerDetailPayload& detail);
// That category moved by `delta` places; none when nothing moves.
std::optional<ChannelLayout> layoutWithCategoryMoved(const contracts::ServerDetailPayload& detail,
                                                     const QString& categoryId, std::int64_t delta);
// The layout with one channel taken out and put after / before a neighbour of the target category (none
// for the group without category); none when the move is impossible or changes nothing.
std::optional<ChannelLayout> layoutWithChannelMoved(const contracts::ServerDetailPayload& detail,
                                                    const QString& channelId,
                                                    const std::optional<QString>& afterId,
                                                    const std::optional<QString>& beforeId,
                                                    const std::optional<QString>& categoryId);
bool sameLayout(const ChannelLayout& a, const ChannelLayout& b);

contracts::ServerDetailPayload applyLayout(const contracts::ServerDetailPayload& detail,
                                           const ChannelLayout& layout);
// The arrangement applied; the flag tells that it puts a channel of this detail into a category the
// detail lacks.
std::pair<contracts::ServerDetailPayload, bool> applyArranged(const contracts::ServerDetailPayload& detail,
                                                              const ChannelsArranged& arranged);
contracts::ServerDetailPayload withPlaces(const contracts::ServerDetailPayload& detail,
                                          const json::Map<std::int64_t>& categoryPositions,
                                          const json::Map<ArrangedPlace>& places);
contracts::ServerDetailPayload withCategory(const contracts::ServerDetailPayload& detail,
                                            const contracts::ChannelCategoryPayload& category);
contracts::ServerDetailPayload withoutCategory(const contracts::ServerDetailPayload& detail,
                                               const QString& categoryId);
// The channel dropped (every entry with that id); its category goes too when it held nothing else.
contracts::ServerDetailPayload withoutHiddenChannel(const contracts::ServerDetailPayload& detail,
                                                    const QString& channelId);
// Positions set from the map, then the whole list sorted by position order; categories untouched.
contracts::ServerDetailPayload withChannelPositions(const contracts::ServerDetailPayload& detail,
                                                    const json::Map<std::int64_t>& positions);

// One row of the sidebar as a drop sees it: a category header (caption) or a channel.
struct SidebarRow {
    bool caption = false;
    QString id = {};
};
struct DropPlace {
    std::optional<QString> afterId = std::nullopt;
    std::optional<QString> beforeId = std::nullopt;
    std::optional<QString> categoryId = std::nullopt;

    bool operator==(const DropPlace&) const = default;
};
// Where the row at `from` lands when dropped at `to`; none for no move, a header, or a place outside.
std::optional<DropPlace> dropPlace(const std::vector<SidebarRow>& rows, int from, int to);

}  // namespace talemo::servers
