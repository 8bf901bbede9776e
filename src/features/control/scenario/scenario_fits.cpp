#include "features/control/scenario/scenario_fits.h"

#include <vector>

namespace talemo::control {

double toolbarNeed(const ToolbarFit& fit, double create, double more, double search, double updates,
                   double filters, double workshop) {
    std::vector<double> parts;
    parts.push_back(fit.search ? 218 : search);
    if (filters > 0) parts.push_back(filters);
    if (workshop > 0) {
        parts.push_back(1);
        parts.push_back(fit.workshop ? workshop : 28);
    }
    if (updates > 0 && workshop > 0 && fit.updates) parts.push_back(updates);
    parts.push_back(0);  // the flexible space still has its gaps
    if (more > 0) parts.push_back(more);
    if (create > 0) parts.push_back(fit.create ? create : 28);
    double sum = 0;
    for (double p : parts) sum += p;
    return sum + 16.0 * static_cast<double>(parts.size() - 1);
}

ToolbarFit toolbarFit(double create, double more, double search, double updates, double limit, double filters,
                      double workshop) {
    for (const ToolbarFit& fit : kToolbarFits)
        if (toolbarNeed(fit, create, more, search, updates, filters, workshop) <= limit) return fit;
    return ToolbarFit{};
}

QString ScenarioRowFit::toString() const {
    const auto word = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("ScenarioRowFit(compactRun: ") + word(compactRun) + QStringLiteral(", twoLines: ") +
           word(twoLines) + QStringLiteral(", editor: ") + word(editor) + u')';
}

ScenarioRowFit scenarioRowFit(bool mayOpen, bool hasLastRun, double width) {
    const auto tail = [hasLastRun](bool compact, bool editor) {
        return (hasLastRun ? (compact ? 70.0 : 200.0) + 12 : 0.0) + 12 + 28 + (editor ? 40 : 0) + 12 + 28 + 8;
    };
    if (width - 88 - 230 - 12 - tail(false, mayOpen) >= 160) return {false, false, mayOpen};
    if (hasLastRun && width - 88 - 230 - 12 - tail(true, mayOpen) >= 160) return {true, false, mayOpen};
    return {hasLastRun, true, mayOpen && width - 88 - tail(true, true) >= 120};
}

}  // namespace talemo::control
