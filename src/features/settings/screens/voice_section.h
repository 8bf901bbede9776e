#pragma once

// The settings' voice section: how the microphone opens (voice activity or push-to-talk), the threshold with
// the live meter, the self-test, the call options and the capture processing.

#include <QString>

#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::settings {

class MicMeter;
class SettingsSlider;
class SettingsSliderBlock;

// The banner the audio sections show when the machine has no audio device.
QWidget* settingsNoAudioBanner(QWidget* context, const QString& text);

class VoiceSection : public ui::Screen {
public:
    explicit VoiceSection(QWidget* parent = nullptr);
    MicMeter* meter() const { return meter_; }

protected:
    void bind() override;
    void refresh() override;

private:
    void build(bool phone);
    void toggleSelfTest();
    QVBoxLayout* column_ = nullptr;
    MicMeter* meter_ = nullptr;
    // What the layout is made from: everything but the threshold, which moves in place (a drag goes on).
    QString shape_;
    SettingsSlider* slider_ = nullptr;
};

QWidget* makeVoiceSection(QWidget* parent);

}  // namespace talemo::settings
