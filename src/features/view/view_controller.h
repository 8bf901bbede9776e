#pragma once

#include <QString>
#include <optional>

#include "core/state/notifier.h"
#include "features/view/view_state.h"

namespace talemo::view {

// Owns the navigation state of one account's container: which main view is open, the right panels and the
// small memories of the window. Operations that build an equal state change nothing for watchers; every
// operation does nothing once the controller is disposed.
class ViewController : public state::Notifier<ViewState> {
public:
    ViewState build() override;

    // Increased by resetForAccount; starts at 0.
    int accountGeneration() const { return accountGeneration_; }

    // Back to the default state (the channel memory too), for the next signed-in user.
    void resetForAccount();

    void openFriends();
    void selectDm(const QString& dmId);
    // Leaves the direct-chat home without a chat, when `dmId` is the open one.
    void deselectDm(const QString& dmId);
    void selectAiChat();
    void selectServer(const QString& serverId, std::optional<QString> channelId = std::nullopt);
    void selectChannel(const QString& channelId);
    // Remembers the channel as the open server's last text channel, then selects it.
    void selectTextChannel(const QString& channelId);
    std::optional<QString> lastTextChannelOf(const QString& serverId) const;
    void showVoiceChat();
    void selectLogs();
    void closeLogs();
    // Forgets the log viewer's way back into `serverId` (the server was left).
    void forgetServer(const QString& serverId);
    void closeRightOverlay();
    void openDiagnostics();
    void closeDiagnostics();
    void hideMembersForStream();
    void restoreMembersAfterStream();

    // `overlay`: the right panel is shown as an overlay (the caller decides from the window width);
    // `voiceSlot`: the member list lives in the voice channel's right slot.
    void toggleMembers(bool overlay, bool voiceSlot);
    void toggleDmProfile(bool overlay);
    void toggleVoiceChat(bool overlay);

private:
    // A new view: only the channel memory and the stream's member hiding are carried over.
    ViewState freshView(AppView view) const;
    void apply(ViewState next);

    int accountGeneration_ = 0;
};

// Not disposed automatically.
extern const state::NotifierProvider<ViewController> viewControllerProvider;

}  // namespace talemo::view
