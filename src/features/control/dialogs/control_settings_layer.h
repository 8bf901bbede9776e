#pragma once

// The control settings: one full-window layer ("control-settings") with a navigation column of the sections
// the user may see (connections, access, role preview, quick commands, webhooks, cards, journal) and the
// chosen section beside it; the card editor takes the cards section's place while a card is edited. Escape
// goes through the layer, so a dialog above it gets the key first. The settings close by themselves once
// the control's channel and its record are both gone.

#include <QCoroTask>
#include <QString>
#include <optional>
#include <vector>

#include "features/control/cards/card_editor_model.h"
#include "features/control/settings/control_settings_rules.h"

class QWidget;

namespace talemo::contracts {
struct RolePayload;
}  // namespace talemo::contracts

namespace talemo::control {

// `section`: the section to show first (connections when none or unknown); `editing`: the card the cards
// section opens the editor on; `adding`: a connection kind the connections section shows a card to add.
void showControlSettings(QWidget* from, QString serverId, QString channelId, QString section,
                         std::optional<CardEditTarget> editing = std::nullopt, QString adding = {});
// The settings opened at their connections section to add a connection of `kind`; completes when they
// close (at once when they cannot open).
QCoro::Task<> addControlConnection(QWidget* from, QString serverId, QString channelId, QString kind);
// The settings at their connections section: on the phone that section's page alone, else the full-window
// settings; completes when they close.
QCoro::Task<> showControlSettingsSection(QWidget* from, QString channelId);
// The line under a section's row on the phone (empty while the control is not loaded): the connection
// kinds and the host, the roles with a level in the server's order, the number of quick commands or cards,
// or a fixed description.
QString phoneSectionSummary(const i18n::Translator& tr, ControlSettingsSection section,
                            const contracts::ControlPayload* control,
                            const std::vector<contracts::RolePayload>& roles);
// The card editor in the control settings' cards section (the desktop only; the phone does nothing).
void showControlCardEditor(QWidget* from, QString controlId, CardEditTarget target);

}  // namespace talemo::control
