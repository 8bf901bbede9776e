#pragma once

// The choices behind the scenario editor's top bar and side panels: which state pill shows, how wide it
// is, how the save button looks, what the run button's tooltip says, and the clamps of the side panels'
// widths. The editor's head bar places the views these choose.

#include <QString>
#include <cstdint>
#include <optional>

namespace talemo::control {

enum class PillLook { saved, unsaved, readOnly };
enum class TopLook { outlined, flat, quiet, primary, dimmed };
QString pillLookText(PillLook look);  // "_PillLook.saved" ...
QString topLookText(TopLook look);    // "_TopLook.outlined" ...

struct StatePillChoice {
    PillLook look;
    const char* key;  // translation key
    QString time;     // for "saved": HH:mm of the last save in local time
};
// First match: read-only, unsaved changes, a known save time; else none.
std::optional<StatePillChoice> statePillOf(bool readOnly, bool unsaved,
                                           std::optional<std::int64_t> savedAtMs);
// The pill is the text's width plus 32 (saved), 29 (unsaved) or 18 (read-only).
qreal statePillWidth(PillLook look, qreal textWidth);

struct SaveButtonLook {
    TopLook look;
    bool shortcutHint;  // "Ctrl S"
    bool opensIssues;   // with errors the button opens the issues tab instead of saving
};
SaveButtonLook saveButtonOf(bool hasErrors, bool unsaved);

// "control.editor.run.unsaved" (never saved), "control.editor.run.off" (disabled), "control.editor.run.saved"
// (unsaved changes), else none.
const char* runTooltipKey(bool everSaved, bool enabled, bool unsaved);
// The run button acts only for a saved, enabled scenario.
bool runEnabled(bool everSaved, bool enabled);

// A side panel's width: 200–560 (left) or 260–720 (right), the upper bound lowered to the body width minus
// the other panel minus 360, never below the lower bound; rounded.
int sidePanelWidth(bool left, qreal wanted, qreal bodyWidth, qreal otherWidth);
// 240 (left) or 300 (right).
int sidePanelDefault(bool left);

}  // namespace talemo::control
