#pragma once

// Pictures inside message text: a run of characters (an emoji, a custom emoji token) drawn as a square
// picture in place of its glyphs. The layout keeps the characters in its reading-order text, so copying a
// selection gives them back as written. The finder that picks the runs is set by the feature that owns the
// pictures (the expressions); without one, text stays text.

#include <QColor>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace talemo::markdown {

class InlinePicture {
public:
    virtual ~InlinePicture();
    // Paints the picture into `box` (a square of the run's edge, layout coordinates on the painter).
    virtual void paint(QPainter& painter, const QRectF& box) const = 0;
    // Whether a press on the picture is its own (a custom emoji opens its card); a plain emoji is text.
    virtual bool tappable() const { return false; }
};

struct InlineRun {
    int start = 0;   // UTF-16 place in the text given to the finder
    int length = 0;  // UTF-16 units
    qreal edge = 0;  // the picture's edge in logical pixels
    std::shared_ptr<const InlinePicture> picture;
};

// The runs of one piece of plain text (in order, not overlapping), for text of `fontSize` in `ink`.
using InlinePictureFinder =
    std::function<std::vector<InlineRun>(const QString& text, qreal fontSize, const QColor& ink)>;

// The finder used by layouts whose style names none; an empty function removes it. The last installer
// wins; `uninstallInlinePictures(id)` removes it only when it is still that installer's.
int installInlinePictures(InlinePictureFinder finder);
void uninstallInlinePictures(int id);
const InlinePictureFinder& installedInlinePictures();

}  // namespace talemo::markdown
