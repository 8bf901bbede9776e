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
    // A window's repaint paints the widgets inside it too.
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

void paintChannelName(QPainter& painter, const QRectF& box, const QString& name, const TextStyle& style,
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

ChannelNameText::ChannelNameText(const QString& text, TextStyle style, QWidget* parent)
    : TextBox(text, style.lines(1), parent) {}

QSize ChannelNameText::sizeHint() const {
    return measureChannelName(text(), style()).toSize();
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
