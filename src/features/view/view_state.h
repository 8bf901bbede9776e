#pragma once

#include <QString>
#include <cstddef>
#include <map>
#include <optional>

namespace talemo::view {

// The main view of the window.
enum class AppView { homeFriends, homeDm, server, aiChat, logsView };

// What the right slot beside a voice channel shows; an absent slot follows the remembered setting.
enum class VoiceRightSlot { none, chat, members };

// Where closing the log viewer goes back to. The ids are set only for the view they belong to.
struct ReturnPlace {
    AppView view = AppView::homeFriends;
    std::optional<QString> serverId = std::nullopt;   // only for server
    std::optional<QString> channelId = std::nullopt;  // only for server
    std::optional<QString> dmId = std::nullopt;       // only for homeDm

    bool operator==(const ReturnPlace&) const = default;
};

// What the main window shows. Immutable; the controller replaces it whole.
struct ViewState {
    AppView view = AppView::homeFriends;
    // The right panel is shown as an overlay (the window is too narrow to dock it).
    bool rightOverlayOpen = false;
    // The last text channel chosen in each server since the container was made or last reset.
    std::map<QString, QString> lastTextChannelByServer = {};
    // The member list was hidden while a stream is watched.
    bool membersAutoHidden = false;
    std::optional<VoiceRightSlot> voiceRightSlot = std::nullopt;
    bool diagnosticsOpen = false;
    std::optional<ReturnPlace> logsReturn = std::nullopt;
    std::optional<QString> serverId = std::nullopt;   // meaningful in server
    std::optional<QString> channelId = std::nullopt;  // meaningful in server
    std::optional<QString> dmId = std::nullopt;       // meaningful in homeDm

    bool operator==(const ViewState&) const = default;
    std::size_t hash() const;

    // The channel last chosen in `serverId`, or none.
    std::optional<QString> lastTextChannelOf(const QString& serverId) const;
};

const char* appViewName(AppView view);

}  // namespace talemo::view
