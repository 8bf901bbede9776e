#include "shared/widgets/color_from_id.h"

#include <array>
#include <cstdint>
#include <cstdlib>

#include "core/theme/color.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::ui {
namespace {

constexpr std::array<std::pair<QRgb, QRgb>, 9> kPalette = {{{0xFF94436D, 0xFFFFF1F7},
                                                            {0xFF6E519D, 0xFFF7F3FF},
                                                            {0xFF007176, 0xFFE6FAFA},
                                                            {0xFF9C4438, 0xFFFFF2EF},
                                                            {0xFF2F7434, 0xFFEDF9ED},
                                                            {0xFF925000, 0xFFFFF3E9},
                                                            {0xFF766200, 0xFFF9F5E6},
                                                            {0xFF884783, 0xFFFDF1FC},
                                                            {0xFF006A9D, 0xFFECF7FF}}};

constexpr std::array<const char*, 6> kRolePresets = {"#DD84AF", "#B093E5", "#67AAED",
                                                     "#14BBC2", "#72B875", "#DB9152"};

}  // namespace

QString AvatarColors::toString() const {
    return QStringLiteral("AvatarColors(%1, %2)").arg(bg.name(QColor::HexArgb), fg.name(QColor::HexArgb));
}

std::optional<QColor> hexColor(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    QString s = text;
    const auto hash = s.indexOf(u'#');
    if (hash >= 0) s.remove(hash, 1);
    s = s.trimmed();
    if (s.size() == 6) s.prepend(QStringLiteral("FF"));
    if (s.size() != 8) return std::nullopt;
    bool ok = false;
    const uint argb = s.toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    return QColor::fromRgba(argb);
}

int avatarPaletteIndex(const QString& id) {
    std::uint32_t h = 0;  // unsigned arithmetic wraps like the signed 32-bit hash, without overflow
    for (const QChar c : id) h = h * 31u + c.unicode();
    const std::int64_t signedHash = static_cast<std::int32_t>(h);
    return static_cast<int>(std::llabs(signedHash) % 9);
}

AvatarColors avatarColorsFor(const QString& id) {
    const auto& [bg, fg] = kPalette.at(static_cast<std::size_t>(avatarPaletteIndex(id)));
    return {QColor::fromRgba(bg), QColor::fromRgba(fg)};
}

QColor roleTextColor(const QString& hex, const Tokens& tokens) {
    const auto colour = hexColor(hex);
    if (!colour) return tokens.text;
    const auto lch = theme::toOklch(theme::Color::fromArgb(colour->rgba()));
    const double l = tokens.light ? std::min(lch.l, 0.48) : std::max(lch.l, 0.72);
    if (l == lch.l) return *colour;
    return theme::oklchToColor(l, lch.c, lch.h).toQColor();
}

std::optional<int> rolePaletteSlot(const QString& hex) {
    const auto colour = hexColor(hex);
    if (!colour) return 0;
    for (std::size_t i = 0; i < kRolePresets.size(); ++i) {
        if (hexColor(QString::fromLatin1(kRolePresets[i])) == colour) return static_cast<int>(i) + 1;
    }
    return std::nullopt;
}

QString rolePresetColor(int slot) {
    if (slot < 1 || slot > static_cast<int>(kRolePresets.size())) return {};
    return QString::fromLatin1(kRolePresets[static_cast<std::size_t>(slot - 1)]);
}

}  // namespace talemo::ui
