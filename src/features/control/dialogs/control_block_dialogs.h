#pragma once

// The control blocks of the server sidebar: the block menu (rename, ungroup, delete), the rename and
// delete dialogs of a block, the pick dialog that puts one control into a block, a new block or none, and
// the move of a dropped control into the block above it. Membership changes go through the control
// controller's setBlock; the sidebar shows the new grouping once the changed channels come back.

#include <QPoint>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/contracts/server.gen.h"

class QWidget;

namespace talemo::control {

void showControlBlockMenu(QWidget* context, QPoint globalPos, std::vector<contracts::ChannelPayload> members,
                          QString block, QString serverId);
void showRenameBlockDialog(QWidget* context, QStringList memberIds, QString block, QString serverId);
void showDeleteBlockDialog(QWidget* context, std::vector<contracts::ChannelPayload> members, QString block,
                           QString serverId);
void showControlBlockDialog(QWidget* context, contracts::ChannelPayload channel);
// Moves the channels into `block` (none: out of any block); a failure is shown as a toast with
// `failedKey` ("control.block.ungroupFailed", "control.block.moveFailed").
void setControlBlockTold(QWidget* context, QString serverId, QStringList channelIds,
                         std::optional<QString> block, const char* failedKey);

}  // namespace talemo::control
