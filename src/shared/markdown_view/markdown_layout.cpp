#include "shared/markdown_view/markdown_layout.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "shared/markdown/message_markdown_parse.h"
#include "shared/markdown/message_tokens.h"
#include "shared/markdown_view/message_code_block.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::markdown {

// One run of text laid out by QTextLayout (a paragraph, a list marker, a table cell), or the text of a
// code block, which takes part in reading order without a layout of its own.
struct MarkdownLayout::Piece {
    struct Anchor {
        int start;
        int end;
        MarkdownHitKind kind;
        QString target;
    };
    struct Ground {
        int start;
        int end;
        QColor color;
        qreal radius;
        qreal spread = 0;  // how far the ground reaches past the text on either side
    };
    QString text;  // as laid out: U+2028 for line breaks, a trailing U+200B U+00A0 for the kept room
    QList<QTextLayout::FormatRange> formats;
    std::vector<Anchor> anchors;
    std::vector<Ground> grounds;
    // Runs drawn as pictures: the text holds widened no-break spaces in their place, the reading-order text
    // the characters as written (of the same length). Without a picture the run is only text laid out in
    // another form (the no-break spaces of boxed inline code).
    struct Picture {
        int start;
        QString original;
        qreal edge;
        std::shared_ptr<const InlinePicture> picture;
    };
    std::vector<Picture> pictures;
    QFont font;
    qreal lineHeight = 20;
    QColor ink;
    QString glue;            // the reading-order text before this piece
    int lastFormat = -1;     // the builder's format of the last range
    bool plainRest = false;  // the range budget ran out: the rest is plain text
    int code = -1;           // a code block's index: the piece is its text
    bool placeholder = false;
    int docStart = 0;  // reading-order position of its first character
    QTextLayout layout;
    QRectF rect;  // where it was laid out (layout coordinates)
    int length() const { return int(text.size()) - (placeholder ? 2 : 0); }
};

struct MarkdownLayout::Box {
    enum Kind { paragraph, codeBlock, rule, quote, listRow, table, gap, column };
    Kind kind = paragraph;
    int piece = -1;
    qreal padTop = 0;
    qreal padBottom = 0;
    qreal gapHeight = 0;
    int code = -1;
    std::vector<Box> children;
    int columns = 0;
    std::vector<std::vector<int>> headerRows;
    std::vector<std::vector<int>> bodyRows;
};

struct MarkdownLayout::Placed {
    enum Kind { bar, line, frame, band };
    Kind kind;
    QRectF rect;
    QColor color;
};

namespace {

const QChar kCodeEdgeSpace(0x00A0);
const QChar kCodeEdgeJoiner(0xFEFF);
const QChar kPlaceholder(0x00A0);
const QChar kPlaceholderBreak(0x200B);
// Styled runs one piece of text may have; a hostile text's rest is laid out as plain text.
constexpr int kMaxFormatRanges = 1000;

using Piece = MarkdownLayout::Piece;
using Box = MarkdownLayout::Box;

struct Span {
    qreal size = 15;
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool mono = false;
    bool superscript = false;
    qreal letterSpacing = 0;
    QColor color;
    QString href;
};

QFont fontOf(const Span& span) {
    ui::TextStyle style = ui::TextStyle::of(span.size, span.weight);
    style.mono = span.mono;
    style.letterSpacing = span.letterSpacing;
    QFont font = ui::fontFor(style);
    if (span.mono) {
        font.setFamilies({QStringLiteral("JetBrains Mono"), QStringLiteral("Twemoji"),
                          QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                          QStringLiteral("monospace"), QStringLiteral("Noto Color Emoji")});
        // Code keeps its characters as typed: no ligatures, and no shaping pass where the script needs
        // none (the code font's contextual rules cost more than the rest of the layout together).
        font.setStyleStrategy(QFont::PreferNoShaping);
    }
    font.setItalic(span.italic);
    font.setUnderline(span.underline);
    font.setStrikeOut(span.strike);
    return font;
}

std::optional<QColor> hexColor(const QString& text) {
    QString t = text;
    if (t.startsWith(QLatin1Char('#'))) t.remove(0, 1);
    t = t.trimmed();
    if (t.size() == 6) t.prepend(QStringLiteral("FF"));
    if (t.size() != 8) return std::nullopt;
    bool ok = false;
    const uint argb = t.toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    return QColor::fromRgba(argb);
}

QColor withAlpha(QColor c, qreal alpha) {
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

// Where the top-level blocks stand after some nodes: blank lines waiting, the last block's tag, any block.
struct MarkdownBlocksCarry {
    int pending = 0;
    QString previous;
    bool any = false;
};

struct Builder {
    const MarkdownStyle& style;
    const MarkdownNames& names;
    const ui::Tokens& tokens;
    std::vector<std::unique_ptr<Piece>>& pieces;
    std::vector<std::shared_ptr<MessageCodeBlock>>& codes;
    qreal trailing;

    QColor ink() const { return style.textColor.value_or(tokens.text); }
    QColor link() const { return style.linkColor.value_or(tokens.accent); }
    QColor mention() const { return style.mentionColor.value_or(tokens.accent); }
    QColor codeGround() const { return style.codeGround.value_or(tokens.sunken); }
    QColor mutedInk() const { return tokens.step(500); }
    QColor mutedGround() const { return withAlpha(tokens.step(500), 0.16); }
    QColor secondary() const { return tokens.step(300); }
    qreal lineStep() const { return style.fontSize * style.lineHeight; }

    // Fonts of the spans met so far: a message uses a handful, and building a font costs more than the
    // text it sets.
    std::vector<std::pair<Span, QFont>> fonts{};
    const QFont& font(const Span& span) {
        for (const auto& [key, value] : fonts) {
            if (key.size == span.size && key.weight == span.weight && key.italic == span.italic &&
                key.underline == span.underline && key.strike == span.strike && key.mono == span.mono &&
                key.letterSpacing == span.letterSpacing)
                return value;
        }
        fonts.emplace_back(span, fontOf(span));
        return fonts.back().second;
    }

    Span base() const {
        Span s;
        s.size = style.fontSize;
        s.color = ink();
        return s;
    }

    int newPiece(const Span& span) {
        auto piece = std::make_unique<Piece>();
        piece->font = font(span);
        piece->ink = span.color;
        piece->lineHeight = span.size * style.lineHeight;
        pieces.push_back(std::move(piece));
        return int(pieces.size()) - 1;
    }

    // Character formats of the spans met so far, made once each (setting a font on a format costs more
    // than shaping the few characters it covers).
    struct FormatEntry {
        Span span;
        QTextCharFormat format;
    };
    std::vector<FormatEntry> formats;
    int formatIndex(const Span& span) {
        for (int i = 0; i < int(formats.size()); ++i) {
            const Span& key = formats[i].span;
            if (key.size == span.size && key.weight == span.weight && key.italic == span.italic &&
                key.underline == span.underline && key.strike == span.strike && key.mono == span.mono &&
                key.superscript == span.superscript && key.letterSpacing == span.letterSpacing &&
                key.color == span.color)
                return i;
        }
        QTextCharFormat format;
        format.setFont(font(span));
        format.setForeground(span.color);
        if (span.superscript) format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        formats.push_back({span, format});
        return int(formats.size()) - 1;
    }

    // `forced` text keeps its own format past the budget (the kept room, whose width is its format).
    void append(Piece& piece, const QString& text, const Span& span, bool forced = false) {
        if (text.isEmpty()) return;
        int index = formatIndex(span);
        if (!forced && int(piece.formats.size()) >= kMaxFormatRanges) {
            // Past the budget the rest of the piece is plain text in the base format.
            piece.plainRest = true;
            index = formatIndex(base());
        }
        // A run in the format of the one before it extends that range: fewer ranges shape faster.
        if (!piece.formats.isEmpty() && piece.lastFormat == index) {
            QTextLayout::FormatRange& last = piece.formats.last();
            if (last.start + last.length == int(piece.text.size())) {
                last.length += int(text.size());
                piece.text += text;
                return;
            }
        }
        QTextLayout::FormatRange range;
        range.start = int(piece.text.size());
        range.length = int(text.size());
        range.format = formats[index].format;
        piece.formats << range;
        piece.lastFormat = index;
        piece.text += text;
    }

    void addTrailing(Piece& piece) {
        if (trailing <= 0) return;
        // A no-break space widened by letter spacing to the room asked for: it draws nothing. The zero-width
        // space before it lets it move to a line of its own when the room does not fit after the last word
        // (the word stays where it is).
        Span span = base();
        append(piece, QString(kPlaceholderBreak), span, true);
        const qreal advance = QFontMetricsF(font(span)).horizontalAdvance(kPlaceholder);
        span.letterSpacing = trailing - advance;
        append(piece, QString(kPlaceholder), span, true);
        piece.placeholder = true;
    }

    const InlinePictureFinder& pictureFinder() const {
        return style.inlinePictures ? *style.inlinePictures : installedInlinePictures();
    }

    // The advance of the no-break space in a span's font (a picture's run is widened from it).
    std::vector<std::pair<Span, qreal>> advances{};
    qreal placeholderAdvance(const Span& span) {
        for (const auto& [key, value] : advances)
            if (key.size == span.size && key.weight == span.weight && key.italic == span.italic &&
                key.mono == span.mono)
                return value;
        advances.emplace_back(span, QFontMetricsF(font(span)).horizontalAdvance(kPlaceholder));
        return advances.back().second;
    }

    // Plain text with its emoji as pictures: each run becomes as many no-break spaces as it has
    // characters, together as wide as the picture and its insets.
    void appendPictured(Piece& piece, const QString& text, const Span& span) {
        const InlinePictureFinder& finder = pictureFinder();
        std::vector<InlineRun> runs;
        if (finder && !span.mono && !piece.plainRest) runs = finder(text, span.size, span.color);
        int at = 0;
        for (const InlineRun& run : runs) {
            if (run.start < at || run.length <= 0 || run.start + run.length > int(text.size()) ||
                !run.picture)
                continue;
            // Without room in the range budget for the picture's own runs, the rest stays text.
            if (int(piece.formats.size()) + 2 >= kMaxFormatRanges) break;
            append(piece, text.mid(at, run.start - at), span);
            // The run's length in no-break spaces, spaced so that together they are as wide as the picture
            // with its insets (characters of the text's own font: no fallback font is looked for).
            Span wide = span;
            wide.underline = false;
            wide.strike = false;
            wide.letterSpacing = (run.edge + 1) / run.length - placeholderAdvance(wide);
            piece.pictures.push_back(
                {int(piece.text.size()), text.mid(run.start, run.length), run.edge, run.picture});
            append(piece, QString(run.length, kPlaceholder), wide);
            at = run.start + run.length;
        }
        append(piece, text.mid(at), span);
    }

    void inlineNodes(const MdNodes& nodes, const Span& span, Piece& piece) {
        for (const MdNode& node : nodes) inlineNode(node, span, piece);
    }

    void inlineNode(const MdNode& node, Span span, Piece& piece) {
        if (node.isText()) {
            QString text = node.text;
            text.replace(QLatin1Char('\n'), QChar::LineSeparator);
            const int start = int(piece.text.size());
            // Inside a link the text stays characters (emoji included): the whole of it is the link.
            if (span.href.isEmpty())
                appendPictured(piece, text, span);
            else
                append(piece, text, span);
            if (!span.href.isEmpty())
                piece.anchors.push_back({start, int(piece.text.size()), MarkdownHitKind::link, span.href});
            return;
        }
        if (node.is("em"))
            span.italic = true;
        else if (node.is("strong"))
            span.weight = 700;
        else if (node.is("del"))
            span.strike = true;
        else if (node.is("u"))
            span.underline = true;
        else if (node.is("sup"))
            span.superscript = true;
        else if (node.is("br")) {
            append(piece, QString(QChar::LineSeparator), span);
            return;
        } else if (node.is("code")) {
            codeSpan(node.textContent(), span, piece);
            return;
        } else if (node.is("tlmention")) {
            mentionSpan(node, span, piece);
            return;
        } else if (node.is("tlchannel")) {
            channelSpan(node, span, piece);
            return;
        } else if (node.is("a")) {
            span.color = link();
            span.underline = true;
            span.href = node.attr("href");
        } else if (node.is("img") || node.is("input")) {
            return;
        }
        inlineNodes(node.children, span, piece);
    }

    void codeSpan(const QString& code, const Span& outer, Piece& piece) {
        Span span = outer;
        span.size = outer.size * 0.92;
        span.mono = true;
        span.color = style.codeInk.value_or(outer.color);
        if (style.boxedInlineCode) {
            boxedCode(code, span, outer, piece);
            return;
        }
        Span edge = span;
        edge.letterSpacing = -0.4 * span.size;
        const int start = int(piece.text.size());
        append(piece, QString(kCodeEdgeSpace), edge);
        append(piece, QString(kCodeEdgeJoiner), span);
        append(piece, code, span);
        append(piece, QString(kCodeEdgeJoiner), span);
        append(piece, QString(kCodeEdgeSpace), edge);
        append(piece, QString(kCodeEdgeJoiner), span);
        const int end = int(piece.text.size());
        if (!piece.plainRest) piece.grounds.push_back({start, end, codeGround(), 0});
        if (!outer.href.isEmpty()) piece.anchors.push_back({start, end, MarkdownHitKind::link, outer.href});
    }

    // Inline code as a rounded box in the line: 5 of padding on either side (widened edge characters that
    // copying drops) around the code, whose spaces do not break, so that the box stays on one line.
    void boxedCode(const QString& code, const Span& span, const Span& outer, Piece& piece) {
        Span edge = span;
        edge.letterSpacing = 5 - placeholderAdvance(edge);
        const int start = int(piece.text.size());
        append(piece, QString(kCodeEdgeSpace), edge);
        append(piece, QString(kCodeEdgeJoiner), span);
        QString shown = code;
        shown.replace(QLatin1Char(' '), kCodeEdgeSpace);
        shown.replace(QLatin1Char('\n'), kCodeEdgeSpace);
        if (shown != code) piece.pictures.push_back({int(piece.text.size()), code, 0, nullptr});
        append(piece, shown, span);
        append(piece, QString(kCodeEdgeJoiner), span);
        append(piece, QString(kCodeEdgeSpace), edge);
        const int end = int(piece.text.size());
        if (!piece.plainRest) piece.grounds.push_back({start, end, codeGround(), 4});
        if (!outer.href.isEmpty()) piece.anchors.push_back({start, end, MarkdownHitKind::link, outer.href});
    }

    void pill(Piece& piece, const QString& text, Span span, const QColor& ground, MarkdownHitKind kind,
              const QString& target) {
        span.weight = 600;
        const int start = int(piece.text.size());
        append(piece, text, span);
        const int end = int(piece.text.size());
        if (!piece.plainRest) piece.grounds.push_back({start, end, ground, 4, 2});
        if (kind != MarkdownHitKind::none) piece.anchors.push_back({start, end, kind, target});
    }

    void mentionSpan(const MdNode& node, Span span, Piece& piece) {
        const QString id = node.attr("id");
        if (node.attr("type") == QLatin1String("role")) {
            const auto role = names.roles.constFind(id);
            const bool known = role != names.roles.constEnd();
            const auto colour = known ? hexColor(role->color) : std::nullopt;
            QColor ink = mention();
            QColor ground = withAlpha(mention(), 0.16);
            if (colour) {
                ink = style.roleInk ? style.roleInk(*colour) : *colour;
                ground = withAlpha(*colour, 0.16);
            }
            span.color = ink;
            pill(piece, mentionLabel(known ? role->name : QStringLiteral("unknown")), span, ground,
                 MarkdownHitKind::none, {});
            return;
        }
        const auto name = names.userNames.constFind(id);
        const bool known = name != names.userNames.constEnd();
        const bool deleted = names.deletedUserIds.contains(id);
        span.color = deleted ? mutedInk() : mention();
        const QColor ground = deleted ? mutedGround() : withAlpha(mention(), 0.16);
        const bool tappable = known && !deleted && names.usersTappable;
        pill(piece, mentionLabel(known ? *name : QStringLiteral("unknown")), span, ground,
             tappable ? MarkdownHitKind::user : MarkdownHitKind::none, id);
    }

    void channelSpan(const MdNode& node, Span span, Piece& piece) {
        const QString id = node.attr("id");
        const auto channel = names.channels.constFind(id);
        const bool known = channel != names.channels.constEnd();
        span.color = known ? mention() : mutedInk();
        const QColor ground = known ? withAlpha(mention(), 0.16) : mutedGround();
        const QString text = QStringLiteral("#") + kCodeEdgeSpace + kCodeEdgeJoiner +
                             (known ? *channel : names.unknownChannel);
        pill(piece, text, span, ground,
             known && names.channelsTappable ? MarkdownHitKind::channel : MarkdownHitKind::none, id);
    }

    // A paragraph of inline nodes in a span, padded by the block padding.
    Box paragraph(const MdNodes& children, const Span& span, bool padded, bool withTrailing) {
        const int index = newPiece(span);
        inlineNodes(children, span, *pieces[index]);
        if (withTrailing) addTrailing(*pieces[index]);
        Box box;
        box.kind = Box::paragraph;
        box.piece = index;
        if (padded) {
            box.padTop = style.blockPaddingTop;
            box.padBottom = style.blockPaddingBottom;
        }
        return box;
    }

    qreal emptyLines(int n, const QString& previous, const QString& current) const {
        qreal h = n * style.fontSize * style.lineHeight;
        if (previous == QLatin1String("p") && current == QLatin1String("p"))
            h -= style.blockPaddingTop + style.blockPaddingBottom;
        return h > 0 ? h : 0;
    }

    // The blocks of a node list; `trailing` asks for the kept room at the end. `carry` continues the
    // blocks of the nodes before these (a streamed text's kept part) and is left as these end it.
    std::vector<Box> blocks(const MdNodes& nodes, int depth, bool trailingWanted,
                            MarkdownBlocksCarry* carry = nullptr) {
        std::vector<Box> out;
        int lastSolid = -1;
        for (int i = int(nodes.size()) - 1; i >= 0; --i) {
            if (!nodes[i].is("tlblank")) {
                lastSolid = i;
                break;
            }
        }
        int pending = carry ? carry->pending : 0;
        QString previous = carry ? carry->previous : QString();
        bool placed = !trailingWanted;
        bool any = carry && carry->any;
        for (int i = 0; i < int(nodes.size()); ++i) {
            const MdNode& node = nodes[i];
            if (node.is("tlblank")) {
                bool ok = false;
                const int lines = node.attr("lines").toInt(&ok);
                pending += ok ? lines : 1;
                continue;
            }
            const QString tag = node.isText() ? QStringLiteral("text") : node.tag;
            const std::size_t firstPiece = pieces.size();
            std::vector<Box> made;
            const bool last = i == lastSolid;
            if (node.isText()) {
                if (!node.text.trimmed().isEmpty()) {
                    const int index = newPiece(base());
                    QString text = node.text;
                    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
                    append(*pieces[index], text, base());
                    Box box;
                    box.piece = index;
                    made.push_back(box);
                }
            } else if (node.is("tlwords")) {
                made.push_back(paragraph(node.children, base(), false, false));
            } else if (node.is("p")) {
                const bool withTrailing = last && !placed;
                if (withTrailing) placed = true;
                made.push_back(paragraph(node.children, base(), true, withTrailing));
            } else if (node.tag.size() == 2 && node.tag[0] == QLatin1Char('h') &&
                       node.tag[1] >= QLatin1Char('1') && node.tag[1] <= QLatin1Char('6')) {
                Span span = base();
                const int level = node.tag[1].unicode() - '0';
                span.size *= level == 1 ? 1.5 : level == 2 ? 1.3 : 1.15;
                span.weight = 700;
                made.push_back(paragraph(node.children, span, true, false));
            } else if (node.is("pre")) {
                made.push_back(codeBlock(node));
            } else if (node.is("blockquote")) {
                Box quote;
                quote.kind = Box::quote;
                quote.children = blocks(node.children, depth, false);
                made.push_back(std::move(quote));
            } else if (node.is("ul") || node.is("ol")) {
                made = list(node, depth + 1, node.is("ol"));
            } else if (node.is("hr")) {
                Box rule;
                rule.kind = Box::rule;
                made.push_back(rule);
            } else if (node.is("table")) {
                made.push_back(table(node));
            } else if (node.is("section")) {
                // The footnotes that close a document: their list, laid out as blocks.
                made = blocks(node.children, depth, false);
            } else {
                made.push_back(paragraph(node.children, base(), true, false));
            }
            if (made.empty()) continue;
            if (any) {
                if (pieces.size() > firstPiece)
                    pieces[firstPiece]->glue.prepend(QString(pending + 1, QLatin1Char('\n')));
                if (pending > 0) {
                    Box gap;
                    gap.kind = Box::gap;
                    gap.gapHeight = emptyLines(pending, previous, tag);
                    out.push_back(gap);
                }
            }
            for (Box& box : made) out.push_back(std::move(box));
            any = true;
            previous = tag;
            pending = 0;
        }
        if (carry) *carry = {pending, previous, any};
        if (!placed && trailing > 0) {
            const int index = newPiece(base());
            addTrailing(*pieces[index]);
            if (any) pieces[index]->glue = QString();
            Box box;
            box.piece = index;
            out.push_back(box);
        }
        return out;
    }

    // A text of one to three pictured emoji and blanks only: one line of them at 42 (one) or 32 pixels.
    std::optional<Box> bigEmoji(const QString& whole) {
        const QString text = whole.trimmed();
        const InlinePictureFinder& finder = pictureFinder();
        if (text.isEmpty() || !finder) return std::nullopt;
        std::vector<InlineRun> runs = finder(text, style.fontSize, ink());
        if (runs.empty() || runs.size() > 3) return std::nullopt;
        int at = 0;
        for (const InlineRun& run : runs) {
            if (run.start < at || run.length <= 0 || !run.picture) return std::nullopt;
            for (int i = at; i < run.start; ++i)
                if (!text[i].isSpace()) return std::nullopt;
            at = run.start + run.length;
        }
        for (int i = at; i < text.size(); ++i)
            if (!text[i].isSpace()) return std::nullopt;
        const qreal edge = runs.size() == 1 ? 42 : 32;
        Span span = base();
        const int index = newPiece(span);
        Piece& piece = *pieces[index];
        piece.lineHeight = std::max(piece.lineHeight, edge + 4);
        at = 0;
        for (const InlineRun& run : runs) {
            append(piece, text.mid(at, run.start - at), span);
            Span wide = span;
            wide.letterSpacing = (edge + 1) / run.length - placeholderAdvance(wide);
            piece.pictures.push_back(
                {int(piece.text.size()), text.mid(run.start, run.length), edge, run.picture});
            append(piece, QString(run.length, kPlaceholder), wide);
            at = run.start + run.length;
        }
        addTrailing(piece);
        Box box;
        box.piece = index;
        box.padTop = style.blockPaddingTop;
        box.padBottom = style.blockPaddingBottom;
        return box;
    }

    Box codeBlock(const MdNode& pre) {
        const MdNode* code = nullptr;
        for (const MdNode& child : pre.children) {
            if (!child.isText()) {
                code = &child;
                break;
            }
        }
        QString text = code ? code->textContent() : pre.textContent();
        while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
        MessageCodeBlock::Colors colors;
        colors.background = style.codeGround;
        colors.textColor = style.codeInk;
        codes.push_back(
            std::make_shared<MessageCodeBlock>(text, codeLanguage(code), style.collapseLongCode, colors));
        codes.back()->setPhone(style.phone);
        if (!style.codeCopyLabel.isEmpty() || !style.codeExpandLabel.isEmpty() ||
            !style.codeCollapseLabel.isEmpty()) {
            MessageCodeBlock::Labels labels;
            if (!style.codeCopyLabel.isEmpty()) labels.copy = style.codeCopyLabel;
            if (!style.codeExpandLabel.isEmpty()) labels.expand = style.codeExpandLabel;
            if (!style.codeCollapseLabel.isEmpty()) labels.collapse = style.codeCollapseLabel;
            codes.back()->setLabels(std::move(labels));
        }
        auto piece = std::make_unique<Piece>();
        piece->text = text;
        piece->code = int(codes.size()) - 1;
        pieces.push_back(std::move(piece));
        Box box;
        box.kind = Box::codeBlock;
        box.code = int(codes.size()) - 1;
        box.piece = int(pieces.size()) - 1;
        return box;
    }

    std::vector<Box> list(const MdNode& element, int depth, bool numbered) {
        bool ok = false;
        int number = element.attr("start").toInt(&ok);
        if (!ok) number = 1;
        if (depth > 3) {
            const int index = newPiece(base());
            flatList(element, numbered, number, *pieces[index]);
            Box box;
            box.piece = index;
            return {box};
        }
        std::vector<Box> rows;
        bool first = true;
        for (const MdNode& item : element.children) {
            if (item.isText()) continue;
            Box row;
            row.kind = Box::listRow;
            const int marker = newPiece(base());
            append(*pieces[marker],
                   numbered ? QString::number(number++) + QLatin1Char('.') : QStringLiteral("\u2022"),
                   base());
            if (!first) pieces[marker]->glue = QStringLiteral("\n");
            row.piece = marker;
            const std::size_t contentStart = pieces.size();
            row.children = itemContent(item.children, depth);
            if (pieces.size() > contentStart) pieces[contentStart]->glue.prepend(QLatin1Char(' '));
            rows.push_back(std::move(row));
            first = false;
        }
        return rows;
    }

    std::vector<Box> itemContent(const MdNodes& children, int depth) {
        static const QStringList blockTags = {"p",   "h1",         "h2", "h3", "h4", "h5",    "h6",
                                              "pre", "blockquote", "ul", "ol", "hr", "table", "tlblank"};
        MdNodes grouped;
        MdNodes run;
        bool blocksSeen = false;
        const auto closeRun = [&] {
            if (run.empty()) return;
            if (blocksSeen && run.front().isText() && run.front().text == QLatin1String("\n"))
                run.erase(run.begin());
            if (!run.empty()) grouped.push_back(MdNode::element(QStringLiteral("tlwords"), std::move(run)));
            run.clear();
        };
        for (const MdNode& child : children) {
            if (!child.isText() && blockTags.contains(child.tag)) {
                closeRun();
                blocksSeen = true;
                if (child.is("p"))
                    grouped.push_back(MdNode::element(QStringLiteral("tlwords"), child.children));
                else
                    grouped.push_back(child);
            } else {
                run.push_back(child);
            }
        }
        closeRun();
        if (grouped.empty()) {
            const int index = newPiece(base());
            Box box;
            box.piece = index;
            return {box};
        }
        if (grouped.size() == 1 && grouped.front().is("tlwords")) {
            return {paragraph(grouped.front().children, base(), false, false)};
        }
        Box column;
        column.kind = Box::column;
        column.children = blocks(grouped, depth, false);
        return {column};
    }

    void flatList(const MdNode& element, bool numbered, int start, Piece& piece) {
        struct Level {
            bool numbered;
            int next;
            std::vector<const MdNode*> items;
            std::size_t at = 0;
        };
        std::vector<Level> stack;
        const auto levelOf = [](const MdNode& list, bool isNumbered, int first) {
            Level level{isNumbered, first, {}, 0};
            for (const MdNode& child : list.children)
                if (!child.isText()) level.items.push_back(&child);
            return level;
        };
        stack.push_back(levelOf(element, numbered, start));
        bool made = false;
        while (!stack.empty()) {
            Level& top = stack.back();
            if (top.at >= top.items.size()) {
                stack.pop_back();
                continue;
            }
            const MdNode* item = top.items[top.at++];
            QString marker =
                top.numbered ? QString::number(top.next++) + QLatin1Char('.') : QStringLiteral("\u2022");
            append(piece, (made ? QString(QChar::LineSeparator) : QString()) + marker + QLatin1Char(' '),
                   base());
            made = true;
            std::vector<Level> aside;
            for (const MdNode& child : item->children) {
                if (child.is("ul") || child.is("ol")) {
                    bool ok = false;
                    int first = child.attr("start").toInt(&ok);
                    aside.push_back(levelOf(child, child.is("ol"), ok ? first : 1));
                } else if (child.is("tlblank")) {
                } else if (child.is("p")) {
                    inlineNodes(child.children, base(), piece);
                } else {
                    inlineNode(child, base(), piece);
                }
            }
            for (auto it = aside.rbegin(); it != aside.rend(); ++it) stack.push_back(std::move(*it));
        }
    }

    Box table(const MdNode& element) {
        Box box;
        box.kind = Box::table;
        std::vector<const MdNode*> header, body;
        for (const MdNode& part : element.children) {
            if (part.isText()) continue;
            for (const MdNode& row : part.children) {
                if (!row.is("tr")) continue;
                (part.is("thead") ? header : body).push_back(&row);
            }
        }
        const MdNode* firstRow = !header.empty() ? header.front() : !body.empty() ? body.front() : nullptr;
        box.columns = firstRow ? int(firstRow->children.size()) : 0;
        Span headStyle = base();
        headStyle.size = 11;
        headStyle.letterSpacing = 0.66;
        headStyle.color = secondary();
        Span bodyStyle = base();
        bodyStyle.size = style.fontSize - 1;
        bodyStyle.mono = true;
        bool firstOfTable = true;
        const auto makeRow = [&](const MdNode* row, bool head) {
            std::vector<int> cells;
            for (int c = 0; c < box.columns; ++c) {
                const MdNode* cell = c < int(row->children.size()) ? &row->children[c] : nullptr;
                Span span = head ? headStyle : bodyStyle;
                if (!head && c == 0) span.color = style.keyColumnInk.value_or(secondary());
                const int index = newPiece(span);
                Piece& piece = *pieces[index];
                if (cell) {
                    if (head)
                        append(piece, cell->textContent().trimmed().toUpper(), span);
                    else
                        inlineNodes(cell->children, span, piece);
                }
                if (c > 0)
                    piece.glue = QStringLiteral("\t");
                else if (!firstOfTable)
                    piece.glue = QStringLiteral("\n");
                cells.push_back(index);
            }
            firstOfTable = false;
            return cells;
        };
        if (box.columns > 0) {
            for (const MdNode* row : header) box.headerRows.push_back(makeRow(row, true));
            for (const MdNode* row : body) box.bodyRows.push_back(makeRow(row, false));
        }
        return box;
    }
};

// Whether a text looks the same without OpenType shaping: only Latin, Greek and Cyrillic letters,
// punctuation and symbols, none of the characters that join, combine or reorder (combining marks, joiners,
// emoji, other scripts). Emoji drawn as pictures are no-break spaces in the laid-out text by then.
bool needsNoShaping(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x0300) continue;
        if ((u >= 0x0370 && u <= 0x03FF) || (u >= 0x0400 && u <= 0x0482) || (u >= 0x048A && u <= 0x052F))
            continue;
        if (u >= 0x2000 && u <= 0x2BFF && u != 0x200C && u != 0x200D && !(u >= 0x2190 && u <= 0x21FF) &&
            !(u >= 0x2300 && u <= 0x23FF) && !(u >= 0x2600 && u <= 0x27BF) && !(u >= 0x2B00 && u <= 0x2BFF))
            continue;
        if (u == 0xFEFF) continue;
        return false;
    }
    return true;
}

// Text that needs no shaping is laid out without it (the shaping pass costs most of a message's layout
// and would only add the font's kerning and contextual forms); any other text is shaped in full.
void skipShapingWhereSafe(Piece& piece) {
    if (piece.code >= 0 || !needsNoShaping(piece.text)) return;
    piece.font.setStyleStrategy(QFont::PreferNoShaping);
    for (QTextLayout::FormatRange& range : piece.formats) {
        QFont font = range.format.font();
        font.setStyleStrategy(QFont::PreferNoShaping);
        range.format.setFont(font);
    }
}

// Whether a text holds a run of this many characters without a blank: no prose does, and looking for a
// word boundary inside such a run on every line would make breaking it into lines quadratic.
constexpr int kLongestWord = 1000;
bool hasHugeWord(const QString& text) {
    int run = 0;
    for (const QChar c : text) {
        run = c.isSpace() || c == QChar(0x200B) ? 0 : run + 1;
        if (run >= kLongestWord) return true;
    }
    return false;
}

void layPiece(Piece& piece, qreal x, qreal y, qreal width) {
    piece.layout.setText(piece.text);
    piece.layout.setFont(piece.font);
    piece.layout.setFormats(piece.formats);
    QTextOption option;
    option.setWrapMode(hasHugeWord(piece.text) ? QTextOption::WrapAnywhere
                                               : QTextOption::WrapAtWordBoundaryOrAnywhere);
    piece.layout.setTextOption(option);
    piece.layout.setCacheEnabled(true);
    const QFontMetricsF metrics(piece.font);
    const qreal leading = (piece.lineHeight - metrics.height()) / 2;
    piece.layout.beginLayout();
    qreal ly = 0;
    qreal widest = 0;
    while (true) {
        QTextLine line = piece.layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width > 0 ? width : 1e6);
        line.setPosition(QPointF(0, ly + leading));
        ly += piece.lineHeight;
        widest = std::max(widest, line.naturalTextWidth());
    }
    piece.layout.endLayout();
    if (piece.text.isEmpty()) ly = piece.lineHeight;
    piece.rect = QRectF(x, y, width > 0 ? std::max(widest, std::min(width, widest)) : widest, ly);
}

// Where a picture of a laid-out piece is drawn (layout coordinates): after its run's first place, 0.5 in,
// centred on its line.
std::optional<QRectF> pictureBox(const Piece& piece, const Piece::Picture& picture) {
    const QTextLine line = piece.layout.lineForTextPosition(picture.start);
    if (!line.isValid()) return std::nullopt;
    const qreal x = piece.rect.left() + line.cursorToX(picture.start) + 0.5;
    const qreal y = piece.rect.top() + line.y() + (line.height() - picture.edge) / 2;
    return QRectF(x, y, picture.edge, picture.edge);
}

// The boxes of a range on the laid-out lines (layout coordinates), blanks at the fragment edges left out.
std::vector<QRectF> rangeRects(const Piece& piece, int start, int end) {
    std::vector<QRectF> out;
    const auto blank = [&](int i) {
        const QChar c = piece.text[i];
        return c == QLatin1Char(' ') || c == QLatin1Char('\t');
    };
    for (int i = 0; i < piece.layout.lineCount(); ++i) {
        const QTextLine line = piece.layout.lineAt(i);
        int s = std::max(start, line.textStart());
        int e = std::min(end, line.textStart() + line.textLength());
        while (s < e && blank(s)) ++s;
        while (e > s && blank(e - 1)) --e;
        if (s >= e) continue;
        const qreal x1 = line.cursorToX(s);
        const qreal x2 = line.cursorToX(e);
        out.emplace_back(piece.rect.left() + std::min(x1, x2), piece.rect.top() + line.y(), std::abs(x2 - x1),
                         line.height());
    }
    return out;
}

}  // namespace

int byFirstBox(const QRectF& a, const QRectF& b) {
    constexpr qreal tolerance = 0.5;
    if (a.bottom() <= b.top() + tolerance && a.top() < b.top() - tolerance) return -1;
    if (b.bottom() <= a.top() + tolerance && b.top() < a.top() - tolerance) return 1;
    if (std::abs(a.left() - b.left()) > tolerance) return a.left() < b.left() ? -1 : 1;
    const bool emptyA = !(a.left() < a.right()) || !(a.top() < a.bottom());
    const bool emptyB = !(b.left() < b.right()) || !(b.top() < b.bottom());
    if (emptyA != emptyB) return emptyA ? -1 : 1;
    if (std::abs(a.top() - b.top()) > tolerance) return a.top() < b.top() ? -1 : 1;
    return 0;
}

QString stripCodeEdges(const QString& text) {
    QString out = text;
    if (out.contains(kCodeEdgeJoiner)) {
        QString cleaned;
        cleaned.reserve(out.size());
        for (int i = 0; i < out.size(); ++i) {
            const QChar c = out[i];
            if (c == kCodeEdgeSpace && i + 1 < out.size() && out[i + 1] == kCodeEdgeJoiner) {
                ++i;
                continue;
            }
            if (c == kCodeEdgeJoiner) {
                if (i + 1 < out.size() && out[i + 1] == kCodeEdgeSpace) ++i;
                continue;
            }
            cleaned += c;
        }
        out = cleaned;
    }
    if (out.endsWith(kCodeEdgeSpace)) out.chop(1);
    return out;
}

// What a streamed text keeps between builds: the chunks before the last one with their parse and blocks,
// and, for one width, where their layout ended.
struct MarkdownLayout::Stream {
    std::size_t chunks = 0;  // kept: the text before `tailStart`
    int tailStart = 0;       // where the chunk after them starts
    int tailBlank = 0;       // the blank lines before it
    int markupLeft = kMaxMarkedUpLength;
    MarkdownBlocksCarry carry;
    std::size_t pieces = 0, codes = 0, boxes = 0;
    QRgb scheme = 0;
    // The layout of the kept blocks (width -1: none).
    int width = -1;
    std::size_t laidBoxes = 0, laidPieces = 0, placed = 0;
    qreal y = 0;
    int reading = 0;
};

MarkdownLayout::MarkdownLayout(QString text, MarkdownStyle style, MarkdownNames names)
    : text_(std::move(text)), style_(std::move(style)), names_(std::move(names)) {}

MarkdownLayout::~MarkdownLayout() = default;

void MarkdownLayout::setTrailingSpace(qreal width) {
    if (trailing_ == width) return;
    trailing_ = width;
    built_ = false;
}

void MarkdownLayout::setCodeExpanded(std::function<bool(int index)> expanded) {
    codeExpanded_ = std::move(expanded);
    built_ = false;
    stream_.reset();
}

void MarkdownLayout::invalidate() {
    width_ = -1;
    if (stream_) stream_->width = -1;
}

bool MarkdownLayout::append(const QString& more) {
    if (more.isEmpty()) return true;
    text_ += more;
    streamed_ = true;
    built_ = false;
    width_ = -1;
    return true;
}

namespace {

// Whether a text might be one line of big emoji: few characters besides blanks (a custom emoji's token
// included); longer texts are not looked at for pictures.
bool fewMarks(const QString& text) {
    int marks = 0;
    for (const QChar c : text)
        if (!c.isSpace() && ++marks > 256) return false;
    return true;
}

}  // namespace

bool MarkdownLayout::buildStreamed(const ui::Tokens& tokens) {
    if (!streamed_ || trailing_ > 0 || (style_.bigEmoji && fewMarks(text_))) return false;
    const QRgb scheme = tokens.text.rgba() ^ (tokens.accent.rgba() << 1) ^ tokens.bg.rgba();
    // Only the text after the kept chunks is cut again, unless a line there makes the whole text one chunk.
    bool keep = stream_ && stream_->scheme == scheme && stream_->chunks > 0;
    std::vector<MdChunk> chunks;
    if (keep) {
        const QString tail = text_.mid(stream_->tailStart);
        keep = !keepsWholeText(tail);
        if (keep) {
            chunks = splitAtBlankLines(tail);
            for (MdChunk& chunk : chunks) chunk.start += stream_->tailStart;
            if (!chunks.empty()) chunks.front().blank = stream_->tailBlank;
        }
    }
    if (!keep) {
        stream_ = std::make_unique<Stream>();
        stream_->scheme = scheme;
        chunks = splitAtBlankLines(text_);
    }
    Stream& kept = *stream_;
    pieces_.resize(kept.pieces);
    codeBlocks_.resize(kept.codes);
    boxes_.resize(kept.boxes);
    const std::size_t firstNewPiece = pieces_.size();
    const std::size_t firstNewCode = codeBlocks_.size();
    Builder builder{style_, names_, tokens, pieces_, codeBlocks_, trailing_, {}, {}};
    bigEmojiEdge_ = 0;
    // Every chunk but the last is kept from now on; the last is built again with the next text.
    const std::size_t stable = chunks.empty() ? 0 : chunks.size() - 1;
    const auto buildChunk = [&](const MdChunk& chunk, int* markup, MarkdownBlocksCarry* carry) {
        const MdNodes nodes = parseMessageChunk(chunk, markup);
        for (Box& box : builder.blocks(nodes, 0, true, carry)) boxes_.push_back(std::move(box));
    };
    for (std::size_t i = 0; i < stable; ++i) buildChunk(chunks[i], &kept.markupLeft, &kept.carry);
    kept.chunks += stable;
    kept.pieces = pieces_.size();
    kept.codes = codeBlocks_.size();
    kept.boxes = boxes_.size();
    if (!chunks.empty()) {
        kept.tailStart = chunks.back().start;
        kept.tailBlank = chunks.back().blank;
        int markup = kept.markupLeft;
        MarkdownBlocksCarry carry = kept.carry;
        buildChunk(chunks.back(), &markup, &carry);
    }
    for (std::size_t i = firstNewPiece; i < pieces_.size(); ++i) skipShapingWhereSafe(*pieces_[i]);
    if (codeExpanded_)
        for (std::size_t i = firstNewCode; i < codeBlocks_.size(); ++i)
            if (codeExpanded_(int(i))) codeBlocks_[i]->toggleExpanded();
    builtFor_ = scheme;
    built_ = true;
    width_ = -1;
    return true;
}

void MarkdownLayout::build(const ui::Tokens& tokens) {
    if (buildStreamed(tokens)) return;
    stream_.reset();
    pieces_.clear();
    codeBlocks_.clear();
    Builder builder{style_, names_, tokens, pieces_, codeBlocks_, trailing_, {}, {}};
    bigEmojiEdge_ = 0;
    if (style_.bigEmoji) {
        if (std::optional<Box> big = builder.bigEmoji(text_)) {
            boxes_ = {*big};
            bigEmojiEdge_ = pieces_.back()->pictures.front().edge;
        }
    }
    if (bigEmojiEdge_ == 0) {
        const MdTree tree = streamed_ ? std::make_shared<const MdNodes>(parseMessageMarkdownFresh(text_))
                                      : parseMessageMarkdown(text_);
        boxes_ = builder.blocks(*tree, 0, true);
    }
    for (const auto& piece : pieces_) skipShapingWhereSafe(*piece);
    if (codeExpanded_)
        for (int i = 0; i < int(codeBlocks_.size()); ++i)
            if (codeExpanded_(i)) codeBlocks_[std::size_t(i)]->toggleExpanded();
    builtFor_ = tokens.text.rgba() ^ (tokens.accent.rgba() << 1) ^ tokens.bg.rgba();
    built_ = true;
    width_ = -1;
}

namespace {

struct Layer {
    std::vector<std::unique_ptr<Piece>>& pieces;
    std::vector<std::shared_ptr<MessageCodeBlock>>& codes;
    std::vector<QRectF>& codeRects;
    std::vector<MarkdownLayout::Placed>& placed;
    const ui::Tokens& tokens;

    qreal lay(std::vector<Box>& boxes, qreal x, qreal y, qreal w) {
        for (Box& box : boxes) y = layBox(box, x, y, w);
        return y;
    }

    qreal layBox(Box& box, qreal x, qreal y, qreal w) {
        switch (box.kind) {
            case Box::paragraph:
                y += box.padTop;
                layPiece(*pieces[box.piece], x, y, w);
                return y + pieces[box.piece]->rect.height() + box.padBottom;
            case Box::codeBlock: {
                const int width = std::max(1, int(std::floor(w)));
                const QRectF rect(x, y, width, codes[box.code]->sizeFor(width).height());
                codeRects[box.code] = rect;
                pieces[box.piece]->rect = rect;
                return y + rect.height();
            }
            case Box::rule:
                placed.push_back({MarkdownLayout::Placed::line, QRectF(x, y + 6, w, 1), tokens.divider});
                return y + 13;
            case Box::quote: {
                const qreal top = y + 2;
                const qreal bottom = lay(box.children, x + 13, top, w - 13);
                placed.push_back(
                    {MarkdownLayout::Placed::bar, QRectF(x, top, 3, bottom - top), tokens.step(700)});
                return bottom + 2;
            }
            case Box::listRow: {
                const qreal top = y + 1;
                Piece& marker = *pieces[box.piece];
                layPiece(marker, x + 8, top, 0);
                const qreal contentX = x + 8 + marker.rect.width() + 6;
                const qreal bottom = lay(box.children, contentX, top, w - (contentX - x));
                return std::max(bottom, top + marker.rect.height()) + 1;
            }
            case Box::gap:
                return y + box.gapHeight;
            case Box::column:
                return lay(box.children, x, y, w);
            case Box::table: {
                const qreal top = y + 4;
                if (box.columns == 0) {
                    placed.push_back({MarkdownLayout::Placed::frame, QRectF(x, top, w, 2), tokens.step(700)});
                    return top + 2 + 4;
                }
                const qreal cellWidth =
                    std::max<qreal>(1, (w - 2 - 24 - 12 * (box.columns - 1)) / box.columns);
                qreal ry = top + 1;
                bool firstRow = true;
                const auto layRow = [&](std::vector<int>& cells, bool head) {
                    const qreal pad = head ? 7 : 6;
                    qreal tallest = 0;
                    for (int c = 0; c < int(cells.size()); ++c) {
                        Piece& piece = *pieces[cells[c]];
                        layPiece(piece, x + 1 + 12 + c * (cellWidth + 12), ry + pad, cellWidth);
                        tallest = std::max(tallest, piece.rect.height());
                    }
                    const qreal height = tallest + 2 * pad;
                    if (head)
                        placed.push_back({MarkdownLayout::Placed::band, QRectF(x + 1, ry, w - 2, height),
                                          tokens.headerSurface});
                    else if (!firstRow)
                        placed.push_back(
                            {MarkdownLayout::Placed::line, QRectF(x + 1, ry, w - 2, 1), tokens.step(700)});
                    firstRow = false;
                    ry += height;
                };
                for (auto& row : box.headerRows) layRow(row, true);
                for (auto& row : box.bodyRows) layRow(row, false);
                const qreal bottom = ry + 1;
                placed.push_back(
                    {MarkdownLayout::Placed::frame, QRectF(x, top, w, bottom - top), tokens.step(700)});
                return bottom + 4;
            }
        }
        return y;
    }
};

}  // namespace

qreal MarkdownLayout::layBoxes(int width, const ui::Tokens& tokens) {
    // A streamed text laid out at this width before keeps the layout of its kept blocks.
    Stream* kept =
        stream_ && stream_->width == width && stream_->laidBoxes <= stream_->boxes ? stream_.get() : nullptr;
    std::size_t box = 0, piece = 0;
    qreal y = 0;
    if (kept) {
        box = kept->laidBoxes;
        piece = kept->laidPieces;
        y = kept->y;
        placed_.resize(kept->placed);
        codeRects_.resize(codeBlocks_.size());
        order_.resize(piece);
        reading_.truncate(kept->reading);
    } else {
        placed_.clear();
        codeRects_.assign(codeBlocks_.size(), QRectF());
        order_.clear();
        reading_.clear();
    }
    Layer layer{pieces_, codeBlocks_, codeRects_, placed_, tokens};
    const auto firstBox = [this](int i) {
        const Piece& p = *pieces_[i];
        if (p.code < 0 && p.layout.lineCount() > 0) {
            const QTextLine line = p.layout.lineAt(0);
            return QRectF(p.rect.left() + line.x(), p.rect.top() + line.y(), line.naturalTextWidth(),
                          line.height());
        }
        return p.rect;
    };
    // Reading order: the pieces sorted by their first boxes (kept pieces stand above the others).
    const auto read = [&](std::size_t from, std::size_t to) {
        const std::size_t start = order_.size();
        for (std::size_t i = from; i < to; ++i) order_.push_back(int(i));
        std::stable_sort(order_.begin() + std::ptrdiff_t(start), order_.end(),
                         [&](int a, int b) { return byFirstBox(firstBox(a), firstBox(b)) < 0; });
        for (std::size_t k = start; k < order_.size(); ++k) {
            Piece& p = *pieces_[std::size_t(order_[k])];
            reading_ += p.glue;
            p.docStart = int(reading_.size());
            QString shown = p.text.left(p.length());
            for (const Piece::Picture& picture : p.pictures)
                shown.replace(picture.start, picture.original.size(), picture.original);
            shown.replace(QChar::LineSeparator, QLatin1Char('\n'));
            reading_ += shown;
        }
    };
    if (stream_ && box <= stream_->boxes) {
        for (; box < stream_->boxes; ++box) y = layer.layBox(boxes_[box], 0, y, width);
        read(piece, stream_->pieces);
        piece = stream_->pieces;
        stream_->width = width;
        stream_->laidBoxes = box;
        stream_->laidPieces = piece;
        stream_->placed = placed_.size();
        stream_->y = y;
        stream_->reading = int(reading_.size());
    }
    for (; box < boxes_.size(); ++box) y = layer.layBox(boxes_[box], 0, y, width);
    read(piece, pieces_.size());
    return y;
}

int MarkdownLayout::layout(int width, const ui::Tokens& tokens) {
    const QRgb scheme = tokens.text.rgba() ^ (tokens.accent.rgba() << 1) ^ tokens.bg.rgba();
    if (!built_ || scheme != builtFor_) build(tokens);
    if (width == width_) return int(std::ceil(size_.height()));
    width_ = width;
    const qreal height = layBoxes(width, tokens);
    size_ = QSizeF(width, height);

    // The last line of the last laid-out text, for the floated time.
    lastLineRight_ = 0;
    lastLineBottom_ = height;
    for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it) {
        const Piece& p = **it;
        if (p.code >= 0 || p.layout.lineCount() == 0) continue;
        const QTextLine line = p.layout.lineAt(p.layout.lineCount() - 1);
        lastLineRight_ = p.rect.left() + line.x() + line.naturalTextWidth();
        lastLineBottom_ = p.rect.top() + (p.layout.lineCount()) * p.lineHeight;
        break;
    }
    contentWidth_ = 0;
    trailingOwnLine_ = false;
    for (const auto& piece : pieces_) {
        contentWidth_ = std::max(contentWidth_, piece->rect.right());
        if (piece->placeholder && piece->layout.lineCount() > 0) {
            const QTextLine last = piece->layout.lineAt(piece->layout.lineCount() - 1);
            trailingOwnLine_ =
                piece->layout.lineCount() > 1 && last.textStart() >= int(piece->text.size()) - 1;
        }
    }
    for (const Placed& p : placed_) contentWidth_ = std::max(contentWidth_, p.rect.right());
    contentWidth_ = std::min<qreal>(contentWidth_, width);
    laidTrailing_ = trailing_;
    return int(std::ceil(height));
}

void MarkdownLayout::paint(QPainter& painter, QPointF origin, const ui::Tokens& tokens, int selectionStart,
                           int selectionEnd, std::optional<QColor> selection) const {
    painter.save();
    painter.translate(origin);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Placed& p : placed_) {
        if (p.kind == Placed::frame) {
            QPainterPath path;
            path.addRoundedRect(p.rect.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            painter.setPen(QPen(p.color, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
        } else if (p.kind == Placed::band) {
            QPainterPath clip;
            clip.addRoundedRect(p.rect.adjusted(-1, -1, 1, 1), 8, 8);
            painter.save();
            painter.setClipPath(clip);
            painter.fillRect(p.rect, p.color);
            painter.restore();
        } else {
            painter.fillRect(p.rect, p.color);
        }
    }
    QColor highlight = tokens.accent;
    highlight.setAlphaF(0.32f);
    if (selection) highlight = *selection;
    for (const auto& owned : pieces_) {
        const Piece& piece = *owned;
        if (piece.code >= 0) {
            painter.save();
            codeBlocks_[piece.code]->paintStatic(painter, piece.rect.toRect(), tokens);
            painter.restore();
            continue;
        }
        for (const Piece::Ground& ground : piece.grounds) {
            for (const QRectF& r : rangeRects(piece, ground.start, ground.end)) {
                if (ground.radius > 0) {
                    QPainterPath path;
                    path.addRoundedRect(r.adjusted(-ground.spread, 0, ground.spread, 0), ground.radius,
                                        ground.radius);
                    painter.fillPath(path, ground.color);
                } else {
                    painter.fillRect(r, ground.color);
                }
            }
        }
        QList<QTextLayout::FormatRange> selections;
        if (selectionStart >= 0 && selectionEnd > selectionStart) {
            const int s = std::max(selectionStart, piece.docStart) - piece.docStart;
            const int e = std::min(selectionEnd, piece.docStart + piece.length()) - piece.docStart;
            if (e > s) {
                QTextLayout::FormatRange range;
                range.start = s;
                range.length = e - s;
                range.format.setBackground(highlight);
                selections << range;
            }
        }
        painter.setPen(piece.ink);
        piece.layout.draw(&painter, piece.rect.topLeft(), selections);
        for (const Piece::Picture& picture : piece.pictures) {
            if (!picture.picture) continue;
            if (const auto box = pictureBox(piece, picture)) picture.picture->paint(painter, *box);
        }
    }
    painter.restore();
}

std::vector<MarkdownLayout::PictureBox> MarkdownLayout::tappablePictures() const {
    std::vector<PictureBox> out;
    for (int i : order_) {
        const Piece& piece = *pieces_[std::size_t(i)];
        for (const Piece::Picture& picture : piece.pictures) {
            if (!picture.picture || !picture.picture->tappable()) continue;
            if (const auto box = pictureBox(piece, picture)) out.push_back({picture.original, *box});
        }
    }
    return out;
}

MarkdownHit MarkdownLayout::hitTest(QPointF point) const {
    MarkdownHit hit;
    for (int i = 0; i < int(codeRects_.size()); ++i) {
        if (!codeRects_[i].contains(point)) continue;
        const QPoint local = (point - codeRects_[i].topLeft()).toPoint();
        const CodeBlockPart part = codeBlocks_[i]->partAt(local, int(codeRects_[i].width()));
        hit.codeBlock = i;
        hit.rect = codeRects_[i];
        hit.kind = part == CodeBlockPart::copy     ? MarkdownHitKind::codeCopy
                   : part == CodeBlockPart::toggle ? MarkdownHitKind::codeToggle
                   : part == CodeBlockPart::code   ? MarkdownHitKind::text
                                                   : MarkdownHitKind::none;
        return hit;
    }
    for (const auto& owned : pieces_) {
        const Piece& piece = *owned;
        if (piece.code >= 0 || !piece.rect.contains(point)) continue;
        const QPointF local = point - piece.rect.topLeft();
        for (int l = 0; l < piece.layout.lineCount(); ++l) {
            const QTextLine line = piece.layout.lineAt(l);
            if (local.y() < line.y() || local.y() >= line.y() + piece.lineHeight) continue;
            if (local.x() < line.x() || local.x() > line.x() + line.naturalTextWidth()) return hit;
            const int cursor = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
            hit.kind = MarkdownHitKind::text;
            hit.position = piece.docStart + std::min(cursor, piece.length());
            // A press on a tappable picture is the picture's, also inside a link.
            for (const Piece::Picture& picture : piece.pictures) {
                if (!picture.picture || !picture.picture->tappable()) continue;
                const auto box = pictureBox(piece, picture);
                if (!box || !box->contains(point)) continue;
                hit.kind = MarkdownHitKind::picture;
                hit.target = picture.original;
                hit.rect = *box;
                return hit;
            }
            for (const Piece::Anchor& anchor : piece.anchors) {
                if (cursor < anchor.start || cursor >= anchor.end) continue;
                hit.kind = anchor.kind;
                hit.target = anchor.target;
                for (const QRectF& r : rangeRects(piece, anchor.start, anchor.end)) {
                    if (r.contains(point)) {
                        hit.rect = r;
                        break;
                    }
                }
                if (hit.rect.isNull()) {
                    const auto rects = rangeRects(piece, anchor.start, anchor.end);
                    if (!rects.empty()) hit.rect = rects.front();
                }
                break;
            }
            return hit;
        }
    }
    return hit;
}

int MarkdownLayout::positionAt(QPointF point) const {
    const Piece* best = nullptr;
    qreal bestDistance = 1e18;
    for (int i : order_) {
        const Piece& p = *pieces_[i];
        const qreal dy = point.y() < p.rect.top()      ? p.rect.top() - point.y()
                         : point.y() > p.rect.bottom() ? point.y() - p.rect.bottom()
                                                       : 0;
        const qreal dx = point.x() < p.rect.left()    ? p.rect.left() - point.x()
                         : point.x() > p.rect.right() ? point.x() - p.rect.right()
                                                      : 0;
        const qreal d = dy * 10000 + dx;
        if (d < bestDistance) {
            bestDistance = d;
            best = &p;
        }
    }
    if (!best) return 0;
    if (best->code >= 0 || best->layout.lineCount() == 0) {
        return point.y() < best->rect.center().y() ? best->docStart : best->docStart + best->length();
    }
    const QPointF local = point - best->rect.topLeft();
    int l = int(std::floor(local.y() / best->lineHeight));
    l = std::clamp(l, 0, best->layout.lineCount() - 1);
    const int cursor = best->layout.lineAt(l).xToCursor(local.x(), QTextLine::CursorBetweenCharacters);
    return best->docStart + std::clamp(cursor, 0, best->length());
}

QString MarkdownLayout::selectedText(int start, int end) const {
    if (end < start) std::swap(start, end);
    start = std::clamp(start, 0, int(reading_.size()));
    end = std::clamp(end, 0, int(reading_.size()));
    return stripCodeEdges(reading_.mid(start, end - start));
}

std::vector<ui::SelectablePiece> MarkdownLayout::selectionPieces(QPointF origin) const {
    std::vector<ui::SelectablePiece> out;
    for (int i : order_) {
        const Piece& p = *pieces_[std::size_t(i)];
        const QRectF at = p.rect.translated(origin);
        if (!p.glue.isEmpty())
            out.push_back({ui::SelectablePiece::Kind::glue, p.glue, QRectF(at.left(), at.top(), 0, 1), {}});
        const int length = p.length();
        if (p.code >= 0 || p.layout.lineCount() == 0) {
            if (length > 0)
                out.push_back({ui::SelectablePiece::Kind::atom, reading_.mid(p.docStart, length), at, {}});
            continue;
        }
        for (int l = 0; l < p.layout.lineCount(); ++l) {
            const QTextLine line = p.layout.lineAt(l);
            const int start = std::min(line.textStart(), length);
            const int end = std::min(line.textStart() + line.textLength(), length);
            if (end <= start) continue;
            // The edge characters around inline code are left out, as stripCodeEdges leaves them out of a
            // copy; each kept character keeps its edge.
            const auto at_ = [&](int c) { return c >= 0 && c < length ? reading_[p.docStart + c] : QChar(); };
            ui::SelectablePiece piece;
            int keptEnd = start;
            for (int c = start; c < end; ++c) {
                const QChar ch = at_(c);
                if (ch == kCodeEdgeJoiner || (ch == kCodeEdgeSpace && (at_(c - 1) == kCodeEdgeJoiner ||
                                                                       at_(c + 1) == kCodeEdgeJoiner)))
                    continue;
                piece.edges.push_back(at.left() + line.cursorToX(c));
                piece.text += ch;
                keptEnd = c + 1;
            }
            if (piece.text.isEmpty()) continue;
            piece.edges.push_back(at.left() + line.cursorToX(keptEnd));
            // Right-to-left runs give edges out of order; the band runs between the smallest and largest.
            const auto [lo, hi] = std::minmax_element(piece.edges.begin(), piece.edges.end());
            piece.box = QRectF(*lo, at.top() + l * p.lineHeight, std::max<qreal>(1, *hi - *lo), p.lineHeight);
            out.push_back(std::move(piece));
        }
    }
    return out;
}

int MarkdownLayout::codeBlockCount() const {
    return int(codeBlocks_.size());
}
MessageCodeBlock* MarkdownLayout::codeBlock(int index) const {
    return codeBlocks_.at(index).get();
}
QRectF MarkdownLayout::codeBlockRect(int index) const {
    return index < int(codeRects_.size()) ? codeRects_[index] : QRectF();
}

}  // namespace talemo::markdown
