#pragma once

// Small notifiers beside the ring and call flow (the direct-call stage's collapse flag is in dm_call_ui.h).
// The call-kit controller stands behind the system ring: where a system call screen exists (a call bridge)
// it would take rings and end them; this desktop program has no such bridge, so it declines every ring and
// the app rings itself. The call lock screen status likewise stays none.

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::state {
class ClockTimer;
}

namespace talemo::voice {

struct IncomingCall;

// The platform's system call screen; none on this desktop program.
class CallBridge {
public:
    virtual ~CallBridge() = default;
    virtual void endCall(const QString& conversationId, const QString& reason) = 0;
    // Opens the system's lock-screen call settings; the bridge's answer, none when it gives none.
    virtual QCoro::Task<std::optional<bool>> openLockScreenSettings() = 0;
};
extern const state::Provider<std::shared_ptr<CallBridge>> callBridgeProvider;

// The last event of the system call screen for a conversation.
struct CallKitEvent {
    QString kind;
    bool operator==(const CallKitEvent&) const = default;
};

// What a system call screen is given for one ring.
struct CallRingRequest {
    QString ringId;
    QString conversationId;
    QString callerId;
    QString callerName;
    bool video = false;
    std::optional<QString> avatarId;
    std::optional<QString> avatarUrl;  // the absolute media address of the avatar
    std::optional<QString> selfUserId;
    bool operator==(const CallRingRequest&) const = default;
};

class CallKitController : public state::Notifier<std::map<QString, CallKitEvent>> {
public:
    static constexpr std::chrono::seconds fallbackDelay{5};
    CallKitController();
    ~CallKitController() override;
    std::map<QString, CallKitEvent> build() override;

    // Whether the system call screen takes this ring (the app then does not ring); false without a bridge.
    bool deferRing(const QString& conversationId, bool callKit, std::function<void()> fallback);
    void ringStopped(const QString& conversationId, const QString& reason);
    void callEnded(const QString& conversationId);
    std::optional<CallRingRequest> ringRequestOf(const IncomingCall& call) const;
    // The app took the ring (answered or declined it); only a phone's system call screen hears of it.
    void ringTakenInApp();
    std::optional<QString> avatarUrlOf(const std::optional<QString>& avatarId) const;
    // "answeredElsewhere", "declinedElsewhere", "unanswered", else "remoteEnded".
    static QString endReason(const QString& ringStopReason);

private:
    void forget(const QString& conversationId);
    std::shared_ptr<CallBridge> bridge_;
    std::map<QString, std::unique_ptr<state::ClockTimer>> fallbacks_;
    std::map<QString, bool> held_;
    bool ready_ = false;
};
extern const state::NotifierProvider<CallKitController> callKitControllerProvider;

// The voice controller offers every ring to a system call screen through this first; each call goes to the
// attached call-kit controller, and with none attached nothing takes a ring and the app rings itself.
class SystemRing {
public:
    void attach(CallKitController* controller) { controller_ = controller; }
    // Only the controller attached now is detached.
    void detach(CallKitController* controller) {
        if (controller_ == controller) controller_ = nullptr;
    }
    bool deferRing(const QString& conversationId, bool callKit, std::function<void()> fallback);
    std::optional<CallRingRequest> ringRequestOf(const IncomingCall& call) const;
    void ringStopped(const QString& conversationId, const QString& reason);
    void callEnded(const QString& conversationId);
    void ringTakenInApp();

private:
    CallKitController* controller_ = nullptr;
};
extern const state::Provider<std::shared_ptr<SystemRing>> systemRingProvider;

// Whether calls may show on the lock screen; none without a call bridge.
struct CallLockScreenStatus {
    bool allowed = false;           // calls show on the lock screen
    bool vendorPermission = false;  // the phone has a lock-screen permission of its own
    bool vendorShowOnLock = false;  // ...and it is granted
    bool vendorPopups = false;      // ...as are its pop-up windows
    bool operator==(const CallLockScreenStatus&) const = default;
};
class CallLockScreen : public state::Notifier<std::optional<CallLockScreenStatus>> {
public:
    std::optional<CallLockScreenStatus> build() override;
    // Opens the system's settings for calls on the lock screen; nothing without a call bridge.
    QCoro::Task<> openSettings();
};
extern const state::NotifierProvider<CallLockScreen> callLockScreenProvider;

}  // namespace talemo::voice
