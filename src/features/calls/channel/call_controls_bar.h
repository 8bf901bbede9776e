#pragma once

// The row of round call buttons under the voice channel view while the user is in that channel.

#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "shared/widgets/kit/screen.h"

namespace talemo::state {
class ClockTimer;
}
namespace talemo::ui {
class ChromeButton;
}

namespace talemo::calls {

class CallCircle;

enum class CallSlot {
    popOut,
    fullscreen,
    viewDivider,
    invite,
    mic,
    deafen,
    camera,
    screen,
    afk,
    stopsDivider,
    stops,
    leaveDivider,
    leave
};
enum class CallRedPart { stopWatching, stopShare, leave };

QString callSlotName(CallSlot slot);
QString callRedPartName(CallRedPart part);
std::vector<CallSlot> callRowSlots(bool streamsAround, bool inviteShown);
bool callSlotShown(CallSlot slot, bool sharing, bool watching);
std::vector<CallRedPart> callRedStops(bool sharing, bool watching);
qreal callSlotWidth(CallSlot slot, bool wide);
qreal callControlsWidth(const std::vector<CallSlot>& slots, bool wide);

// What the bar shows in one build.
struct CallControlsFacts {
    bool sharing = false;
    bool watching = false;
    bool streamsAround = false;
    bool inviteShown = true;
    bool mayInvite = false;  // the user may create invites in the active channel's server
    bool muted = false;
    bool deafened = false;
    bool listenOnly = false;
    std::optional<QString> listenOnlyReason;
    bool cameraOn = false;
    bool noCamera = false;
    bool away = false;
    bool poppedOut = false;
    QSet<QString> watched;
    QString leaveLabel;  // names the call room when the active channel seats one
    QString roomLink;    // the link of the call room this channel seats, when known
    bool operator==(const CallControlsFacts&) const = default;
};

class CallControlsBar : public ui::Screen {
public:
    CallControlsBar(QString channelId, QWidget* parent);
    ~CallControlsBar() override;

    void setStageStreamUserId(std::optional<QString> userId);
    // True for 500 ms after the set of drawn slots changed.
    bool settling() const { return settling_; }
    // The key of the drawn row ("mic,deafen,...,stopShare").
    const QString& rowKey() const { return lastRow_; }
    // How much the row is scaled down to fit the bar (1: not at all).
    qreal rowScale() const { return scale_; }

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CallControlsFacts readFacts() const;
    void rebuild(const CallControlsFacts& facts);
    bool rowChanged(const QString& key);
    // Runs `action` unless the slot moved under the pointer less than 500 ms ago. Mute, deafen, stop share,
    // stop watching and leave are never dropped: they protect the user.
    std::function<void()> guard(const QString& slotKey, bool protective, std::function<void()> action);
    void place();

    QString channelId_;
    std::optional<QString> stageStreamUserId_;
    std::optional<CallControlsFacts> shown_;
    QString lastRow_;
    bool settling_ = false;
    QSet<QString> moved_;                 // slots that moved or appeared with the last row change
    std::map<QString, int> lastOffsets_;  // slot key -> x in the row
    std::unique_ptr<state::ClockTimer> settleTimer_;
    qreal scale_ = 1.0;
    QWidget* pill_;  // "call-controls-pill"
};

// Turns the own camera off when it is on; otherwise, unless the device list shows no camera, asks with a
// preview first and turns it on only when the user confirms and the camera is still off then.
void requestCameraOn(state::ProviderContainer& graph, QWidget* from);
// The same with the reading of whether the own camera is on (the media client's local camera track).
void requestCameraOn(state::ProviderContainer& graph, QWidget* from, std::function<bool()> cameraOn);

}  // namespace talemo::calls
