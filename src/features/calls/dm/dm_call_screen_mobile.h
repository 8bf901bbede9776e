#pragma once

// The phone shell's full page of a running direct call: the peer and the own camera in one of five faces
// (audio, video with a draggable picture-in-picture, watching the peer's screen, sharing the own screen,
// and the landscape face for video and watching), with the call's actions. It keeps no call state: every
// value comes from the voice controller, every action goes to it; the page closes itself when the call
// ends, and its back button leaves the call running.

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "features/calls/common/phone_call_scaffold.h"
#include "features/calls/phone_voice_layout.h"

class QVBoxLayout;

namespace talemo::state {
class ClockTimer;
}
namespace talemo::platform {
class CallBridge;
}
namespace talemo::ui {
class Layer;
class Tween;
}  // namespace talemo::ui

namespace talemo::calls {

enum class CallFace { audio, video, stream, sharing };

// The first that holds: the own share is live, the peer streams, neither camera runs (audio), else video.
CallFace callFaceOf(bool ownShareLive, bool peerStreams, bool peerCamera, bool ownCamera);
// Whether the main view shows the peer: the peer's camera unless swapped, the own camera when the peer has
// none (swapped puts the other side there). A swap holds only while both sides have video: otherwise
// `swapped` comes back false.
struct MainView {
    bool showsPeer = true;
    bool swapped = false;
};
MainView mainViewOf(bool peerCamera, bool ownCamera, bool swapped);

class DmCallScreenMobile : public PhoneCallScaffold {
public:
    DmCallScreenMobile(QString conversationId, QString peerName, QWidget* parent = nullptr);
    ~DmCallScreenMobile() override;

    const QString& conversationId() const { return conversationId_; }
    CallFace face() const { return face_; }
    bool landscape() const { return landscape_; }
    bool swapped() const { return swapped_; }
    // The corner the picture-in-picture rests in, one for the whole run of the program.
    static PipCorner pipCorner();
    static void setPipCornerForTest(PipCorner corner);

    // Back to the page underneath (the call goes on); and the end of the call. The opener closes the page.
    std::function<void()> onBack;
    std::function<void()> onCallEnded;
    // Every way back (the back, chat and exit buttons, Escape) first asks the bridge to unlock the device,
    // and leaves only once it did; the end of the call closes the page all the same.
    void setUnlockToLeave(std::shared_ptr<platform::CallBridge> bridge);
    bool unlockAsked() const { return unlockAsking_; }
    // The guarded way back to the page underneath.
    void back();

protected:
    void refresh() override;
    void paintEvent(QPaintEvent* event) override;
    bool holdsControls() const override;
    void applyControls() override;

private:
    struct Derived;
    class Pip;
    Derived derive();
    void rebuild(const Derived& d);
    QWidget* makeHeader(const Derived& d, bool light, int margin, bool flipGlyph);
    // A portrait face's column from the header and the away banner down, `bottom` above the page's end.
    std::pair<QWidget*, QVBoxLayout*> portraitFace(const Derived& d, const QString& key, int headerMargin,
                                                   int bottom);
    QWidget* makeAudioFace(const Derived& d);
    QWidget* makeVideoFace(const Derived& d);
    QWidget* makeStreamFace(const Derived& d);
    QWidget* makeSharingFace(const Derived& d);
    QWidget* makeLandscapeFace(const Derived& d);
    QWidget* makeMainControls(const Derived& d);
    QWidget* makeVideoControls(const Derived& d);
    QWidget* makeWatchControls(const Derived& d, bool sharing);
    QWidget* makeLandscapeControls(const Derived& d);
    void placePip(const Derived& d);
    void toggleControls();
    void leave();
    void askUnlock();
    void exitFullscreen();
    void maybeShowSwapHint();

    QString conversationId_;
    QString peerName_;
    CallFace face_ = CallFace::audio;
    bool landscape_ = false;
    bool fullscreen_ = false;
    bool tapToHide_ = false;
    bool autoHide_ = false;
    bool swapped_ = false;
    bool pipWanted_ = false;
    bool hadCall_ = false;
    QWidget* controls_ = nullptr;  // the hideable layer of the video and landscape faces
    QWidget* swapHint_ = nullptr;
    Pip* pip_ = nullptr;
    std::unique_ptr<state::ClockTimer> hintTimer_;
    std::unique_ptr<ui::Tween> controlsFade_;
    double fadeTarget_ = 1.0;
    std::shared_ptr<platform::CallBridge> unlockBridge_;
    bool canLeave_ = false;
    bool unlockAsking_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Pushes the direct call's phone page over the window (a full-screen layer, closed by its back button or
// by the end of the call); none without a window to show it in. With `unlockToLeave` the way back waits
// until that bridge has unlocked the device.
ui::Layer* openAnsweredCallScreen(QWidget* context, const QString& conversationId, const QString& peerName,
                                  std::shared_ptr<platform::CallBridge> unlockToLeave = nullptr);

}  // namespace talemo::calls
