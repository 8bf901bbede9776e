#include "features/shell/rail/rail_folder_look.h"

#include <array>
#include <utility>

#include "core/theme/color.h"
#include "features/shell/rail/rail_parts.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::shell {

namespace {

QColor over(const QColor& colour, qreal x, const QColor& ground) {
    return ui::blend(ui::tint(colour, x), ground);
}

constexpr std::array<std::pair<QRgb, QRgb>, 6> kDarker = {{
    {0xFFDD84AF, 0xFF94426D},
    {0xFFB093E5, 0xFF6E519D},
    {0xFF67AAED, 0xFF2166A4},
    {0xFF14BBC2, 0xFF087176},
    {0xFF72B875, 0xFF2F7435},
    {0xFFDB9152, 0xFF925007},
}};

}  // namespace

RailFolderLook::RailFolderLook(const std::optional<QString>& colorText)
    : color_(colorText ? ui::hexColor(*colorText) : std::nullopt) {}

QColor RailFolderLook::track(const ui::Tokens& t) const {
    return color_ ? over(*color_, 0.14, railink::ground(t)) : railink::fill5(t);
}

QColor RailFolderLook::tile(const ui::Tokens& t, qreal share) const {
    if (color_) return over(*color_, share, railink::ground(t));
    return share > 0.22 ? railink::fill22(t) : railink::fill12(t);
}

QColor RailFolderLook::cardIcon(const ui::Tokens& t) const {
    return color_ ? over(*color_, 0.22, railink::card(t)) : railink::fill12(t);
}

QColor RailFolderLook::glyph(const ui::Tokens& t) const {
    if (!color_) return railink::muted(t);
    return t.light ? railFolderGlyphOnLight(*color_) : *color_;
}

const QStringList& railFolderPresets() {
    static const QStringList presets = [] {
        QStringList out;
        for (const auto& [preset, darker] : kDarker)
            out.append(QColor::fromRgba(preset).name(QColor::HexRgb).toLower());
        return out;
    }();
    return presets;
}

QColor railFolderGlyphOnLight(const QColor& colour) {
    const QRgb argb = colour.rgba();
    for (const auto& [preset, darker] : kDarker) {
        if (preset == argb) return QColor::fromRgba(darker);
    }
    const theme::Oklch lch = theme::toOklch(theme::Color::fromArgb(argb));
    QColor out = theme::oklchToColor(0.5, lch.c, lch.h).toQColor();
    out.setAlphaF(colour.alphaF());
    return out;
}

}  // namespace talemo::shell
