#pragma once

// A live, mirrored preview of one camera, independent of any call: it opens a camera track of its own
// (never published) through the media client's preview, with up to three tries, and releases it when it
// is removed. While starting it shows a small spinner, a camera that cannot be opened shows
// "settings.camera.failed", a running one its picture in the letter-boxed video box. This form starts by
// itself after its first frame and has no buttons (the camera confirmation's form).

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::ui {
class SpinningIcon;
class TextBox;
}  // namespace talemo::ui
namespace talemo::voice {
class OwnVideoTrack;
}

namespace talemo::call_screens {

class AdaptiveVideoBox;

class CameraPreviewBox : public QWidget {
public:
    // `deviceId` none: the media client's default camera.
    CameraPreviewBox(state::ProviderContainer* graph, std::optional<QString> deviceId,
                     QWidget* parent = nullptr);
    ~CameraPreviewBox() override;

    const std::optional<QString>& deviceId() const { return deviceId_; }
    bool starting() const { return starting_; }
    bool running() const { return track_ != nullptr; }
    const std::optional<QString>& failure() const { return failure_; }
    // Stops the preview (the camera is released); it stays black.
    void stop();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void start();
    void sync();

    state::ProviderContainer* graph_;
    std::optional<QString> deviceId_;
    std::shared_ptr<voice::OwnVideoTrack> track_;
    bool starting_ = false;
    std::optional<QString> failure_;
    int generation_ = 0;
    AdaptiveVideoBox* video_;
    ui::SpinningIcon* spinner_;
    ui::TextBox* failed_;
};

}  // namespace talemo::call_screens
