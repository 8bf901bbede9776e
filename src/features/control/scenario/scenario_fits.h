#pragma once

// What fits into the scenarios tab's toolbar and into one scenario row, chosen from fixed lists of layouts
// by the measured widths of their parts. Pure.

#include <QString>
#include <array>

namespace talemo::control {

struct ToolbarFit {
    bool search = false;    // the permanent 218-wide field, else a 30-px button
    bool workshop = false;  // the workshop button with its label, else the icon alone
    bool create = false;    // "+ " and the create label, else a 28-px plus
    bool updates = false;   // a separate updates chip, else a badge on the workshop icon
    bool operator==(const ToolbarFit&) const = default;
};

// The layouts tried, most generous first; the fallback is all false.
inline constexpr std::array<ToolbarFit, 4> kToolbarFits = {{
    {true, true, true, true},
    {false, true, true, true},
    {false, false, true, true},
    {false, false, false, true},
}};

// The width the bar's content needs under `fit` (a width of 0 is an absent part).
double toolbarNeed(const ToolbarFit& fit, double create, double more, double search, double updates,
                   double filters, double workshop);
// The first layout whose need is at most `limit`, else the fallback.
ToolbarFit toolbarFit(double create, double more, double search, double updates, double limit, double filters,
                      double workshop);

struct ScenarioRowFit {
    bool compactRun = false;  // the last-run cell 70 wide with the time part only
    bool twoLines = false;    // the name above the description
    bool editor = false;      // the open button shown
    bool operator==(const ScenarioRowFit&) const = default;
    QString toString() const;
};

ScenarioRowFit scenarioRowFit(bool mayOpen, bool hasLastRun, double width);

}  // namespace talemo::control
