#pragma once

// The menus of the server sidebar: a channel's menu (its actions, notification levels and mute terms), a
// category's menu and a temporary room's menu (with its member limits). Each shows only the actions it is
// given, in a fixed order; an entry closes the menu before it runs its action.

#include <QPoint>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

#include "core/contracts/server.gen.h"
#include "shared/widgets/context_menu.h"

namespace talemo::ui {
class Layer;
}

namespace talemo::servers {

struct ChannelMenuActions {
    std::function<void()> onOpen;  // control channels only
    std::function<void()> onOpenChat;
    std::function<void()> onInvite;  // never for control channels
    std::function<void()> onRename;
    std::function<void()> onDuplicate;
    std::function<void()> onBlock;
    std::function<void()> onSettings;
    std::function<void()> onDelete;
    bool any() const {
        return onOpen || onOpenChat || onInvite || onRename || onDuplicate || onBlock || onSettings ||
               onDelete;
    }
};

// The rows of a channel's menu (keys "channel-menu:..." and "control-menu-...").
ui::MenuRows channelMenuRows(QWidget* context, const contracts::ChannelPayload& channel,
                             ChannelMenuActions actions);
// The notification levels of a channel (mentions, nothing; with the mute row when asked).
ui::MenuRows channelNotifyLevelRows(QWidget* context, const QString& channelId, bool muteRow);
// The mute terms of a channel, then "until turned back on".
ui::MenuRows channelMuteTermRows(QWidget* context, const QString& channelId);
// The "mute" row of channel menus on the desktop (key "notify-mute", bell-off icon), checked while the
// channel is muted until a time; its submenu holds the channel's mute terms and its own tap does nothing.
ui::MenuItem channelMuteRow(QWidget* context, const QString& channelId, bool mutedForATime);
// Opens the notification levels of a channel with the mute row beside a control (the channel header's
// bell), aligned to the control's end; the phone sheet is titled `title`.
ui::Layer* showChannelNotifyMenu(QWidget* context, const QRectF& anchorRect, const QString& channelId,
                                 const QString& title);
// Opens a channel's menu at a rectangle, else at a position, else at the origin; none when the channel has
// neither an action nor a conversation.
ui::Layer* showChannelMenu(QWidget* context, const contracts::ChannelPayload& channel,
                           ChannelMenuActions actions, std::optional<QPoint> globalPosition,
                           std::optional<QRectF> anchorRect = std::nullopt);

struct CategoryMenuActions {
    bool folded = false;
    bool allFolded = false;
    std::function<void()> onToggle;
    std::function<void()> onToggleAll;
    std::function<void()> onCreateChannel;
    std::function<void()> onRename;
    std::function<void()> onMoveUp;
    std::function<void()> onMoveDown;
    std::function<void()> onDelete;
};
ui::MenuRows categoryMenuRows(QWidget* context, CategoryMenuActions actions);
ui::Layer* showCategoryMenu(QWidget* context, QPoint globalPosition, CategoryMenuActions actions,
                            const QString& label);

struct RoomMenuActions {
    std::optional<int> userLimit;
    std::function<void()> onRename;
    std::function<void(std::optional<int>)> onLimit;
    std::function<void()> onDelete;
};
ui::MenuRows roomMenuRows(QWidget* context, RoomMenuActions actions);
// The member-limit choices (keys "room-limit:none", "room-limit:<n>"), the current one checked.
ui::MenuRows roomLimitRows(QWidget* context, std::optional<int> current,
                           std::function<void(std::optional<int>)> pick);
ui::Layer* showRoomMenu(QWidget* context, std::optional<QPoint> globalPosition, RoomMenuActions actions,
                        const QString& roomName);

}  // namespace talemo::servers
