#pragma once

// The settings' devices section: the microphone, the output device and the camera to use (each the
// system's default or one listed device), the microphone and output volumes up to 400 %, a test tone, the
// switch that asks about newly plugged devices, a card while the devices have no names, and the camera
// preview tile.

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "shared/widgets/kit/screen.h"

namespace talemo::calls {
class CameraPreviewBox;
}
namespace talemo::voice {
struct MediaDeviceInfo;
}

namespace talemo::ui {
class TextBox;
}

namespace talemo::settings {

class SettingsLevelBlock;
class SettingsSlider;

// True when the stored id is a non-empty text that no device of the list has.
bool devicePickAbsent(const std::optional<QString>& storedId,
                      const std::vector<voice::MediaDeviceInfo>& list);
// 100 while dragging within 4 of it; otherwise the value.
int snapVolume(int value, bool dragging);

// A volume slider from 0 to 400 in steps of 1 with the mark at 100 % under it; while the pointer holds it,
// values near 100 snap to 100.
class VolumeScale : public QWidget {
public:
    VolumeScale(const QString& key, int value, std::function<void(int)> onChanged, QWidget* parent = nullptr);
    void setValue(int value);
    SettingsSlider* slider() const { return slider_; }
    bool dragging() const { return dragging_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    SettingsSlider* slider_;
    QWidget* tick_;
    QWidget* tickText_;
    bool dragging_ = false;
};

class DevicesSection : public ui::Screen {
public:
    explicit DevicesSection(QWidget* parent = nullptr);
    ~DevicesSection() override;
    calls::CameraPreviewBox* preview() const { return preview_; }

protected:
    void bind() override;
    void refresh() override;

private:
    void build();
    void buildPhone();
    // The camera preview for the form shown: the desktop's tile, or the phone's full width with the camera
    // select in its control row. A running preview keeps its camera while the form stays.
    void ensurePreview(bool phone, QWidget* picker);
    void askForMicrophone();
    QString shape_;
    bool previewPhone_ = false;
    // The phone's volume sliders (steps of 5) and their texts.
    SettingsSlider* micPhone_ = nullptr;
    SettingsSlider* outputPhone_ = nullptr;
    ui::TextBox* micPhoneValue_ = nullptr;
    ui::TextBox* outputPhoneValue_ = nullptr;
    VolumeScale* micScale_ = nullptr;
    VolumeScale* outputScale_ = nullptr;
    SettingsLevelBlock* micBlock_ = nullptr;
    SettingsLevelBlock* outputBlock_ = nullptr;
    calls::CameraPreviewBox* preview_ = nullptr;
};

QWidget* makeDevicesSection(QWidget* parent);

}  // namespace talemo::settings
