#pragma once

// The node search palette: a floating chooser over the editor (route "control-node-search", a transparent
// barrier that a click outside or Escape dismisses), placed at the pointer and kept 8 px inside the window.
// It lists the catalog's nodes by group, filters them as the user types and gives back the type picked;
// for a dropped wire it offers only the nodes the wire can land on.
//
//   std::optional<QString> type = co_await showNodeSearch(page, catalog, kinds, globalPos, recent, tr);

#include <QCoroTask>
#include <QWidget>
#include <memory>
#include <optional>

#include "features/control/console/console_input.h"
#include "features/control/scenario_editor/model/node_search_rules.h"
#include "shared/widgets/app_icon.h"

namespace talemo::control {

struct NodeSearchOptions {
    std::function<bool(const contracts::CatalogNode&)> only{};
    std::optional<NodeSearchWire> wire{};
};

// The picked type ("promote_variable" for the promote entry), or none when dismissed.
QCoro::Task<std::optional<QString>> showNodeSearch(QWidget* context,
                                                   std::shared_ptr<const contracts::ControlCatalog> catalog,
                                                   QStringList kinds, QPointF global, QStringList recentTypes,
                                                   i18n::Translator tr, NodeSearchOptions options = {});

// The icon of a palette group.
ui::AppIconName nodeSearchGroupIcon(const QString& group);

}  // namespace talemo::control
