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

namespace talemo::call_screens {

// The running voice engine's media transport, none before the engine is ready (or without one).
voice::VoiceTransport* callTransportOf(state::ProviderContainer& graph);
// Follows the remote changes (a track that comes or goes) of the running transport: when it is another
// object than `followed`, the old subscription is stopped and `onChange` subscribed to the new one.
void followRemoteChanges(state::ProviderContainer& graph, void*& followed, std::function<void()>& stop,
                         std::function<void()> onChange);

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

}  // namespace talemo::call_screens
