#pragma once

// The mute menus of a user or a server: the mute terms as rows of a submenu, or a menu of their own at the
// pointer or beside a control.

#include <QPoint>
#include <QRectF>
#include <QString>
#include <optional>

#include "core/contracts/notification.gen.h"
#include "shared/widgets/context_menu.h"

namespace talemo::home {

// 15 minutes, 1, 3, 8 and 24 hours, then "until turned back on" (keys "mute-term:15m" ...
// "mute-term:forever"). A row mutes the source for that long; while that runs every row is disabled,
// success closes the menu, and a failure is logged ("mute action.error: ...") and enables the rows again
// so the user can try again.
ui::MenuRows muteTermRows(QWidget* context, contracts::MuteSourceType type, QString sourceId);

// The mute menu of a source, 260 wide, at a global position or, when `anchorRect` is given, beside that
// rectangle. On the desktop: the source's name, then the terms above, or only "unmute" (key
// "mute-menu:unmute") while the source is muted. In the phone sheet (titled with the name): "unmute", or
// one row that opens the terms behind a back row. A change of the mute from elsewhere while the menu is
// open shows the other choice.
ui::Layer* showMuteMenu(QWidget* context, QPoint globalPos, const QString& name, QString sourceId,
                        contracts::MuteSourceType type, std::optional<QRectF> anchorRect = std::nullopt);

}  // namespace talemo::home
