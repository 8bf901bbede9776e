#include "features/ai/chat/ai_thread.h"

#include <QDateTime>
#include <QEasingCurve>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <algorithm>

#include "core/record_helpers/links.h"
#include "features/ai/ai_formats.h"
#include "features/ai/ai_think.h"
#include "features/ai/screens/agent_steps_panel.h"
#include "features/chat/list/rows/message_row_item.h"
#include "shared/markdown_view/markdown_layout.h"
#include "shared/media_image/media_image.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::ai {

namespace {

constexpr int kSpark = 32;
constexpr int kColumnX = 44;
constexpr int kGap = 8;
constexpr int kRowGap = 14;
constexpr int kPlaqueHeight = 30;
constexpr int kImageBox = 380;
constexpr int kCursorWidth = 7;
constexpr int kCursorHeight = 15;
constexpr int kPulseMs = 450;

ui::TextStyle questionStyle() {
    return ui::TextStyle::of(15, 400, 1.38);
}
ui::TextStyle thoughtStyle() {
    return ui::TextStyle::of(12.5, 400, 1.55);
}
ui::TextStyle plaqueStyle() {
    return ui::TextStyle::of(13, 400).lines(1);
}
ui::TextStyle smallStyle() {
    return ui::TextStyle::of(11, 400).lines(1);
}

markdown::MarkdownStyle answerStyle(bool compact) {
    markdown::MarkdownStyle style;
    style.fontSize = 15;
    style.lineHeight = 1.55;
    style.bigEmoji = true;
    style.phone = compact;
    return style;
}

std::int64_t tokensOf(const contracts::AiMessagePayload& m) {
    return m.tokensIn.value_or(0) + m.tokensOut.value_or(0);
}

// The seconds since `since`, whole, never below 0.
int elapsedSince(const QDateTime& since) {
    const qint64 ms = since.msecsTo(QDateTime::currentDateTimeUtc());
    return static_cast<int>(std::max<qint64>(0, ms / 1000));
}

// The stream cursor's height now: pulsing between a quarter and the whole, still under reduced motion.
qreal cursorScale() {
    if (ui::reducedMotion()) return 1.0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch() % (2 * kPulseMs);
    const qreal t = now < kPulseMs ? qreal(now) / kPulseMs : qreal(2 * kPulseMs - now) / kPulseMs;
    return 0.25 + 0.75 * QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(t);
}

// A question's plain text laid out in lines of its style's line height, selectable by character.
struct LaidQuestion {
    std::shared_ptr<QTextLayout> layout;
    qreal lineHeight = 0;
    QSizeF size;

    void set(const QString& text, const ui::TextStyle& style, qreal width) {
        QString laid = text;
        laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
        layout = std::make_shared<QTextLayout>(laid, ui::fontFor(style));
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        lineHeight = style.size * style.height;
        const QFontMetricsF metrics(layout->font());
        const qreal leading = (lineHeight - metrics.height()) / 2;
        qreal y = 0, widest = 0;
        layout->beginLayout();
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) break;
            line.setLineWidth(std::max<qreal>(1, width));
            line.setPosition(QPointF(0, y + leading));
            y += lineHeight;
            widest = std::max(widest, line.naturalTextWidth());
        }
        layout->endLayout();
        size = QSizeF(std::ceil(widest), std::max(y, lineHeight));
    }
    // Paints the text with the selected characters [from, to) on the list's selection band (the bubble
    // under the text covers the band the list painted).
    void paint(QPainter& p, QPointF at, const QColor& ink, int from = -1, int to = -1) const {
        if (!layout) return;
        QList<QTextLayout::FormatRange> selections;
        if (from >= 0 && to > from) {
            QTextLayout::FormatRange range;
            range.start = from;
            range.length = to - from;
            range.format.setBackground(QColor(0x80, 0x80, 0x80, 0x80));
            selections << range;
        }
        p.setPen(ink);
        layout->draw(&p, at, selections);
    }
    // The text position of a selection point over the pieces addPieces gave (past the last: the end).
    int positionOf(const ui::SelectionPoint& point) const {
        if (!layout) return 0;
        int piece = 0;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            if (line.textLength() <= 0) continue;
            if (piece == point.piece) return line.textStart() + std::min(point.offset, line.textLength());
            ++piece;
        }
        return int(layout->text().size());
    }
    // One text piece a line; a line break copies as "\n".
    void addPieces(std::vector<ui::SelectablePiece>& out, QPointF at) const {
        if (!layout) return;
        const QString& laid = layout->text();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int start = line.textStart();
            const int end = start + line.textLength();
            if (end <= start) continue;
            ui::SelectablePiece piece;
            piece.text = laid.mid(start, end - start);
            piece.text.replace(QChar::LineSeparator, QLatin1Char('\n'));
            for (int c = start; c <= end; ++c) piece.edges.push_back(at.x() + line.cursorToX(c));
            const auto [lo, hi] = std::minmax_element(piece.edges.begin(), piece.edges.end());
            piece.box = QRectF(*lo, at.y() + i * lineHeight, std::max<qreal>(1, *hi - *lo), lineHeight);
            out.push_back(std::move(piece));
        }
    }
};

// The generated image: a box fitting inside 380 × 380, loaded through the media cache while on screen.
class AiImageBlock : public ui::RowBlock {
public:
    explicit AiImageBlock(QString url) : url_(std::move(url)) {}
    QSize sizeFor(int width) const override {
        const int side = std::min(kImageBox, std::max(0, width));
        return {side, side};
    }
    void paintStatic(QPainter& painter, const QRect& rect, const ui::Tokens& tokens) const override {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect), 8, 8);
        painter.fillPath(path, media::mediaPlateColour(tokens));
    }
    QString liveKind() const override { return QStringLiteral("ai-image"); }
    QWidget* createLive(QWidget* parent) const override {
        return new media::MediaImage(
            media::MediaImageOptions{.fit = media::MediaFit::contain, .fade = true, .radius = 8}, parent);
    }
    void bindLive(QWidget* widget) const override {
        if (auto* image = dynamic_cast<media::MediaImage*>(widget)) image->setUrl(url_);
    }

private:
    QString url_;
};

// The agent's steps panel of the chat, live over the steps row; it tells the row the height it needs.
class AiStepsLive : public AgentStepsPanel {
public:
    AiStepsLive(std::shared_ptr<int> height, QWidget* parent)
        : AgentStepsPanel(false, QStringLiteral("ai-chat"), parent), height_(std::move(height)) {}

protected:
    bool event(QEvent* e) override {
        const bool done = AgentStepsPanel::event(e);
        if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Resize) measure();
        return done;
    }

private:
    void measure() {
        if (width() <= 0) return;
        const int h = layout() && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                                : sizeHint().height();
        if (h <= 0 || h == *height_) return;
        *height_ = h;
        ui::VirtualList::remeasureRowOf(this);
    }
    std::shared_ptr<int> height_;
};

class AiStepsBlock : public ui::RowBlock {
public:
    explicit AiStepsBlock(std::shared_ptr<int> height) : height_(std::move(height)) {}
    QSize sizeFor(int width) const override { return {std::max(0, width), *height_}; }
    void paintStatic(QPainter&, const QRect&, const ui::Tokens&) const override {}
    QString liveKind() const override { return QStringLiteral("ai-steps"); }
    QWidget* createLive(QWidget* parent) const override { return new AiStepsLive(height_, parent); }

private:
    std::shared_ptr<int> height_;
};

// The row after the messages while an agent run of the chat works or waits: its steps and confirmation.
class AiStepsItem : public ui::ListItem {
public:
    explicit AiStepsItem(std::shared_ptr<int> height) : block_(std::move(height)) {}
    int layout(int width) override {
        const QSize size = block_.sizeFor(std::min(width, kAiRowMaxWidth));
        rect_ = QRect(QPoint(0, kRowGap / 2), size);
        return rect_.bottom() + 1 + kRowGap / 2;
    }
    void forgetLayout() override { rect_ = {}; }
    void paint(QPainter&, const QRect&, const ui::ItemState&, const ui::Tokens&) override {}
    QString accessibleName() const override { return {}; }
    std::vector<Part> parts() const override { return {{AiThreadSource::stepsKey(), rect_, QString()}}; }
    int blockCount() const override { return 1; }
    const ui::RowBlock* block(int) const override { return &block_; }
    QRect blockRect(int) const override { return rect_; }

private:
    AiStepsBlock block_;
    QRect rect_;
};

class AiRowItem : public ui::ListItem {
public:
    AiRowItem(AiRowModel row, i18n::Translator tr, std::shared_ptr<markdown::MarkdownLayout> text,
              ui::Tokens tokens)
        : row_(std::move(row)), tr_(std::move(tr)), text_(std::move(text)), tokens_(std::move(tokens)) {
        question_ = row_.message.role == u"user";
        if (!question_) {
            shape_ = aiAnswerShape(row_, tr_);
            if (shape_.image)
                image_ = std::make_unique<AiImageBlock>(media::resolveApiUrl(*row_.message.imageUrl));
        }
    }

    int layout(int width) override {
        width_ = width;
        parts_.clear();
        const int area = std::min(width, kAiRowMaxWidth);
        const QString& id = row_.message.id;
        if (question_) {
            const int most =
                row_.compact && row_.bubbleMaxWidth > 0 ? row_.bubbleMaxWidth : kAiQuestionMaxWidth;
            const int padX = 12, padY = 8;
            const QString clock = row_.compact ? aiClock(row_.message.createdAt) : QString();
            const int clockRoom = clock.isEmpty() ? 0 : int(measureClock(clock)) + 8;
            const int textMax = std::max(20, std::min(most, area) - 2 * padX);
            question_text_.set(row_.message.content, questionStyle(), textMax);
            const QSizeF text = question_text_.size;
            const int bubbleW = std::min(textMax, int(std::ceil(text.width())) + clockRoom) + 2 * padX;
            const int bubbleH = int(std::ceil(text.height())) + 2 * padY;
            const QRect bubble(area - bubbleW, kRowGap / 2, bubbleW, bubbleH);
            parts_.push_back({QStringLiteral("ai-bubble-") + id, bubble, row_.message.content});
            textRect_ = bubble.adjusted(padX, padY, -padX, -padY);
            if (!clock.isEmpty())
                clockRect_ =
                    QRect(bubble.right() - padX - clockRoom + 8, bubble.bottom() - 20, clockRoom, 16);
            height_ = bubble.bottom() + 1 + kRowGap / 2;
            return height_;
        }
        const int x = kColumnX;
        const int cw = std::max(40, area - kColumnX);
        int y = kRowGap / 2;
        sparkRect_ = QRect(0, y, kSpark, kSpark);
        parts_.push_back({QStringLiteral("ai-spark-") + id, sparkRect_, row_.modelLabel});
        if (shape_.image) {
            const QSize box = image_->sizeFor(cw);
            imageRect_ = QRect(x, y, box.width(), box.height());
            parts_.push_back({QStringLiteral("ai-img-") + id, imageRect_, QString()});
            y = imageRect_.bottom() + 1 + 6;
            const std::int64_t tokens = tokensOf(row_.message);
            caption_ = tokens < 1 ? tr_.t("aiChat.imageCaptionPlain")
                                  : tr_.t("aiChat.imageCaption",
                                          {{"tokens", aiFormatTokens(tokens, tr_)}, {"count", tokens}});
            captionRect_ = QRect(x, y, cw, 16);
            y = captionRect_.bottom() + 1;
        } else if (shape_.cursorOnly) {
            cursorRect_ = QRect(x, y + (kSpark - kCursorHeight) / 2, kCursorWidth, kCursorHeight);
            parts_.push_back({QStringLiteral("ai-cursor-") + id, cursorRect_, QString()});
            y = y + kSpark;
        } else {
            if (shape_.plaque) {
                plaqueLabel_ =
                    shape_.live ? aiThoughtLabel(tr_, true, std::nullopt,
                                                 row_.thinkStartedAt ? elapsedSince(*row_.thinkStartedAt) : 0)
                                : aiThoughtLabel(tr_, false, row_.thinkSeconds);
                const int labelW = int(std::ceil(ui::measureText(plaqueLabel_, plaqueStyle(), 0).width()));
                plaqueRect_ = QRect(x, y, std::min(cw, 10 + 14 + 6 + labelW + 6 + 12 + 10), kPlaqueHeight);
                parts_.push_back({QStringLiteral("ai-think-") + id, plaqueRect_, plaqueLabel_});
                parts_.push_back({QStringLiteral("ai-thought-label"), plaqueRect_, plaqueLabel_});
                y = plaqueRect_.bottom() + 1 + kGap;
                if (shape_.plaqueOpen) {
                    const QString thought = shape_.thoughtText.trimmed();
                    const QSizeF size = ui::measureText(thought, thoughtStyle(), cw - 12);
                    thoughtRect_ = QRect(x, y, cw, int(std::ceil(size.height())));
                    parts_.push_back({QStringLiteral("ai-thought-text"), thoughtRect_, thought});
                    y = thoughtRect_.bottom() + 1 + kGap;
                }
            }
            if (shape_.text) {
                // The text is laid out at its full width while it streams too, so it does not reflow
                // when the answer ends; the cursor follows the last character like one more sign, on
                // a line of its own when the last line is full.
                const int h = text_ ? text_->layout(cw, tokens_) : 0;
                int textH = std::max(h, shape_.cursor ? kCursorHeight + 8 : 0);
                if (shape_.cursor) {
                    const qreal line = 15 * 1.55;
                    qreal right = text_ && h > 0 ? text_->lastLineRight() : 0;
                    qreal bottom = text_ && h > 0 ? text_->lastLineBottom() : kCursorHeight + 4;
                    if (right + 2 + kCursorWidth > cw) {
                        right = -2;
                        bottom += line;
                        textH = std::max(textH, int(std::ceil(bottom)));
                    }
                    cursorRect_ = QRect(int(x + right + 2), int(y + bottom - line / 2 - kCursorHeight / 2.0),
                                        kCursorWidth, kCursorHeight);
                }
                textRect_ = QRect(x, y, cw, textH);
                parts_.push_back({QStringLiteral("ai-text-") + id, textRect_, shape_.answerText});
                if (shape_.cursor)
                    parts_.push_back({QStringLiteral("ai-cursor-") + id, cursorRect_, QString()});
                y = textRect_.bottom() + 1;
            }
        }
        if (!row_.streaming) {
            y += 6;
            const int side = row_.compact ? 44 : 30;
            int bx = x;
            const auto add = [&](bool on, const char* prefix, QRect* out, const QString& label) {
                if (!on) return;
                *out = QRect(bx, y, side, side);
                parts_.push_back({QString::fromLatin1(prefix) + id, *out, label});
                bx += side + 2;
            };
            add(shape_.copy, "ai-copy-", &copyRect_, tr_.t("aiChat.copy"));
            add(shape_.regenerate, "ai-regen-", &regenRect_, tr_.t("aiChat.regenerate"));
            add(shape_.share, "ai-share-", &shareRect_, tr_.t("aiChat.share"));
            add(shape_.report, "ai-report-", &reportRect_, tr_.t("aiChat.report"));
            if (!shape_.meta.isEmpty()) {
                metaRect_ = QRect(bx + 8, y, std::max(0, x + cw - bx - 8), side);
                parts_.push_back({QStringLiteral("ai-meta-") + id, metaRect_, shape_.meta});
            }
            if (bx != x || !shape_.meta.isEmpty()) y += side;
        }
        height_ = std::max(y, sparkRect_.bottom() + 1) + kRowGap / 2;
        return height_;
    }

    void paint(QPainter& p, const QRect&, const ui::ItemState& state, const ui::Tokens& tokens) override {
        p.setRenderHint(QPainter::Antialiasing);
        const QColor muted = tokens.step(400);
        if (question_) {
            const QRect bubble = parts_.front().rect;
            const chat::BubbleDecoration deco = chat::decorationOf(chat::BubbleLook{.mine = true}, tokens);
            QPainterPath path;
            path.addRoundedRect(QRectF(bubble), deco.radii[0], deco.radii[0]);
            p.fillPath(path, deco.fill);
            int from = -1, to = -1;
            if (state.text) {
                from = question_text_.positionOf(state.text->first);
                to = question_text_.positionOf(state.text->second);
            }
            question_text_.paint(p, QPointF(textRect_.topLeft()), tokens.text, from, to);
            if (!clockRect_.isNull())
                ui::paintText(p, QRectF(clockRect_), aiClock(row_.message.createdAt), smallStyle(), muted);
            return;
        }
        QPainterPath spark;
        spark.addRoundedRect(QRectF(sparkRect_), 10, 10);
        p.fillPath(spark, ui::tint(tokens.accent, 0.14));
        ui::paintAppIcon(p, QRectF(sparkRect_), ui::AppIconName::sparkle, 16, tokens.accent);
        if (shape_.image) {
            image_->paintStatic(p, imageRect_, tokens);
            ui::paintText(p, QRectF(captionRect_), caption_, smallStyle(), muted);
        }
        if (shape_.plaque) {
            QPainterPath plate;
            plate.addRoundedRect(QRectF(plaqueRect_).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            p.setPen(QPen(tokens.divider, 1));
            p.drawPath(plate);
            p.setPen(Qt::NoPen);
            QRectF icon(plaqueRect_.left() + 10, plaqueRect_.top(), 14, plaqueRect_.height());
            ui::paintAppIcon(p, icon, ui::AppIconName::brain, 14, muted);
            QRectF label(icon.right() + 6, plaqueRect_.top() + 7, plaqueRect_.width() - 10 - 14 - 6 - 28, 17);
            ui::paintText(p, label, plaqueLabel_, plaqueStyle(), tokens.step(200));
            QRectF caret(plaqueRect_.right() - 22, plaqueRect_.top(), 12, plaqueRect_.height());
            ui::paintAppIcon(p, caret,
                             shape_.plaqueOpen ? ui::AppIconName::caretUp : ui::AppIconName::caretDown, 12,
                             muted);
            if (shape_.plaqueOpen && !thoughtRect_.isNull()) {
                p.fillRect(QRect(thoughtRect_.left(), thoughtRect_.top(), 2, thoughtRect_.height()),
                           tokens.divider);
                ui::paintText(p, QRectF(thoughtRect_).adjusted(12, 0, 0, 0), shape_.thoughtText.trimmed(),
                              thoughtStyle(), muted);
            }
        }
        // The list paints a text selection's band behind the row.
        if (shape_.text && text_) text_->paint(p, QPointF(textRect_.topLeft()), tokens);
        if (!cursorRect_.isNull()) {
            const qreal scale = cursorScale();
            const qreal h = kCursorHeight * scale;
            p.fillRect(QRectF(cursorRect_.left(), cursorRect_.center().y() + 0.5 - h / 2, kCursorWidth, h),
                       tokens.accent);
        }
        const auto button = [&](const QRect& r, ui::AppIconName icon, std::optional<QColor> fixed = {}) {
            if (r.isNull()) return;
            const bool over = state.hovered && r.contains(hover_);
            if (over) {
                QPainterPath path;
                path.addRoundedRect(QRectF(r), 8, 8);
                p.fillPath(path, ui::tint(tokens.text, 0.08));
            }
            ui::paintAppIcon(p, QRectF(r), icon, 15, fixed.value_or(over ? tokens.text : muted));
        };
        button(copyRect_, ui::AppIconName::copy);
        button(regenRect_, ui::AppIconName::arrowsClockwise);
        if (row_.shared)
            button(shareRect_, ui::AppIconName::check, tokens.accent);
        else
            button(shareRect_, ui::AppIconName::shareFat);
        button(reportRect_, ui::AppIconName::flag);
        if (!metaRect_.isNull()) {
            auto style = smallStyle().aligned(Qt::AlignRight | Qt::AlignVCenter);
            ui::paintText(p, QRectF(metaRect_).adjusted(0, 8, 0, 0), shape_.meta, style, muted);
        }
    }

    ui::ItemHit hitTest(QPoint local) const override {
        hover_ = local;
        ui::ItemHit hit;
        const auto over = [&](const QRect& r, const QString& tip) {
            if (r.isNull() || !r.contains(local)) return false;
            hit.cursor = Qt::PointingHandCursor;
            hit.toolTip = tip;
            return true;
        };
        if (over(copyRect_, tr_.t("aiChat.copy")) || over(regenRect_, tr_.t("aiChat.regenerate")) ||
            over(shareRect_, row_.shared ? QString() : tr_.t("aiChat.share")) ||
            over(reportRect_, tr_.t("aiChat.report")) || over(plaqueRect_, QString()))
            return hit;
        if (sparkRect_.contains(local)) {
            hit.toolTip = row_.modelLabel;
            return hit;
        }
        if (shape_.text && text_ && textRect_.contains(local)) {
            const markdown::MarkdownHit m = text_->hitTest(QPointF(local - textRect_.topLeft()));
            if (m.kind == markdown::MarkdownHitKind::link) {
                hit.cursor = Qt::PointingHandCursor;
                hit.toolTip = m.target;
            } else if (m.kind == markdown::MarkdownHitKind::codeCopy ||
                       m.kind == markdown::MarkdownHitKind::codeToggle) {
                hit.cursor = Qt::PointingHandCursor;
            } else {
                hit.cursor = Qt::IBeamCursor;
            }
        }
        return hit;
    }

    QString accessibleName() const override { return question_ ? row_.message.content : shape_.answerText; }
    std::vector<Part> parts() const override { return parts_; }
    QString selectionText() const override { return question_ ? row_.message.content : shape_.answerText; }
    std::vector<ui::SelectablePiece> selectionPieces() const override {
        // The question's or the answer's text line by line (the thought is never copied), then the
        // break before the next row.
        std::vector<ui::SelectablePiece> out;
        if (question_)
            question_text_.addPieces(out, QPointF(textRect_.topLeft()));
        else if (shape_.text && text_)
            out = text_->selectionPieces(QPointF(textRect_.topLeft()));
        if (out.empty()) return out;
        const QRectF last = out.back().box;
        out.push_back({ui::SelectablePiece::Kind::glue,
                       QStringLiteral("\n\n"),
                       QRectF(last.right(), last.top(), 0, last.height()),
                       {}});
        return out;
    }
    int blockCount() const override { return image_ ? 1 : 0; }
    const ui::RowBlock* block(int) const override { return image_.get(); }
    QRect blockRect(int) const override { return imageRect_; }

    // The action part under a point in the row.
    std::optional<std::pair<QString, QRect>> actionAt(QPoint local, QString* url) const {
        const auto in = [&](const QRect& r) { return !r.isNull() && r.contains(local); };
        if (in(copyRect_)) return std::make_pair(QStringLiteral("copy"), copyRect_);
        if (in(regenRect_)) return std::make_pair(QStringLiteral("regen"), regenRect_);
        if (in(shareRect_) && !row_.shared) return std::make_pair(QStringLiteral("share"), shareRect_);
        if (in(reportRect_)) return std::make_pair(QStringLiteral("report"), reportRect_);
        if (in(plaqueRect_)) return std::make_pair(QStringLiteral("think"), plaqueRect_);
        if (shape_.text && text_ && in(textRect_)) {
            const markdown::MarkdownHit m = text_->hitTest(QPointF(local - textRect_.topLeft()));
            if (m.kind == markdown::MarkdownHitKind::link) {
                if (url) *url = m.target;
                return std::make_pair(QStringLiteral("link"), textRect_);
            }
        }
        return std::nullopt;
    }

private:
    static qreal measureClock(const QString& clock) {
        return ui::measureText(clock, smallStyle(), 0).width();
    }

    AiRowModel row_;
    i18n::Translator tr_;
    std::shared_ptr<markdown::MarkdownLayout> text_;
    ui::Tokens tokens_;
    bool question_ = false;
    AiAnswerShape shape_;
    LaidQuestion question_text_;
    std::unique_ptr<AiImageBlock> image_;
    int width_ = 0, height_ = 0;
    std::vector<Part> parts_;
    QRect sparkRect_, imageRect_, captionRect_, cursorRect_, plaqueRect_, thoughtRect_, textRect_, clockRect_;
    QRect copyRect_, regenRect_, shareRect_, reportRect_, metaRect_;
    QString caption_, plaqueLabel_;
    mutable QPoint hover_{-1, -1};
};

}  // namespace

AiAnswerShape aiAnswerShape(const AiRowModel& row, const i18n::Translator& tr) {
    AiAnswerShape s;
    const auto& m = row.message;
    const std::int64_t tokens = tokensOf(m);
    if (m.imageUrl && !m.imageUrl->isEmpty()) {
        s.image = true;
    } else if (m.content.isEmpty() && row.streaming) {
        s.cursorOnly = true;
    } else {
        const ThinkSplit split = splitThink(m.content);
        s.live = split.open && row.streaming;
        s.plaqueOpen = row.thoughtChoice.value_or(s.live);
        s.thoughtText = split.thought.value_or(QString());
        s.plaque = split.thought && !split.thought->trimmed().isEmpty();
        if (!s.plaque) s.plaqueOpen = false;
        s.answerText = split.answer;
        s.text = !split.answer.isEmpty() || !split.open;
        s.cursor = s.text && row.streaming;
    }
    if (!row.streaming) {
        const bool content = !m.content.isEmpty();
        s.copy = s.regenerate = s.share = content;
        s.report = content || s.image;
        QStringList meta;
        if (tokens > 0) meta << tr.t("aiChat.tokens", {{"n", aiFormatTokens(tokens, tr)}, {"count", tokens}});
        if (m.stopped) meta << tr.t("aiChat.stopped");
        s.meta = meta.join(QStringLiteral(" · "));
    }
    return s;
}

int aiBubbleWidth(int listWidth) {
    return static_cast<int>(std::max(0, listWidth - 20) * 0.8);
}

AiThreadSource::AiThreadSource(RowOf rowOf, std::function<i18n::Translator()> tr)
    : rowOf_(std::move(rowOf)), tr_(std::move(tr)) {}

AiThreadSource::~AiThreadSource() = default;

bool AiThreadSource::setIds(std::vector<QString> ids) {
    if (ids == ids_) return false;
    ids_ = std::move(ids);
    index_.clear();
    for (std::size_t i = 0; i < ids_.size(); ++i) index_[ids_[i]] = i;
    for (auto it = layouts_.begin(); it != layouts_.end();)
        it = index_.count(it->first) ? std::next(it) : layouts_.erase(it);
    return true;
}

bool AiThreadSource::setStepsShown(bool on) {
    if (steps_ == on) return false;
    steps_ = on;
    return true;
}

std::optional<std::size_t> AiThreadSource::indexOf(const QString& key) const {
    if (steps_ && key == stepsKey()) return ids_.size();
    if (!key.startsWith(u"ai-msg-")) return std::nullopt;
    const auto it = index_.find(idOf(key));
    if (it == index_.end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<markdown::MarkdownLayout> AiThreadSource::answerLayout(const QString& messageId,
                                                                       const QString& text, bool compact) {
    auto& slot = layouts_[messageId];
    if (slot && slot->text() == text) return slot;
    if (slot && text.startsWith(slot->text()) && slot->append(text.mid(slot->text().size()))) return slot;
    slot = std::make_shared<markdown::MarkdownLayout>(text, answerStyle(compact));
    return slot;
}

void AiThreadSource::forget(const QString& messageId) {
    layouts_.erase(messageId);
}

std::unique_ptr<ui::ListItem> AiThreadSource::makeItem(const QString& key) {
    if (key == stepsKey()) return std::make_unique<AiStepsItem>(stepsHeight_);
    AiRowModel row = rowOf_(idOf(key));
    std::shared_ptr<markdown::MarkdownLayout> text;
    i18n::Translator tr = tr_();
    if (row.message.role != u"user") {
        const AiAnswerShape shape = aiAnswerShape(row, tr);
        if (shape.text) text = answerLayout(row.message.id, shape.answerText, row.compact);
    }
    return std::make_unique<AiRowItem>(std::move(row), std::move(tr), std::move(text),
                                       tokens_ ? tokens_() : ui::Tokens::dark());
}

QString AiThreadSource::selectionTextAt(std::size_t index) {
    if (index >= ids_.size()) return {};  // the steps row copies nothing
    const AiRowModel row = rowOf_(ids_[index]);
    const QString text = row.message.role == u"user" ? row.message.content : stripThink(row.message.content);
    return text + QStringLiteral("\n\n");
}

AiThreadList::AiThreadList(AiRowActions actions, QWidget* parent)
    : ui::VirtualList(parent), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("ai-thread"));
    setTextSelectable(true);
    setStickToBottom(true);
    setStickZone(48);
    setBottomAligned(true);
}

std::optional<AiThreadList::Hit> AiThreadList::hitAt(QPoint pos) {
    const std::optional<QString> key = keyAt(pos);
    if (!key) return std::nullopt;
    auto* item = dynamic_cast<AiRowItem*>(visibleItem(*key));
    if (!item) return std::nullopt;
    const QRect rowRect = itemRect(*key);
    QString url;
    const auto action = item->actionAt(pos - rowRect.topLeft(), &url);
    if (!action) return std::nullopt;
    return Hit{action->first, AiThreadSource::idOf(*key), action->second.translated(rowRect.topLeft()), url};
}

bool AiThreadList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint pos = e->position().toPoint();
        if (auto hit = hitAt(pos)) {
            if (e->button() == Qt::LeftButton) {
                pressed_ = hit;
                return true;
            }
            if (e->button() == Qt::RightButton && hit->kind == u"link" && actions_.linkMenu) {
                actions_.linkMenu(hit->url, e->globalPosition().toPoint());
                return true;
            }
        }
    } else if (event->type() == QEvent::MouseButtonRelease && pressed_) {
        auto* e = static_cast<QMouseEvent*>(event);
        const Hit was = *pressed_;
        pressed_.reset();
        const auto hit = hitAt(e->position().toPoint());
        if (!hit || hit->kind != was.kind || hit->messageId != was.messageId) return true;
        const QRect global(viewport()->mapToGlobal(was.rect.topLeft()), was.rect.size());
        if (was.kind == u"copy" && actions_.copy) actions_.copy(was.messageId);
        if (was.kind == u"regen" && actions_.regenerate) actions_.regenerate(was.messageId);
        if (was.kind == u"share" && actions_.share) actions_.share(was.messageId, global);
        if (was.kind == u"report" && actions_.report) actions_.report(was.messageId);
        if (was.kind == u"think" && actions_.toggleThought) actions_.toggleThought(was.messageId);
        if (was.kind == u"link" && actions_.link) actions_.link(was.url);
        return true;
    }
    return ui::VirtualList::viewportEvent(event);
}

}  // namespace talemo::ai
