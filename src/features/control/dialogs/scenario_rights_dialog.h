#pragma once

// The rights of one scenario of a control: who may run, edit and delete it, per role or member.

#include <QString>

class QWidget;

namespace talemo::control {

// A 520 wide modal. Saving reads the rows again first: when another manager changed them meanwhile, the
// dialog shows the new rows with the user's edits on them and asks to save again.
void showScenarioRightsDialog(QWidget* context, QString channelId, QString scenarioId, QString name);

}  // namespace talemo::control
