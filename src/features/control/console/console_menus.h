#pragma once

// The menus of the console's feed: a line's (copy, copy the answer, repeat, put into the input) and a
// run's (copy, stop, open the scenario), which entries each offers by the user's rights and the control's
// connections, and whether a command is marked dangerous (the bridge's words, the game's catalog), which
// makes every send of it ask first.

#include <QCoroTask>
#include <QString>
#include <functional>
#include <vector>

#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_catalog.gen.h"
#include "core/i18n/translator.h"
#include "core/state/plug.h"

class QWidget;

namespace talemo::control {

struct LineMenuEntries {
    bool copy = true;
    bool copyAnswer = false;
    bool repeat = false;
    bool toField = false;
    // A sent line becomes a quick command of a control that keeps them, for its managers.
    bool saveQuick = false;
};

// How the console saves a line as a quick command (the control settings set it at start-up).
extern state::Plug<void(QWidget* from, const QString& channelId, const QString& text)> saveQuickCommand;

// `hasAnswer`: the menu was opened for the line's record with its answer.
LineMenuEntries lineMenuEntries(const contracts::ControlFeedLine& line,
                                const contracts::ControlPayload& control, bool hasAnswer);

// True when the line's command is marked dangerous: a bridge word of the danger set ("#tl kill ...") or a
// catalog command of the connection's game with the danger flag. The line is split into words on any white
// space, as the game server splits it, and the words are compared ignoring case.
bool consoleCommandDangerous(const QString& text, const QString& kind,
                             const std::vector<contracts::ControlServerCommand>& commands,
                             const contracts::CatalogGame* game);

// Asks whether a command marked dangerous is to be sent: true only for an explicit yes.
QCoro::Task<bool> confirmDangerousSend(QWidget* context, i18n::Translator tr, QString command);

}  // namespace talemo::control
