#pragma once

// The console input's rules without its widgets: the chosen kind, history recall and search, the hint
// state with its keys, the ghost completion after the caret and what Enter does. The widget hands it the
// editing value and key presses and writes back what it changed.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_catalog.gen.h"
#include "core/i18n/translator.h"
#include "features/control/console/console_hint.h"

namespace talemo::control {

// What the hints are gathered from, read when they are asked for.
struct ConsoleInputSources {
    QStringList history;                                    // oldest first
    std::vector<contracts::ControlServerCommand> commands;  // of the RCON connection
    const contracts::CatalogGame* game = nullptr;           // of the RCON connection, in `catalog`
    std::shared_ptr<const contracts::ControlCatalog> catalog;
    std::vector<contracts::ControlQuickCommand> quick;
    i18n::Translator tr;
};

struct ConsoleKeyPress {
    int key = 0;  // Qt::Key
    bool shift = false;
    bool control = false;  // Control or Meta
    bool autoRepeat = false;
    bool release = false;
};

enum class ConsoleKeyResult { ignored, handled, send };

class ConsoleInputModel {
public:
    // ---- the editing value (caret and anchor -1 when there is no valid selection)
    QString text;
    int caret = -1;
    int anchor = -1;
    bool composing = false;
    // ---- the input's surroundings
    bool focused = false;
    bool takes = true;
    bool sending = false;
    QString kind = QStringLiteral("rcon");
    ConsoleInputSources sources;
    // ---- recall
    int historyAt = -1;
    int recallAt = -1;
    QString recallNeedle;
    std::optional<QString> historyText;
    QString lastText;
    // ---- hints
    int hintAt = -1;
    std::optional<QString> dismissedText;
    bool allHints = false;
    bool quickOpen = false;

    // The kind after a build: the first offered one when the chosen one is not offered.
    void offer(const QStringList& kinds);
    // A text the user typed (the listener of the input).
    void edited(const QString& next, int caretAt);
    // A text put in by the model itself, caret at its end.
    void setText(const QString& next);

    ConsoleKeyResult onKey(const ConsoleKeyPress& key);
    // Enter in a single-line input: true when the text is to be sent (no hint was taken).
    bool submit();
    void pickHint(const ConsoleHint& hint);
    void takeHint(const QString& next);
    void openQuick();
    void focusChanged(bool hasFocus);
    // After a successful send.
    void sent();

    int rowLimit() const { return quickOpen ? 12 : 6; }
    bool hintsOpen(const QString& forText) const;
    std::vector<ConsoleHint> hintsFor(const QString& forText, bool all) const;
    // The hints the list shows now (up to the row limit); empty when it is closed.
    std::vector<ConsoleHint> shownHints() const;
    std::optional<QString> ghostRest() const;

    // The sources were given anew: hints are gathered again.
    void sourcesChanged() { memo_.reset(); }

private:
    std::optional<ConsoleKeyResult> onHintKey(const ConsoleKeyPress& key);
    // The hints last gathered, for the text and sources they were gathered for: a key press asks for the
    // same hints several times (the list, the ghost, the keys).
    struct HintMemo {
        QString text;
        bool all = false;
        bool quickOpen = false;
        QString kind;
        QStringList history;
        std::size_t commands = 0;
        const contracts::CatalogGame* game = nullptr;
        std::size_t quick = 0;
        std::vector<ConsoleHint> hints;
    };
    mutable std::optional<HintMemo> memo_;
    void setFromHistory(const QString& entry);
    void resetHints();
};

}  // namespace talemo::control
