#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <array>
#include <chrono>
#include <memory>
#include <optional>

#include "shared/widgets/app_icon.h"

class QPainter;

namespace talemo::state {
class ClockTimer;
}

namespace talemo::ui {

class VisualMargin;

// The small moving marks of calls, voice rows, chips and the loading screen. Each moves on one phase
// (0 to 1, repeating) on the kit clock, ticks only while its widget is visible, and stops under reduced
// motion except where noted (PulseRing, SpinningIcon and IconSnowfall keep moving).

// A repeating phase of one period that ticks about 60 times a second while `host` is visible.
class PhaseTicker : public QObject {
public:
    PhaseTicker(QWidget* host, std::chrono::milliseconds period, std::function<void()> onTick);
    ~PhaseTicker() override;
    void start();           // from the current phase
    void stop(bool reset);  // reset: back to phase 0
    bool running() const { return running_; }
    double value() const;
    // A new period from the current phase.
    void setPeriod(std::chrono::milliseconds period);
    bool ticking() const;  // running and visible

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    QPointer<QWidget> host_;
    std::chrono::milliseconds period_;
    std::function<void()> onTick_;
    std::unique_ptr<state::ClockTimer> timer_;
    bool running_ = false;
    double base_ = 0;                     // the phase at `since_`
    std::chrono::milliseconds since_{0};  // kit clock time the phase was last rebased
};

// The pure geometry of the indicators (tested on its own).
namespace indicator {
// Bar heights as fractions of the full height at phase x.
std::array<double, 3> speakingBarHeights(double x);
struct Ring {
    double radiusOut = 0;  // beyond half the box's shorter side
    double width = 0;
    double opacity = 0;
};
Ring pulseRing(double t);
std::optional<Ring> glowHalo(double x, double spread);
double recOpacity(double x);
struct Flake {
    QPointF centre;
    double radius = 0;
    double opacity = 0;
};
inline constexpr int kFlakes = 10;
Flake snowflake(int index, double seconds, QSizeF area);
}  // namespace indicator

// Three bouncing bars (900 ms). Hidden (no size) while the speaking-bars setting is off; frozen at phase
// 0.25 under reduced motion.
class SpeakingBars : public QWidget {
public:
    SpeakingBars(QColor colour, qreal height, qreal barWidth, qreal gap, QWidget* parent = nullptr);
    void setAnimate(bool settingOn);
    double phase() const;
    bool ticking() const { return ticker_.ticking(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void sync();
    QColor colour_;
    qreal height_, barWidth_, gap_;
    bool animate_ = true;
    PhaseTicker ticker_;
};

// A ring swelling out of the target (1600 ms): from 2 beyond its edge to 6, fading. Keeps moving under
// reduced motion (it says that something rings).
class PulseRing : public QObject {
public:
    PulseRing(QWidget* target, QColor colour);
    void setActive(bool active);
    bool active() const { return active_; }
    const PhaseTicker& ticker() const { return *ticker_; }

private:
    QColor colour_;
    bool active_ = false;
    std::unique_ptr<PhaseTicker> ticker_;
    QPointer<VisualMargin> margin_;
};

// A glow ring growing out of the target's edge and fading, pausing the last 30 % of each period.
class MglowHalo : public QObject {
public:
    MglowHalo(QWidget* target, QColor colour, qreal spread = 16,
              std::chrono::milliseconds period = std::chrono::milliseconds(1600));
    void setActive(bool active);
    const PhaseTicker& ticker() const { return *ticker_; }

private:
    void sync();
    QColor colour_;
    qreal spread_;
    bool active_ = false;
    std::unique_ptr<PhaseTicker> ticker_;
    QPointer<VisualMargin> margin_;
};

// Dims the target to 0.3 and back once per period (recording, live and update marks).
class MrecPulse : public QObject {
public:
    MrecPulse(QWidget* target, std::chrono::milliseconds period);
    void setActive(bool active);
    void setPeriod(std::chrono::milliseconds period);
    double opacity() const;
    const PhaseTicker& ticker() const { return *ticker_; }

private:
    void sync();
    QPointer<QWidget> target_;
    bool active_ = false;
    std::unique_ptr<PhaseTicker> ticker_;
};

// The ring of an upload's progress: a track in the divider colour and an arc in the accent from the top,
// the fraction held within 0.02..1 so that a started upload already shows a sliver. Hidden while no
// fraction is known; presses pass through it.
class UploadRing : public QWidget {
public:
    UploadRing(QWidget* parent, qreal stroke);
    void setProgress(std::optional<double> fraction);
    std::optional<double> progress() const { return fraction_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal stroke_;
    std::optional<double> fraction_;
};

// An icon turning once per period (waiting views).
class SpinningIcon : public QWidget {
public:
    SpinningIcon(AppIconName icon, qreal size, QColor colour,
                 std::chrono::milliseconds period = std::chrono::seconds(1), QWidget* parent = nullptr);
    double turns() const { return ticker_.value(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AppIconName icon_;
    qreal size_;
    QColor colour_;
    PhaseTicker ticker_;
};

// Ten soft flakes falling behind the loading screen; transparent for the pointer.
class IconSnowfall : public QWidget {
public:
    explicit IconSnowfall(QWidget* parent = nullptr);
    double seconds() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PhaseTicker ticker_;
};

// The small loudspeaker of voice badges (still).
void paintSpeakerGlyph(QPainter& painter, const QRectF& box, const QColor& colour);
class SpeakerGlyph : public QWidget {
public:
    SpeakerGlyph(qreal size, QColor colour, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal size_;
    QColor colour_;
};

}  // namespace talemo::ui
