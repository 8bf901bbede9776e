#pragma once

// The control settings in their least form: one full-window layer ("control-settings") with the control's
// cards (the list, or the card editor while a card is edited) and the sections a manager of the control
// has here, the journal and the role preview.

#include <QCoroTask>
#include <QString>
#include <optional>

#include "features/control/cards/card_editor_model.h"

class QWidget;

namespace talemo::control {

// `section`: "cards", "journal" or "preview" (another or none: the first offered); `editing`: the card the
// cards section opens the editor on.
void showControlSettings(QWidget* from, QString serverId, QString channelId, QString section,
                         std::optional<CardEditTarget> editing = std::nullopt);
// The settings opened at their connections section to add a connection of `kind`; completes when they
// close (at once when they cannot open).
QCoro::Task<> addControlConnection(QWidget* from, QString serverId, QString channelId, QString kind);
// The card editor in the control settings' cards section (the desktop only; the phone does nothing).
void showControlCardEditor(QWidget* from, QString controlId, CardEditTarget target);

}  // namespace talemo::control
