#pragma once

// The incoming call overlay: while a direct call rings, a dimmed backdrop over the whole window with a
// centred card that accepts the call (with or without the camera), declines it, or declines it with a short
// text reply. It raises the ring cover of the title bar while the card is up, and draws nothing (and lets
// every input through) while no call rings.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "core/state/provider_subscription.h"
#include "features/voice/ui_state/voice_ui_state.h"

class QLineEdit;

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::calls {

class IncomingCallCard;
class PhoneRing;
class PhoneReplySheet;

class IncomingCallOverlay : public QWidget {
public:
    IncomingCallOverlay(state::ProviderContainer& graph, QWidget* parent = nullptr);
    ~IncomingCallOverlay() override;

    IncomingCallCard* card() const { return card_; }
    PhoneRing* phoneRing() const { return ring_; }
    PhoneReplySheet* phoneReplies() const { return sheet_; }
    bool repliesOpen() const { return repliesOpen_; }

    // Declines the call first (the caller stops ringing at once), then sends the reply to the caller's
    // direct chat; a blank reply does nothing.
    QCoro::Task<> reply(voice::IncomingCall call, QString text);
    QCoro::Task<> accept(voice::IncomingCall call, bool withVideo);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // While a call rings the overlay stands in the window above its menus and modals, and goes back to its
    // own place after; the phone shell is read from that place.
    void lift();
    void goHome();
    bool phoneShell() const;
    void follow(const std::optional<voice::IncomingCall>& call);
    void rebuild();
    // The phone shell's full-screen ring and its reply sheet, kept while the same call rings.
    void rebuildPhone();
    void dropPhone();
    void toggleReplies();
    void tellHeader(bool value);
    void placeCard();

    state::ProviderContainer& graph_;
    state::ProviderSubscription subscription_;
    state::ProviderSubscription translator_;
    std::optional<voice::IncomingCall> call_;
    bool repliesOpen_ = false;
    QString replyText_;
    bool coverTold_ = false;
    bool coverPending_ = false;
    QPointer<QWidget> restoreFocus_;
    QWidget* scrim_ = nullptr;  // the dimmed backdrop behind the desktop card
    IncomingCallCard* card_ = nullptr;
    int scroll_ = 0;  // how far the card is scrolled up in a window too short for it
    PhoneRing* ring_ = nullptr;
    PhoneReplySheet* sheet_ = nullptr;
    std::optional<voice::IncomingCall> phoneCall_;
    QPointer<QWidget> home_;
    bool above_ = false;
};

// Made by the root application as its topmost layer.
QWidget* makeIncomingCallOverlay(state::ProviderContainer& graph, QWidget* parent);

}  // namespace talemo::calls
