#pragma once

#include <QColor>
#include <QString>
#include <optional>

namespace talemo::ui {

struct Tokens;

// The fill and letter colours of an avatar or server tile.
struct AvatarColors {
    QColor bg;
    QColor fg;
    bool operator==(const AvatarColors&) const = default;
    QString toString() const;
};

// "#RRGGBB", "RRGGBB" or "AARRGGBB" (one "#" removed, blanks trimmed); anything else gives none.
std::optional<QColor> hexColor(const QString& text);

// The palette slot of an id: the 31-multiplier hash of its UTF-16 units wrapped to signed 32 bits, its
// absolute value (taken in 64 bits) modulo 9. The same id gets the same colours on every device.
int avatarPaletteIndex(const QString& id);
AvatarColors avatarColorsFor(const QString& id);

// A member name's colour for a role colour text: the scheme's text colour when unreadable, else the colour
// with its OKLCH lightness capped at 0.48 (light schemes) or raised to 0.72 (dark schemes).
QColor roleTextColor(const QString& hex, const Tokens& tokens);
// The preset slot (1 to 6) of a role colour, 0 for an unreadable text, none for a custom colour.
std::optional<int> rolePaletteSlot(const QString& hex);
// The colour text of a preset slot 1 to 6 ("#DD84AF" ...); empty for any other slot.
QString rolePresetColor(int slot);

}  // namespace talemo::ui
