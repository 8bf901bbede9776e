#include "features/control/screens/feed_rows.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextLine>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "features/control/console/run_texts.h"
#include "features/control/feed_lines.h"
#include "features/control/feed_merge.h"
#include "features/control/screens/control_widgets.h"
#include "features/control/terminal/answer_lit.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

// A piece of one-line text at `box` (its characters' edges measured in `font`).
ui::SelectablePiece feedTextPiece(const QString& text, const QFont& font, QRectF box) {
    ui::SelectablePiece piece;
    piece.text = text;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    piece.edges.reserve(static_cast<std::size_t>(text.size()) + 1);
    for (int c = 0; c <= text.size(); ++c)
        piece.edges.push_back(box.left() + (line.isValid() ? line.cursorToX(c) : 0.0));
    piece.box =
        QRectF(box.left(), box.top(), std::max<qreal>(1, piece.edges.back() - box.left()), box.height());
    return piece;
}

ui::SelectablePiece feedGluePiece(const QString& text, QRectF box) {
    ui::SelectablePiece piece;
    piece.kind = ui::SelectablePiece::Kind::glue;
    piece.text = text;
    piece.box = box;
    return piece;
}

namespace {

constexpr int kLine = 20;   // one feed text line (12.5 px at 1.6)
constexpr int kTextX = 92;  // the text column outside runs (16 + 60 + 16)
constexpr int kSide = 16;   // left and right insets
constexpr int kFoldLines = 12;
constexpr int kFoldChars = 1500;
constexpr int kPhoneFoldChars = 480;
constexpr int kPhoneHead = 18;    // the phone's head line (11.5 px at 1.55)
constexpr int kPhonePaired = 12;  // a phone answer's indent under its command

QColor rgba(QRgb c) {
    return QColor::fromRgba(c);
}

QFont monoFont(qreal size = 12.5, int weight = 400) {
    ui::TextStyle s = ui::TextStyle::of(size, weight);
    s.mono = true;
    return ui::fontFor(s);
}

QFont sansFont(qreal size, int weight = 400) {
    return ui::fontFor(ui::TextStyle::of(size, weight));
}

int textWidth(const QFont& font, const QString& text) {
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// Whether a text holds only printable ASCII and line breaks: in the monospace font each of its characters
// is one glyph of one cell, so it needs no OpenType shaping to be laid out.
bool plainAscii(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 || u > 0x7e) && u != QChar::LineSeparator) return false;
    }
    return true;
}

// A wrapped text of the feed's monospace font laid out in lines of kLine pixels. A plain ASCII text maps
// its characters to the font's glyphs directly instead of shaping them (a line that arrives is laid out
// several times faster; the one thing lost is the font's joined glyphs for pairs such as "->" and "!=",
// which the console shows as the characters they are).
struct Block {
    // The font without shaping, kept: one font shared by every layout finds its glyphs' engine at once.
    static QFont unshaped(const QFont& font) {
        thread_local QFont from;
        thread_local QFont made;
        if (!(from == font) || made.styleStrategy() != (font.styleStrategy() | QFont::PreferNoShaping)) {
            from = font;
            made = font;
            made.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
        }
        return made;
    }

    std::shared_ptr<QTextLayout> layout;
    QPoint at;
    int height = 0;
    int lines = 0;

    void set(const QString& text, const QFont& font, int width, QList<QTextLayout::FormatRange> formats = {},
             int maxLines = 0) {
        // QTextLayout breaks lines at the line separator, not at "\n".
        QString laid = text;
        laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
        layout = std::make_shared<QTextLayout>(laid, plainAscii(laid) ? unshaped(font) : font);
        QTextOption option;
        option.setWrapMode(maxLines == 1 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        layout->setFormats(formats);
        // The glyphs shaped for the layout are kept for painting (else the text is shaped again each paint).
        layout->setCacheEnabled(true);
        layout->beginLayout();
        lines = 0;
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) break;
            line.setLineWidth(std::max(1, width));
            line.setPosition(QPointF(0, lines * kLine + (kLine - line.height()) / 2));
            ++lines;
            if (maxLines > 0 && lines >= maxLines) break;
        }
        layout->endLayout();
        height = std::max(1, lines) * kLine;
    }
    void paint(QPainter& p, const QColor& colour) const {
        if (!layout) return;
        p.setPen(colour);
        layout->draw(&p, at);
    }
    // The right edge of the laid-out text (a right-to-left line stands at its line's far end).
    int inkRight() const {
        if (!layout) return 0;
        qreal right = 0;
        for (int i = 0; i < layout->lineCount(); ++i)
            right = std::max(right, layout->lineAt(i).naturalTextRect().right());
        return at.x() + static_cast<int>(std::ceil(right));
    }
    // The text offset where the laid-out line at height `y` (in the row) starts.
    std::optional<int> offsetAt(int y) const {
        if (!layout || layout->lineCount() == 0) return std::nullopt;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            if (y < at.y() + line.y() + line.height() || i + 1 == layout->lineCount())
                return line.textStart();
        }
        return std::nullopt;
    }
    // One text piece a laid-out line, with a "\n" glue after each line that ends at a line break (a line
    // wrapped at the width goes on in the next piece without one).
    void addPieces(std::vector<ui::SelectablePiece>& out) const {
        if (!layout) return;
        const QString& laid = layout->text();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            int start = line.textStart();
            int length = line.textLength();
            const bool breaks = length > 0 && laid[start + length - 1] == QChar::LineSeparator;
            if (breaks) --length;
            ui::SelectablePiece piece;
            piece.text = laid.mid(start, length);
            const qreal top = at.y() + i * kLine;
            piece.edges.reserve(static_cast<std::size_t>(length) + 1);
            for (int c = 0; c <= length; ++c) piece.edges.push_back(at.x() + line.cursorToX(start + c));
            piece.box = QRectF(piece.edges.front(), top,
                               std::max<qreal>(1, piece.edges.back() - piece.edges.front()), kLine);
            const qreal right = piece.box.right();
            out.push_back(std::move(piece));
            if (breaks) out.push_back(feedGluePiece(QStringLiteral("\n"), QRectF(right, top, 0, kLine)));
        }
    }
};

QList<QTextLayout::FormatRange> hitFormats(const QString& text, const QString& query, const QColor& lit) {
    QList<QTextLayout::FormatRange> out;
    for (const auto& [at, length] : feedHits(text, query)) {
        QTextLayout::FormatRange r;
        r.start = at;
        r.length = length;
        r.format.setBackground(lit);
        out.push_back(r);
    }
    return out;
}

// A small outlined button painted in a row: its label and a caret.
struct PaintedButton {
    QRect rect;
    QString label;
    bool up = false;
    bool small = false;

    void place(int x, int y, const QString& text, bool caretUp, bool isSmall) {
        label = text;
        up = caretUp;
        small = isSmall;
        const int h = small ? 20 : 24;
        const int w = textWidth(sansFont(small ? 11.5 : 12), label) + (small ? 14 : 18) + 16;
        rect = QRect(x, y, w, h);
    }
    void paint(QPainter& p, const ui::Tokens& t) const {
        if (rect.isEmpty()) return;
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(t.step(700), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.setFont(sansFont(small ? 11.5 : 12));
        p.setPen(t.step(300));
        const int pad = small ? 7 : 9;
        p.drawText(QRect(rect.left() + pad, rect.top(), rect.width(), rect.height()), Qt::AlignVCenter,
                   label);
        ui::paintAppIcon(p, QRectF(rect.right() - pad - 11, rect.center().y() - 5.5, 11, 11),
                         up ? ui::AppIconName::caretUp : ui::AppIconName::caretDown, 11, t.step(400));
    }
};

void paintAnswerBar(QPainter& p, int x, int top, int bottom, const QColor& colour) {
    if (bottom <= top) return;
    p.fillRect(QRect(x - 10, top, 2, bottom - top), colour);
}

bool isSystemTalemo(const contracts::ControlFeedLine& line) {
    return line.dir == u"in" && line.author.kind == u"system" && line.author.name == u"talemo";
}

// The sideways table of an answer's JSON rows: columns are the keys met in the first 20 rows (at most 8),
// every row below them. Painted when still; a live scroll area over it lets it move sideways when it is wider
// than the row.
struct JsonTableData {
    std::shared_ptr<const Json> document;
    const Json* rows = nullptr;
    QStringList columns;
    std::vector<int> widths;
    int width = 0;
    int height = 0;
};

QString jsonCellText(const Json& row, const QString& column) {
    const auto it = row.find(column.toStdString());
    if (it == row.end() || it->is_null()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::shared_ptr<JsonTableData> jsonTable(std::shared_ptr<const Json> document, const Json* rows) {
    auto t = std::make_shared<JsonTableData>();
    t->document = std::move(document);
    t->rows = rows;
    int seen = 0;
    for (const Json& row : *rows) {
        if (seen++ >= 20) break;
        for (auto it = row.begin(); it != row.end() && t->columns.size() < 8; ++it) {
            const QString key = QString::fromStdString(it.key());
            if (!t->columns.contains(key)) t->columns << key;
        }
    }
    const QFont font = monoFont();
    for (const QString& c : t->columns) {
        int w = textWidth(font, c);
        for (const Json& row : *rows) w = std::max(w, textWidth(font, feedDisplayText(jsonCellText(row, c))));
        w = std::min(w, 480) + 24;
        t->widths.push_back(w);
        t->width += w;
    }
    t->height = static_cast<int>(rows->size() + 1) * kLine;
    return t;
}

void paintJsonTable(QPainter& p, const JsonTableData& t, QPoint at, const ui::Tokens& tokens) {
    const ControlSteps& s = ControlGrounds::of(tokens.steps()).steps();
    const QFont font = monoFont();
    p.setFont(font);
    const QFontMetrics fm(font);
    int x = at.x();
    for (std::size_t c = 0; c < t.widths.size(); ++c) {
        const int w = t.widths[c];
        p.setPen(rgba(s.inkStep(5)));
        p.drawText(
            QRect(x, at.y(), w - 12, kLine), Qt::AlignVCenter | Qt::AlignLeft,
            fm.elidedText(feedDisplayText(t.columns[static_cast<qsizetype>(c)]), Qt::ElideRight, w - 12));
        int y = at.y() + kLine;
        p.setPen(rgba(s.inkStep(2)));
        for (const Json& row : *t.rows) {
            p.drawText(QRect(x, y, w - 12, kLine), Qt::AlignVCenter | Qt::AlignLeft,
                       fm.elidedText(feedDisplayText(jsonCellText(row, t.columns[static_cast<qsizetype>(c)])),
                                     Qt::ElideRight, w - 12));
            y += kLine;
        }
        x += w;
    }
}

class JsonTableView : public QWidget {
public:
    std::shared_ptr<JsonTableData> table;
    void paintEvent(QPaintEvent*) override {
        if (!table) return;
        QPainter p(this);
        paintJsonTable(p, *table, QPoint(0, 0), ui::tokensOf(this));
    }
};

class JsonTableBlock final : public ui::RowBlock {
public:
    explicit JsonTableBlock(std::shared_ptr<JsonTableData> table) : table_(std::move(table)) {}
    QSize sizeFor(int width) const override { return {std::min(width, table_->width), table_->height}; }
    void paintStatic(QPainter& p, const QRect& rect, const ui::Tokens& t) const override {
        p.save();
        p.setClipRect(rect);
        paintJsonTable(p, *table_, rect.topLeft(), t);
        p.restore();
    }
    QString liveKind() const override {
        return table_->width > 0 ? QStringLiteral("control-json-table") : QString();
    }
    QWidget* createLive(QWidget* parent) const override {
        auto* area = new QScrollArea(parent);
        area->setObjectName(QStringLiteral("control-feed-table"));
        area->setFrameShape(QFrame::NoFrame);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        area->viewport()->setAutoFillBackground(false);
        area->setWidget(new JsonTableView);
        return area;
    }
    void bindLive(QWidget* widget) const override {
        auto* area = static_cast<QScrollArea*>(widget);
        auto* view = static_cast<JsonTableView*>(area->widget());
        view->table = table_;
        view->setFixedSize(table_->width, table_->height);
        view->update();
    }
    void unbindLive(QWidget* widget) const override {
        static_cast<JsonTableView*>(static_cast<QScrollArea*>(widget)->widget())->table.reset();
    }

private:
    std::shared_ptr<JsonTableData> table_;
};

class FeedRow : public ui::ListItem {
public:
    std::vector<Part> parts() const override { return parts_; }
    QString accessibleName() const override { return accessible_; }
    ui::ItemHit hitTest(QPoint local) const override {
        ui::ItemHit hit;
        for (const Part& part : parts_) {
            if (!part.rect.contains(local)) continue;
            if (tappable(part.key)) hit.cursor = Qt::PointingHandCursor;
        }
        for (const auto& [rect, tip] : tips_)
            if (rect.contains(local)) hit.toolTip = tip;
        return hit;
    }
    static bool tappable(const QString& key) {
        return key == u"control-feed-more" || key == u"control-feed-json" ||
               key == u"control-feed-collapse" || key.startsWith(u"control-feed-fold:") ||
               key.startsWith(u"control-feed-run-toggle:");
    }

    std::vector<ui::SelectablePiece> selectionPieces() const override {
        // Made when first asked after a layout: a row that no selection reaches measures no edges.
        if (piecesStale_) {
            piecesStale_ = false;
            pieces_.clear();
            makePieces();
        }
        return pieces_;
    }
    // The offset in the row's text (the text it lays out) of the laid-out line at height `y`.
    virtual std::optional<int> textOffsetAt(int y) const {
        (void)y;
        return std::nullopt;
    }

protected:
    std::vector<Part> parts_;
    std::vector<std::pair<QRect, QString>> tips_;
    QString accessible_;
    // Rows whose pieces are made only when asked set piecesStale_ in their layout and make them here.
    virtual void makePieces() const {}
    // What the row offers to a text selection across rows.
    mutable std::vector<ui::SelectablePiece> pieces_;
    mutable bool piecesStale_ = false;
};

// ---- day line

class DayRow final : public FeedRow {
public:
    DayRow(QString text, QString key) : text_(std::move(text)) {
        key_ = std::move(key);
        accessible_ = text_;
    }
    int layout(int width) override {
        parts_ = {{key_, QRect(0, 0, width, 36), text_}};
        const QString shown = text_.toUpper();
        ui::TextStyle style = ui::TextStyle::of(11, 600).spacing(0.66).lines(1).caps();
        pieces_ = {feedTextPiece(shown, ui::fontFor(style), QRectF(kSide, 6 + 9, 1, 16))};
        pieces_.push_back(
            feedGluePiece(QStringLiteral("\n"), QRectF(pieces_.back().box.right(), 6 + 9, 0, 16)));
        return 36;
    }
    QString selectionText() const override { return text_.toUpper() + u'\n'; }
    void paint(QPainter& p, const QRect& r, const ui::ItemState&, const ui::Tokens& t) override {
        ui::TextStyle style = ui::TextStyle::of(11, 600).spacing(0.66).lines(1).caps();
        const QString shown = text_.toUpper();
        const int w = static_cast<int>(std::ceil(ui::measureText(shown, style, 0).width()));
        ui::paintText(p, QRectF(kSide, 6 + 9, w + 2, 16), shown, style, t.step(500));
        p.fillRect(QRect(kSide + w + 12, 6 + 17, std::max(0, r.width() - kSide - w - 12 - kSide), 1),
                   t.step(800));
    }

private:
    QString text_;
    QString key_;
};

// ---- a feed line

// What a line's row shows, worked out from its item alone: the row holds it, and a copy of the row's text
// is made from it without the row.
struct LineFacts {
    bool open = false;
    std::optional<FeedHttpAnswer> http;
    QString text;
    QString head;
    std::optional<FeedJsonSummary> json;
    std::optional<std::int64_t> answerMs;

    static LineFacts of(const FeedLineItem& item, const FeedRowContext& ctx, bool inRun) {
        LineFacts f;
        const auto& line = *item.line;
        f.open = ctx.isOpen && ctx.isOpen(line.id);
        f.http = feedHttpAnswer(line);
        f.text = line.text;
        if (f.http && !f.http->body.isEmpty() && feedJsonSummary(ctx.tr, f.http->body)) {
            f.text = f.http->body;
            f.head = f.http->head;
        }
        f.json = feedJsonSummary(ctx.tr, f.text);
        if (!inRun && (line.dir == u"out") && ctx.answerMs) f.answerMs = ctx.answerMs(line);
        return f;
    }
    // Copied across rows, the next chunk goes on in the same line: the head of an open text ends mid-line.
    bool continues(const FeedRowContext& ctx) const {
        const bool httpJson = http && !http->body.isEmpty() && json;
        return open && !httpJson && !json && feedHeadEndsMidLine(ctx.tr, text);
    }
    QString authorText(const FeedLineItem& item, const FeedRowContext& ctx, bool inRun) const {
        const auto& line = *item.line;
        if (ctx.phone || inRun || line.author.name.isEmpty() ||
            !(line.dir == u"out" || line.kind == u"webhook"))
            return {};
        QString out;
        if (ctx.showKind)
            out += (line.kind == u"webhook" ? ctx.tr.t("control.feed.webhook")
                                            : connectionKindShort(line.kind)) +
                   u' ';
        out += line.author.name;
        if (answerMs) out += QStringLiteral(" · ") + feedMsWords(ctx.tr, *answerMs);
        return out;
    }
    // The text the body shows, as copied (hard line breaks as "\n").
    QString bodyText(const FeedLineItem& item, const FeedRowContext& ctx) const {
        QString out;
        if (json) {
            if (!head.isEmpty()) out += feedDisplayText(head) + u'\n';
            if (!open) {
                for (const FeedSpan& span : feedJsonLineSpans(*json->json)) out += span.text;
            } else if (!feedJsonRows(*json->json) && head.isEmpty() && !item.paired) {
                out += jsonBranchCount(*json->json, true);
            } else if (out.endsWith(u'\n')) {
                out.chop(1);
            }
            return feedDisplayText(out);
        }
        const auto lines = feedLines(text);
        if (lines->count() <= kFoldLines) return feedDisplayText(text);
        if (open) return feedDisplayText(lines->slice(0, lines->partEnd(0)));
        return feedDisplayText(feedFoldHead(*lines, ctx.phone ? kPhoneFoldChars : kFoldChars));
    }
    // The row's pieces' texts in reading order: the first visual line holds the time, the mark, the first
    // line of the body and the author block.
    QString copyText(const FeedLineItem& item, const FeedRowContext& ctx, bool inRun) const {
        QString out;
        const auto& line = *item.line;
        const QString time = inRun || item.paired ? QString() : feedTimeText(line.at);
        if (!time.isEmpty()) out += time + u' ';
        if (line.dir == u"out") out += QStringLiteral("› ");
        QString body = bodyText(item, ctx);
        const QString author = authorText(item, ctx, inRun);
        if (!author.isEmpty()) {
            const qsizetype cut = body.indexOf(u'\n');
            body = cut < 0 ? body + u' ' + author : body.left(cut) + u' ' + author + body.mid(cut);
        }
        out += body;
        if (!continues(ctx)) out += u'\n';
        return out;
    }
};

class LineRow final : public FeedRow {
public:
    LineRow(const FeedLineItem& item, const FeedRowContext& ctx, bool inRun)
        : item_(item), ctx_(ctx), inRun_(inRun) {
        const auto& line = *item_.line;
        accessible_ = line.kind + QStringLiteral("·") + line.dir + QStringLiteral("·") + line.author.name;
        LineFacts facts = LineFacts::of(item_, ctx_, inRun_);
        open_ = facts.open;
        http_ = std::move(facts.http);
        text_ = std::move(facts.text);
        head_ = std::move(facts.head);
        json_ = std::move(facts.json);
        answerMs_ = facts.answerMs;
    }

    int layout(int width) override {
        if (ctx_.phone) return layoutPhone(width);
        const auto& line = *item_.line;
        parts_.clear();
        tips_.clear();
        const ControlSteps& s = steps();
        (void)s;
        const bool answer = line.dir == u"in" && (item_.paired || line.re.has_value());
        top_ = item_.paired || inRun_ ? 0 : 6;
        int x = kSide;
        time_ = inRun_ ? QString() : (item_.paired ? QString() : feedTimeText(line.at));
        const QString tip = feedTimeTip(line.at);
        if (inRun_) {
            x += answer ? 106 : 94;
        } else {
            timeRect_ = QRect(kSide, top_, 60, kLine);
            if (!time_.isEmpty() && !tip.isEmpty()) tips_.push_back({timeRect_, tip});
            x = kTextX;
        }
        mark_ = QRect();
        if (line.dir == u"out") {
            const int w = textWidth(monoFont(), QStringLiteral("›"));
            mark_ = QRect(x, top_, w, kLine);
            x += w + 8;
        }
        warn_ = QRect();
        if (isSystemTalemo(line)) {
            warn_ = QRect(x, top_ + 3, 14, 14);
            x += 14 + 6;
        }
        // The author block on the right.
        int right = width - kSide;
        author_.clear();
        kindLabel_.clear();
        authorRect_ = QRect();
        const bool named = line.dir == u"out" || line.dir == u"note" || line.kind == u"webhook";
        if (!inRun_ && named && !line.author.name.isEmpty() &&
            (line.dir == u"out" || line.kind == u"webhook")) {
            author_ = line.author.name;
            if (ctx_.showKind)
                kindLabel_ = line.kind == u"webhook" ? ctx_.tr.t("control.feed.webhook")
                                                     : connectionKindShort(line.kind);
            msText_ = answerMs_ ? feedMsWords(ctx_.tr, *answerMs_) : QString();
            const QFont f = sansFont(12);
            int w = textWidth(f, author_);
            if (!kindLabel_.isEmpty()) w += textWidth(f, kindLabel_) + 8;
            if (!msText_.isEmpty()) w += textWidth(f, QStringLiteral(" · ") + msText_);
            w = std::min(w, 320);
            authorRect_ = QRect(right - w, top_, w, kLine);
            right = authorRect_.left() - 16;
            tips_.push_back({authorRect_, author_});
            if (!msText_.isEmpty())
                parts_.push_back({QStringLiteral("control-feed-ms:") + line.id, authorRect_, msText_});
        }
        textX_ = x;
        const int textW = std::max(40, right - x);
        int y = top_;
        more_ = PaintedButton();
        fade_ = false;
        status_ = QRect();
        jsonLine_ = QRect();
        table_.reset();
        tableRect_ = QRect();
        lit_ = consoleLit(ctx_.steps, ctx_.match == line.id);
        const QString query = ctx_.query;
        if (json_) {
            if (!head_.isEmpty()) {
                status_ = QRect(x, y, textW, kLine);
                parts_.push_back({QStringLiteral("control-feed-status"), status_, head_});
                y += kLine;
            }
            if (!open_) {
                const int buttonRoom = 90;
                spans_ = feedJsonLineSpans(*json_->json);
                jsonLine_ = QRect(x, y, std::max(20, textW - buttonRoom), kLine);
                QString joined;
                for (const FeedSpan& span : spans_) joined += span.text;
                parts_.push_back({QStringLiteral("control-feed-json-line"), jsonLine_, joined});
                more_.place(jsonLine_.right() + 8, y, ctx_.tr.t("control.feed.unfold"), false, true);
                parts_.push_back({QStringLiteral("control-feed-json"), more_.rect, more_.label});
                y += kLine;
            } else if (const Json* rows = feedJsonRows(*json_->json)) {
                table_ = std::make_unique<JsonTableBlock>(jsonTable(json_->json, rows));
                tableRect_ = QRect(QPoint(x, y), table_->sizeFor(textW));
                y += tableRect_.height() + 4;
                more_.place(x, y, ctx_.tr.t("control.feed.fold"), true, false);
                parts_.push_back({QStringLiteral("control-feed-json"), more_.rect, more_.label});
                y += more_.rect.height() + 4;
            } else if (head_.isEmpty() && !item_.paired) {
                rootText_ = jsonBranchCount(*json_->json, true);
                status_ = QRect(x, y, textW, kLine);
                parts_.push_back({QStringLiteral("control-feed-json-root"), status_, rootText_});
                y += kLine;
            }
        } else {
            const auto lines = feedLines(text_);
            QString shown;
            if (lines->count() <= kFoldLines) {
                shown = text_;
            } else if (open_) {
                shown = lines->slice(0, lines->partEnd(0));
            } else {
                shown = feedFoldHead(*lines, kFoldChars);
                fade_ = true;
            }
            shown = feedDisplayText(shown);
            text_block_.set(shown, monoFont(), textW, hitFormats(shown, query, lit_));
            text_block_.at = QPoint(x, y);
            y += text_block_.height;
            if (fade_) {
                more_.place(x, y + 4,
                            ctx_.tr.plural("control.feed.more", lines->count() - kFoldLines,
                                           {{QStringLiteral("n"), lines->count() - kFoldLines}}),
                            false, false);
                parts_.push_back({QStringLiteral("control-feed-more"), more_.rect, more_.label});
                y += 4 + more_.rect.height() + 4;
            }
        }
        // The run fold toggle after the text.
        runToggle_ = QRect();
        if (item_.runLines > 0 && line.run) {
            runToggleText_ = (item_.runOpen ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) +
                             ctx_.tr.plural("control.feed.runLines", item_.runLines,
                                            {{QStringLiteral("n"), item_.runLines}});
            runToggle_ = QRect(x, y, textWidth(sansFont(12), runToggleText_) + 4, kLine);
            parts_.push_back({QStringLiteral("control-feed-fold:") + *line.run, runToggle_, runToggleText_});
            y += kLine;
        }
        height_ = std::max(y, top_ + kLine);
        // The answer bar.
        bar_ = -1;
        if (!inRun_) {
            if (answer) {
                bar_ = kTextX;
                barTop_ = item_.paired ? 0 : 6;
            } else if (open_ && !json_ && feedLines(text_)->count() > kFoldLines) {
                bar_ = kTextX;
                barTop_ = 26;
            }
        }
        parts_.insert(parts_.begin(), {QStringLiteral("control-feed-line:") + line.id,
                                       QRect(0, 0, width, height_), line.text});
        piecesStale_ = true;
        inkRight_ = inkRightOf(width);
        return height_;
    }

    int inkRight(int width) const override { return inkRight_ < 0 ? width : std::min(width, inkRight_); }

    QString selectionText() const override { return facts().copyText(item_, ctx_, inRun_); }

    std::optional<int> textOffsetAt(int y) const override { return text_block_.offsetAt(y); }

    int blockCount() const override { return table_ ? 1 : 0; }
    const ui::RowBlock* block(int) const override { return table_.get(); }
    QRect blockRect(int) const override { return tableRect_; }

    void paint(QPainter& p, const QRect& r, const ui::ItemState& state, const ui::Tokens& t) override {
        if (ctx_.phone) {
            paintPhone(p, t);
            return;
        }
        const auto& line = *item_.line;
        const ControlGrounds& g = ControlGrounds::of(t.steps());
        if (table_) table_->paintStatic(p, tableRect_, t);
        const ControlSteps& s = g.steps();
        if (state.hovered) p.fillRect(r, ui::tint(t.step(900), 0.35));
        QColor colour = rgba(consoleColorOf(line, s, inRun_, item_.paired));
        if (http_ && http_->error && http_->body.isEmpty()) colour = rgba(s.dangerInk);
        if (bar_ >= 0) {
            const QColor barColour = isSystemTalemo(line) ? ui::tint(rgba(s.danger), 0.6) : t.step(700);
            paintAnswerBar(p, bar_, barTop_, height_, barColour);
        }
        if (!time_.isEmpty()) {
            p.setFont(monoFont(12));
            p.setPen(rgba(s.inkStep(5)));
            p.drawText(timeRect_, Qt::AlignVCenter | Qt::AlignLeft, time_);
        }
        if (!mark_.isEmpty()) {
            p.setFont(monoFont());
            p.setPen(inRun_ ? rgba(s.inkStep(5)) : t.accent);
            p.drawText(mark_, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("›"));
        }
        if (!warn_.isEmpty()) ui::paintAppIcon(p, QRectF(warn_), ui::AppIconName::warningCircle, 14, colour);
        if (!status_.isEmpty()) {
            const bool bad = (json_ && json_->error) || (http_ && http_->error);
            p.setFont(monoFont());
            p.setPen(!rootText_.isEmpty() ? rgba(s.inkStep(5))
                     : bad                ? rgba(g.signal(s.danger))
                                          : rgba(s.inkStep(4)));
            const QString text = !rootText_.isEmpty() && status_.top() != top_ ? rootText_
                                 : head_.isEmpty()                             ? rootText_
                                                                               : head_;
            p.drawText(
                status_, Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(monoFont()).elidedText(feedDisplayText(text), Qt::ElideRight, status_.width()));
        }
        if (!jsonLine_.isEmpty()) {
            p.save();
            p.setClipRect(jsonLine_);
            p.setFont(monoFont());
            const QFontMetricsF fm(monoFont());
            qreal x = jsonLine_.left();
            const qreal limit = jsonLine_.right() - fm.horizontalAdvance(QStringLiteral("…"));
            for (const FeedSpan& span : spans_) {
                const QString text = feedDisplayText(span.text);
                const qreal w = fm.horizontalAdvance(text);
                p.setPen(rgba(feedSpanColour(span.ink, g)));
                if (x + w > limit) {
                    p.drawText(
                        QPointF(x, jsonLine_.top() + 14),
                        fm.elidedText(text, Qt::ElideRight, std::max<qreal>(0, jsonLine_.right() - x)));
                    break;
                }
                p.drawText(QPointF(x, jsonLine_.top() + 14), text);
                x += w;
            }
            p.restore();
        }
        text_block_.paint(p, colour);
        if (fade_) {
            // The last 22 px of a folded head fade into the console ground.
            const int bottom = text_block_.at.y() + text_block_.height;
            QLinearGradient fade(0, bottom - 22, 0, bottom);
            QColor ground = rgba(g.console);
            ground.setAlpha(0);
            fade.setColorAt(0, ground);
            ground.setAlpha(255);
            fade.setColorAt(1, ground);
            p.fillRect(QRect(textX_, bottom - 22, r.width() - textX_, 22), fade);
        }
        more_.paint(p, t);
        if (!runToggle_.isEmpty()) {
            p.setFont(sansFont(12));
            p.setPen(rgba(s.accent2));
            p.drawText(runToggle_, Qt::AlignVCenter | Qt::AlignLeft, runToggleText_);
        }
        if (!authorRect_.isEmpty()) {
            const QFont f = sansFont(12);
            p.setFont(f);
            const QFontMetrics fm(f);
            int x = authorRect_.left();
            const int right = authorRect_.right() + 1;
            auto put = [&](const QString& text, const QColor& c) {
                if (x >= right) return;
                p.setPen(c);
                const QString shown = fm.elidedText(feedDisplayText(text), Qt::ElideRight, right - x);
                p.drawText(QRect(x, authorRect_.top(), right - x, kLine), Qt::AlignVCenter | Qt::AlignLeft,
                           shown);
                x += fm.horizontalAdvance(shown);
            };
            if (!kindLabel_.isEmpty()) {
                put(kindLabel_, rgba(s.inkStep(5)));
                x += 8;
            }
            put(author_, rgba(g.signal(s.inkStep(1))));
            if (!msText_.isEmpty()) {
                put(QStringLiteral(" · "), rgba(s.inkStep(6)));
                put(msText_, rgba(s.inkStep(5)));
            }
        }
    }

private:
    const ControlSteps& steps() const { return ControlGrounds::of(ctx_.steps).steps(); }

    // The right edge of what the plain desktop row paints (a fade and a table reach across the row).
    int inkRightOf(int width) const {
        if (fade_ || table_) return width;
        int ink = 0;
        for (const QRect& r :
             {timeRect_, mark_, warn_, status_, jsonLine_, more_.rect, runToggle_, authorRect_})
            if (!r.isEmpty()) ink = std::max(ink, r.right() + 1);
        if (bar_ >= 0) ink = std::max(ink, bar_);
        ink = std::max(ink, text_block_.inkRight());
        return ink + 2;  // the antialiased edge of the last glyph
    }

    LineFacts facts() const { return LineFacts{open_, http_, text_, head_, json_, answerMs_}; }
    QString authorText() const { return facts().authorText(item_, ctx_, inRun_); }
    bool continues() const { return facts().continues(ctx_); }
    // The pieces of the desktop row: the time, a gap copied as a space, the mark and its gap, the body's
    // lines, a gap and the author block; a line break after the row unless the next chunk continues it.
    void makePieces() const override {
        const QFont mono = monoFont();
        if (!time_.isEmpty()) {
            pieces_.push_back(feedTextPiece(time_, monoFont(12), QRectF(timeRect_)));
            pieces_.push_back(feedGluePiece(QStringLiteral(" "), QRectF(kSide + 60, top_, 16, kLine)));
        }
        if (!mark_.isEmpty()) {
            pieces_.push_back(feedTextPiece(QStringLiteral("›"), mono, QRectF(mark_)));
            pieces_.push_back(feedGluePiece(QStringLiteral(" "), QRectF(mark_.right() + 1, top_, 8, kLine)));
        }
        if (!status_.isEmpty()) {
            const QString text = !rootText_.isEmpty() && status_.top() != top_ ? rootText_
                                 : head_.isEmpty()                             ? rootText_
                                                                               : head_;
            pieces_.push_back(feedTextPiece(feedDisplayText(text), mono, QRectF(status_)));
            if (!jsonLine_.isEmpty())
                pieces_.push_back(feedGluePiece(QStringLiteral("\n"),
                                                QRectF(pieces_.back().box.right(), status_.top(), 0, kLine)));
        }
        if (!jsonLine_.isEmpty()) {
            QString joined;
            for (const FeedSpan& span : spans_) joined += span.text;
            pieces_.push_back(feedTextPiece(feedDisplayText(joined), mono, QRectF(jsonLine_)));
        }
        text_block_.addPieces(pieces_);
        if (!authorRect_.isEmpty()) {
            const QString author = authorText();
            pieces_.push_back(
                feedGluePiece(QStringLiteral(" "), QRectF(authorRect_.left() - 16, top_, 16, kLine)));
            pieces_.push_back(feedTextPiece(author, sansFont(12), QRectF(authorRect_)));
        }
        if (!continues()) {
            qreal right = 0, top = top_;
            for (const auto& piece : pieces_)
                if (piece.box.top() >= top) {
                    top = piece.box.top();
                    right = std::max(right, piece.box.right());
                }
            pieces_.push_back(feedGluePiece(QStringLiteral("\n"), QRectF(right, top, 0, kLine)));
        }
    }

    // The phone: the head line, a 2 px gap, then the text at full width with the run toggle below it.
    int layoutPhone(int width) {
        const auto& line = *item_.line;
        parts_.clear();
        tips_.clear();
        const ControlSteps& s = steps();
        const int left = kSide + (item_.paired ? kPhonePaired : 0);
        const int right = width - kSide;
        top_ = item_.paired ? 0 : 7;
        // The head: time, the kind (when the console offers several), the arrow, the author at the end.
        time_ = item_.paired ? QString() : feedTimeText(line.at);
        const QFont headFont = phoneHeadFont();
        int x = left;
        timeRect_ = QRect();
        if (!time_.isEmpty()) {
            timeRect_ = QRect(x, top_, textWidth(headFont, time_), kPhoneHead);
            parts_.push_back({QStringLiteral("control-feed-time"), timeRect_, time_});
            x = timeRect_.right() + 1 + 8;
        }
        kindLabel_.clear();
        kindRect_ = QRect();
        if (ctx_.showKind) {
            kindLabel_ =
                line.kind == u"webhook" ? ctx_.tr.t("control.feed.webhook") : connectionKindLabel(line.kind);
            kindRect_ = QRect(x, top_, textWidth(headFont, kindLabel_), kPhoneHead);
            parts_.push_back({QStringLiteral("control-feed-kind"), kindRect_, kindLabel_});
            x = kindRect_.right() + 1 + 8;
        }
        arrow_ = line.dir == u"out"  ? QStringLiteral("→")
                 : line.dir == u"in" ? QStringLiteral("←")
                                     : QStringLiteral("·");
        arrowColour_ = line.dir == u"out" ? s.inkStep(1) : line.dir == u"note" ? s.inkStep(6) : s.inkStep(5);
        mark_ = QRect(x, top_, textWidth(headFont, arrow_), kPhoneHead);
        parts_.push_back({QStringLiteral("control-feed-arrow"), mark_, arrow_});
        x = mark_.right() + 1 + 8;
        author_.clear();
        authorRect_ = QRect();
        if (line.dir == u"out" || line.dir == u"note" || line.kind == u"webhook") author_ = line.author.name;
        if (!author_.isEmpty() && right > x) {
            authorRect_ = QRect(x, top_, right - x, kPhoneHead);
            parts_.push_back({QStringLiteral("control-feed-author"), authorRect_, author_});
        }
        int y = top_ + kPhoneHead + 2;
        textX_ = left;
        const int textW = std::max(40, right - left);
        more_ = PaintedButton();
        showAll_ = QRect();
        fade_ = false;
        status_ = QRect();
        jsonLine_ = QRect();
        table_.reset();
        tableRect_ = QRect();
        text_block_ = Block();
        lit_ = rgba(ctx_.steps.accent);
        lit_.setAlphaF(lit_.alphaF() * 0.35f);
        if (json_) {
            // One tappable line: the fold mark, the head, the summary; the table below when open.
            QString summary = json_->text;
            if (!head_.isEmpty()) summary = head_ + QStringLiteral(" · ") + summary;
            jsonText_ = (open_ ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + feedDisplayText(summary);
            jsonLine_ = QRect(left, y, textW, kLine);
            parts_.push_back({QStringLiteral("control-feed-json"), jsonLine_, jsonText_});
            y += kLine;
            if (open_) {
                if (const Json* rows = feedJsonRows(*json_->json)) {
                    y += 4;
                    table_ = std::make_unique<JsonTableBlock>(jsonTable(json_->json, rows));
                    tableRect_ = QRect(QPoint(left, y), table_->sizeFor(textW));
                    y += tableRect_.height();
                }
            }
        } else {
            const auto lines = feedLines(text_);
            QString shown;
            bool folded = false;
            if (lines->count() <= kFoldLines) {
                shown = text_;
            } else if (open_) {
                shown = lines->slice(0, lines->partEnd(0));
            } else {
                shown = feedFoldHead(*lines, kPhoneFoldChars);
                folded = true;
            }
            shown = feedDisplayText(shown);
            text_block_.set(shown, monoFont(), textW, hitFormats(shown, ctx_.query, lit_));
            text_block_.at = QPoint(left, y);
            y += text_block_.height;
            if (folded) {
                showAll_text_ = ctx_.tr.plural("control.feed.showAll", lines->count(),
                                               {{QStringLiteral("n"), lines->count()}});
                showAll_ = QRect(left, y + 2, textWidth(sansFont(12.5), showAll_text_) + 4, kLine);
                parts_.push_back({QStringLiteral("control-feed-more"), showAll_, showAll_text_});
                y += 2 + kLine;
            }
        }
        runToggle_ = QRect();
        if (item_.runLines > 0 && line.run) {
            runToggleText_ = (item_.runOpen ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) +
                             ctx_.tr.plural("control.feed.runLines", item_.runLines,
                                            {{QStringLiteral("n"), item_.runLines}});
            runToggle_ = QRect(left, y, textWidth(sansFont(12), runToggleText_) + 4, kLine);
            parts_.push_back({QStringLiteral("control-feed-fold:") + *line.run, runToggle_, runToggleText_});
            y += kLine;
        }
        // Opened lines go on in the rows below, with no gap between.
        if (!open_) y += 7;
        height_ = y;
        bar_ = -1;
        parts_.insert(parts_.begin(), {QStringLiteral("control-feed-line:") + line.id,
                                       QRect(0, 0, width, height_), line.text});
        return height_;
    }

    static QFont phoneHeadFont() { return ui::fontFor(ui::TextStyle::of(11.5).figures()); }

    void paintPhone(QPainter& p, const ui::Tokens& t) {
        const auto& line = *item_.line;
        const ControlSteps& s = ControlGrounds::of(t.steps()).steps();
        if (table_) table_->paintStatic(p, tableRect_, t);
        QColor colour = rgba(textColorOf(line, s));
        if (http_ && http_->error && http_->body.isEmpty()) colour = rgba(s.dangerInk);
        const QFont headFont = phoneHeadFont();
        p.setFont(headFont);
        if (!timeRect_.isEmpty()) {
            p.setPen(rgba(s.inkStep(5)));
            p.drawText(timeRect_, Qt::AlignVCenter | Qt::AlignLeft, time_);
        }
        if (!kindRect_.isEmpty()) {
            p.setPen(rgba(s.inkStep(5)));
            p.drawText(kindRect_, Qt::AlignVCenter | Qt::AlignLeft, kindLabel_);
        }
        p.setPen(rgba(arrowColour_));
        p.drawText(mark_, Qt::AlignVCenter | Qt::AlignLeft, arrow_);
        if (!authorRect_.isEmpty()) {
            p.setPen(rgba(s.inkStep(1)));
            p.drawText(authorRect_, Qt::AlignVCenter | Qt::AlignRight,
                       QFontMetrics(headFont).elidedText(feedDisplayText(author_), Qt::ElideRight,
                                                         authorRect_.width()));
        }
        if (!jsonLine_.isEmpty()) {
            const bool bad = json_->error || (http_ && http_->error);
            const QFont f = monoFont();
            const QFontMetrics fm(f);
            p.setFont(f);
            const QString mark = jsonText_.left(2);
            p.setPen(rgba(s.inkStep(5)));
            p.drawText(jsonLine_, Qt::AlignVCenter | Qt::AlignLeft, mark);
            const int markW = fm.horizontalAdvance(mark);
            p.setPen(bad ? rgba(s.dangerInk) : colour);
            p.drawText(jsonLine_.adjusted(markW, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       fm.elidedText(jsonText_.mid(2), Qt::ElideRight, jsonLine_.width() - markW));
        }
        text_block_.paint(p, colour);
        if (!showAll_.isEmpty()) {
            p.setFont(sansFont(12.5));
            p.setPen(rgba(s.accent2));
            p.drawText(showAll_, Qt::AlignVCenter | Qt::AlignLeft, showAll_text_);
        }
        if (!runToggle_.isEmpty()) {
            p.setFont(sansFont(12));
            p.setPen(rgba(s.accent2));
            p.drawText(runToggle_, Qt::AlignVCenter | Qt::AlignLeft, runToggleText_);
        }
    }

    FeedLineItem item_;
    FeedRowContext ctx_;
    bool inRun_;
    bool open_ = false;
    std::optional<FeedHttpAnswer> http_;
    QString text_;
    QString head_;
    std::optional<FeedJsonSummary> json_;
    std::optional<std::int64_t> answerMs_;
    int top_ = 0, height_ = 0, textX_ = 0, bar_ = -1, barTop_ = 0;
    QString time_, author_, kindLabel_, msText_, rootText_, runToggleText_;
    QRect timeRect_, mark_, warn_, authorRect_, status_, jsonLine_, runToggle_;
    // The phone's own pieces.
    QString arrow_, jsonText_, showAll_text_;
    QRgb arrowColour_ = 0;
    QRect kindRect_, showAll_;
    std::vector<FeedSpan> spans_;
    std::unique_ptr<JsonTableBlock> table_;
    QRect tableRect_;
    Block text_block_;
    PaintedButton more_;
    bool fade_ = false;
    QColor lit_;
    int inkRight_ = -1;  // the desktop layout's, -1: the whole width
};

// ---- a run head

class RunRow final : public FeedRow {
public:
    RunRow(const FeedRunItem& item, const FeedRowContext& ctx) : item_(item), ctx_(ctx) {
        accessible_ = item_.run->scenario;
    }

    std::optional<QString> status() const {
        if (item_.run->status) return item_.run->status;
        if (const auto* rec = record()) return rec->status;
        return std::nullopt;
    }

    int layout(int width) override {
        const FeedRun& run = *item_.run;
        parts_.clear();
        tips_.clear();
        const int top = 6;
        time_ = feedTimeText(run.firstLine().at);
        const QString tip = feedTimeTip(run.firstLine().at);
        timeRect_ = QRect(kSide, top, 60, kLine);
        if (!time_.isEmpty() && !tip.isEmpty()) tips_.push_back({timeRect_, tip});
        // The side part: who started it and the status piece.
        side_ = sideText();
        const int sideW =
            std::min(textWidth(sansFont(12), side_) + (status() == u"running" ? 11 : 0) + 2, width / 2);
        sideRect_ = QRect(width - kSide - sideW, top, sideW, kLine);
        parts_.push_back({QStringLiteral("control-feed-run-side:") + run.id, sideRect_, side_});
        if (!error_.isEmpty()) tips_.push_back({sideRect_, error_});
        // The middle: icon, name, count chip.
        const int x = kTextX;
        iconRect_ = QRect(x, top + 3, 14, 14);
        const int count = run.commands >= 1 ? run.commands : run.bodyLines;
        chip_ = QRect();
        chipText_.clear();
        int chipW = 0;
        if (count > 0) {
            chipText_ = run.commands >= 1
                            ? ctx_.tr.plural("control.run.commands", count, {{QStringLiteral("n"), count}})
                            : ctx_.tr.plural("control.run.lines", count, {{QStringLiteral("n"), count}});
            chipW = textWidth(sansFont(11.5), chipText_) + 10 + 11 + 8;
        }
        const int nameRoom = std::max(20, sideRect_.left() - 16 - (x + 20) - (chipW ? chipW + 10 : 0));
        name_ = run.scenario;
        nameRect_ = QRect(x + 20, top, std::min(nameRoom, textWidth(sansFont(13, 600), name_) + 2), kLine);
        parts_.push_back({QStringLiteral("control-feed-run-name:") + run.id, nameRect_, name_});
        if (chipW) {
            chip_ = QRect(nameRect_.right() + 10, top + 1, chipW, 18);
            parts_.push_back({QStringLiteral("control-feed-run-toggle:") + run.id, chip_, chipText_});
        }
        parts_.insert(parts_.begin(),
                      {QStringLiteral("control-feed-run:") + run.id, QRect(0, 0, width, top + kLine), name_});
        pieces_.clear();
        if (!time_.isEmpty()) {
            pieces_.push_back(feedTextPiece(time_, monoFont(12), QRectF(timeRect_)));
            pieces_.push_back(feedGluePiece(QStringLiteral(" "), QRectF(kSide + 60, top, 16, kLine)));
        }
        pieces_.push_back(feedTextPiece(feedDisplayText(name_), sansFont(13, 600), QRectF(nameRect_)));
        pieces_.push_back(feedGluePiece(QStringLiteral(" "), QRectF(nameRect_.right() + 1, top, 4, kLine)));
        pieces_.push_back(feedTextPiece(side_, sansFont(12), QRectF(sideRect_)));
        pieces_.push_back(feedGluePiece(QStringLiteral("\n"), QRectF(sideRect_.right() + 1, top, 0, kLine)));
        return top + kLine;
    }
    QString selectionText() const override {
        const QString time = feedTimeText(item_.run->firstLine().at);
        return (time.isEmpty() ? QString() : time + u' ') + feedDisplayText(item_.run->scenario) + u' ' +
               sideText() + u'\n';
    }

    void paint(QPainter& p, const QRect& r, const ui::ItemState& state, const ui::Tokens& t) override {
        const ControlGrounds& g = ControlGrounds::of(t.steps());
        const ControlSteps& s = g.steps();
        if (state.hovered) p.fillRect(r, ui::tint(t.step(900), 0.35));
        p.setFont(monoFont(12));
        p.setPen(rgba(s.inkStep(5)));
        p.drawText(timeRect_, Qt::AlignVCenter | Qt::AlignLeft, time_);
        ui::paintAppIcon(p, QRectF(iconRect_), consoleRunIcon(item_.run->trigger), 13, rgba(s.inkStep(4)));
        const QFont nameFont = sansFont(13, 600);
        p.setFont(nameFont);
        p.setPen(t.text);
        p.drawText(
            nameRect_, Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetrics(nameFont).elidedText(feedDisplayText(name_), Qt::ElideRight, nameRect_.width()));
        if (!chip_.isEmpty()) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(t.step(700), 1));
            p.setBrush(item_.open ? t.step(800) : QColor(Qt::transparent));
            p.drawRoundedRect(QRectF(chip_).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
            p.setFont(sansFont(11.5));
            p.setPen(t.step(300));
            p.drawText(chip_.adjusted(6, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, chipText_);
            ui::paintAppIcon(p, QRectF(chip_.right() - 15, chip_.center().y() - 5, 10, 10),
                             item_.open ? ui::AppIconName::caretDown : ui::AppIconName::caretRight, 10,
                             t.step(400));
        }
        // The side text, with its clock taken now (every running row shares the console's one tick).
        const QString side = sideText();
        p.setFont(sansFont(12));
        int x = sideRect_.left();
        const auto st = status();
        QColor colour = rgba(s.inkStep(4));
        if (st == u"failed") colour = rgba(g.signal(s.danger));
        if (st == u"running") {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(t.accent);
            p.drawEllipse(QRectF(x, sideRect_.center().y() - 3, 7, 7));
            x += 11;
        }
        p.setPen(colour);
        p.drawText(QRect(x, sideRect_.top(), sideRect_.right() - x + 1, kLine),
                   Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(sansFont(12)).elidedText(side, Qt::ElideRight, sideRect_.right() - x + 1));
    }

private:
    const contracts::ControlRunPayload* record() const {
        return ctx_.runRecord ? ctx_.runRecord(*item_.run) : nullptr;
    }

    QString sideText() const {
        const FeedRun& run = *item_.run;
        const i18n::Translator& tr = ctx_.tr;
        QStringList pieces;
        const QString by = consoleRunBy(tr, run.trigger, run.actor);
        if (!by.isEmpty()) pieces << by;
        const auto st = status();
        const auto* rec = record();
        error_ = !run.error.isEmpty() ? run.error : rec && rec->error ? *rec->error : QString();
        if (st == u"running") {
            std::optional<std::int64_t> from = rec ? instantMs(rec->startedAt) : std::nullopt;
            if (!from) from = instantMs(run.firstLine().at);
            const std::int64_t now = ctx_.nowMs ? ctx_.nowMs() : QDateTime::currentMSecsSinceEpoch();
            QString piece =
                tr.t("control.run.going",
                     {{QStringLiteral("time"), runClockText(from ? runClockSeconds(*from, now) : 0)}});
            if (rec && rec->current && !rec->current->isEmpty())
                piece += QStringLiteral(" · ") + *rec->current;
            pieces << piece;
        } else if (st == u"done") {
            QString piece = QStringLiteral("✓");
            std::optional<std::int64_t> took = run.tookMs;
            if (!took && rec && rec->finishedAt) {
                const auto a = instantMs(rec->startedAt);
                const auto b = instantMs(*rec->finishedAt);
                if (a && b) took = std::max<std::int64_t>(0, *b - *a);
            }
            if (took) piece += QStringLiteral(" ") + consoleRunTook(tr, *took);
            pieces << piece;
        } else if (st == u"failed" || st == u"interrupted") {
            const bool failed = st == u"failed";
            const QString node = !run.node.isEmpty() ? run.node : QString();
            QString text;
            if (!node.isEmpty()) {
                text = failed ? tr.t("control.run.failedAt", {{QStringLiteral("node"), node}})
                              : tr.t("control.run.interruptedAt", {{QStringLiteral("node"), node}});
            } else {
                text =
                    tr.t(failed ? i18n::trKey("control.run.failed") : i18n::trKey("control.run.interrupted"));
            }
            pieces << QStringLiteral("✗ ") + text;
        }
        return pieces.join(QStringLiteral("    "));
    }

    FeedRunItem item_;
    FeedRowContext ctx_;
    QString time_, side_, name_, chipText_;
    mutable QString error_;  // the run's failure, found while its side text is made
    QRect timeRect_, sideRect_, iconRect_, nameRect_, chip_;
};

// ---- inside a run

class InRunRow final : public FeedRow {
public:
    InRunRow(std::unique_ptr<ui::ListItem> inner, bool first, bool last)
        : inner_(std::move(inner)), first_(first), last_(last) {}
    int layout(int width) override {
        const int top = first_ ? 6 : 0;
        innerHeight_ = inner_ ? inner_->layout(width) : 0;
        height_ = top + innerHeight_;
        parts_.clear();
        if (inner_)
            for (Part part : inner_->parts()) {
                part.rect.translate(0, top);
                parts_.push_back(part);
            }
        accessible_ = inner_ ? inner_->accessibleName() : QString();
        piecesStale_ = true;
        return height_;
    }
    QString selectionText() const override { return inner_ ? inner_->selectionText() : QString(); }
    void makePieces() const override {
        if (!inner_) return;
        pieces_ = inner_->selectionPieces();
        for (auto& piece : pieces_) piece.box.translate(0, first_ ? 6 : 0);
    }
    std::optional<int> textOffsetAt(int y) const override {
        const auto* row = dynamic_cast<const FeedRow*>(inner_.get());
        return row ? row->textOffsetAt(y - (first_ ? 6 : 0)) : std::nullopt;
    }
    void paint(QPainter& p, const QRect& r, const ui::ItemState& state, const ui::Tokens& t) override {
        const int top = first_ ? 6 : 0;
        QColor line = t.accent;
        line.setAlphaF(0.5f);
        const int bottom = last_ ? height_ - 2 : height_;
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(line);
        QPainterPath path;
        path.addRoundedRect(QRectF(82, top, 2, std::max(0, bottom - top)), first_ || last_ ? 1 : 0, 1);
        p.drawPath(path);
        if (!inner_) return;
        p.save();
        p.translate(0, top);
        inner_->paint(p, QRect(0, 0, r.width(), innerHeight_), state, t);
        p.restore();
    }
    ui::ItemHit hitTest(QPoint local) const override {
        return inner_ ? inner_->hitTest(local - QPoint(0, first_ ? 6 : 0)) : ui::ItemHit{};
    }

private:
    std::unique_ptr<ui::ListItem> inner_;
    bool first_, last_;
    int innerHeight_ = 0, height_ = 0;
};

// ---- chunk and foot

class ChunkRow final : public FeedRow {
public:
    ChunkRow(const FeedChunk& chunk, const FeedRowContext& ctx, bool inRun)
        : chunk_(chunk), ctx_(ctx), inRun_(inRun) {
        accessible_ = chunk_.text;
    }
    int layout(int width) override {
        left_ = inRun_ ? 122 : ctx_.phone ? kSide + (chunk_.paired ? kPhonePaired : 0) : kTextX;
        const QString shown = feedDisplayText(chunk_.text);
        block_.set(shown, monoFont(), std::max(40, width - left_ - 28),
                   hitFormats(shown, ctx_.query, consoleLit(ctx_.steps, ctx_.match == chunk_.line->id)));
        block_.at = QPoint(left_, 0);
        parts_ = {{QStringLiteral("control-feed-chunk:") + chunk_.line->id + QLatin1Char(':') +
                       QString::number(chunk_.from),
                   QRect(0, 0, width, block_.height), chunk_.text}};
        piecesStale_ = true;
        return block_.height;
    }
    QString selectionText() const override {
        return feedDisplayText(chunk_.text) + (endsLine() ? QStringLiteral("\n") : QString());
    }
    std::optional<int> textOffsetAt(int y) const override { return block_.offsetAt(y); }
    void makePieces() const override {
        block_.addPieces(pieces_);
        if (endsLine()) {
            const qreal right = pieces_.empty() ? left_ : pieces_.back().box.right();
            pieces_.push_back(feedGluePiece(QStringLiteral("\n"),
                                            QRectF(right, std::max(0, block_.height - kLine), 0, kLine)));
        }
    }
    void paint(QPainter& p, const QRect& r, const ui::ItemState&, const ui::Tokens& t) override {
        const ControlSteps& s = ControlGrounds::of(t.steps()).steps();
        if (!inRun_ && !ctx_.phone) paintAnswerBar(p, left_, 0, r.height(), t.step(700));
        block_.paint(p, rgba(inRun_ ? consoleColorOf(*chunk_.line, s, true, chunk_.paired)
                                    : textColorOf(*chunk_.line, s)));
    }

private:
    // A chunk cut inside a line goes on in the next one when copied.
    bool endsLine() const { return !chunk_.lines || feedPartEndsLine(*chunk_.lines, chunk_.to); }

    FeedChunk chunk_;
    FeedRowContext ctx_;
    bool inRun_;
    int left_ = kTextX;
    Block block_;
};

class FootRow final : public FeedRow {
public:
    FootRow(const FeedFoot& foot, const FeedRowContext& ctx, bool inRun)
        : foot_(foot), ctx_(ctx), inRun_(inRun) {
        accessible_ =
            ctx_.tr.t(ctx_.phone ? i18n::trKey("control.feed.collapse") : i18n::trKey("control.feed.fold"));
    }
    int layout(int width) override {
        (void)width;
        if (ctx_.phone) {
            // On the phone a small text link at the answer's indent, 2 px below it and 7 px above the next
            // row.
            const QString label = ctx_.tr.t("control.feed.collapse");
            const int left = kSide + (foot_.paired ? kPhonePaired : 0);
            link_ = QRect(left, 2, textWidth(sansFont(12, 500), label) + 2, 18);
            parts_ = {{QStringLiteral("control-feed-collapse"), link_, label}};
            return 2 + 18 + 7;
        }
        button_.place(inRun_ ? 122 : kTextX, 2, ctx_.tr.t("control.feed.fold"), true, false);
        parts_ = {{QStringLiteral("control-feed-collapse"), button_.rect, button_.label}};
        return 28 + 2;
    }
    void paint(QPainter& p, const QRect& r, const ui::ItemState&, const ui::Tokens& t) override {
        (void)r;
        if (ctx_.phone) {
            p.setFont(sansFont(12, 500));
            p.setPen(t.accent);
            p.drawText(link_, Qt::AlignLeft | Qt::AlignVCenter, parts_.front().text);
            return;
        }
        if (!inRun_) paintAnswerBar(p, kTextX, 0, 2, t.step(700));
        button_.paint(p, t);
    }

private:
    FeedFoot foot_;
    FeedRowContext ctx_;
    bool inRun_;
    PaintedButton button_;
    QRect link_;
};

std::unique_ptr<ui::ListItem> makeRow(const FeedItem& item, const FeedRowContext& ctx, bool inRun) {
    if (const auto* day = item.as<FeedDay>())
        return std::make_unique<DayRow>(feedDayWords(ctx.tr, day->day, QDateTime::currentDateTime()),
                                        feedRowKey(item));
    if (const auto* line = item.as<FeedLineItem>()) return std::make_unique<LineRow>(*line, ctx, inRun);
    if (const auto* run = item.as<FeedRunItem>())
        return run->run ? std::make_unique<RunRow>(*run, ctx) : nullptr;
    if (const auto* in = item.as<FeedInRun>())
        return in->item ? std::make_unique<InRunRow>(makeRow(*in->item, ctx, true), in->first, in->last)
                        : nullptr;
    if (const auto* chunk = item.as<FeedChunk>()) return std::make_unique<ChunkRow>(*chunk, ctx, inRun);
    if (const auto* foot = item.as<FeedFoot>()) return std::make_unique<FootRow>(*foot, ctx, inRun);
    return nullptr;  // tree rows come with the tree view
}

}  // namespace

std::optional<int> feedRowTextOffsetAt(const ui::ListItem& item, int y) {
    const auto* row = dynamic_cast<const FeedRow*>(&item);
    return row ? row->textOffsetAt(y) : std::nullopt;
}

QString feedDisplayText(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\t') continue;
        if (u < 0x20) {
            c = QChar(char16_t(0x2400 + u));
        } else if (u == 0x7F) {
            c = QChar(char16_t(0x2421));
        } else if ((u >= 0x80 && u < 0xA0) || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) ||
                   u == 0x200E || u == 0x200F || u == 0x061C) {
            c = QChar(char16_t(0xFFFD));
        }
    }
    return out;
}

namespace {

// The local date and time of an instant. The zone's offset is asked once a quarter hour of the instants
// seen (zones change their offsets only on quarter hours), so rows that come in a stream share it.
struct LocalTime {
    QDate date;
    int seconds = 0;  // of the day
};

LocalTime localTimeOf(std::int64_t ms) {
    static std::int64_t bucket = std::numeric_limits<std::int64_t>::min();
    static std::int64_t offsetMs = 0;
    const std::int64_t quarter = ms >= 0 ? ms / 900000 : (ms - 899999) / 900000;
    if (quarter != bucket) {
        bucket = quarter;
        offsetMs = std::int64_t(QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().offsetFromUtc()) * 1000;
    }
    const std::int64_t local = ms + offsetMs;
    const std::int64_t day = local >= 0 ? local / 86400000 : (local - 86399999) / 86400000;
    return {QDate::fromJulianDay(day + 2440588), int((local - day * 86400000) / 1000)};
}

QString twoDigits(int n) {
    return QString::number(n).rightJustified(2, u'0');
}

QString clockText(int seconds) {
    return twoDigits(seconds / 3600) + u':' + twoDigits(seconds / 60 % 60) + u':' + twoDigits(seconds % 60);
}

}  // namespace

QString feedTimeText(const QString& at) {
    const auto ms = instantMs(at);
    if (!ms) return {};
    return clockText(localTimeOf(*ms).seconds);
}

QString feedTimeTip(const QString& at) {
    const auto ms = instantMs(at);
    if (!ms) return {};
    const LocalTime t = localTimeOf(*ms);
    return twoDigits(t.date.day()) + u'.' + twoDigits(t.date.month()) + u'.' +
           QString::number(t.date.year()).rightJustified(4, u'0') + u' ' + clockText(t.seconds);
}

QString feedMsWords(const i18n::Translator& tr, std::int64_t ms) {
    if (ms < 1000) return tr.t("control.feed.ms", {{QStringLiteral("n"), ms}});
    const double s = static_cast<double>(ms) / 1000.0;
    QString n;
    if (s >= 10) {
        n = QString::number(static_cast<std::int64_t>(std::round(s)));
    } else {
        n = QString::number(s, 'f', 1);
        n.replace(n.indexOf(QLatin1Char('.')), 1, tr.t("control.feed.decimal"));
    }
    return tr.t("control.feed.seconds", {{QStringLiteral("n"), n}});
}

QRgb consoleColorOf(const contracts::ControlFeedLine& line, const ControlSteps& s, bool inRun, bool paired) {
    if (line.dir == u"out") return inRun ? s.inkStep(2) : s.text;
    if (isSystemTalemo(line)) return ControlGrounds::from(s).signal(s.danger);
    if (line.dir == u"note") return s.inkStep(4);
    if (inRun) return s.inkStep(3);
    if (!paired && !line.re) return s.inkStep(3);
    return s.inkStep(2);
}

QRgb textColorOf(const contracts::ControlFeedLine& line, const ControlSteps& s) {
    if (line.dir == u"out") return s.text;
    if (isSystemTalemo(line)) return s.dangerInk;
    if (line.dir == u"note") return s.inkStep(4);
    return s.inkStep(2);
}

QString feedRowKey(const FeedItem& item) {
    if (const auto* day = item.as<FeedDay>())
        return QStringLiteral("control-feed-day:") + day->day.toString(Qt::ISODate);
    if (const auto* line = item.as<FeedLineItem>())
        return QStringLiteral("control-feed-head:") + line->line->id;
    if (const auto* run = item.as<FeedRunItem>())
        return QStringLiteral("control-feed-run-probe:") + (run->run ? run->run->id : QString());
    if (const auto* in = item.as<FeedInRun>()) return in->item ? feedRowKey(*in->item) : QString();
    if (const auto* chunk = item.as<FeedChunk>())
        return QStringLiteral("control-feed-chunk:") + chunk->line->id + QLatin1Char(':') +
               QString::number(chunk->from);
    if (const auto* foot = item.as<FeedFoot>()) return QStringLiteral("control-feed-foot:") + foot->line->id;
    if (const auto* tree = item.as<FeedTreeRow>()) {
        QStringList keys;
        for (const JsonKey& k : tree->row.keys) keys << jsonKeyText(k);
        return QStringLiteral("control-feed-tree-row:") + tree->line->id + QLatin1Char(':') +
               keys.join(QStringLiteral(" › "));
    }
    return {};
}

namespace {

// The hash of a line's text as a row's signature takes it. A line's text never changes under its id, so a
// long text (a dump of 256 KB) is signed by its length and its two ends rather than hashed whole on every
// build.
std::size_t lineTextHash(const QString& text) {
    constexpr qsizetype kEnds = 2048;
    if (text.size() < 4 * kEnds) return qHash(text);
    return qHashMulti(0, text.size(), QStringView(text).left(kEnds), QStringView(text).right(kEnds));
}

}  // namespace

QString feedRowSignature(const FeedItem& item, const FeedRowContext& ctx) {
    auto lineSig = [&](const contracts::ControlFeedLine& l) {
        return l.id + QLatin1Char('|') + l.at + QLatin1Char('|') + QString::number(lineTextHash(l.text)) +
               QLatin1Char('|') + l.author.name + QLatin1Char('|') + (ctx.match == l.id ? u'm' : u'-') +
               (ctx.isOpen && ctx.isOpen(l.id) ? u'o' : u'-');
    };
    if (const auto* day = item.as<FeedDay>()) return day->day.toString(Qt::ISODate);
    if (const auto* line = item.as<FeedLineItem>()) {
        QString s = lineSig(*line->line) +
                    QStringLiteral("|%1|%2|%3").arg(line->paired).arg(line->runLines).arg(line->runOpen);
        if (ctx.answerMs && line->line->dir == u"out") {
            const auto ms = ctx.answerMs(*line->line);
            s += QStringLiteral("|ms") + (ms ? QString::number(*ms) : QStringLiteral("-"));
        }
        return s + QLatin1Char('|') + ctx.query + (ctx.showKind ? u'k' : u'-') + (ctx.phone ? u'p' : u'-');
    }
    if (const auto* run = item.as<FeedRunItem>()) {
        if (!run->run) return {};
        const FeedRun& r = *run->run;
        const auto* rec = ctx.runRecord ? ctx.runRecord(r) : nullptr;
        return r.id + QStringLiteral("|%1|%2|%3|%4|%5|%6|%7")
                          .arg(run->open)
                          .arg(r.status.value_or(QString()))
                          .arg(r.commands)
                          .arg(r.bodyLines)
                          .arg(r.scenario)
                          .arg(rec ? rec->status + rec->current.value_or(QString()) : QString())
                          .arg(r.lines.size());
    }
    if (const auto* in = item.as<FeedInRun>())
        return in->item ? QStringLiteral("in|%1|%2|").arg(in->first).arg(in->last) +
                              feedRowSignature(*in->item, ctx)
                        : QString();
    if (const auto* chunk = item.as<FeedChunk>())
        return lineSig(*chunk->line) + QStringLiteral("|%1|%2|").arg(chunk->from).arg(chunk->to) + ctx.query;
    if (const auto* foot = item.as<FeedFoot>())
        return lineSig(*foot->line) + (foot->paired ? u'a' : u'-') + (ctx.phone ? u'p' : u'-');
    return {};
}

std::unique_ptr<ui::ListItem> makeFeedRow(const FeedItem& item, const FeedRowContext& context) {
    return makeRow(item, context, false);
}

QString feedRowCopyText(const FeedItem& item, const FeedRowContext& context) {
    const FeedItem* inner = &item;
    bool inRun = false;
    if (const auto* in = item.as<FeedInRun>()) {
        inner = in->item.get();
        inRun = true;
    }
    if (!inner) return {};
    if (const auto* line = inner->as<FeedLineItem>())
        return line->line ? LineFacts::of(*line, context, inRun).copyText(*line, context, inRun) : QString();
    if (const auto* chunk = inner->as<FeedChunk>())
        return feedDisplayText(chunk->text) + (!chunk->lines || feedPartEndsLine(*chunk->lines, chunk->to)
                                                   ? QStringLiteral("\n")
                                                   : QString());
    if (inner->is<FeedFoot>()) return {};
    // Day lines and run heads: their rows' own text (made, not laid out).
    const std::unique_ptr<ui::ListItem> row = makeRow(*inner, context, inRun);
    return row ? row->selectionText() : QString();
}

bool feedRowTicks(const FeedItem& item, const FeedRowContext& ctx) {
    const auto* run = item.as<FeedRunItem>();
    if (!run || !run->run) return false;
    if (run->run->status) return *run->run->status == u"running";
    const auto* rec = ctx.runRecord ? ctx.runRecord(*run->run) : nullptr;
    return rec && rec->status == u"running";
}

int feedUnseenCount(const std::vector<contracts::ControlFeedLine>& shown, const QString& anchorId,
                    const QString& anchorKey) {
    int after = 0;
    bool found = false;
    for (const auto& l : shown) {
        if (found) ++after;
        if (l.id == anchorId) found = true;
    }
    if (found) return after;
    if (anchorKey.isEmpty()) return 0;
    int later = 0;
    for (const auto& l : shown)
        if (feedTimeKey(l.at) > anchorKey) ++later;
    return later;
}

int feedRowEstimate(const FeedItem& item) {
    if (const auto* in = item.as<FeedInRun>()) return in->item ? feedRowEstimate(*in->item) : kLine;
    if (const auto* chunk = item.as<FeedChunk>()) return kLine * std::max(1, chunk->to - chunk->from);
    return kLine;
}

}  // namespace talemo::control
