#pragma once

// The look of one rail folder from its colour text: the band behind an open folder, the closed tile, the
// icon square of its settings and the glyph of an open folder. Without a colour (or one that does not
// read) the scheme's neutral fills stand in.

#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>

namespace talemo::ui {
struct Tokens;
}  // namespace talemo::ui

namespace talemo::shell {

class RailFolderLook {
public:
    explicit RailFolderLook(const std::optional<QString>& colorText);
    const std::optional<QColor>& color() const { return color_; }

    QColor track(const ui::Tokens& t) const;
    // The tile at `share` of the folder colour (0.22 at rest, 0.3 emphasised, 0.34 as a drop target).
    QColor tile(const ui::Tokens& t, qreal share = 0.22) const;
    QColor cardIcon(const ui::Tokens& t) const;
    QColor glyph(const ui::Tokens& t) const;

    bool operator==(const RailFolderLook& other) const { return color_ == other.color_; }

private:
    std::optional<QColor> color_;
};

// The preset folder colours, as "#" and six lower-case hex digits.
const QStringList& railFolderPresets();

// The folder colour as drawn on a light scheme: the six preset colours by their darker pair, any other
// colour at OKLCH lightness 0.5 with its chroma and hue.
QColor railFolderGlyphOnLight(const QColor& colour);

}  // namespace talemo::shell
