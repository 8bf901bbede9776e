#pragma once

// A new scenario of a control: blank, or from one of the application's starters through a short form of
// its settings; the scenario is saved switched off and opened in the scenario editor.

#include <QString>

class QWidget;

namespace talemo::control {

void showNewScenario(QWidget* from, QString serverId, QString channelId, QString channelName);

}  // namespace talemo::control
