#pragma once

// The phone shell's page of one voice channel: who is there, joining, and once the user's session is in the
// channel the microphone, sound, away, camera, phone screen share, watching streams, a stage for one stream
// or camera, the full-screen view, the participants, inviting and leaving. Portrait shows a header, the
// body (the call room's alone card, the stage, the overview grid or the hidden-inside notice) and the
// controls; landscape shows the tile block with the button rail; a stream or camera on the stage fills the
// screen in landscape, or in portrait once expanded. It holds no call state: every value comes from the
// voice controller, every action goes to it. When the session leaves the channel the page stays and shows
// the join button.

#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "core/platform/window_state.h"
#include "core/state/plug.h"
#include "features/calls/common/phone_call_scaffold.h"
#include "features/calls/phone_voice_layout.h"

namespace talemo::ui {
class Tween;
}

namespace talemo::calls {

// How the page asks the system to show its own bars: hidden while the full-screen view stands
// (immersive), back afterwards. The desktop has no such bars: the seam does nothing unless a test watches.
enum class SystemUiMode { edgeToEdge, immersiveSticky };
extern state::Plug<void(SystemUiMode mode)> systemUiModeHandler;

class MobileVoiceChannelScreen : public PhoneCallScaffold {
public:
    struct Inputs {
        QString channelId;
        QString channelName;
        std::optional<QString> serverId;
        bool showBack = false;
        std::function<void()> onBack;          // pops the page (with showBack)
        std::function<void()> onParticipants;  // none: the participants sheet
        std::function<void()> onOpenChat;      // given: the portrait header shows the chat button
    };
    explicit MobileVoiceChannelScreen(Inputs inputs, QWidget* parent = nullptr);
    ~MobileVoiceChannelScreen() override;

    const QString& channelId() const { return in_.channelId; }
    bool fullscreen() const { return fullscreen_; }
    bool fullscreenShown() const { return fullscreenShown_; }
    bool immersive() const { return immersive_; }
    platform::CutoutSide cutout() const { return cutout_; }
    bool landscape() const { return width() > height(); }

    // The actions the layouts hand to their tiles, cards and buttons.
    void join();
    void watchStream(const QString& userId);
    void stageCamera(const QString& userId);
    void toggleControls();
    void showOverflowMenu(QWidget* from, RailFold fold);
    void showParticipants();

    // What one build derives from the watched state.
    struct Build;

protected:
    void refresh() override;
    void paintEvent(QPaintEvent* event) override;
    void syncOrientation() override;
    void applyControls() override;

private:
    class Scene;
    Build derive();
    void rebuild(const Build& b);
    QWidget* makePortrait(const Build& b);
    QWidget* makeLandscape(const Build& b);
    QWidget* makeFullscreen(const Build& b);
    QWidget* makeStage(const Build& b);
    QWidget* makeGrid(const Build& b);
    QWidget* makeHeader(const Build& b);
    QWidget* makeControls(const Build& b);
    void syncCutout();
    void setImmersive(bool immersive);
    void lookupUnknown(const Build& b);
    void closeFullscreen(const Build& b);
    bool alive() const { return alive_ && *alive_; }
    // The tile or card of a participant: the one shown before when it was made from the same `key`, else
    // made anew; a build keeps only what it (or the build before it) used.
    QWidget* keptTile(const QString& userId, const QString& key, const std::function<QWidget*()>& make,
                      QWidget* parent);
    void releaseTiles();
    void dropTiles();

    Inputs in_;
    bool fullscreen_ = false;
    bool fullscreenShown_ = false;
    bool immersive_ = false;
    platform::CutoutSide cutout_ = platform::CutoutSide::unknown;
    std::unique_ptr<ui::Tween> chromeFade_;
    QString shownPeople_;
    std::function<bool(const Build&)> retile_;  // the overview grid's tiles shown anew in place
    unsigned paintedGround_ = 0;                // the scheme's ground at the last paint
    QWidget* chrome_ = nullptr;                 // the full-screen view's controls
    QPointer<Scene> scene_;                     // kept across rebuilds: its chrome has a timer of its own
    struct KeptTile {
        QString key;
        QPointer<QWidget> widget;
        unsigned build = 0;  // the last build that showed it
    };
    std::map<QString, KeptTile> tiles_;  // by user id: a re-layout keeps the tiles (and their videos)
    unsigned builds_ = 0;
    std::set<QString> askedMembers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace talemo::calls
