#include "features/control/machine_terminal/terminal_model.h"

#include <QChar>
#include <atomic>

namespace talemo::control {

namespace {
std::atomic<std::uint64_t> nextModel{0};
}

TerminalModel::TerminalModel() : identity_(++nextModel) {}

TerminalModel::~TerminalModel() = default;

std::vector<QString> termCells(const TermLine& line) {
    std::vector<QString> cells;
    const QString text = line.text();
    std::size_t wide = 0;
    for (const char32_t c : text.toUcs4()) {
        const auto category = QChar::category(c);
        const bool mark = category >= QChar::Mark_NonSpacing && category <= QChar::Mark_Enclosing;
        const QString piece = QString::fromUcs4(&c, 1);
        if (mark && !cells.empty()) {
            // Joins the last character's cell (before a double-width one's blank half).
            auto at = cells.end() - 1;
            if (at->isEmpty() && at != cells.begin()) --at;
            at->append(piece);
            continue;
        }
        const auto col = static_cast<std::uint16_t>(cells.size());
        cells.push_back(piece);
        while (wide < line.wide.size() && line.wide[wide] < col) ++wide;
        if (wide < line.wide.size() && line.wide[wide] == col) cells.push_back(QString());
    }
    return cells;
}

}  // namespace talemo::control
