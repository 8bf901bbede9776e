#pragma once

// The dialogs of a temporary room: renaming it, and deleting it (asking first when other people are in it).

#include <QCoroTask>
#include <QString>

#include "core/contracts/server.gen.h"

class QWidget;

namespace talemo::ui {
class Layer;
}

namespace talemo::servers {

// The name can be saved: not busy, not blank, and different from the current name once trimmed.
bool roomNameCanSave(const QString& text, const QString& current, bool busy);

// The rename dialog of a room (keyed "room-rename", 520 wide).
ui::Layer* showRenameRoomDialog(QWidget* context, const contracts::ChannelPayload& channel,
                                const QString& serverId);

// Deletes the room; asks first (keyed "room-delete", 440 wide) when `others` people besides the user are
// in it. True when the room was deleted; a refused deletion is logged and explained with a toast.
QCoro::Task<bool> deleteRoomAsking(QWidget* context, int others, contracts::ChannelPayload channel,
                                   QString serverId);

}  // namespace talemo::servers
