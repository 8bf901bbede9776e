#include "shared/markdown_view/message_code_block.h"

#include <QClipboard>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>
#include <cmath>

#include "shared/markdown_view/code_block_metrics.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::markdown {
namespace {

using Code = CodeBlockMetrics;

QFont codeFont() {
    ui::TextStyle style = ui::TextStyle::of(Code::codeText, 400, Code::codeLineHeight);
    style.mono = true;
    // Code keeps its characters as typed (no ligatures), which also spares the font's costly shaping rules.
    QFont font = ui::fontFor(style);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// The advance of every printable ASCII character in the code font when it is monospaced, else 0.
qreal monoAdvance() {
    static const qreal advance = [] {
        const QFont font = codeFont();
        if (!QFontInfo(font).fixedPitch()) return 0.0;
        const QFontMetricsF metrics(font);
        const qreal a = metrics.horizontalAdvance(QLatin1Char('0'));
        for (char c : {'i', 'W', 'm', '.', '_', '{'})
            if (std::abs(metrics.horizontalAdvance(QLatin1Char(c)) - a) > 0.001) return 0.0;
        return a;
    }();
    return advance;
}

qreal lineStep() {
    return Code::codeText * Code::codeLineHeight;
}

QString shownCode(const QString& code) {
    QString s = code;
    s.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return s;
}

// Lays the code out in lines of `width`; returns the number of lines.
int layOutCode(QTextLayout& layout, qreal width) {
    const QFontMetricsF metrics(layout.font());
    const qreal leading = (lineStep() - metrics.height()) / 2;
    layout.beginLayout();
    int lines = 0;
    qreal y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max<qreal>(width, 1));
        line.setPosition(QPointF(0, y + leading));
        y += lineStep();
        ++lines;
    }
    layout.endLayout();
    return lines;
}

QColor kindColor(CodeTokenKind kind, const ui::Tokens& tokens, const QColor& ground) {
    const auto& steps = tokens.steps();
    const QRgb g = ground.rgba();
    switch (kind) {
        case CodeTokenKind::keyword:
            return QColor::fromRgba(steps.textInk(0xFFC783C4, g));
        case CodeTokenKind::string:
            return QColor::fromRgba(steps.textInk(0xFFD99B76, g));
        case CodeTokenKind::number:
            return QColor::fromRgba(steps.textInk(0xFF73B1E6, g));
        case CodeTokenKind::comment:
            return tokens.step(500);
        case CodeTokenKind::plain:
            break;
    }
    return {};
}

}  // namespace

MessageCodeBlock::MessageCodeBlock(QString code, std::optional<QString> language, bool collapsible,
                                   Colors colors)
    : code_(std::move(code)), language_(std::move(language)), collapsible_(collapsible), colors_(colors) {
    tokens_ = highlightCode(code_, language_);
}

MessageCodeBlock::~MessageCodeBlock() = default;

const MessageCodeBlock::Drawn& MessageCodeBlock::measure(int textWidth) const {
    if (drawn_.width == textWidth) return drawn_;
    Drawn drawn;
    drawn.width = textWidth;
    if (textWidth > 0 && measureWithoutLayout(textWidth, drawn)) {
        // Every line fits: counted without laying the code out.
    } else if (textWidth > 0) {
        QTextLayout layout(shownCode(code_), codeFont());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        drawn.lines = layOutCode(layout, textWidth);
        drawn.firstLineWidth = drawn.lines > 0 ? layout.lineAt(0).naturalTextWidth() : 0;
        drawn.cut = drawn.lines > kFoldLines ? layout.lineAt(kFoldLines - 1).textStart() +
                                                   layout.lineAt(kFoldLines - 1).textLength()
                                             : int(code_.size());
    }
    drawn_ = drawn;
    return drawn_;
}

// Printable ASCII in a monospaced font whose every line fits the width: one laid-out line per line, each
// as wide as its characters. Anything else (wrapping, tabs, other characters) needs the real layout.
bool MessageCodeBlock::measureWithoutLayout(int textWidth, Drawn& drawn) const {
    const qreal advance = monoAdvance();
    if (advance <= 0) return false;
    const int fits = int(std::floor((textWidth - 0.5) / advance));
    int lines = 1;
    int column = 0;
    int firstLine = -1;
    for (const QChar c : code_) {
        const char16_t u = c.unicode();
        if (u == '\n') {
            if (firstLine < 0) firstLine = column;
            ++lines;
            column = 0;
            continue;
        }
        if (u < 0x20 || u > 0x7E || ++column > fits) return false;
    }
    if (firstLine < 0) firstLine = column;
    if (lines > kFoldLines) return false;  // the fold's cut comes from the real layout
    drawn.lines = lines;
    int shown = firstLine;
    while (shown > 0 && code_[shown - 1] == QLatin1Char(' ')) --shown;
    drawn.firstLineWidth = shown * advance;
    drawn.cut = int(code_.size());
    return true;
}

int MessageCodeBlock::lineCount(int width) const {
    return measure(width - 2 * Code::padX - 2 * Code::border).lines;
}

bool MessageCodeBlock::foldable(int width) const {
    return collapsible_ && width - 2 * Code::padX - 2 * Code::border > 0 && lineCount(width) > kFoldLines;
}

bool MessageCodeBlock::headerShown(int width) const {
    if (language_) return true;
    if (!phone_) return false;
    const int textWidth = width - 2 * Code::padX - 2 * Code::border;
    return textWidth > 0 && measure(textWidth).firstLineWidth > textWidth - Code::copyRoom;
}

QRect MessageCodeBlock::boxRect(int width) const {
    const int textWidth = width - 2 * Code::padX - 2 * Code::border;
    const Drawn& d = measure(textWidth);
    const int lines = folded(width) ? kFoldLines : std::max(d.lines, 1);
    const int header = headerShown(width) ? Code::header + Code::headerGap : 0;
    const int height = 2 * Code::border + 2 * Code::padY + header + int(std::ceil(lines * lineStep()));
    return QRect(0, Code::above, width, height);
}

QSize MessageCodeBlock::sizeFor(int width) const {
    const QRect box = boxRect(width);
    const int below = foldable(width) ? Code::toggle : Code::above;
    return QSize(width, box.bottom() + 1 + below);
}

CodeBlockPart MessageCodeBlock::partAt(QPoint local, int width) const {
    const QRect box = boxRect(width);
    const QRect copyButton(box.right() - Code::copyRight - Code::copy + 1, box.top() + Code::copyTop,
                           Code::copy, Code::copy);
    if (copyShown() && copyButton.contains(local)) return CodeBlockPart::copy;
    if (box.contains(local)) return CodeBlockPart::code;
    if (foldable(width) && local.y() > box.bottom() && local.y() <= box.bottom() + Code::toggle) {
        const QString label = expanded_ ? labels_.collapse : labels_.expand;
        const qreal labelWidth =
            ui::measureText(label, ui::TextStyle::of(Code::toggleText, 400, Code::labelLineHeight), 0)
                .width();
        if (local.x() <= labelWidth) return CodeBlockPart::toggle;
    }
    return CodeBlockPart::none;
}

ui::ItemHit MessageCodeBlock::hitTest(QPoint local) const {
    ui::ItemHit hit;
    const CodeBlockPart part = partAt(local, drawn_.width > 0 ? drawn_.width + 2 * Code::padX + 2 : 0);
    if (part == CodeBlockPart::copy || part == CodeBlockPart::toggle)
        hit.cursor = Qt::PointingHandCursor;
    else if (part == CodeBlockPart::code)
        hit.cursor = Qt::IBeamCursor;
    if (part == CodeBlockPart::copy) hit.toolTip = labels_.copy;
    return hit;
}

void MessageCodeBlock::setHovered(bool hovered) {
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    if (onChanged_) onChanged_(false);
}

void MessageCodeBlock::toggleExpanded() {
    expanded_ = !expanded_;
    if (onChanged_) onChanged_(true);
}

void MessageCodeBlock::copy() {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(code_);
    if (!copyReset_) {
        copyReset_ = std::make_unique<QTimer>();
        copyReset_->setSingleShot(true);
        QObject::connect(copyReset_.get(), &QTimer::timeout, [this] {
            copied_ = false;
            if (onChanged_) onChanged_(false);
        });
    }
    copyReset_->start(1500);
    copied_ = true;
    if (onChanged_) onChanged_(false);
}

void MessageCodeBlock::paintStatic(QPainter& painter, const QRect& rect, const ui::Tokens& tokens) const {
    const int width = rect.width();
    const QRect box = boxRect(width).translated(rect.topLeft());
    const QColor background = colors_.background.value_or(tokens.sunken);
    const QColor border = colors_.border.value_or(tokens.divider);
    const QColor ink = colors_.textColor.value_or(tokens.text);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), Code::radius, Code::radius);
    painter.fillPath(frame, background);
    painter.setPen(QPen(border, 1));
    painter.drawPath(frame);

    qreal y = box.top() + Code::border + Code::padY;
    const qreal left = box.left() + Code::border + Code::padX;
    const int textWidth = width - 2 * Code::padX - 2 * Code::border;
    if (headerShown(width)) {
        ui::TextStyle header = ui::TextStyle::of(Code::headerText, 400, Code::labelLineHeight).lines(1);
        if (language_)
            ui::paintText(painter, QRectF(left, y, textWidth - Code::copyRoom, Code::header), *language_,
                          header, tokens.step(500));
        y += Code::header + Code::headerGap;
    }

    // The code, coloured by its tokens; a folded block shows its first 20 lines.
    const bool isFolded = folded(width);
    const Drawn& d = measure(textWidth);
    const int visible = isFolded ? d.cut : int(code_.size());
    // The laid-out code is kept for the next paint at the same width, length and colours (a row repaints
    // far more often than it changes).
    const QRgb scheme = tokens.text.rgba() ^ (tokens.accent.rgba() << 1) ^ background.rgba();
    if (!painted_ || paintedWidth_ != textWidth || paintedLength_ != visible || paintedScheme_ != scheme) {
        painted_ = std::make_unique<QTextLayout>(shownCode(code_.left(visible)), codeFont());
        QTextLayout& layout = *painted_;
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        if (tokens_) {
            // Contrast is judged on the ground as it shows: a translucent ground over the scheme's
            // background.
            const QColor ground = ui::blend(background, tokens.bg);
            QList<QTextLayout::FormatRange> formats;
            for (const CodeToken& token : *tokens_) {
                if (token.kind == CodeTokenKind::plain || token.start >= visible) continue;
                QTextLayout::FormatRange range;
                range.start = token.start;
                range.length = std::min(token.length, visible - token.start);
                range.format.setForeground(kindColor(token.kind, tokens, ground));
                formats << range;
            }
            layout.setFormats(formats);
        }
        layOutCode(layout, textWidth);
        paintedWidth_ = textWidth;
        paintedLength_ = visible;
        paintedScheme_ = scheme;
    }
    const QTextLayout& layout = *painted_;
    painter.setPen(ink);
    const qreal codeHeight = (isFolded ? kFoldLines : std::max(d.lines, 1)) * lineStep();
    layout.draw(&painter, QPointF(left, y));
    if (isFolded) {
        // The last pixels fade into the ground.
        const qreal fadeTop = std::max(y, y + codeHeight - Code::fade);
        QLinearGradient fade(QPointF(0, fadeTop), QPointF(0, y + codeHeight));
        QColor clear = background;
        clear.setAlpha(0);
        fade.setColorAt(0, clear);
        fade.setColorAt(1, background);
        painter.fillRect(QRectF(left, fadeTop, textWidth, y + codeHeight - fadeTop + 1), fade);
    }

    if (copyShown()) {
        const QRectF button(box.right() - Code::copyRight - Code::copy + 1, box.top() + Code::copyTop,
                            Code::copy, Code::copy);
        QPainterPath shape;
        shape.addRoundedRect(button, Code::copyRadius, Code::copyRadius);
        painter.fillPath(shape, background);
        ui::paintAppIcon(painter, button, copied_ ? ui::AppIconName::check : ui::AppIconName::copy,
                         Code::copyGlyph, copied_ ? tokens.accent : tokens.step(400));
    }
    if (foldable(width)) {
        const QString label = expanded_ ? labels_.collapse : labels_.expand;
        ui::TextStyle style = ui::TextStyle::of(Code::toggleText, 400, Code::labelLineHeight).lines(1);
        const qreal h = Code::toggleText * Code::labelLineHeight;
        ui::paintText(painter, QRectF(rect.left(), box.bottom() + 1 + (Code::toggle - h) / 2, width, h),
                      label, style, tokens.accent300);
    }
    painter.restore();
}

}  // namespace talemo::markdown
