#pragma once

// The picture of one user's screen share, letter-boxed (the whole frame visible, not mirrored). It follows
// the voice connection's remote changes, so the picture shows as soon as the track is received and goes
// when it is gone.

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::voice {
class VideoFrameSource;
class VoiceTransport;
}  // namespace talemo::voice

namespace talemo::calls {

// The running voice engine's media transport, none before the engine is ready (or without one).
voice::VoiceTransport* callTransportOf(state::ProviderContainer& graph);
// Follows the remote changes (a track that comes or goes) of the running transport: when it is another
// object than `followed`, the old subscription is stopped and `onChange` subscribed to the new one.
void followRemoteChanges(state::ProviderContainer& graph, void*& followed, std::function<void()>& stop,
                         std::function<void()> onChange);
// Tells `source` the box `view` shows its pictures in (device pixels, enlarged by `zoom`; `fill`: cropped to
// fill it), so that they are made no larger than that; a hidden view shows them no more.
void reportShownBox(voice::VideoFrameSource* source, const QWidget& view, bool fill, double zoom = 1.0);
// Tells `source` that `view` shows its pictures no more.
void withdrawShownBox(voice::VideoFrameSource* source, const QWidget& view);

class StreamVideo : public QWidget {
public:
    StreamVideo(state::ProviderContainer& graph, QWidget* parent);
    ~StreamVideo() override;
    void setUser(std::optional<QString> userId);
    // A track of the user's screen share is received.
    bool hasTrack() const { return frames_ != nullptr; }
    // Runs after the track came or went.
    std::function<void()> onTrackChange;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void resync();

    state::ProviderContainer& graph_;
    std::optional<QString> userId_;
    voice::VoiceTransport* transport_ = nullptr;
    std::function<void()> stopTransport_;
    std::shared_ptr<voice::VideoFrameSource> frames_;
    std::function<void()> stopFrames_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace talemo::calls
