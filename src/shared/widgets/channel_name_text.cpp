#include "shared/widgets/channel_name_text.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "shared/widgets/kit/tokens.h"

namespace talemo::ui {

namespace {

NameEmojiFinder& installedFinder() {
    static NameEmojiFinder finder;
    return finder;
}

constexpr qreal kInset = 0.5;  // each side of a picture

qreal pictureEdge(const TextStyle& style) {
    return (style.size > 0 ? style.size : 14) * 1.25;
}

// The same name as laid out, with the painters of its emoji.
struct Laid {
    std::vector<NamePiece> pieces;
    std::vector<std::function<void(QPainter&, const QRectF&)>> painters;  // one per piece (empty for text)
    qreal width = 0;
};

Laid layOut(const QString& name, const TextStyle& style) {
    Laid out;
    const std::vector<NameEmoji> emoji = nameEmojiOf(name);
    const QFontMetricsF metrics(fontFor(style));
    const qreal edge = pictureEdge(style);
    qreal x = 0;
    int at = 0;
    const auto addText = [&](int from, int to) {
        if (to <= from) return;
        const QString text = name.mid(from, to - from);
        const qreal w = metrics.horizontalAdvance(style.upper ? text.toUpper() : text);
        out.pieces.push_back({text, false, x, w});
        out.painters.emplace_back();
        x += w;
    };
    for (const NameEmoji& e : emoji) {
        if (e.start < at || e.length <= 0 || e.start + e.length > name.size()) continue;
        addText(at, e.start);
        const qreal w = edge + 2 * kInset;
        out.pieces.push_back({name.mid(e.start, e.length), true, x, w});
        out.painters.push_back(e.paint);
        x += w;
        at = e.start + e.length;
    }
    addText(at, int(name.size()));
    out.width = x;
    return out;
}

}  // namespace

void installNameEmoji(NameEmojiFinder finder) {
    installedFinder() = std::move(finder);
    nameEmojiChanged();
}

void nameEmojiChanged() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // A window's repaint paints the widgets inside it too; names shown by widgets are measured again, since
    // a picture is not as wide as the glyph it replaces.
    for (QWidget* widget : QApplication::allWidgets())
        if (dynamic_cast<ChannelNameText*>(widget)) widget->updateGeometry();
    for (QWidget* window : QApplication::topLevelWidgets()) window->update();
}

std::vector<NameEmoji> nameEmojiOf(const QString& name) {
    const NameEmojiFinder& finder = installedFinder();
    if (!finder || name.isEmpty()) return {};
    return finder(name);
}

std::vector<NamePiece> layOutName(const QString& name, const TextStyle& style) {
    return layOut(name, style).pieces;
}

QSizeF measureChannelName(const QString& name, const TextStyle& style) {
    const Laid laid = layOut(name, style);
    bool pictures = false;
    for (const NamePiece& piece : laid.pieces) pictures = pictures || piece.emoji;
    if (!pictures) return measureText(name, style.lines(1), 0);
    return QSizeF(std::ceil(laid.width), std::ceil(style.size * style.height));
}

namespace {

// One line of a name from x 0, cut with "…" when wider than the box.
void paintNameLine(QPainter& painter, const QRectF& box, const QString& name, const TextStyle& style,
                   const QColor& ink) {
    const Laid laid = layOut(name, style);
    bool pictures = false;
    for (const NamePiece& piece : laid.pieces) pictures = pictures || piece.emoji;
    if (!pictures) {
        paintText(painter, box, name, style.lines(1), ink);
        return;
    }
    const QFont font = fontFor(style);
    const QFontMetricsF metrics(font);
    const qreal lineHeight = style.size * style.height;
    const qreal baseline = box.top() + (lineHeight - metrics.height()) / 2 + metrics.ascent();
    const qreal edge = pictureEdge(style);
    const QString ellipsis(QChar(0x2026));
    const bool cut = laid.width > box.width() + 0.5;
    qreal left = box.left();
    if (!cut && (style.align & Qt::AlignHCenter)) left += (box.width() - laid.width) / 2;
    if (!cut && (style.align & Qt::AlignRight)) left += box.width() - laid.width;
    const qreal limit = cut ? box.width() - metrics.horizontalAdvance(ellipsis) : box.width() + 0.5;
    painter.save();
    // Within the name's box, as a widget showing it is clipped (a picture is a little taller than the line).
    painter.setClipRect(box, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setPen(style.color.value_or(ink));
    painter.setFont(font);
    for (std::size_t i = 0; i < laid.pieces.size(); ++i) {
        const NamePiece& piece = laid.pieces[i];
        const bool fits = piece.x + piece.width <= limit;
        if (piece.emoji) {
            if (!fits) {
                painter.drawText(QPointF(left + piece.x, baseline), ellipsis);
                break;
            }
            // On whole pixels, so that a picture looks the same wherever the name is painted.
            const QRectF square(std::round(left + piece.x + kInset),
                                std::round(box.top() + (lineHeight - edge) / 2), edge, edge);
            if (laid.painters[i]) laid.painters[i](painter, square);
            continue;
        }
        const QString text = style.upper ? piece.text.toUpper() : piece.text;
        if (!fits) {
            painter.drawText(QPointF(left + piece.x, baseline),
                             metrics.elidedText(text, Qt::ElideRight, box.width() - piece.x));
            break;
        }
        painter.drawText(QPointF(left + piece.x, baseline), text);
    }
    painter.restore();
}

// Where the lines of a name start and end within `width`: lines break after blanks only, a part wider than
// the width keeps a line of its own.
std::vector<std::pair<int, int>> nameLines(const QString& name, const TextStyle& style, qreal width) {
    std::vector<std::pair<int, int>> parts;  // from one break opportunity to the next
    int from = 0;
    for (int i = 0; i < name.size(); ++i) {
        const bool blank = name.at(i).isSpace();
        const bool nextBlank = i + 1 < name.size() && name.at(i + 1).isSpace();
        if (blank && !nextBlank) {
            parts.emplace_back(from, i + 1);
            from = i + 1;
        }
    }
    if (from < name.size()) parts.emplace_back(from, int(name.size()));
    std::vector<std::pair<int, int>> lines;
    qreal x = 0;
    for (const auto& [a, b] : parts) {
        const QString part = name.mid(a, b - a);
        const qreal w = layOut(part, style).width;
        const qreal shown = layOut(part.trimmed(), style).width;  // blanks may hang over the edge
        if (!lines.empty() && x + shown <= width + 0.5) {
            lines.back().second = b;
            x += w;
        } else {
            lines.emplace_back(a, b);
            x = w;
        }
    }
    return lines;
}

bool hasPictures(const QString& name) {
    return !nameEmojiOf(name).empty();
}

}  // namespace

void paintChannelName(QPainter& painter, const QRectF& box, const QString& name, const TextStyle& style,
                      const QColor& ink) {
    if (style.maxLines == 1 || !hasPictures(name)) {
        if (style.maxLines == 1) {
            paintNameLine(painter, box, name, style, ink);
        } else {
            paintText(painter, box, name, style, ink);
        }
        return;
    }
    const auto lines = nameLines(name, style, box.width());
    const qreal lineHeight = style.size * style.height;
    const TextStyle one = style.lines(1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QRectF line(box.left(), box.top() + lineHeight * qreal(i), box.width(), lineHeight);
        const bool last = style.maxLines > 0 && int(i) + 1 == style.maxLines;
        // The last allowed line takes the rest of the name, cut with "…".
        const int start = lines[i].first;
        const int end = last ? int(name.size()) : lines[i].second;
        paintNameLine(painter, line, last ? name.mid(start) : name.mid(start, end - start).trimmed(), one,
                      ink);
        if (last) break;
    }
}

QSizeF measureChannelNameIn(const QString& name, const TextStyle& style, qreal width) {
    if (style.maxLines == 1 || !hasPictures(name)) {
        if (style.maxLines == 1) return measureChannelName(name, style);
        return measureText(name, style, width);
    }
    const auto lines = nameLines(name, style, width > 0 ? width : 1e6);
    int count = int(lines.size());
    if (style.maxLines > 0) count = std::min(count, style.maxLines);
    qreal widest = 0;
    for (int i = 0; i < count; ++i)
        widest = std::max(
            widest,
            layOut(name.mid(lines[i].first, lines[i].second - lines[i].first).trimmed(), style).width);
    return QSizeF(std::ceil(widest), std::ceil(style.size * style.height * count));
}

ChannelNameText::ChannelNameText(const QString& text, TextStyle style, QWidget* parent)
    : TextBox(text, style, parent) {}

QSize ChannelNameText::sizeHint() const {
    return measureChannelNameIn(text(), style(), 0).toSize();
}

int ChannelNameText::heightForWidth(int width) const {
    return static_cast<int>(measureChannelNameIn(text(), style(), width).height());
}

void ChannelNameText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const Tokens& tokens = tokensOf(this);
    paintChannelName(painter, QRectF(rect()), text(), style(),
                     style().role == Ink::none ? tokens.step(200) : inkOf(tokens, style().role));
}

}  // namespace talemo::ui
