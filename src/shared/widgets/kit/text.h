#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <future>
#include <optional>

class QPainter;

namespace talemo::ui {

struct Tokens;

// A colour of the scheme by role, resolved when the text is painted (so a scheme change shows).
enum class Ink {
    none,
    text,
    n100,
    n200,
    n300,
    n400,
    n500,
    n600,
    n700,
    n800,
    n900,
    accent,
    accent100,
    accent200,
    danger,
    dangerInk,
    onDanger,
    bg
};
QColor inkOf(const Tokens& tokens, Ink ink);

// How a piece of text is set: sizes in logical pixels, the line height as a multiple of the size, letter
// spacing in pixels. Text is always plain: markup in it is shown as written.
struct TextStyle {
    qreal size = 14;
    int weight = 400;  // 100 ... 900
    qreal height = 1.21;
    qreal letterSpacing = 0;
    std::optional<QColor> color;  // a fixed colour; else `role`; else the caller's ink (TextBox: n200)
    Ink role = Ink::none;
    int maxLines = 0;      // 0: unlimited
    bool ellipsis = true;  // the last allowed line ends with "…" when text is cut
    bool mono = false;     // JetBrains Mono instead of Inter
    bool tabular = false;  // tabular figures: every digit as wide as the widest
    bool upper = false;    // shown in capitals
    bool underline = false;
    Qt::Alignment align = Qt::AlignLeft;

    // Built by chaining: TextStyle::of(13.5, 500).lines(1).ink(tokens.text)
    static TextStyle of(qreal size, int weight = 400, qreal height = 1.21) {
        TextStyle s;
        s.size = size;
        s.weight = weight;
        s.height = height;
        return s;
    }
    TextStyle lines(int n) const {
        return with([n](TextStyle& s) { s.maxLines = n; });
    }
    TextStyle ink(const QColor& c) const {
        return with([c](TextStyle& s) { s.color = c; });
    }
    TextStyle ink(Ink role) const {
        return with([role](TextStyle& s) { s.role = role; });
    }
    TextStyle spacing(qreal px) const {
        return with([px](TextStyle& s) { s.letterSpacing = px; });
    }
    TextStyle aligned(Qt::Alignment a) const {
        return with([a](TextStyle& s) { s.align = a; });
    }
    TextStyle caps() const {
        return with([](TextStyle& s) { s.upper = true; });
    }
    TextStyle figures() const {
        return with([](TextStyle& s) { s.tabular = true; });
    }
    TextStyle underlined(bool on = true) const {
        return with([on](TextStyle& s) { s.underline = on; });
    }

    bool operator==(const TextStyle& o) const {
        return size == o.size && weight == o.weight && height == o.height &&
               letterSpacing == o.letterSpacing && color == o.color && role == o.role &&
               maxLines == o.maxLines && ellipsis == o.ellipsis && mono == o.mono && tabular == o.tabular &&
               upper == o.upper && underline == o.underline && int(align) == int(o.align);
    }

private:
    template <class F>
    TextStyle with(F f) const {
        TextStyle copy = *this;
        f(copy);
        return copy;
    }
};

// The font of a style (Inter or JetBrains Mono, with Noto Color Emoji as fallback).
QFont fontFor(const TextStyle& style);

// Loads the application's fonts (Inter, JetBrains Mono, Noto Color Emoji from their Debian packages) and
// makes Inter the default; when startLoadingAppFonts began registering them, it waits for that. Idempotent;
// false when Inter was not found. On the UI thread.
bool loadAppFonts();
// Begins registering the application's fonts on a thread of its own (the font database is thread-safe)
// while the UI thread goes on; loadAppFonts finishes the load. Idempotent. On the UI thread.
void startLoadingAppFonts();
// The registration the host program began (theme::registerAppFonts on a thread of its own): loadAppFonts
// waits for it, and startLoadingAppFonts begins none. Before either; on the UI thread.
void takeAppFontsLoad(std::future<bool> started);

// Lays out `text` in line boxes of `width` (unbounded when width <= 0); returns the size used.
QSizeF measureText(const QString& text, const TextStyle& style, qreal width);
// Paints `text` in `box` with the style (ink: the style's colour or `ink`).
void paintText(QPainter& painter, const QRectF& box, const QString& text, const TextStyle& style,
               const QColor& ink);

// The number of user-perceived characters (grapheme clusters) of a text.
int graphemeCount(const QString& text);
// The text cut after `max` user-perceived characters (a cluster is never split).
QString truncateGraphemes(const QString& text, int max);

// A tooltip text that Qt shows as written (Qt would otherwise guess rich text from the content).
QString plainToolTip(const QString& text);
void setPlainToolTip(QWidget* widget, const QString& text);

// The dynamic property (a real number) by which a widget caps, for the texts inside it, how far they grow
// with the interface scale: 1.2 lets them grow to 120 % of their size and no further.
inline constexpr const char* kTextScaleCapProperty = "talemoTextScaleCap";
// No cap in use is lower: up to this scale no text looks for one.
inline constexpr double kLowestTextScaleCap = 1.2;

// A widget showing one piece of plain text with a style, painted with QTextLayout; height follows width.
class TextBox : public QWidget {
public:
    explicit TextBox(const QString& text = {}, TextStyle style = {}, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    // Changes in place (no new widget): repaints only when the text or style differs.
    void setText(const QString& text);
    const TextStyle& style() const { return style_; }
    void setStyle(const TextStyle& style);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return style_.maxLines != 1; }
    int heightForWidth(int width) const override;
    // The style as measured and drawn: its size made smaller when an ancestor caps how far texts grow with
    // the interface scale (kTextScaleCapProperty, as HeaderTextScale sets it) and the scale exceeds the cap.
    TextStyle shownStyle() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    TextStyle style_;
};

}  // namespace talemo::ui
