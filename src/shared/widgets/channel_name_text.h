#pragma once

// Channel and conversation names with their Unicode emoji drawn as pictures of the emoji set, so a name looks
// the same on every machine. The pictures come from the finder the expressions install for the signed-in
// account (`installNameEmoji`); without one, or before the emoji catalog is loaded, a name is plain text.
// Names wrap after blanks up to the style's line count (one line for rows and headers), the last line cut
// with "…".

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "shared/widgets/kit/text.h"

class QPainter;

namespace talemo::ui {

// One emoji of a name: its UTF-16 place in the name and how it is painted into a square box.
struct NameEmoji {
    int start = 0;
    int length = 0;
    std::function<void(QPainter&, const QRectF&)> paint;
};
// The emoji of a name, in order and not overlapping; empty when the name has none (or no catalog is loaded).
using NameEmojiFinder = std::function<std::vector<NameEmoji>(const QString& name)>;

// Sets the finder (an empty function removes it) and repaints every window so names show it. The last
// installer wins.
void installNameEmoji(NameEmojiFinder finder);
// Repaints every window after the finder's answers changed (the emoji catalog was loaded).
void nameEmojiChanged();
// The emoji of `name` under the installed finder.
std::vector<NameEmoji> nameEmojiOf(const QString& name);

// One piece of a name as it is laid out on its line: text, or an emoji picture of `edge` pixels.
struct NamePiece {
    QString text;  // the characters as written (an emoji's too)
    bool emoji = false;
    qreal x = 0;
    qreal width = 0;
};
// The pieces of `name` on one line from x 0: a picture is 1.25 times the style's size plus 0.5 px each side.
std::vector<NamePiece> layOutName(const QString& name, const TextStyle& style);
// The size of `name` on one line.
QSizeF measureChannelName(const QString& name, const TextStyle& style);
// The size of `name` laid out in lines of `width` (unbounded when 0) up to the style's line count.
QSizeF measureChannelNameIn(const QString& name, const TextStyle& style, qreal width);
// Paints `name` into `box` in the style's lines (each vertically centred in the style's line height), the
// last one cut with "…" when the name is longer; ink: the style's colour, else `ink`.
void paintChannelName(QPainter& painter, const QRectF& box, const QString& name, const TextStyle& style,
                      const QColor& ink);

// A text box showing a name as `paintChannelName` does: its emoji as pictures.
class ChannelNameText : public TextBox {
public:
    explicit ChannelNameText(const QString& text = {}, TextStyle style = {}, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace talemo::ui
