#include "shared/widgets/kit/text.h"

#include <QCache>
#include <QGuiApplication>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QVariant>
#include <cmath>
#include <future>
#include <memory>
#include <vector>

#include "core/theme/app_fonts.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/ui_scale.h"

namespace talemo::ui {

namespace {

QFont::Weight weightOf(int weight) {
    return static_cast<QFont::Weight>(qBound(100, weight, 900));
}

struct Laid {
    std::vector<QTextLine> lines;
    QSizeF size;
    bool cut = false;
    qreal indent = 0;  // room before the first line's first character (a tabular digit's cell)
};

// One layout pass: lines of `width`, at most maxLines; `cut` when text was left over.
void layOut(QTextLayout& layout, const TextStyle& style, qreal width, Laid& out) {
    const QFontMetricsF metrics(layout.font());
    const qreal lineHeight = style.size * style.height;
    const qreal leading = (lineHeight - metrics.height()) / 2;  // even leading
    layout.beginLayout();
    qreal y = 0;
    qreal widest = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        if (style.maxLines > 0 && static_cast<int>(out.lines.size()) == style.maxLines) {
            out.cut = true;
            break;
        }
        line.setLineWidth(width > 0 ? width - (out.lines.empty() ? out.indent : 0) : 1e6);
        line.setPosition(QPointF(0, y + leading));
        y += lineHeight;
        widest = std::max(widest, line.naturalTextWidth() + (out.lines.empty() ? out.indent : 0));
        out.lines.push_back(line);
    }
    layout.endLayout();
    out.size = QSizeF(widest, y);
}

// Tabular figures: this toolkit sets no font features, so each digit gets a cell as wide as the font's
// widest digit, unkerned, the digit in its middle (half the room as spacing after the character before it,
// the rest after the digit; before a leading digit the text is indented). Numbers of as many digits line up.
// Gives the indent.
qreal setTabularFigures(QTextLayout& layout, const QString& content, const TextStyle& style) {
    const QFontMetricsF metrics(layout.font());
    qreal advances[10];
    qreal cell = 0;
    for (int d = 0; d < 10; ++d) {
        advances[d] = metrics.horizontalAdvance(QLatin1Char(char('0' + d)));
        cell = std::max(cell, advances[d]);
    }
    // Spacing in the text engine's 1/64 px, so that the halves add up to the cell exactly.
    std::vector<int> extra(static_cast<std::size_t>(content.size()), 0);
    std::vector<bool> digit(extra.size(), false);
    int indent = 0;
    for (std::size_t i = 0; i < extra.size(); ++i) {
        const char16_t c = content.at(qsizetype(i)).unicode();
        if (c < u'0' || c > u'9') continue;
        digit[i] = true;
        const int room = qRound(cell * 64) - qRound(advances[c - u'0'] * 64);
        const int before = room / 2;
        if (i > 0)
            extra[i - 1] += before;
        else
            indent = before;
        extra[i] += room - before;
    }
    QList<QTextLayout::FormatRange> ranges;
    for (std::size_t i = 0; i < extra.size(); ++i) {
        if (!digit[i] && extra[i] == 0) continue;
        QTextCharFormat format;
        if (digit[i]) format.setFontKerning(false);
        format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        format.setFontLetterSpacing(style.letterSpacing + extra[i] / 64.0);
        ranges.append({int(i), 1, format});
    }
    if (!ranges.isEmpty()) layout.setFormats(ranges);
    return indent / 64.0;
}

QString shown(const QString& text, const TextStyle& style) {
    QString s = style.upper ? text.toUpper() : text;
    s.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return s;
}

}  // namespace

QColor inkOf(const Tokens& t, Ink ink) {
    switch (ink) {
        case Ink::none:
        case Ink::text:
            return t.text;
        case Ink::n100:
        case Ink::n200:
        case Ink::n300:
        case Ink::n400:
        case Ink::n500:
        case Ink::n600:
        case Ink::n700:
        case Ink::n800:
        case Ink::n900:
            return t.n.at(static_cast<std::size_t>(static_cast<int>(ink) - static_cast<int>(Ink::n100)));
        case Ink::accent:
            return t.accent;
        case Ink::accent100:
            return t.accent100;
        case Ink::accent200:
            return t.accent200;
        case Ink::danger:
            return t.danger;
        case Ink::dangerInk:
            return t.dangerInk;
        case Ink::onDanger:
            return t.onDanger;
        case Ink::bg:
            return t.bg;
    }
    return t.text;
}

namespace {

QFont makeFont(const TextStyle& style) {
    QFont font(style.mono ? QStringLiteral("JetBrains Mono") : QStringLiteral("Inter"));
    font.setFamilies({style.mono ? QStringLiteral("JetBrains Mono") : QStringLiteral("Inter"),
                      QStringLiteral("Noto Color Emoji")});
    // Sizes are logical pixels; points at the toolkit's logical 96 dpi keep fractional sizes (13.5).
    font.setPointSizeF(style.size * 0.75);
    font.setWeight(weightOf(style.weight));
    if (style.letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    font.setUnderline(style.underline);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

}  // namespace

QFont fontFor(const TextStyle& style) {
    // Every label asks for its font on every paint, and a new font costs a handful of allocations; the few
    // styles in use are kept (a copy of a font shares it).
    struct Kept {
        bool mono;
        qreal size;
        int weight;
        qreal letterSpacing;
        bool underline;
        QFont font;
    };
    thread_local std::vector<Kept> kept;
    for (const Kept& k : kept) {
        if (k.mono == style.mono && k.size == style.size && k.weight == style.weight &&
            k.letterSpacing == style.letterSpacing && k.underline == style.underline)
            return k.font;
    }
    QFont font = makeFont(style);
    if (kept.size() >= 64) kept.erase(kept.begin());
    kept.push_back(Kept{style.mono, style.size, style.weight, style.letterSpacing, style.underline, font});
    return font;
}

namespace {

// The fonts' load (used on the UI thread only): the registration startLoadingAppFonts began, and whether
// loadAppFonts has finished it (-1: not yet; 0: without Inter; 1: with it).
struct AppFontsLoad {
    std::future<bool> started;
    int loaded = -1;
};

AppFontsLoad& appFontsLoad() {
    static AppFontsLoad load;
    return load;
}

}  // namespace

void startLoadingAppFonts() {
    AppFontsLoad& load = appFontsLoad();
    if (load.loaded >= 0 || load.started.valid()) return;
    load.started = std::async(std::launch::async, theme::registerAppFonts);
}

void takeAppFontsLoad(std::future<bool> started) {
    AppFontsLoad& load = appFontsLoad();
    if (load.loaded >= 0 || load.started.valid() || !started.valid()) return;
    load.started = std::move(started);
}

bool loadAppFonts() {
    AppFontsLoad& load = appFontsLoad();
    if (load.loaded >= 0) return load.loaded > 0;
    const bool inter = load.started.valid() ? load.started.get() : theme::registerAppFonts();
    load.loaded = inter ? 1 : 0;
    if (inter) QGuiApplication::setFont(fontFor(TextStyle{}));
    return inter;
}

namespace {

// Laid-out text, kept for reuse: shaping is the expensive part of drawing text, and the same labels are drawn
// on every frame.
struct CachedLayout {
    QFont font;
    QString content;
    QTextLayout layout;
    Laid laid;
};

constexpr qsizetype kLayoutCacheBytes = qsizetype(3) << 20;
// Texts with tabular figures are mostly clocks and counters (a voice channel's time since it filled, a
// call's length): a new text every second while one runs. They have a small store of their own, so a clock
// left running neither fills the labels' store over an afternoon nor pushes the labels out of it.
constexpr qsizetype kFiguresCacheBytes = qsizetype(96) << 10;
constexpr qsizetype kLayoutBaseBytes = 768;
constexpr qsizetype kLayoutBytesPerChar = 48;

std::shared_ptr<const CachedLayout> laidOut(const QString& text, const TextStyle& style, qreal width) {
    const qreal lineWidth = style.maxLines == 1 ? 0 : width;
    // The key: the text after the style's numbers (in 1/64 px) packed into a few characters.
    auto units = [](qreal v) {
        return QChar(static_cast<char16_t>(qBound(0, qRound(v * 64) + 0x8000, 0xFFFF)));
    };
    // One key buffer per thread, refilled in place: a lookup that hits makes no text.
    thread_local QString key;
    key.resize(0);
    key.reserve(text.size() + 8);
    key += units(style.size);
    key += QChar(static_cast<char16_t>(style.weight));
    key += units(style.height);
    key += units(style.letterSpacing);
    key += QChar(static_cast<char16_t>(style.maxLines + 1));
    key += QChar(static_cast<char16_t>(int(style.mono) | int(style.upper) << 1 | int(style.underline) << 2 |
                                       int(style.tabular) << 3 | 0x100));
    key += units(lineWidth / 16);
    key += text;
    // Bounded in bytes (an estimate: the layout's fixed part, then its glyphs and attributes per character),
    // so a few long texts weigh what they hold rather than one entry each.
    static QCache<QString, std::shared_ptr<const CachedLayout>> labels(kLayoutCacheBytes);
    static QCache<QString, std::shared_ptr<const CachedLayout>> figures(kFiguresCacheBytes);
    auto& cache = style.tabular ? figures : labels;
    if (auto* hit = cache.object(key)) return *hit;
    auto made = std::make_shared<CachedLayout>();
    made->font = fontFor(style);
    made->content = shown(text, style);
    made->layout.setText(made->content);
    made->layout.setFont(made->font);
    // Lines are laid out left-aligned; paintText places each line itself (a line laid out unbounded would
    // otherwise be centred in that unbounded width).
    QTextOption option(Qt::AlignLeft);
    // Lines break only between words: a word wider than the box keeps its line and is cut with "…" there.
    option.setWrapMode(style.maxLines == 1 ? QTextOption::NoWrap : QTextOption::WordWrap);
    made->layout.setTextOption(option);
    if (style.tabular) made->laid.indent = setTabularFigures(made->layout, made->content, style);
    layOut(made->layout, style, lineWidth, made->laid);
    auto shared = std::shared_ptr<const CachedLayout>(std::move(made));
    cache.insert(key, new std::shared_ptr<const CachedLayout>(shared),
                 qsizetype(kLayoutBaseBytes + kLayoutBytesPerChar * shared->content.size()));
    return shared;
}

}  // namespace

QSizeF measureText(const QString& text, const TextStyle& style, qreal width) {
    const auto cached = laidOut(text, style, width);
    const Laid& laid = cached->laid;
    if (laid.lines.empty()) return QSizeF(0, style.size * style.height);
    return QSizeF(std::ceil(laid.size.width()), std::ceil(laid.size.height()));
}

void paintText(QPainter& painter, const QRectF& box, const QString& text, const TextStyle& style,
               const QColor& ink) {
    const auto cached = laidOut(text, style, box.width());
    const QFont& font = cached->font;
    const QString& content = cached->content;
    const Laid& laid = cached->laid;
    painter.save();
    painter.setPen(style.color.value_or(ink));  // the caller resolved the role into `ink`
    painter.setFont(font);
    const qreal lineHeight = style.size * style.height;
    const QFontMetricsF metrics(font);
    for (std::size_t i = 0; i < laid.lines.size(); ++i) {
        const QTextLine& line = laid.lines[i];
        const bool last = i + 1 == laid.lines.size();
        const bool overflows = line.naturalTextWidth() + (i == 0 ? laid.indent : 0) > box.width() + 0.5;
        if (style.ellipsis && (overflows || (last && laid.cut))) {
            // A line wider than the box (a single long word), or the last line of cut text: cut with an
            // ellipsis to the box's width.
            const QString rest = last ? content.mid(line.textStart())
                                      : content.mid(line.textStart(), line.textLength()).trimmed();
            const QString elided = metrics.elidedText(last && laid.cut ? rest + QChar(0x2026) : rest,
                                                      Qt::ElideRight, box.width());
            const qreal top = box.top() + lineHeight * static_cast<qreal>(i);
            const qreal baseline = top + (lineHeight - metrics.height()) / 2 + metrics.ascent();
            qreal x = box.left();
            if (style.align & Qt::AlignHCenter) x += (box.width() - metrics.horizontalAdvance(elided)) / 2;
            painter.drawText(QPointF(x, baseline), elided);
            if (last) break;
            continue;
        }
        const qreal indent = i == 0 ? laid.indent : 0;
        const qreal width = line.naturalTextWidth() + indent;
        qreal x = box.left() + indent;
        if (style.align & Qt::AlignHCenter) x += (box.width() - width) / 2;
        if (style.align & Qt::AlignRight) x += box.width() - width;
        line.draw(&painter, QPointF(x, box.top()));
    }
    painter.restore();
}

int graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

QString truncateGraphemes(const QString& text, int max) {
    if (max <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype at = 0;
    while ((at = finder.toNextBoundary()) > 0) {
        if (++count == max) return text.left(at);
    }
    return text;
}

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void setPlainToolTip(QWidget* widget, const QString& text) {
    widget->setToolTip(plainToolTip(text));
}

TextBox::TextBox(const QString& text, TextStyle style, QWidget* parent)
    : QWidget(parent), text_(text), style_(std::move(style)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(hasHeightForWidth());
    setSizePolicy(policy);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TextBox::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    updateGeometry();
    update();
}

void TextBox::setStyle(const TextStyle& style) {
    if (style_ == style) return;
    style_ = style;
    updateGeometry();
    update();
}

TextStyle TextBox::shownStyle() const {
    const double scale = UiScale::current();
    // Below every cap in use nothing is looked up: the common case costs one comparison.
    if (scale <= kLowestTextScaleCap) return style_;
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        const QVariant cap = w->property(kTextScaleCapProperty);
        if (!cap.isValid()) continue;
        const double factor = UiScale::textFactorWithin(cap.toDouble(), scale);
        if (factor >= 1.0) return style_;
        TextStyle capped = style_;
        capped.size = style_.size * factor;
        return capped;
    }
    return style_;
}

QSize TextBox::sizeHint() const {
    return measureText(text_, shownStyle(), 0).toSize();
}

QSize TextBox::minimumSizeHint() const {
    const TextStyle shown = shownStyle();
    const int line = static_cast<int>(std::ceil(shown.size * shown.height));
    return QSize(shown.ellipsis ? 0 : sizeHint().width(), line);
}

int TextBox::heightForWidth(int width) const {
    return static_cast<int>(measureText(text_, shownStyle(), width).height());
}

void TextBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Tokens& tokens = tokensOf(this);
    paintText(painter, QRectF(rect()), text_, shownStyle(),
              style_.role == Ink::none ? tokens.step(200) : inkOf(tokens, style_.role));
}

}  // namespace talemo::ui
