#pragma once

// A live, mirrored preview of one camera, independent of any call: it opens a camera track of its own
// (never published) through the media client's preview, with up to three tries, and releases it on every
// stop, camera change and removal. While starting it shows a small spinner, a camera that cannot be opened
// shows "settings.camera.failed", a running one its picture in the letter-boxed video box.
//
// Three forms: the camera confirmation's (starts by itself after its first frame, no buttons), the devices
// settings' 240 x 135 tile with a small test button, and the full width with the picker and the test button
// under the picture.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::ui {
class ChromeButton;
class SpinningIcon;
class TextBox;
class AppIcon;
}  // namespace talemo::ui
namespace talemo::voice {
class OwnVideoTrack;
}

namespace talemo::calls {

class AdaptiveVideoBox;

struct CameraPreviewOptions {
    // The 240 x 135 tile instead of the full width.
    bool tile = false;
    // Starts by itself after the first frame.
    bool autoStart = false;
    // Full width only: the test button (and the picker) under the picture.
    bool showControls = false;
    // Drawn beside the test button, normally the camera select; the preview takes it over.
    QWidget* picker = nullptr;
};

class CameraPreviewBox : public QWidget {
public:
    // The confirmation's form. `deviceId` none: the media client's default camera.
    CameraPreviewBox(state::ProviderContainer* graph, std::optional<QString> deviceId,
                     QWidget* parent = nullptr);
    CameraPreviewBox(state::ProviderContainer* graph, std::optional<QString> deviceId,
                     CameraPreviewOptions options, QWidget* parent = nullptr);
    ~CameraPreviewBox() override;

    const std::optional<QString>& deviceId() const { return deviceId_; }
    // A new camera: a running preview starts again on it (the old track released first); an idle, starting
    // or failed one only remembers it.
    void setDeviceId(std::optional<QString> deviceId);
    bool starting() const { return starting_; }
    bool running() const { return track_ != nullptr; }
    const std::optional<QString>& failure() const { return failure_; }
    // What the test button does: start when no track runs, else stop.
    void toggle();
    // Stops the preview (the camera is released); a remembered failure stays.
    void stop();
    // Full width with controls only: `picker` (made by the caller) takes the place of the one held, which
    // goes; a running preview keeps running.
    void setPicker(QWidget* picker);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return !options_.tile; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void start();
    void sync();
    QRect frameRect() const;

    state::ProviderContainer* graph_;
    std::optional<QString> deviceId_;
    CameraPreviewOptions options_;
    std::shared_ptr<voice::OwnVideoTrack> track_;
    bool starting_ = false;
    std::optional<QString> failure_;
    int generation_ = 0;
    AdaptiveVideoBox* video_;
    ui::SpinningIcon* spinner_;
    ui::TextBox* failed_;
    ui::AppIcon* idleIcon_ = nullptr;
    ui::ChromeButton* button_ = nullptr;
    ui::TextBox* buttonLabel_ = nullptr;
    QPointer<QWidget> picker_;
};

}  // namespace talemo::calls
