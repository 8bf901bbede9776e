#pragma once

#include <QString>
#include <QStringView>
#include <optional>

#include "core/json/json_fwd.h"

namespace talemo::preferences {

// One key binding as the global hooks see it, made from its combination text (`KeyCombo`).
struct KeyBinding {
    // The combination text, unchanged.
    QString code{};
    // The key caps joined by " + " ("Ctrl + Shift + M").
    QString label{};
    // The hook keycode of the main key (`uiohookForCode`); none for a mouse button or a key the hooks do
    // not report.
    std::optional<int> desktopKeycode{};
    // The hook button of a mouse code (`uiohookMouseForCode`); none for a key.
    std::optional<int> desktopMouseButton{};

    // {"code", "label", "desktopKeycode", "desktopMouseButton"}, in this order, a missing value as null.
    Json toJson() const;
    bool operator==(const KeyBinding&) const = default;
};

// Reads the text with `KeyCombo::parse`, so modifiers in any order give the same main key.
KeyBinding bindingFromCode(QStringView code);

}  // namespace talemo::preferences
