#include "shared/widgets/ui_scale.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "shared/widgets/chrome_elements.h"

// Qt's per-screen scale factor, which its own high-dpi tests change at run time. It has no public header,
// so it is declared here and nowhere else.
class QHighDpiScaling {
public:
    static void setScreenFactor(QScreen* screen, qreal factor);
};

namespace talemo::ui {

namespace {
double gFactor = 1.0;
}

double UiScale::set(double factor) {
    const double clamped = std::clamp(factor, kMin, kMax);
    if (clamped == gFactor) return gFactor;
    gFactor = clamped;
    for (QScreen* screen : QGuiApplication::screens()) QHighDpiScaling::setScreenFactor(screen, clamped);
    // Texts that cap their growth are measured again at the new scale.
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QWidget* child : top->findChildren<QWidget*>(QStringLiteral("header-text-scale")))
            if (auto* header = dynamic_cast<HeaderTextScale*>(child)) header->followScale();
    return gFactor;
}

double UiScale::setKeepingWindow(double factor, QWidget* window) {
    const double before = gFactor;
    const double applied = set(factor);
    if (!window || applied == before) return applied;
    // The native window keeps its pixels; only its logical size follows the factor.
    const QSize logical = window->size();
    window->resize(qRound(logical.width() * before / applied), qRound(logical.height() * before / applied));
    return applied;
}

double UiScale::current() {
    return gFactor;
}

double UiScale::textFactorWithin(double cap, double scale) {
    const double applied = std::clamp(scale, kMin, kMax);
    return applied > cap ? cap / applied : 1.0;
}

}  // namespace talemo::ui
