#include "shared/widgets/inline_selection.h"

#include <algorithm>

namespace talemo::ui {

int InlineSelection::length(const SelectablePiece& piece) const {
    switch (piece.kind) {
        case SelectablePiece::Kind::text:
            return static_cast<int>(piece.text.size());
        case SelectablePiece::Kind::atom:
        case SelectablePiece::Kind::glue:
            return 1;
    }
    return 1;
}

void InlineSelection::setPieces(std::vector<SelectablePiece> pieces) {
    // Reading order: lines from the top (a piece whose vertical middle lies in the band of a line's first
    // piece joins that line), each from left to right.
    std::stable_sort(pieces.begin(), pieces.end(), [](const SelectablePiece& a, const SelectablePiece& b) {
        return a.box.top() < b.box.top();
    });
    lines_.clear();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const double middle = pieces[i].box.center().y();
        if (lines_.empty() || middle < lines_.back().top || middle > lines_.back().bottom)
            lines_.push_back({pieces[i].box.top(), pieces[i].box.bottom(), int(i), int(i) + 1});
        else
            lines_.back().end = int(i) + 1;
    }
    for (const Line& line : lines_)
        std::stable_sort(
            pieces.begin() + line.begin, pieces.begin() + line.end,
            [](const SelectablePiece& a, const SelectablePiece& b) { return a.box.left() < b.box.left(); });
    pieces_ = std::move(pieces);
    clear();
}

SelectionPoint InlineSelection::endPoint() const {
    if (pieces_.empty()) return {};
    return {static_cast<int>(pieces_.size()) - 1, length(pieces_.back())};
}

SelectionPoint InlineSelection::pointAt(QPointF p) const {
    if (pieces_.empty()) return {};
    // The line whose band holds the point; above the first line: the start; between lines or below the
    // last: the end of the line above.
    const Line* line = nullptr;
    for (const Line& l : lines_) {
        if (p.y() < l.top) break;
        line = &l;
        if (p.y() <= l.bottom) break;
    }
    if (!line) return {0, 0};
    if (p.y() > line->bottom) return {line->end - 1, length(pieces_[std::size_t(line->end - 1)])};
    for (int i = line->begin; i < line->end; ++i) {
        const SelectablePiece& piece = pieces_[std::size_t(i)];
        const QRectF& box = piece.box;
        if (p.x() < box.left()) return {i, 0};
        if (p.x() >= box.right() && !(piece.kind == SelectablePiece::Kind::glue && i + 1 == line->end))
            continue;
        switch (piece.kind) {
            case SelectablePiece::Kind::text: {
                int offset = 0;
                for (std::size_t e = 1; e < piece.edges.size(); ++e)
                    if (p.x() >= (piece.edges[e - 1] + piece.edges[e]) / 2) offset = static_cast<int>(e);
                return {i, offset};
            }
            case SelectablePiece::Kind::atom:
                return {i, p.x() < box.center().x() ? 0 : 1};
            case SelectablePiece::Kind::glue:
                return {i, 1};
        }
    }
    return {line->end - 1, length(pieces_[std::size_t(line->end - 1)])};
}

void InlineSelection::select(QPointF from, QPointF to) {
    const SelectionPoint a = pointAt(from), b = pointAt(to);
    backward_ = b < a;
    start_ = std::min(a, b);
    end_ = std::max(a, b);
    notify();
}

void InlineSelection::selectPoints(SelectionPoint a, SelectionPoint b) {
    backward_ = b < a;
    start_ = std::min(a, b);
    end_ = std::max(a, b);
    notify();
}

std::pair<SelectionPoint, SelectionPoint> InlineSelection::wordAt(SelectionPoint p) const {
    if (pieces_.empty()) return {};
    p.piece = std::clamp(p.piece, 0, static_cast<int>(pieces_.size()) - 1);
    const SelectablePiece& piece = pieces_[std::size_t(p.piece)];
    if (piece.kind != SelectablePiece::Kind::text || piece.text.isEmpty())
        return {{p.piece, 0}, {p.piece, length(piece)}};
    const int n = static_cast<int>(piece.text.size());
    const int at = std::clamp(p.offset, 0, n);
    // A word is a run of letters, digits and underscores; any other character stands alone.
    auto word = [&](int i) { return piece.text[i].isLetterOrNumber() || piece.text[i] == u'_'; };
    int from = std::min(at, n - 1);
    if (!word(from) && from > 0 && word(from - 1)) --from;
    if (!word(from)) return {{p.piece, from}, {p.piece, from + 1}};
    int to = from;
    while (from > 0 && word(from - 1)) --from;
    while (to < n && word(to)) ++to;
    return {{p.piece, from}, {p.piece, to}};
}

SelectionPoint InlineSelection::stepped(SelectionPoint p, bool forward) const {
    const int count = static_cast<int>(pieces_.size());
    if (forward) {
        // The end of a piece is the start of the next: step over that boundary first.
        while (p.piece + 1 < count && p.offset >= length(pieces_[std::size_t(p.piece)])) p = {p.piece + 1, 0};
        if (p.offset < length(pieces_[std::size_t(p.piece)])) ++p.offset;
        return p;
    }
    while (p.piece > 0 && p.offset == 0) {
        --p.piece;
        p.offset = length(pieces_[std::size_t(p.piece)]);
    }
    if (p.offset > 0) --p.offset;
    return p;
}

void InlineSelection::extend(bool forward) {
    if (pieces_.empty()) return;
    const SelectionPoint anchor = backward_ ? end_ : start_;
    const SelectionPoint focus = stepped(backward_ ? start_ : end_, forward);
    backward_ = focus < anchor;
    start_ = std::min(anchor, focus);
    end_ = std::max(anchor, focus);
    notify();
}

void InlineSelection::selectAll() {
    start_ = {};
    end_ = endPoint();
    backward_ = false;
    notify();
}

void InlineSelection::clear() {
    start_ = end_ = {};
    backward_ = false;
    notify();
}

std::pair<int, int> InlineSelection::selectedRange(int i) const {
    const int n = length(pieces_.at(std::size_t(i)));
    const int from = i < start_.piece ? n : i == start_.piece ? start_.offset : 0;
    const int to = i > end_.piece ? 0 : i == end_.piece ? end_.offset : n;
    if (to <= from) return {0, 0};
    return {from, to};
}

bool InlineSelection::highlighted(int i) const {
    if (pieces_.at(std::size_t(i)).kind == SelectablePiece::Kind::glue) return false;
    const auto [from, to] = selectedRange(i);
    return to > from;
}

QString InlineSelection::selectedText() const {
    QString out;
    for (int i = start_.piece; i <= end_.piece && i < static_cast<int>(pieces_.size()); ++i) {
        const SelectablePiece& piece = pieces_[std::size_t(i)];
        const auto [from, to] = selectedRange(i);
        if (to <= from) continue;
        if (piece.kind == SelectablePiece::Kind::text)
            out += piece.text.mid(from, to - from);
        else
            out += piece.text;  // an atom whole, or the glue
    }
    return out;
}

bool InlineSelection::coversAll() const {
    return !pieces_.empty() && start_ == SelectionPoint{} && end_ == endPoint();
}

void InlineSelection::notify() {
    if (changed) changed(selectedText(), coversAll());
}

void LiftedSelection::set(const QString& text, bool coversAll) {
    if (text == text_ && coversAll == coversAll_) return;
    text_ = text;
    coversAll_ = coversAll;
    Q_EMIT changed();
}

void LiftedSelection::lift(InlineSelection& selection) {
    selection.changed = [this](const QString& text, bool all) { set(text, all); };
    selectAll_ = [&selection] { selection.selectAll(); };
}

void LiftedSelection::lower() {
    selectAll_ = nullptr;
}

}  // namespace talemo::ui
