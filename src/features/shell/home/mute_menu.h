#pragma once

// The mute durations of a user or a server: as rows of a submenu, or as a menu of their own at the pointer.

#include <QPoint>
#include <QString>

#include "core/contracts/notification.gen.h"
#include "shared/widgets/context_menu.h"

namespace talemo::home {

// 15 minutes, 1, 3, 8 and 24 hours, then "until turned back on" (keys "mute-duration:15m" ...
// "mute-duration:forever"). A row closes the menu and mutes the source for that long; a failure is logged
// ("mute action.error: ...") and shown in one status toast.
ui::MenuRows muteTermRows(QWidget* context, contracts::MuteSourceType type, QString sourceId);

// The mute menu of a source at a global position, 260 wide: the source's name (as the title of a phone
// sheet), then the terms above, or only "unmute" (key "mute-menu:unmute") while the source is muted.
ui::Layer* showMuteMenu(QWidget* context, QPoint globalPos, const QString& name, QString sourceId,
                        contracts::MuteSourceType type);

}  // namespace talemo::home
