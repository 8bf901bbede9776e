#pragma once

// The audio devices section of the settings: which microphone, speakers and camera to use (the system's
// default or one device the media layer lists), whether to ask about newly plugged devices, a banner when
// the system lists no audio device at all, and a microphone access card while no device has a name (the
// platform shows names only once access is granted). The settings' gear opens it in a dialog.

#include <QString>
#include <optional>
#include <vector>

#include "shared/widgets/kit/screen.h"

namespace talemo::i18n {
class Translator;
}

namespace talemo::ui {
class AppButton;
class ChromeButton;
class ClassicSwitch;
class TextBox;
}  // namespace talemo::ui

namespace talemo::voice {

struct AudioDevicesState;
struct MediaDeviceInfo;

enum class DevicePickKind { input, output, camera };

// What a picker shows for the chosen id: the chosen device when it is listed, else the system default
// (with the default device's name where it is known).
QString devicePickText(const i18n::Translator& tr, const AudioDevicesState& state, DevicePickKind kind,
                       const std::optional<QString>& chosenId);

class AudioDevicesSection : public ui::Screen {
public:
    explicit AudioDevicesSection(QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    struct Picker {
        DevicePickKind kind;
        QString key;
        ui::TextBox* caption = nullptr;
        ui::ChromeButton* button = nullptr;
        ui::TextBox* value = nullptr;
    };
    void openPicker(const Picker& picker);
    void askForMicrophone();

    QWidget* missing_ = nullptr;
    ui::TextBox* missingText_ = nullptr;
    QWidget* permission_ = nullptr;
    ui::TextBox* permissionTitle_ = nullptr;
    ui::TextBox* permissionBody_ = nullptr;
    ui::AppButton* permissionAllow_ = nullptr;
    bool permissionRefused_ = false;
    std::vector<Picker> pickers_;
    ui::TextBox* askLabel_ = nullptr;
    ui::ClassicSwitch* ask_ = nullptr;
};

}  // namespace talemo::voice
