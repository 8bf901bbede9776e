#include "features/control/terminal/header_fit.h"

namespace talemo::control {

QString HeaderFit::toString() const {
    return QStringLiteral("HeaderFit(tabsBelow: %1, host: %2, connWords: %3, nameWidth: %4)")
        .arg(tabsBelow)
        .arg(host)
        .arg(connWords)
        .arg(nameWidth ? QString::number(*nameWidth) : QStringLiteral("none"));
}

double headerRest(const HeaderWidths& w, double conns, bool tabsInRow) {
    double rest = 44;
    if (conns > 0) rest += conns + 16;
    if (tabsInRow) rest += w.tabs + 34;
    rest += 10;
    if (w.buttons > 0) rest += 36.0 * w.buttons - 4;
    rest += w.extra + 8;
    return rest;
}

HeaderFit headerFit(const HeaderWidths& w) {
    struct Form {
        bool host;
        bool words;
        double conns;
    };
    const Form forms[] = {{true, true, w.host}, {false, true, w.words}, {false, false, w.dots}};
    auto fits = [&](const Form& f, bool tabsInRow) {
        return headerRest(w, f.conns, tabsInRow) + w.name <= w.available;
    };
    for (const Form& f : forms)
        if (fits(f, true)) return HeaderFit{false, f.host, f.words, std::nullopt};
    const double room = w.available - headerRest(w, w.dots, true);
    if (room >= 96) return HeaderFit{false, false, false, room};
    for (const Form& f : forms)
        if (fits(f, false)) return HeaderFit{true, f.host, f.words, std::nullopt};
    const double last = w.available - headerRest(w, w.dots, false);
    return HeaderFit{true, false, false, last < 0 ? 0 : last};
}

}  // namespace talemo::control
