#pragma once

// The control settings in their least form: one full-window layer ("control-settings") with the sections a
// manager of the control has here, the journal and the role preview.

#include <QString>

class QWidget;

namespace talemo::control {

// `section`: "journal" or "preview" (another or none: the first offered).
void showControlSettings(QWidget* from, QString serverId, QString channelId, QString section);

}  // namespace talemo::control
