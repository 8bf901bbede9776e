#include "shared/markdown_view/preview_spans.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "shared/markdown/markdown_flatten.h"
#include "shared/widgets/kit/text.h"

namespace talemo::markdown {

namespace {

const QChar kPictureSpace(0x00A0);
const QChar kEllipsis(0x2026);

// One line of `shown` laid out without wrapping, its formats applied.
void layOutLine(QTextLayout& layout, const QString& shown, const QList<QTextLayout::FormatRange>& formats,
                qreal lineHeight, const QFontMetricsF& metrics) {
    layout.setText(shown);
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setPosition(QPointF(0, (lineHeight - metrics.height()) / 2));
    layout.endLayout();
}

}  // namespace

std::vector<PreviewSpan> previewSpans(const QString& text, const InlinePictureFinder& emojiCatalog,
                                      const NameLookup& channelName, const NameLookup& roleName,
                                      const ui::TextStyle& style, const QString& unknownChannel,
                                      std::optional<qreal> emojiSize, const NameLookup& userName,
                                      const QColor& ink) {
    const QString line =
        resolveMentionText(flattenMarkdown(text), channelName, roleName, unknownChannel, userName);
    return pictureSpans(line, emojiCatalog, style, emojiSize, ink);
}

std::vector<PreviewSpan> pictureSpans(const QString& line, const InlinePictureFinder& emojiCatalog,
                                      const ui::TextStyle& style, std::optional<qreal> emojiSize,
                                      const QColor& ink) {
    std::vector<PreviewSpan> spans;
    if (line.isEmpty()) return spans;
    std::vector<InlineRun> runs;
    if (emojiCatalog) runs = emojiCatalog(line, style.size, ink.isValid() ? ink : style.color.value_or(ink));
    int at = 0;
    for (const InlineRun& run : runs) {
        if (run.start < at || run.length <= 0 || run.start + run.length > int(line.size()) || !run.picture)
            continue;
        if (run.start > at) spans.push_back({line.mid(at, run.start - at), 0, nullptr});
        spans.push_back({line.mid(run.start, run.length), emojiSize.value_or(run.edge), run.picture});
        at = run.start + run.length;
    }
    if (at < int(line.size())) spans.push_back({line.mid(at), 0, nullptr});
    return spans;
}

QString previewPlainText(const std::vector<PreviewSpan>& spans) {
    QString out;
    for (const PreviewSpan& span : spans) out += span.text;
    return out;
}

PicturedText picturedText(const std::vector<PreviewSpan>& spans, const QFont& font) {
    PicturedText out;
    const qreal advance = QFontMetricsF(font).horizontalAdvance(kPictureSpace);
    for (const PreviewSpan& span : spans) {
        if (!span.picture || span.text.isEmpty()) {
            out.shown += span.text;
            continue;
        }
        const int start = int(out.shown.size());
        const int length = int(span.text.size());
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = length;
        range.format.setFont(font);
        // Together the spaces are as wide as the picture and a pixel of inset.
        range.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        range.format.setFontLetterSpacing((span.edge + 1) / length - advance);
        out.formats << range;
        out.pictures.push_back({start, length, span.edge, span.picture});
        out.shown += QString(length, kPictureSpace);
    }
    return out;
}

void paintPictures(QPainter& painter, const QTextLayout& layout, const PicturedText& text, QPointF origin,
                   int end) {
    for (const PicturedText::Picture& picture : text.pictures) {
        if (end >= 0 && picture.start >= end) break;
        const QTextLine line = layout.lineForTextPosition(picture.start);
        if (!line.isValid()) continue;
        const qreal x = origin.x() + line.cursorToX(picture.start) + 0.5;
        const qreal y = origin.y() + line.y() + (line.height() - picture.edge) / 2;
        picture.picture->paint(painter, QRectF(x, y, picture.edge, picture.edge));
    }
}

QSizeF previewLineSize(const std::vector<PreviewSpan>& spans, const ui::TextStyle& style) {
    const QFont font = ui::fontFor(style);
    const PicturedText text = picturedText(spans, font);
    const qreal lineHeight = style.size * style.height;
    QTextLayout layout(QString(), font);
    layOutLine(layout, text.shown, text.formats, lineHeight, QFontMetricsF(font));
    const qreal width = layout.lineCount() > 0 ? layout.lineAt(0).naturalTextWidth() : 0;
    return {std::ceil(width), std::ceil(lineHeight)};
}

void paintPreviewLine(QPainter& painter, const QRectF& box, const std::vector<PreviewSpan>& spans,
                      const ui::TextStyle& style, const QColor& ink) {
    if (spans.empty() || box.width() <= 0) return;
    const QFont font = ui::fontFor(style);
    const QFontMetricsF metrics(font);
    const qreal lineHeight = style.size * style.height;
    PicturedText text = picturedText(spans, font);
    QTextLayout layout(QString(), font);
    layOutLine(layout, text.shown, text.formats, lineHeight, metrics);
    if (layout.lineCount() == 0) return;
    int end = -1;
    if (layout.lineAt(0).naturalTextWidth() > box.width() + 0.5) {
        // Cut at the last place where the rest and the ellipsis still fit; a picture is never cut in two.
        const qreal room = std::max<qreal>(0, box.width() - metrics.horizontalAdvance(kEllipsis));
        end = layout.lineAt(0).xToCursor(room, QTextLine::CursorOnCharacter);
        while (end > 0 && layout.lineAt(0).cursorToX(end) > room) --end;
        for (const PicturedText::Picture& picture : text.pictures)
            if (picture.start < end && end < picture.start + picture.length) end = picture.start;
        QString cut = text.shown.left(end);
        while (!cut.isEmpty() && cut.back() == u' ') cut.chop(1);
        end = int(cut.size());
        QList<QTextLayout::FormatRange> formats;
        for (QTextLayout::FormatRange range : text.formats) {
            if (range.start >= end) continue;
            range.length = std::min(range.length, end - range.start);
            formats << range;
        }
        text.formats = formats;
        layOutLine(layout, cut + kEllipsis, formats, lineHeight, metrics);
    }
    painter.save();
    painter.setPen(style.color.value_or(ink));
    painter.setClipRect(box.adjusted(0, -2, 0, 2));
    qreal x = box.left();
    const qreal natural = layout.lineAt(0).naturalTextWidth();
    if (style.align & Qt::AlignHCenter) x += (box.width() - natural) / 2;
    if (style.align & Qt::AlignRight) x += box.width() - natural;
    layout.draw(&painter, QPointF(x, box.top()));
    paintPictures(painter, layout, text, QPointF(x, box.top()), end);
    painter.restore();
}

}  // namespace talemo::markdown
