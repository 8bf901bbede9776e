#pragma once

// The pick lists of the property kinds whose values are chosen from a list (channels, controls,
// scenarios, roles, cards, webhooks, enumerations): their entries, what stands for the current value, and
// what a pick does.

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/contracts/control/control_catalog.gen.h"
#include "core/i18n/translator.h"
#include "features/control/scenario_editor/model/prop_choices.h"
#include "features/control/scenario_graph.h"

namespace talemo::control {

struct PropListItem {
    QString id;
    QString label;
    bool operator==(const PropListItem&) const = default;
};

struct PropList {
    // For a list of several choices: whether an id is chosen; none for a single-choice list.
    std::function<bool(const QString& id)> chosen{};
    QString empty;  // the one disabled row shown without items
    std::vector<PropListItem> items;
    std::function<void(const QString& id)> onPick{};
    QString shown;  // the words for the current value
};

// The pick list of a property, or none for a kind chosen otherwise. `bind` binds the node to a channel;
// `set` sets one of the node's properties (none removes it).
std::optional<PropList> propListOf(const i18n::Translator& tr, const contracts::CatalogProp& prop,
                                   const GraphNode& node, const ScenarioGraph& graph,
                                   const PropChoices& choices,
                                   std::function<void(const QString& channelId)> bind,
                                   std::function<void(const QString& prop, std::optional<Json> value)> set);

}  // namespace talemo::control
