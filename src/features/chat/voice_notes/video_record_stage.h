#pragma once

// The desktop stage of a round video note: an overlay over the chat's messages while a video note of this
// conversation is recorded or waits as a preview. A circle shows the live camera picture (or, in the
// preview, the recorded video), a ring around it the time against the 60 s limit or the playback progress,
// a spinner while the camera starts, and a line when the note is recorded without sound.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shared/widgets/kit/screen.h"

namespace talemo::voice {
struct MediaDeviceInfo;
}
namespace talemo::ui {
class TextBox;
class AppIcon;
class Tween;
}  // namespace talemo::ui

namespace talemo::chat {

class VideoNoteStageMedia;

// Which camera the stage shows as current and which one a preview would use.
struct CameraChoice {
    std::optional<QString> shown;
    std::optional<QString> preview;
    bool operator==(const CameraChoice&) const = default;
    QString toString() const;
    static CameraChoice of(const std::vector<voice::MediaDeviceInfo>& cameras,
                           const std::optional<QString>& wanted);
};

// The circle's diameter for the stage's height: H − 116 within 200..320.
int videoStageCircleFor(int height);

class DesktopVideoRecordStage : public ui::Screen {
public:
    DesktopVideoRecordStage(QWidget* parent, QString conversationId);
    ~DesktopVideoRecordStage() override;

    bool playing() const;
    // The ring's fill 0..1 as last shown.
    double progress() const { return progress_; }

protected:
    void refresh() override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    friend class VideoStageCircle;
    friend class VideoStageRing;
    void relayout();
    void pickCamera(int index);

    QString conversationId_;
    QWidget* ring_;
    QWidget* circle_;
    QWidget* starting_;
    QWidget* play_;
    QWidget* camera_;
    ui::TextBox* cameraLabel_;
    QWidget* silent_;
    ui::TextBox* silentText_;
    std::unique_ptr<ui::Tween> spin_;
    double spinValue_ = 0;
    bool spinning_ = false;
    VideoNoteStageMedia* media_ = nullptr;
    bool starting_flag_ = false;
    double progress_ = 0;
    bool cameraShown_ = false;
    std::vector<QString> cameraIds_;
    std::optional<QString> shownCamera_;
};

}  // namespace talemo::chat
