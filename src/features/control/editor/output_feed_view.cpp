#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

#include "features/control/control_grounds.h"
#include "features/control/editor/editor_chrome_views.h"
#include "features/control/editor/output_panel.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::control {

namespace {

constexpr int kSide = 12;
constexpr int kClock = 96;
constexpr int kIconCell = 18;
constexpr int kBlockMax = 760;
constexpr int kHead = 30;
constexpr int kPair = 20;
constexpr int kWholeRow = 24;
constexpr int kTail = 12;
constexpr int kLabel = 76;

QFont monoFont() {
    ui::TextStyle s = ui::TextStyle::of(12);
    s.mono = true;
    return ui::fontFor(s);
}

QColor colourOf(QRgb rgb) {
    return QColor::fromRgba(rgb);
}

QColor successInk(const ui::Tokens& t) {
    return colourOf(ControlGrounds::of(t.steps()).signal(t.online.rgba()));
}

QColor errorInk(const ui::Tokens& t) {
    return colourOf(ControlGrounds::of(t.steps()).signal(t.danger.rgba()));
}

// A text laid out in the mono style for a width, with colour ranges; remembered per width.
struct Laid {
    std::unique_ptr<QTextLayout> layout;
    qreal height = 0;
};

Laid layText(const QString& text, qreal width, const QVector<QTextLayout::FormatRange>& formats) {
    Laid out;
    out.layout = std::make_unique<QTextLayout>(text, monoFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    out.layout->setTextOption(option);
    out.layout->setFormats(formats);
    out.layout->beginLayout();
    qreal y = 0;
    while (true) {
        QTextLine line = out.layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max<qreal>(10, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    out.layout->endLayout();
    out.height = y;
    return out;
}

// The selection pieces of a laid-out text at `origin`: one per visual line, glue between.
void piecesOf(const QTextLayout& layout, QPointF origin, std::vector<ui::SelectablePiece>& out) {
    const QString& text = layout.text();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        ui::SelectablePiece piece;
        QString part = text.mid(line.textStart(), line.textLength());
        int keep = static_cast<int>(part.size());
        while (keep > 0 && (part.at(keep - 1) == QChar::LineSeparator || part.at(keep - 1) == u'\n')) --keep;
        part.truncate(keep);
        piece.text = part;
        for (int c = 0; c <= part.size(); ++c)
            piece.edges.push_back(origin.x() + line.cursorToX(line.textStart() + c));
        piece.box = QRectF(origin.x(), origin.y() + line.y(),
                           std::max<qreal>(1, piece.edges.back() - origin.x()), line.height());
        out.push_back(std::move(piece));
        ui::SelectablePiece glue;
        glue.kind = ui::SelectablePiece::Kind::glue;
        const bool soft = i + 1 < layout.lineCount() && keep == line.textLength();
        glue.text = soft ? QString() : QStringLiteral("\n");
        glue.box = QRectF(out.back().box.right(), out.back().box.top(), 0, line.height());
        out.push_back(std::move(glue));
    }
}

// The look of a flow line (see the feed's rules).
struct FlowLook {
    std::optional<ui::AppIconName> icon;
    QColor ink;
    QColor iconInk;
};

class FlowItem final : public ui::ListItem {
public:
    FlowItem(contracts::ControlTraceLine line, std::optional<QString> node, QString title, QString type)
        : line_(std::move(line)), node_(std::move(node)), title_(std::move(title)), type_(std::move(type)) {
        shown_ = line_.text.startsWith(QStringLiteral("▶ ")) ? line_.text.mid(2) : line_.text;
        clock_ = traceClock(line_.at);
    }

    int layout(int width) override {
        width_ = width;
        tokensLight_.reset();
        laid_.layout.reset();
        return heightFor(width, nullptr);
    }
    void paint(QPainter& p, const QRect& rect, const ui::ItemState& state, const ui::Tokens& t) override {
        if (state.hovered && node_) p.fillRect(rect, ui::tint(t.text, 0.04));
        const FlowLook look = lookOf(t);
        heightFor(width_, &t);
        p.setFont(monoFont());
        p.setPen(t.step(500));
        p.drawText(QRectF(kSide, 2, kClock, 16), Qt::AlignLeft | Qt::AlignVCenter, clock_);
        if (look.icon) ui::paintAppIcon(p, QRectF(kSide + kClock, 3, 14, 14), *look.icon, 12, look.iconInk);
        p.setPen(look.ink);
        if (laid_.layout) laid_.layout->draw(&p, QPointF(textLeft(), 2));
    }
    ui::ItemHit hitTest(QPoint) const override {
        ui::ItemHit hit;
        if (node_) hit.cursor = Qt::PointingHandCursor;
        return hit;
    }
    QString accessibleName() const override { return shown_; }
    std::vector<Part> parts() const override {
        if (!node_) return {};
        return {
            {QStringLiteral("control-editor-output-line:") + *node_, QRect(0, 0, width_, height_), shown_}};
    }
    std::vector<ui::SelectablePiece> selectionPieces() const override {
        std::vector<ui::SelectablePiece> out;
        if (laid_.layout) piecesOf(*laid_.layout, QPointF(textLeft(), 2), out);
        return out;
    }
    QString selectionText() const override { return shown_ + u'\n'; }
    const std::optional<QString>& node() const { return node_; }

private:
    int textLeft() const { return kSide + kClock + kIconCell; }
    FlowLook lookOf(const ui::Tokens& t) const {
        const QColor secondary = t.step(300);
        const auto level = line_.level.value_or(QString());
        if (level == u"ok")
            return {ui::AppIconName::check, ui::over(successInk(t), t.text, 0.7), successInk(t)};
        if (level == u"error") return {ui::AppIconName::x, errorInk(t), errorInk(t)};
        if (level == u"print") return {std::nullopt, t.accent, t.accent};
        if (line_.text.startsWith(QStringLiteral("▶ "))) return {ui::AppIconName::play, secondary, secondary};
        const bool branch =
            type_ == u"branch" || type_ == u"switch" || type_ == u"switch_on_type" || type_ == u"cast_array";
        return {branch ? std::optional(ui::AppIconName::gitBranch) : std::nullopt, secondary, secondary};
    }
    int heightFor(int width, const ui::Tokens* t) {
        const bool light = t ? t->light : false;
        if (!laid_.layout || (t && tokensLight_ != light)) {
            QVector<QTextLayout::FormatRange> formats;
            const auto level = line_.level.value_or(QString());
            if (t && level != u"print" && level != u"ok" && level != u"error" && !title_.isEmpty() &&
                shown_.startsWith(title_)) {
                QTextCharFormat strong;
                strong.setForeground(t->text);
                formats.push_back({0, static_cast<int>(title_.size()), strong});
            }
            if (t) {
                QTextCharFormat rest;
                rest.setForeground(lookOf(*t).ink);
                const int from = formats.empty() ? 0 : static_cast<int>(title_.size());
                formats.push_back({from, static_cast<int>(shown_.size()) - from, rest});
            }
            QString text = shown_;
            text.replace(u'\n', QChar::LineSeparator);
            laid_ = layText(text, std::max(10, width - textLeft() - kSide), formats);
            if (t) tokensLight_ = light;
        }
        height_ = std::max(20, static_cast<int>(std::ceil(laid_.height)) + 4);
        return height_;
    }

    contracts::ControlTraceLine line_;
    std::optional<QString> node_;
    QString title_, type_, shown_, clock_;
    int width_ = 0;
    int height_ = 20;
    Laid laid_;
    std::optional<bool> tokensLight_;
};

class BlockItem final : public ui::ListItem {
public:
    BlockItem(const OutputBlockPiece& piece, BlockBody body, bool whole, QString wholeText, QString lessText,
              QString copyTip, QString badge, ui::AppIconName icon)
        : id_(piece.node.id),
          title_(piece.catalogNode.title),
          icon_(icon),
          clock_(piece.lines.empty() ? QString() : traceClock(piece.lines.front().at)),
          body_(std::move(body)),
          whole_(whole),
          wholeText_(std::move(wholeText)),
          lessText_(std::move(lessText)),
          copyTip_(std::move(copyTip)),
          badge_(std::move(badge)) {}

    int layout(int width) override {
        width_ = width;
        laid_.layout.reset();
        return measure(nullptr);
    }
    void paint(QPainter& p, const QRect&, const ui::ItemState& state, const ui::Tokens& t) override {
        hovered_ = state.hovered;
        measure(&t);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = boxRect();
        p.setFont(monoFont());
        p.setPen(t.step(500));
        p.drawText(QRectF(kSide, 4, kClock, 22), Qt::AlignLeft | Qt::AlignVCenter, clock_);
        p.setBrush(colourOf(ControlGrounds::of(t.steps()).output));
        p.setPen(QPen(body_.failed ? ui::tint(t.danger, 0.45) : t.divider, 1));
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // Head.
        qreal x = box.left() + 10;
        const qreal headMid = box.top() + kHead / 2.0;
        ui::paintAppIcon(p, QRectF(x, headMid - 7, 14, 14), icon_, 14, ui::over(t.accent, t.step(300), 0.5));
        x += 20;
        const ui::TextStyle titleStyle = ui::TextStyle::of(12.5, 600).lines(1);
        const qreal titleW =
            std::min<qreal>(ui::measureText(title_, titleStyle, 0).width() + 1, box.width() / 2);
        ui::paintText(p, QRectF(x, headMid - 8, titleW, 16), title_, titleStyle, t.text);
        x += titleW + 6;
        const qreal right = box.right() - 10 - (copyShown() ? 28 : 0);
        const ui::TextStyle badgeStyle = ui::TextStyle::of(11.5, 500).lines(1);
        const qreal badgeW = badge_.isEmpty() ? 0 : ui::measureText(badge_, badgeStyle, 0).width() + 2;
        const qreal statusX = right - badgeW - (badgeW > 0 ? 6 : 0) - 14;
        if (!body_.subtitle.isEmpty())
            ui::paintText(p, QRectF(x, headMid - 8, std::max<qreal>(0, statusX - 8 - x), 16),
                          QStringLiteral("· ") + body_.subtitle, ui::TextStyle::of(12).lines(1), t.step(400));
        ui::paintAppIcon(p, QRectF(statusX, headMid - 7, 14, 14),
                         body_.failed ? ui::AppIconName::x : ui::AppIconName::check, 13,
                         body_.failed ? errorInk(t) : successInk(t));
        if (badgeW > 0)
            ui::paintText(p, QRectF(right - badgeW, headMid - 8, badgeW, 16), badge_, badgeStyle,
                          t.step(300));
        if (copyShown())
            ui::paintAppIcon(p, copyRect().translated(0, 0).adjusted(6, 6, -6, -6), ui::AppIconName::copy, 13,
                             t.step(300));
        if (body_.empty()) return;
        p.fillRect(QRectF(box.left(), box.top() + kHead, box.width(), 1), t.divider);
        qreal y = box.top() + kHead + 4;
        for (const auto& [label, value] : body_.pairs) {
            ui::paintText(p, QRectF(box.left() + 10, y + 2, kLabel, 16), label,
                          ui::TextStyle::of(12).lines(1), t.step(400));
            ui::TextStyle mono = ui::TextStyle::of(12).lines(1);
            mono.mono = true;
            ui::paintText(p, QRectF(box.left() + 10 + kLabel, y + 2, box.width() - 20 - kLabel, 16), value,
                          mono, t.text);
            y += kPair;
        }
        if (hasWhole()) {
            const QRectF w = wholeRect();
            ui::paintAppIcon(p, QRectF(w.left(), w.top() + 5, 12, 12),
                             whole_ ? ui::AppIconName::caretDown : ui::AppIconName::caretUp, 12, t.accent);
            ui::paintText(p, QRectF(w.left() + 16, w.top() + 3, w.width() - 16, 16),
                          whole_ ? lessText_ : wholeText_, ui::TextStyle::of(12, 500).lines(1), t.accent);
            y += kWholeRow;
        }
        p.setPen(t.text);
        if (laid_.layout) laid_.layout->draw(&p, QPointF(box.left() + 10, textTop()));
    }
    ui::ItemHit hitTest(QPoint local) const override {
        ui::ItemHit hit;
        if (headRect().contains(local) || (hasWhole() && wholeRect().contains(local)))
            hit.cursor = Qt::PointingHandCursor;
        if (copyShown() && copyRect().contains(local)) hit.toolTip = copyTip_;
        return hit;
    }
    QString accessibleName() const override { return title_ + QStringLiteral(" ") + body_.subtitle; }
    std::vector<Part> parts() const override {
        std::vector<Part> out;
        out.push_back({QStringLiteral("control-editor-block:") + id_, boxRect().toRect(), title_});
        if (copyShown())
            out.push_back({QStringLiteral("control-editor-block-copy:") + id_, copyRect().toRect(), {}});
        out.push_back({QStringLiteral("control-editor-output-line:") + id_, headRect().toRect(),
                       title_ + QStringLiteral(" ") + body_.subtitle + QStringLiteral(" ") + badge_});
        qreal y = boxRect().top() + kHead + 4;
        for (const auto& [label, value] : body_.pairs) {
            out.push_back({QStringLiteral("control-editor-block-pair:%1:%2").arg(id_, label),
                           QRectF(boxRect().left(), y, boxRect().width(), kPair).toRect(), value});
            y += kPair;
        }
        if (hasWhole())
            out.push_back({QStringLiteral("control-editor-block-whole:") + id_, wholeRect().toRect(),
                           whole_ ? lessText_ : wholeText_});
        if (!body_.texts.empty())
            out.push_back({QStringLiteral("control-editor-block-text:") + id_,
                           QRectF(boxRect().left(), textTop(), boxRect().width(), laid_.height).toRect(),
                           shownText()});
        return out;
    }
    std::vector<ui::SelectablePiece> selectionPieces() const override {
        std::vector<ui::SelectablePiece> out;
        if (laid_.layout) piecesOf(*laid_.layout, QPointF(boxRect().left() + 10, textTop()), out);
        return out;
    }
    QString selectionText() const override { return blockCopyText(body_) + u'\n'; }
    const QString& id() const { return id_; }
    const BlockBody& body() const { return body_; }
    enum class Hit { none, head, copy, whole };
    Hit hitAt(QPoint local) const {
        if (copyShown() && copyRect().contains(local)) return Hit::copy;
        if (hasWhole() && wholeRect().contains(local)) return Hit::whole;
        if (headRect().contains(local)) return Hit::head;
        return Hit::none;
    }

private:
    bool hasWhole() const { return body_.texts.size() > kTail; }
    bool copyShown() const { return hovered_ && !body_.empty(); }
    QRectF boxRect() const {
        const qreal left = kSide + kClock;
        return QRectF(left, 2, std::clamp<qreal>(width_ - left - kSide, 40, kBlockMax), height_ - 4);
    }
    QRectF headRect() const { return QRectF(boxRect().left(), boxRect().top(), boxRect().width(), kHead); }
    QRectF copyRect() const { return QRectF(boxRect().right() - 34, boxRect().top() + 2, 26, 26); }
    qreal pairsBottom() const {
        return boxRect().top() + kHead + 4 + kPair * static_cast<qreal>(body_.pairs.size());
    }
    QRectF wholeRect() const { return QRectF(boxRect().left() + 10, pairsBottom(), 220, kWholeRow - 2); }
    qreal textTop() const { return pairsBottom() + (hasWhole() ? kWholeRow : 0); }
    QString shownText() const {
        QStringList out;
        const std::size_t from = (whole_ || !hasWhole()) ? 0 : body_.texts.size() - kTail;
        for (std::size_t i = from; i < body_.texts.size(); ++i) out << body_.texts[i].text;
        return out.join(QChar::LineSeparator);
    }
    int measure(const ui::Tokens* t) {
        if (!laid_.layout || (t && !inked_)) {
            const QString text = shownText();
            QVector<QTextLayout::FormatRange> formats;
            if (t) {
                const std::size_t from = (whole_ || !hasWhole()) ? 0 : body_.texts.size() - kTail;
                int at = 0;
                for (std::size_t i = from; i < body_.texts.size(); ++i) {
                    const int len = static_cast<int>(body_.texts[i].text.size());
                    QTextCharFormat f;
                    f.setForeground(body_.texts[i].error ? errorInk(*t) : t->text);
                    formats.push_back({at, len + 1, f});
                    at += len + 1;
                }
                inked_ = true;
            }
            laid_ = layText(text, boxRect().width() - 20, formats);
        }
        qreal h = kHead;
        if (!body_.empty()) {
            h += 4 + kPair * static_cast<qreal>(body_.pairs.size()) + (hasWhole() ? kWholeRow : 0) +
                 (body_.texts.empty() ? 0 : laid_.height) + 6;
        }
        height_ = static_cast<int>(std::ceil(h)) + 4;
        return height_;
    }

    QString id_, title_;
    ui::AppIconName icon_;
    QString clock_;
    BlockBody body_;
    bool whole_;
    QString wholeText_, lessText_, copyTip_, badge_;
    int width_ = 0;
    int height_ = kHead + 4;
    bool hovered_ = false;
    bool inked_ = false;
    Laid laid_;
};

}  // namespace

class OutputFeedView::Source final : public ui::VirtualListSource {
public:
    explicit Source(OutputFeedView& view) : view_(view) {}
    std::size_t count() const override { return view_.pieces_.size(); }
    QString keyAt(std::size_t index) const override {
        return QStringLiteral("control-editor-piece:%1").arg(index);
    }
    std::optional<std::size_t> indexOf(const QString& key) const override {
        static const QString prefix = QStringLiteral("control-editor-piece:");
        if (!key.startsWith(prefix)) return std::nullopt;
        bool ok = false;
        const qulonglong i = key.mid(prefix.size()).toULongLong(&ok);
        if (!ok || i >= view_.pieces_.size()) return std::nullopt;
        return static_cast<std::size_t>(i);
    }
    std::unique_ptr<ui::ListItem> makeItem(const QString& key) override {
        const auto i = indexOf(key);
        if (!i) return nullptr;
        const OutputPiece& piece = view_.pieces_[*i];
        if (const auto* flow = std::get_if<OutputFlowPiece>(&piece)) {
            std::optional<QString> node;
            QString title, type;
            const auto& l = flow->line;
            if (l.node && !l.node->isEmpty() && view_.graph_)
                if (const GraphNode* n = view_.graph_->node(*l.node)) {
                    node = n->id;
                    type = n->type;
                    if (view_.catalog_)
                        if (const auto* c = view_.catalog_->node(n->type)) title = c->title;
                }
            return std::make_unique<FlowItem>(l, node, title, type);
        }
        const auto& block = std::get<OutputBlockPiece>(piece);
        std::optional<NodeRunShown> ran;
        if (view_.ran_ && view_.ran_->node == block.node.id) ran = view_.ran_;
        const i18n::Translator& tr = view_.tr_;
        BlockBody body = blockBody(block, ran, tr.t("control.node.empty"));
        const QString count = QString::number(body.texts.size());
        const QString badge =
            body.ms ? tr.t("control.node.badge", {{"s", blockSeconds(tr, *body.ms)}}) : QString();
        return std::make_unique<BlockItem>(
            block, std::move(body), view_.whole_.contains(static_cast<int>(*i)),
            tr.plural("control.editor.block.whole", static_cast<std::int64_t>(body.texts.size()),
                      {{"n", count}}),
            tr.t("control.editor.block.less"), tr.t("control.editor.run.copy"), badge,
            view_.nodeIcon_ ? view_.nodeIcon_(block.catalogNode.icon) : ui::AppIconName::terminalWindow);
    }
    int estimatedHeightAt(std::size_t index) const override {
        if (index < view_.pieces_.size() && std::holds_alternative<OutputBlockPiece>(view_.pieces_[index]))
            return 120;
        return 20;
    }
    QString selectionTextAt(std::size_t index) override {
        if (index >= view_.pieces_.size()) return {};
        if (const auto* flow = std::get_if<OutputFlowPiece>(&view_.pieces_[index]))
            return (flow->line.text.startsWith(QStringLiteral("▶ ")) ? flow->line.text.mid(2)
                                                                     : flow->line.text) +
                   u'\n';
        return ui::VirtualListSource::selectionTextAt(index);
    }

private:
    OutputFeedView& view_;
};

OutputFeedView::OutputFeedView(QWidget* parent) : QWidget(parent), source_(std::make_unique<Source>(*this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    notice_ = new QWidget(this);
    notice_->setObjectName(QStringLiteral("control-editor-output-lines"));
    auto* noticeColumn = new QVBoxLayout(notice_);
    noticeColumn->setContentsMargins(24, 12, 24, 12);
    noticeColumn->setSpacing(6);
    noticeColumn->addStretch(1);
    auto* tile = new ui::AppIcon(ui::AppIconName::terminalWindow, 22, std::nullopt, notice_);
    tile->setFixedSize(40, 40);
    tile->setInk(ui::Ink::n400);
    noticeColumn->addWidget(tile, 0, Qt::AlignHCenter);
    noticeTitle_ =
        new ui::TextBox({}, ui::TextStyle::of(13, 600).lines(1).aligned(Qt::AlignHCenter), notice_);
    noticeTitle_->setObjectName(QStringLiteral("control-editor-output-none"));
    noticeColumn->addWidget(noticeTitle_);
    noticeText_ = new ui::TextBox(
        {}, ui::TextStyle::of(12).lines(2).ink(ui::Ink::n400).aligned(Qt::AlignHCenter), notice_);
    noticeColumn->addWidget(noticeText_);
    noticeColumn->addStretch(1);
    column->addWidget(notice_, 1);
    list_ = new ui::VirtualList(this);
    list_->setObjectName(QStringLiteral("control-editor-output-lines"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setGround([](const ui::Tokens& t) { return editorPanelGround(t); });
    list_->setTextSelectable(true);
    list_->setStickToBottom(true);
    list_->setStickZone(8);
    list_->setBottomAligned(true);
    list_->viewport()->installEventFilter(this);
    column->addWidget(list_, 1);
    list_->setSource(source_.get());
}

OutputFeedView::~OutputFeedView() {
    list_->setSource(nullptr);
}

void OutputFeedView::rebuildPieces() {
    static const ScenarioGraph noGraph;
    static const contracts::ControlCatalog noCatalog;
    pieces_ = outputPieces(*lines_, graph_ ? *graph_ : noGraph, catalog_ ? *catalog_ : noCatalog);
}

void OutputFeedView::set(const i18n::Translator& tr, OutputLines lines, const ScenarioGraph* graph,
                         const contracts::ControlCatalog* catalog, std::optional<NodeRunShown> ran,
                         std::function<void(const QString&)> onGoTo, std::function<void()> onCopied,
                         std::function<ui::AppIconName(const QString&)> nodeIcon) {
    tr_ = tr;
    nodeIcon_ = std::move(nodeIcon);
    onGoTo_ = std::move(onGoTo);
    onCopied_ = std::move(onCopied);
    graph_ = graph;
    catalog_ = catalog;
    if (!lines) lines = std::make_shared<const std::vector<contracts::ControlTraceLine>>();
    noticeTitle_->setText(tr.t("control.editor.noOutput"));
    noticeText_->setText(tr.t("control.editor.noOutput.about"));
    const bool ranChanged =
        ran.has_value() != ran_.has_value() ||
        (ran && (ran->node != ran_->node || ran->ms != ran_->ms || ran->outputs != ran_->outputs));
    ran_ = std::move(ran);
    if (lines != lines_) {
        // Another list of lines: every block shows its tail again and the feed opens at its end.
        lines_ = std::move(lines);
        linesSize_ = lines_->size();
        whole_.clear();
        rebuildPieces();
        list_->reload();
        list_->scrollToBottom();
    } else if (ranChanged || linesSize_ != lines_->size()) {
        linesSize_ = lines_->size();
        rebuildPieces();
        list_->reload();
    }
    notice_->setVisible(lines_->empty());
    list_->setVisible(!lines_->empty());
}

void OutputFeedView::toggleWhole(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= pieces_.size()) return;
    if (!whole_.erase(index)) whole_.insert(index);
    state::KeyedChanges<QString> changes;
    changes.updated.emplace_back(source_->keyAt(static_cast<std::size_t>(index)), state::kAllChanges);
    const bool stick = list_->stickToBottom();
    // The rows above the block stay put: the block grows or shrinks below its head.
    list_->setStickToBottom(false);
    list_->apply(changes);
    list_->setStickToBottom(stick);
}

bool OutputFeedView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton) pressAt_ = e->position().toPoint();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* e = static_cast<QMouseEvent*>(event);
            const QPoint at = e->position().toPoint();
            if (e->button() == Qt::LeftButton && pressAt_ && (at - *pressAt_).manhattanLength() < 5 &&
                !list_->hasTextSelection()) {
                pressAt_.reset();
                tapAt(at);
            }
            pressAt_.reset();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OutputFeedView::tapAt(QPoint viewportPos) {
    const auto key = list_->keyAt(viewportPos);
    if (!key) return;
    const auto index = source_->indexOf(*key);
    ui::ListItem* item = list_->visibleItem(*key);
    if (!index || !item) return;
    const QPoint local = viewportPos - list_->itemRect(*key).topLeft();
    if (auto* flow = dynamic_cast<FlowItem*>(item)) {
        if (flow->node() && onGoTo_) onGoTo_(*flow->node());
        return;
    }
    auto* block = dynamic_cast<BlockItem*>(item);
    if (!block) return;
    switch (block->hitAt(local)) {
        case BlockItem::Hit::head:
            if (onGoTo_) onGoTo_(block->id());
            break;
        case BlockItem::Hit::whole:
            toggleWhole(static_cast<int>(*index));
            break;
        case BlockItem::Hit::copy:
            QApplication::clipboard()->setText(blockCopyText(block->body()));
            if (onCopied_) onCopied_();
            break;
        case BlockItem::Hit::none:
            break;
    }
}

}  // namespace talemo::control
