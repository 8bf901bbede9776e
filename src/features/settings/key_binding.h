#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace talemo::settings {

// A key combination as the hotkey hooks use it, derived from its text form: the held modifiers among
// "Ctrl", "Alt" and "Shift" (in that order), each followed by "+", then the key's KeyboardEvent code
// ("Space", "KeyM", "F5"), or "Mouse" and a button number.
struct KeyBinding {
    QString code{};
    // The modifiers and the key's display label joined by " + " ("Ctrl + M").
    QString label{};
    // The hook's scan code of the key (set-1 scan codes, which the Linux input codes share); none for a
    // mouse button or a key outside the table.
    std::optional<int> desktopKeycode{};
    // For "Mouse" n: the hook's button (1 gives 3, 2 gives 2, 3 gives 4, 4 gives 5); none otherwise.
    std::optional<int> desktopMouseButton{};

    bool operator==(const KeyBinding&) const = default;
};

KeyBinding bindingFromCode(QStringView code);

}  // namespace talemo::settings
