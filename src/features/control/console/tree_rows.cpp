#include "features/control/console/tree_rows.h"

#include <QPainter>
#include <nlohmann/json.hpp>

#include "core/platform/preferences.h"
#include "features/control/control_grounds.h"
#include "features/control/json_tree.h"
#include "features/control/terminal/answer_lit.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

namespace {

constexpr int kHeight = 20;
constexpr int kStep = 16;

QFont treeFont() {
    ui::TextStyle s = ui::TextStyle::of(12.5);
    s.mono = true;
    return ui::fontFor(s);
}

bool isBranch(const Json* v) {
    return v && (v->is_object() || v->is_array());
}

QColor valueColor(const Json* v, const ControlGrounds& g, const ui::Tokens& t) {
    if (!v) return t.step(400);
    if (v->is_string()) return QColor::fromRgba(g.data(0xFFE48CC8));
    if (v->is_number()) return QColor::fromRgba(g.data(0xFF6CCEA6));
    if (v->is_boolean()) return QColor::fromRgba(g.data(0xFFED756E));
    return t.step(400);
}

class TreeRowView final : public ui::ListItem {
public:
    TreeRowView(FeedTreeRow row, bool inRun, bool selected, FeedRowContext ctx)
        : row_(std::move(row)), left_(inRun ? 122 : 92), selected_(selected), ctx_(std::move(ctx)) {
        const Json* v = row_.row.value;
        value_ = isBranch(v) ? jsonBranchCount(*v, row_.row.open) : v ? treeLeafShown(*v) : QString();
    }
    int layout(int width) override {
        width_ = width;
        const QString text = copied();
        pieces_ = {
            feedTextPiece(text, treeFont(), QRectF(left_ + kStep + kStep * row_.row.depth, 0, 1, kHeight))};
        pieces_.push_back(
            feedGluePiece(QStringLiteral("\n"), QRectF(pieces_.back().box.right(), 0, 0, kHeight)));
        return kHeight;
    }
    std::vector<ui::SelectablePiece> selectionPieces() const override { return pieces_; }
    QString selectionText() const override { return copied() + u'\n'; }
    void paint(QPainter& p, const QRect& rect, const ui::ItemState&, const ui::Tokens& t) override {
        const ControlGrounds& g = ControlGrounds::of(t.steps());
        if (selected_) p.fillRect(rect, ui::tint(t.accent, 0.14));
        const int d = row_.row.depth;
        p.setPen(t.step(800));
        for (int level = 0; level < d; ++level) {
            const int x = left_ + 20 + kStep * level;
            p.drawLine(x, rect.top(), x, rect.bottom());
        }
        const QFont font = treeFont();
        const QFontMetricsF fm(font);
        p.setFont(font);
        const qreal base = rect.top() + (kHeight + fm.ascent() - fm.descent()) / 2;
        if (isBranch(row_.row.value)) {
            p.setPen(t.step(400));
            p.drawText(QPointF(left_ + 2 + kStep * d, base),
                       row_.row.open ? QStringLiteral("▾") : QStringLiteral("▸"));
        }
        qreal x = left_ + kStep + kStep * d;
        const qreal right = rect.right() - 16;
        const bool current = ctx_.match == row_.line->id;
        const QColor lit = consoleLit(ctx_.steps, current);
        auto draw = [&](const QString& text, const QColor& ink) {
            for (const LitSpan& span : feedLitSpans(text, ctx_.query, ctx_.steps, lit)) {
                QString shown = span.text;
                const qreal w = fm.horizontalAdvance(shown);
                if (x >= right) return;
                if (x + w > right) shown = fm.elidedText(shown, Qt::ElideRight, right - x);
                const qreal sw = fm.horizontalAdvance(shown);
                if (span.background) p.fillRect(QRectF(x, rect.top() + 2, sw, kHeight - 4), *span.background);
                p.setPen(ink);
                p.drawText(QPointF(x, base), shown);
                x += sw;
            }
        };
        draw(row_.row.label(), t.step(200));
        p.setPen(t.step(500));
        p.drawText(QPointF(x, base), QStringLiteral(": "));
        x += fm.horizontalAdvance(QStringLiteral(": "));
        draw(value_, isBranch(row_.row.value) ? t.step(400) : valueColor(row_.row.value, g, t));
    }
    ui::ItemHit hitTest(QPoint) const override {
        ui::ItemHit hit;
        hit.cursor = Qt::PointingHandCursor;
        const Json* v = row_.row.value;
        if (v && !isBranch(v)) {
            const QString leaf = jsonLeafText(*v);
            if (leaf.size() >= 61) hit.toolTip = treeLeafShown(*v);
        }
        return hit;
    }
    QString accessibleName() const override { return row_.row.label() + QStringLiteral(": ") + value_; }
    std::vector<Part> parts() const override {
        return {Part{treeRowTapKey(row_), QRect(0, 0, width_, kHeight), accessibleName()}};
    }

private:
    QString copied() const { return row_.row.label() + QStringLiteral(": ") + value_; }

    FeedTreeRow row_;
    std::vector<ui::SelectablePiece> pieces_;
    int left_;
    bool selected_;
    FeedRowContext ctx_;
    QString value_;
    int width_ = 0;
};

}  // namespace

QString treeRowTapKey(const FeedTreeRow& row) {
    return QStringLiteral("control-feed-tree:") + row.line->id + u':' + row.row.trail();
}

QString treeLeafShown(const Json& value) {
    const QString text = jsonLeafText(value);
    return text.size() > 600 ? text.left(600) + QStringLiteral("…") : text;
}

QString treeRowSignature(const FeedTreeRow& row, bool selected, const FeedRowContext& ctx) {
    return row.line->id + u'|' + row.row.trail() +
           QStringLiteral("|%1|%2|%3|").arg(row.row.open).arg(selected).arg(ctx.match == row.line->id) +
           ctx.query;
}

std::unique_ptr<ui::ListItem> makeTreeRow(const FeedTreeRow& row, bool inRun, bool selected,
                                          const FeedRowContext& ctx) {
    return std::make_unique<TreeRowView>(row, inRun, selected, ctx);
}

bool applyTreeTap(std::map<QString, FeedOpen>& open, const FeedTreeRow& row) {
    const auto it = open.find(row.line->id);
    if (it == open.end()) return false;
    FeedOpen& o = it->second;
    if (isBranch(row.row.value)) o.branches[row.row.trail()] = !row.row.open;
    if (o.selectedRow && o.selectedRow->keys == row.row.keys) {
        o.selectedRow.reset();
    } else {
        o.selectedRow = row.row;
    }
    return true;
}

namespace {

bool selectedIn(const std::map<QString, FeedOpen>* open, const FeedTreeRow& row) {
    if (!open) return false;
    const auto it = open->find(row.line->id);
    return it != open->end() && it->second.selectedRow && it->second.selectedRow->keys == row.row.keys;
}

}  // namespace

std::unique_ptr<ui::ListItem> consoleTreeRow(const FeedItem& item, const std::map<QString, FeedOpen>* open,
                                             const FeedRowContext& ctx) {
    bool inRun = false;
    const FeedItem* inner = &item;
    if (const auto* in = item.as<FeedInRun>()) {
        inner = in->item.get();
        inRun = true;
    }
    if (!inner) return nullptr;
    const auto* tree = inner->as<FeedTreeRow>();
    if (!tree) return nullptr;
    return makeTreeRow(*tree, inRun, selectedIn(open, *tree), ctx);
}

QString consoleRowSignature(const FeedItem& item, const std::map<QString, FeedOpen>& open,
                            const FeedRowContext& ctx) {
    const FeedItem* inner = &item;
    if (const auto* in = item.as<FeedInRun>()) inner = in->item.get();
    if (inner)
        if (const auto* tree = inner->as<FeedTreeRow>())
            return treeRowSignature(*tree, selectedIn(&open, *tree), ctx);
    return feedRowSignature(item, ctx);
}

bool consoleJsonAsText() {
    return platform::Preferences::instance().flag(QStringLiteral("control_feed_json_text")).value_or(false);
}

}  // namespace talemo::control
