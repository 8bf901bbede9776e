#pragma once

// The card that asks whether to use a device that was just plugged in (for sound, the microphone or both),
// shown at the bottom of the channel sidebar while the audio device service has an open offer; and the text
// device pickers show for a device.

#include <QString>

#include "shared/widgets/kit/screen.h"

namespace talemo::i18n {
class Translator;
}

namespace talemo::ui {
class AppButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::voice {

struct MediaDeviceInfo;
struct NewDeviceOffer;

// "devices.offer.both", ".output" or ".input", translated.
QString newDeviceQuestion(const i18n::Translator& tr, const NewDeviceOffer& offer);
// The speaker and earpiece routes by name, else the device's label, else the unnamed text.
QString audioRouteLabel(const i18n::Translator& tr, const MediaDeviceInfo& device);

class NewDeviceCard : public ui::Screen {
public:
    explicit NewDeviceCard(QWidget* parent = nullptr);

protected:
    void refresh() override;
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* card_ = nullptr;
    ui::TextBox* title_ = nullptr;
    ui::TextBox* question_ = nullptr;
    ui::AppButton* later_ = nullptr;
    ui::AppButton* switch_ = nullptr;
};

// Puts the card into the shell's new-device slot.
void registerNewDeviceCard();

}  // namespace talemo::voice
