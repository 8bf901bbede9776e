#pragma once

// The view of a terminal's screen model: rows of the scroll-back and the screen drawn in a monospaced font
// with the terminal's colours, glyph runs kept per row until the row changes, changes gathered and painted
// at most once a frame (16 ms), a block cursor, its own selection over scroll-back and screen, the wheel
// and Shift+PageUp/PageDown through the history (held in place while output arrives unless at the bottom),
// keys and input-method text handed to the model, Tab kept in the view.

#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "features/control/machine_terminal/terminal_model.h"
#include "features/control/machine_terminal/terminal_rules.h"

class QPainter;

namespace talemo::control {

class TerminalView : public QWidget {
public:
    static constexpr int kPadX = 16;
    static constexpr int kPadY = 12;
    static constexpr int kFrameMs = 16;

    explicit TerminalView(TerminalModel* model, QWidget* parent = nullptr);
    ~TerminalView() override;

    // None once the model is gone.
    TerminalModel* model() const { return modelAlive_.expired() ? nullptr : model_; }
    void setTheme(const TerminalTheme& theme);
    const TerminalTheme& theme() const { return theme_; }
    // Keys reach the model only when not read-only.
    void setReadOnly(bool on) { readOnly_ = on; }
    bool readOnly() const { return readOnly_; }

    // Pasted text (Ctrl+Shift+V, Shift+Insert): the session decides whether it goes out.
    std::function<void(const QString&)> onPaste;
    // A right click at a global position.
    std::function<void(QPoint)> onSecondary;

    // ---- selection, in rows of the whole history (0 the oldest scroll-back row) and columns
    bool hasSelection() const;
    QString selectedText() const;
    void clearSelection();
    void selectAll();
    // Copies the selection to the clipboard; false when there is none.
    bool copySelection();
    // Reads the clipboard and hands its text to onPaste.
    void pasteClipboard();

    // ---- history
    // Rows scrolled up from the bottom (0: the screen is shown).
    int scrolledBack() const { return back_; }
    void scrollBy(int rows);

    // Cell size in pixels.
    qreal cellWidth() const { return cellW_; }
    qreal lineHeight() const { return lineH_; }
    // Frames painted so far.
    int paints() const { return paints_; }
    // Drops every row's glyph runs (they are made again at the next paint) and asks for a frame.
    void invalidateAll();
    // Where a cell of the shown rows lies in the view (row 0 is the top shown row).
    QPointF cellPosition(int row, int col) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void inputMethodEvent(QInputMethodEvent*) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void wheelEvent(QWheelEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent* e) override;

private:
    struct Glyph {
        int col = 0;
        int cells = 1;
        QString text;
        QRgb fg = 0;
        QRgb bg = 0;
        std::uint8_t attrs = 0;
        bool simple = true;  // one narrow character per cell: more may join it
        bool blank = false;
    };
    struct RowCache {
        bool valid = false;
        std::vector<Glyph> glyphs;
    };
    struct Point {
        int row = 0;  // of the whole history
        int col = 0;
        auto operator<=>(const Point&) const = default;
    };

    void measure();
    void damaged(int first, int last);
    void scrollbackChanged();
    void scheduleFrame();
    void frame();
    int historyRows() const;
    int topRow() const;  // the history row shown at the top
    TermLine lineAt(int historyRow) const;
    const RowCache& rowCache(int shownRow);
    void buildRow(RowCache& cache, const TermLine& line) const;
    Point pointAt(QPointF pos) const;
    void toBottom();
    void drawRun(QPainter& p, int col, qreal y, const QString& text, std::uint8_t attrs, QRgb colour);

    TerminalModel* model_;
    std::weak_ptr<const bool> modelAlive_;
    TerminalTheme theme_;
    QFont font_;
    QFont bold_;
    qreal cellW_ = 8;
    qreal lineH_ = 17;
    int ascent_ = 12;
    qreal topPad_ = 0;
    // Laid-out runs by style (bold, italic, underline, strike) and text.
    QHash<QString, QStaticText> staticTexts_[32];
    int staticCount_ = 0;
    QRgb penColour_ = 0;
    bool penSet_ = false;
    std::uint8_t fontStyle_ = 0;
    bool readOnly_ = true;
    int back_ = 0;
    int lastScrollback_ = 0;
    std::vector<RowCache> rows_;
    bool fullDirty_ = true;
    int dirtyFirst_ = -1;
    int dirtyLast_ = -1;
    QTimer frameTimer_;
    QElapsedTimer sinceFrame_;
    int paints_ = 0;
    std::optional<Point> anchor_;
    std::optional<Point> extent_;
    bool selecting_ = false;
    QString preedit_;
};

}  // namespace talemo::control
