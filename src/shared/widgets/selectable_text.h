#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "shared/widgets/inline_selection.h"
#include "shared/widgets/kit/text.h"

namespace talemo::ui {

// One run of a message text as it is painted:
//  - text: words as shown (links and mentions included, with their own colour); it wraps between words;
//  - atom: an inline piece (a custom emoji) drawn in a square of the line height from `picture`, or from
//    `shown` as glyphs when there is no picture; it copies as `text` (its source token), whole;
//  - glue: an invisible piece that copies as `text`; "\n" also ends the line.
struct InlineRun {
    using Kind = SelectablePiece::Kind;
    Kind kind = Kind::text;
    QString text;
    std::optional<QColor> color;       // text: a link or a mention
    QImage picture;                    // atom
    QString shown;                     // atom without a picture
    std::optional<QColor> background;  // text: a marked piece, filled behind its words

    static InlineRun words(QString text, std::optional<QColor> color = std::nullopt) {
        return {Kind::text, std::move(text), color, {}, {}, std::nullopt};
    }
    static InlineRun marked(QString text, QColor color, QColor background) {
        return {Kind::text, std::move(text), color, {}, {}, background};
    }
    static InlineRun atom(QString source, QImage picture, QString shown = {}) {
        return {Kind::atom,         std::move(source), std::nullopt,
                std::move(picture), std::move(shown),  std::nullopt};
    }
    // A line feed, line separator (U+2028) or paragraph separator (U+2029) ends the line.
    static InlineRun glue(QString text) {
        return {Kind::glue, std::move(text), std::nullopt, {}, {}, std::nullopt};
    }
};

// Inline message text painted with the kit's text style, whose selection follows a mouse drag over its
// pieces in reading order (atoms selected whole), with Ctrl+C copying and Ctrl+A selecting everything.
// While not selectable it only paints, and presses go to the widgets behind it as usual.
class SelectableText : public QWidget {
    Q_OBJECT
public:
    explicit SelectableText(std::vector<InlineRun> runs, TextStyle style = {}, QWidget* parent = nullptr);

    void setRuns(std::vector<InlineRun> runs);
    void setSelectable(bool on);
    bool selectable() const { return selectable_; }

    InlineSelection& selection() { return selection_; }
    const InlineSelection& selection() const { return selection_; }
    // Puts the selected text on the clipboard (nothing when the selection is empty).
    void copySelection() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A piece as laid out: its selectable form and what paints it.
    struct Placed {
        SelectablePiece piece;
        int run;
        qreal baseline;
    };
    std::vector<Placed> layOut(qreal width, qreal* height) const;
    void relayout();

    std::vector<InlineRun> runs_;
    TextStyle style_;
    std::vector<Placed> placed_;  // in reading order, as the selection holds them
    InlineSelection selection_;
    bool selectable_ = false;
    std::optional<QPointF> dragFrom_;
};

}  // namespace talemo::ui
