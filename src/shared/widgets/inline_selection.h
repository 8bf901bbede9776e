#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>
#include <vector>

namespace talemo::ui {

// One piece of selectable message content, with its box on the screen.
//  - text: characters on one line (words, links and mentions as shown); `edges` are the x positions of the
//    character boundaries (size = text length + 1), so a selection may start or end inside it;
//  - atom: an inline piece selected whole or not at all (a custom emoji) that copies as `text` (its source
//    token); it is entered from the side of the point (left or right half);
//  - glue: an invisible piece between blocks ("\n", "\t", " ") that keeps the layout in copied text and
//    never paints a highlight.
struct SelectablePiece {
    enum class Kind { text, atom, glue };
    Kind kind = Kind::text;
    QString text;
    QRectF box;
    std::vector<qreal> edges;  // text pieces only
};

// A point in the content: before the `offset`-th character of piece `piece` (atoms: 0 before, 1 after).
struct SelectionPoint {
    int piece = 0;
    int offset = 0;
    auto operator<=>(const SelectionPoint&) const = default;
};

// Selection across the pieces of a message in reading order: the pieces are sorted by their boxes on the
// screen, line by line (a piece whose vertical middle lies within a line's band joins it) and left to
// right, so a column of lines, glue and inline pieces copies in the order it is read.
class InlineSelection {
public:
    void setPieces(std::vector<SelectablePiece> pieces);
    const std::vector<SelectablePiece>& pieces() const { return pieces_; }  // in reading order

    // Selects from the point where a drag started to where it is now (either direction).
    void select(QPointF from, QPointF to);
    // The same between two points of the content (either order).
    void selectPoints(SelectionPoint from, SelectionPoint to);
    // The point nearest to `p` and the end of the content.
    SelectionPoint pointAt(QPointF p) const;
    SelectionPoint endPoint() const;
    // The word around a point (its text piece's word boundaries; an atom or glue piece whole).
    std::pair<SelectionPoint, SelectionPoint> wordAt(SelectionPoint p) const;
    void selectAll();
    void clear();
    // Moves the moving end of the selection (where a drag ended) by one character in reading order,
    // forward or backward (Shift with the arrow keys); an atom or a glue piece is one character, so an
    // emoji is passed whole. The other end stays.
    void extend(bool forward);
    bool empty() const { return start_ == end_; }

    // The copied text: text pieces' characters, atoms' source texts, glue.
    QString selectedText() const;
    bool coversAll() const;
    // Whether piece i paints the selection colour (selected atoms and text; never glue) and, for a text
    // piece, the selected character range.
    bool highlighted(int piece) const;
    std::pair<int, int> selectedRange(int piece) const;
    // A backward selection: the focus lies before the anchor (its start point is on the right).
    bool backward() const { return backward_; }

    // Told after every change with the selected text and whether it covers everything.
    std::function<void(const QString&, bool)> changed;

private:
    SelectionPoint stepped(SelectionPoint p, bool forward) const;
    int length(const SelectablePiece& piece) const;
    void notify();

    struct Line {
        double top, bottom;
        int begin, end;  // pieces_[begin, end)
    };
    std::vector<SelectablePiece> pieces_;
    std::vector<Line> lines_;
    SelectionPoint start_, end_;
    bool backward_ = false;
};

// What is selected in a lifted message (the phone shell shows a long-pressed message above its menu), shared
// between the message and the menu: the menu copies `text()` and offers select-all through the hook.
class LiftedSelection : public QObject {
    Q_OBJECT
public:
    const QString& text() const { return text_; }
    bool coversAll() const { return coversAll_; }
    // Stores both and tells `changed` when either differs.
    void set(const QString& text, bool coversAll);
    void clear() { set({}, false); }
    void setSelectAllHook(std::function<void()> hook) { selectAll_ = std::move(hook); }
    void selectAll() {
        if (selectAll_) selectAll_();
    }
    // Lifts a message's selection: its changes reach this object and select-all runs on it.
    void lift(InlineSelection& selection);
    void lower();

Q_SIGNALS:
    void changed();

private:
    QString text_;
    bool coversAll_ = false;
    std::function<void()> selectAll_;
};

}  // namespace talemo::ui
