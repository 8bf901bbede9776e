#pragma once

// The console's hints: command lines that start with what was typed, from the user's own earlier lines,
// the control's quick commands, the commands the game server's bridge reports over RCON and the game's
// commands from the catalog; and the completion Tab puts into the input. Pure: no state, no widgets.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_catalog.gen.h"
#include "core/i18n/translator.h"

namespace talemo::control {

enum class ConsoleHintSource { history, quick, bridge, game };

struct ConsoleHint {
    QString text;
    ConsoleHintSource source = ConsoleHintSource::history;
    std::optional<QString> args;
    QString description;
    bool dangerous = false;
    bool takesArgs = false;

    static ConsoleHint of(QString text, ConsoleHintSource source, QString description = {}) {
        ConsoleHint h;
        h.text = std::move(text);
        h.source = source;
        h.description = std::move(description);
        return h;
    }
    // This hint completed from a later one of the same text: it keeps its text and source.
    ConsoleHint merged(const ConsoleHint& later) const;
    // What taking it puts into the input: the text, and a space when it takes arguments.
    QString taken() const { return takesArgs ? text + u' ' : text; }
    friend bool operator==(const ConsoleHint&, const ConsoleHint&) = default;
};

// The words of the bridge's "#tl <word>" commands.
const QStringList& bridgeKnownWords();
bool bridgeWordDangerous(const QString& word);
bool bridgeWordTakesArgs(const QString& word);

ConsoleHint bridgeHint(const i18n::Translator& tr, const contracts::ControlServerCommand& command);

// The hints for the typed text; with an empty text none unless `all`. `history` oldest first.
std::vector<ConsoleHint> consoleHints(const QString& typed, bool all,
                                      const std::vector<contracts::ControlServerCommand>& commands,
                                      const contracts::CatalogGame* game, const QStringList& history,
                                      const std::vector<contracts::ControlQuickCommand>& quick,
                                      const i18n::Translator& tr);

// The quick commands as hints, in stored order, each command once.
std::vector<ConsoleHint> quickHints(const std::vector<contracts::ControlQuickCommand>& quick);

// The input after Tab: the common prefix of every hint when it adds more than blanks, else the first hint
// (with a space when it takes arguments); none without hints.
std::optional<QString> consoleCompletion(const QString& typed, const std::vector<ConsoleHint>& hints);

}  // namespace talemo::control
