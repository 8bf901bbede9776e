#pragma once

// What the desktop and the phone stage of a video note share: following the recorder's camera capture
// (its picture and its preview revision), the player of the recorded preview with its play and pause, the
// ring's progress, and painting the circle's picture and the ring around it.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QRectF;
class QWidget;

namespace talemo::contracts {
struct VoiceRecordState;
}
namespace talemo::chat {
class MediaVideoHandle;
}
namespace talemo::state {
class ProviderContainer;
}
namespace talemo::ui {
struct Tokens;
}

namespace talemo::chat {

class VideoNoteCapture;

class VideoNoteStageMedia : public QObject {
public:
    // `changed` runs when the stage should refresh (a new revision, a new player state); `frame` when
    // only the circle's picture changed.
    VideoNoteStageMedia(QWidget* stage, std::function<void()> changed, std::function<void()> frame);
    ~VideoNoteStageMedia() override;

    // Follows the recorder: the capture of a running take is watched, the preview's file is opened (not
    // played) in the preview phase; anything else is let go.
    void follow(state::ProviderContainer& container, const contracts::VoiceRecordState& state);
    // Lets go of the capture and the preview's player.
    void clear();

    bool previewMode() const { return preview_; }
    bool playing() const { return playing_; }
    // The capture of the running take, when it is a video note capture.
    std::shared_ptr<VideoNoteCapture> capture() const { return watched_.lock(); }
    // The ring's fill: playback of the preview (only while it plays), else the recorded time of 60 s.
    double progressOf(const contracts::VoiceRecordState& state) const;
    // The picture of the circle: the preview's frame once playback started, else the camera's newest one.
    QImage picture() const;
    // A tap on the circle in the preview: plays (pausing every other player) or pauses.
    void togglePreview(state::ProviderContainer& container);

private:
    void watchCapture(const std::shared_ptr<VideoNoteCapture>& capture);
    void dropHandle();

    QPointer<QWidget> stage_;
    std::function<void()> changed_;
    std::function<void()> frame_;
    std::weak_ptr<VideoNoteCapture> watched_;
    std::function<void()> frameListening_;
    std::unique_ptr<chat::MediaVideoHandle> handle_;
    QString handlePath_;
    bool playing_ = false;
    bool preview_ = false;
};

// Draws `image` scaled to cover `box` (centred, the overflow cut by the painter's clip).
void drawCoverImage(QPainter& p, const QRectF& box, const QImage& image);

// The ring around a stage's circle within `area`: the stage's ground inside, the track, and the progress
// arc from the top (the accent in the preview, the danger colour while recording), or, with `spin`, the
// quarter arc of the starting spinner at that turn (0..1).
void paintVideoNoteRing(QPainter& p, const QRectF& area, const ui::Tokens& tokens, double progress,
                        bool preview, std::optional<double> spin = std::nullopt);

}  // namespace talemo::chat
