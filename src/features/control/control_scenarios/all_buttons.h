#pragma once

// The list of all of a console's buttons inside the all-buttons menu: a tap presses one, a right click opens
// its menu. Where the user may order the buttons on the phone, each row has a grip and the rows drag into a
// new order. The list keeps its own order while the menu is open; when the row's buttons change meanwhile,
// it keeps that order for the buttons it knows, drops the gone ones and appends the new.

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "core/contracts/control/control_scenario.gen.h"

namespace talemo::ui {
class ReorderableList;
}  // namespace talemo::ui

namespace talemo::control {

// The ids of the list after the row's buttons became `fresh`: the known ids in `local` order, then the new
// ones in `fresh` order.
QStringList allButtonsMerged(const QStringList& local, const QStringList& fresh);
// The order after moving the entry at `from` so that it ends at `to`; none when nothing moves.
std::optional<QStringList> allButtonsMoved(QStringList ids, int from, int to);

class AllButtonsList : public QWidget {
public:
    struct Hooks {
        std::function<void(const contracts::ControlScenarioSummary&)> pick;
        std::function<void(const contracts::ControlScenarioSummary&, QPoint global)> menu;
        std::function<void(const QStringList& ids)> order;
    };
    AllButtonsList(const std::vector<contracts::ControlScenarioSummary>& buttons, bool reorder, Hooks hooks,
                   QWidget* parent = nullptr);
    // The row's buttons now, in the row's order.
    void setButtons(const std::vector<contracts::ControlScenarioSummary>& buttons);
    QStringList ids() const;

private:
    void rebuild();
    QWidget* item(const contracts::ControlScenarioSummary& summary);

    bool reorder_ = false;
    Hooks hooks_;
    std::vector<contracts::ControlScenarioSummary> list_;
    ui::ReorderableList* rows_ = nullptr;
    QWidget* column_ = nullptr;
};

}  // namespace talemo::control
