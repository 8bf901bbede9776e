#pragma once

// The screens that the shell hosts and that other parts of the client provide, made in one place. Until a
// part registers its maker, each slot is a named placeholder (its objectName is the slot's name): screens
// that fill an area show a card naming the screen, the rest (toasters, banners, cards over the content) are
// empty and let pointer input through. A part plugs its screen in at start (shellSlotMakers.set), without
// touching the screen that hosts it.
//
// The same holds for the dialogs, menus and modals the shell's screens open: an opener registered in
// shellOpeners, or a notice toast that the screen is not part of this build. Both are tables of plug points
// (core/state/plug.h), the registry every part uses for what a higher layer provides.

#include <QPoint>
#include <QString>
#include <functional>
#include <optional>

#include "core/state/plug.h"

class QWidget;

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::shell_slots {

enum class ShellSlot {
    // Columns and side pieces of the desktop shell.
    serverRail,
    homeSidebar,
    serverSidebar,
    aiChatsSidebar,
    sidebarVoiceSlot,
    userPanel,
    dmFolderTabs,
    newDeviceCard,
    voiceResumeCard,
    reconnectOverlay,
    guestStrip,
    guestLeftCard,
    callRoomWaitView,
    // Content of the content column.
    friendsView,
    safeCenter,
    dmChatArea,
    chatArea,
    controlScreen,
    voiceDiagnostics,
    voiceCallView,
    logsView,
    aiChatScreen,
    // Pieces of the channel and direct-chat areas. section: the feed ("channel", "dm", "safe" or
    // "voiceChat"); serverId, channelId, conversationId and userId (the direct chat's peer) as known.
    messageList,
    composer,
    // The banner at the top of a safe's messages.
    safeBanner,
    // Content of the right panel.
    membersPanel,
    dmProfilePanel,
    voiceChatPanel,
    friendsNowColumn,
    // Toasters, banners and hosts stacked above the columns (transparent until provided).
    sendRefusalToaster,
    callRoomNoticeToaster,
    platformNoticeBanner,
    voiceErrorToaster,
    pokeCardHost,
    streamPipHost,
    // The phone dock's top strip offering to rejoin the voice channel left by a restart.
    voiceLostRow,
    // The title bar's notifications inbox (its bell and panel).
    notificationsInbox,
    // The title bar's update plaque and the download plaque with its menu (empty until provided).
    updateTopBarButton,
    downloadTopBarButton,
    // The server rail's section of pinned scenario buttons, below the servers.
    railPins,
    // The tile of the user's own call room under the home coin (nothing while there is none).
    railCallRoom,
    // The phone shell's page of one voice channel: channelId, serverId, name; onBack pops the page.
    phoneVoiceChannel,
    // What a profile card offers instead of its friend and message actions when the viewer is a guest;
    // onBack: the card's own "done" (it closes the card).
    guestCardActions,
};

enum class ShellOpener {
    settings,         // section: the settings section to open ("" for the first)
    accountSwitcher,  // the account switcher, anchored to `from`
    profileEditor,    // the signed-in user's profile editor
    ownProfileCard,   // the signed-in user's own profile card, growing upwards from `from`
    emojiPanel,
    roleSettings,        // serverId
    callRoomDialog,      // serverId, channelId
    inviteDialog,        // serverId
    controlSettings,     // serverId, channelId
    railFolderMenu,      // id: the rail folder; at: where the menu opens
    railFolderSettings,  // id: the rail folder
    dmFolderSettings,    // id: the direct-chat folder ("" for a new one)
    newDirectChat,
    addFriend,
    guestCallRoomCreate,  // the guest call-room creation dialog of the sign-in screen
    createServer,         // the create-server dialog
    joinServer,           // the join-server dialog
    newSelfChat,          // names a new notes-to-self chat
    newSafe,
    // The servers' dialogs, for one server given by serverId.
    createChannel,    // id: the category ("" for none); section: "text", "voice" or "" to choose the kind
    createCategory,   //
    renameCategory,   // id: the category; name: its label; section: "default" for a category without a name
    deleteCategory,   // id: the category; name: its label
    deleteChannel,    // channelId; name: the channel's name
    channelSettings,  // channelId; section: the section to open on ("" for the first)
    renameServer,     // name: the server's current name
    deleteServer,     // name: the server's name
    leaveServer,      // name: the server's name
    serverIcon,       // picks and uploads a new icon
    serverNotifications,  // the server's notification settings
    // The server sidebar's voice and control actions, for one server given by serverId.
    joinVoiceChannel,  // channelId; name: the channel's name (a room entry opens a temporary room)
    duplicateControl,  // channelId: the control channel to duplicate
    controlBlockPick,  // channelId: the control channel to put into a block
    renameControl,     // channelId; name: the control's name
    controlBlockMenu,  // id: the block's name; name: the member channel ids joined by ","
    serverMuteMenu,    // serverId; name: the server's name; at: the pointer (global)
    // The title bar's panels of the open conversation, anchored below `from` (a second open closes them).
    pinnedPanel,
    messageSearch,
    // The forward dialog: conversationId with id, the message ids joined by ","; without ids, name is a
    // text to share into the chosen chats.
    forwardDialog,
    // The call screens' shared actions.
    voiceParticipantMenu,  // userId; channelId: the call's channel or direct conversation; name: the shown
                           // name; at: the pointer (global)
    cameraOn,          // turns the own camera off when on, otherwise confirms with a preview and turns it on
    screenSharePick,   // channelId: the call; picks a source in the share picker and starts sharing it
    streamFullscreen,  // userId: the streamer whose stream fills the screen
    // The own share's settings popover beside `from` (a second open hides it); section: the side it grows
    // to ("above", "below" or "right"); id: the edge it lines up with ("start" or "end").
    screenShareSettings,
    // The phone shell's full-screen direct-call page: conversationId; name: the peer's user name.
    phoneCallScreen,
    // Starts a call in a direct chat (asking first when the user is in another channel or call):
    // conversationId; name: the peer's user name; section: "video" for a video call.
    startDmCall,
    // The settings' stickers section, and a server's shared emoji and sticker packs (serverId).
    stickerSettings,
    serverExpressions,
    // The settings' signed-in sessions: id, the session to point out ("" for none).
    sessionsSettings,
    // A control's scenarios, for one control given by serverId and channelId.
    newScenario,     // makes a new scenario (from a starter or blank)
    scenarioRights,  // id: the scenario whose rights are edited; name: its name
    scenarioEditor,  // id: the scenario to open in the editor
    // Moves a dropped control (serverId, channelId) into the block named by id ("" for none).
    controlBlockSet,
};

// What a slot or an opener is made for; fields a slot does not use stay empty.
struct ShellSlotArgs {
    QString serverId{};
    QString channelId{};
    QString conversationId{};
    QString userId{};
    QString id{};                    // any other id the slot is about (a folder, a safe)
    QString name{};                  // a channel's or a chat's name, as shown
    QString section{};               // a section of a screen to open on
    std::optional<QPoint> at{};      // where a menu opens (global), when it opens at the pointer
    std::function<void()> onBack{};  // what a dialog's back button returns to (none: it only closes)
    std::function<void()>
        onOpenChat{};  // what a page's chat button opens (none: the page has no such button)
};

// The chat a composer slot belongs to, for what the composer lays over it (the suggestion list, the drop
// area): a chat area whose composer sits in a row of its own (a direct chat's gate) marks itself, and the
// composer takes the nearest marked ancestor of its parent, else the parent itself.
void markComposerChat(QWidget* chat);
QWidget* composerChatOf(QWidget* parent);

using ShellSlotMakers = state::PlugTable<ShellSlot, QWidget*(state::ProviderContainer& graph,
                                                             const ShellSlotArgs& args, QWidget* parent)>;
using ShellOpeners = state::PlugTable<ShellOpener, void(state::ProviderContainer& graph, QWidget* from,
                                                        const ShellSlotArgs& args)>;
using ShellOpenerFn = ShellOpeners::Function;

// The slot's name, e.g. "shell-slot:serverRail".
QString shellSlotName(ShellSlot slot);
QString shellOpenerName(ShellOpener opener);

// The makers of the slots' screens (the owning part registers its maker once at start; reset restores the
// placeholder).
extern ShellSlotMakers shellSlotMakers;
// The registered screen for the slot, or its placeholder (also when the maker gives none).
QWidget* makeShellSlot(ShellSlot slot, state::ProviderContainer& graph, const ShellSlotArgs& args,
                       QWidget* parent);

extern ShellOpeners shellOpeners;
// Runs the registered opener; without one, shows a notice toast that the screen is not part of this build
// and logs it.
void openShell(ShellOpener opener, state::ProviderContainer& graph, QWidget* from,
               const ShellSlotArgs& args = {});

}  // namespace talemo::shell_slots
