#pragma once

// How the desktop control header fits its width: which connection form shows (words and host, words, dots),
// whether the tabs stand in the row or on a second line, and how far the name is cut.

#include <QString>
#include <optional>

namespace talemo::control {

struct HeaderFit {
    bool tabsBelow = false;
    bool host = false;
    bool connWords = false;
    std::optional<double> nameWidth;  // none: the name's full width
    bool operator==(const HeaderFit&) const = default;
    QString toString() const;
};

// The widths the header measured; `available` is its maximum width less 1.
struct HeaderWidths {
    int buttons = 0;
    double dots = 0;
    double host = 0;
    double words = 0;
    double name = 0;
    double tabs = 0;
    double extra = 0;
    double available = 0;
};

// Everything but the name: padding, icon and gap (44), the connections and their gap, the tabs in the row
// and their gap, the space before the buttons, the buttons (36 each less 4), extra width and 8.
double headerRest(const HeaderWidths& w, double conns, bool tabsInRow);

// The richest arrangement that fits: words go first, then the name is cut while 96 remain for it, then the
// tabs move below (where the richest form that fits is chosen again), last the name is cut further.
HeaderFit headerFit(const HeaderWidths& w);

}  // namespace talemo::control
