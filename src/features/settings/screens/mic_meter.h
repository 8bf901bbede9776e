#pragma once

// The live input level of the voice section: a strip of 40 segments (desktop) or a gradient bar (phone) with
// the voice-activity threshold, a dB readout and a hint when no level arrives or the level source failed;
// and the dB scale the voice section's threshold slider shares.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/platform/broadcast.h"
#include "core/platform/mic_level.h"
#include "shared/widgets/painted_parts.h"

namespace talemo::state {
class ClockTimer;
}

namespace talemo::settings {

// −60 at or below 0.001, else 20·log10(a) clamped to −60..0.
double amplitudeToDb(double a);
double dbToAmplitude(double d);
// (d + 60) / 49.5 clamped to 0..1.
double meterFraction(double d);
int litMeterSegments(double a);
int meterSegmentsBelow(double a);
// None at or below 0.001; else the dB rounded (halves away from zero).
std::optional<int> meterReadoutDb(double a);
// "−7" with U+2212 for negative values.
QString signedDb(int n);

struct MicMeterParams {
    std::optional<QString> deviceId;
    double threshold = 0.04;
    bool showThreshold = false;
    std::function<QString(int)> formatDb;
    QString silentReadout;
    std::optional<QString> unavailableHint;
    std::optional<QString> silentHint;
    bool neutralHint = false;
};

class MicMeter : public QWidget, public ui::PaintedParts {
public:
    // The source defaults to the application's shared level source.
    explicit MicMeter(MicMeterParams params, platform::MicLevelSource* source = nullptr,
                      QWidget* parent = nullptr);
    ~MicMeter() override;
    // A new device restarts the meter; anything else only repaints.
    void setParams(MicMeterParams params);

    double level() const { return level_; }
    bool errorShown() const { return error_; }
    bool silentShown() const { return silent_; }
    std::optional<QString> hint() const;
    QString readout() const;
    int repaints() const { return repaints_; }
    // The colour of strip segment i as drawn now: 2 bright, 1 dim, 0 unlit.
    int segmentLook(int i) const;
    std::vector<ui::ListItem::Part> paintedParts() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {120, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void start();
    void stop();
    void onLevel(double level);
    void watchForSilence();
    void noteLevelSeen();
    void changed();
    bool phone() const;
    QRectF stripRect() const;
    QRectF readoutRect() const;

    MicMeterParams params_;
    platform::MicLevelSource* source_;
    double level_ = 0;
    std::optional<std::int64_t> lastAccepted_;
    bool starting_ = false;
    bool error_ = false;
    bool seen_ = false;
    bool silent_ = false;
    bool subscribed_ = false;
    platform::Broadcast<double>::Subscription levels_;
    std::shared_ptr<platform::Broadcast<double>> stream_;
    std::unique_ptr<state::ClockTimer> silence_;
    int repaints_ = 0;
};

}  // namespace talemo::settings
