#pragma once

class QWidget;

namespace talemo::ui {

// The interface scale (0.8 to 1.4): the one adapter over Qt's device-independent scaling. Widgets lay out
// and paint in logical pixels and never multiply by the scale; changing it changes the device pixel ratio
// of every screen, so windows keep their logical sizes and are drawn larger or smaller.
class UiScale {
public:
    static constexpr double kMin = 0.8;
    static constexpr double kMax = 1.4;

    // Applies a factor (clamped to [kMin, kMax]) to every screen at run time; returns the applied factor.
    static double set(double factor);
    // The same, keeping `window` at its size on the screen: its logical size becomes the old one times the
    // old factor over the new, so the content inside it is laid out in that many logical pixels and drawn
    // scaled to fill the window (a larger factor shows less, larger).
    static double setKeepingWindow(double factor, QWidget* window);
    static double current();
    // The factor that keeps text drawn at interface scale `scale` within `cap` times its size: cap / scale
    // above the cap, else 1 (the scale is clamped to [kMin, kMax] first).
    static double textFactorWithin(double cap, double scale);
};

}  // namespace talemo::ui
