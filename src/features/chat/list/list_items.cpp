#include "features/chat/list/list_items.h"

#include <QAccessible>
#include <QFont>
#include <QFontMetrics>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>

#include "core/json/instant.h"
#include "core/state/clock.h"
#include "features/chat/list/list_chrome_metrics.h"
#include "shared/markdown/markdown_flatten.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::chat {

namespace {

// The chip's text in points (point sizes take fractions; pixel sizes do not).
QFont chipFont() {
    QFont f;
    f.setPointSizeF(DateDividerMetrics::text * 72.0 / 96.0);
    return f;
}

QFont labelFont() {
    QFont f;
    f.setPixelSize(UnreadDividerMetrics::text);
    return f;
}

}  // namespace

// ---- date divider

DateDividerItem::DateDividerItem(QString key, QString label, FeedColumn column,
                                 std::shared_ptr<HeightBook> book)
    : key_(std::move(key)), label_(std::move(label)), column_(column), book_(std::move(book)) {}

int DateDividerItem::layout(int width) {
    const QFontMetrics metrics(chipFont());
    using M = DateDividerMetrics;
    const int textHeight = qRound(M::text * M::lineHeight);
    const int chipWidth = metrics.horizontalAdvance(label_) + M::padH;
    const int chipHeight = textHeight + M::padV;
    const int span = column_.serviceWidth(width);
    // Centred in its span, clear of either side.
    const int room = std::max(0, span - 2 * M::side);
    const int w = std::min(chipWidth, room);
    chip_ = QRect(M::side + (room - w) / 2, M::above, w, chipHeight);
    const int height = M::above + chipHeight + M::below;
    book_->note(key_, width, height);
    return height;
}

void DateDividerItem::paint(QPainter& painter, const QRect&, const ui::ItemState&, const ui::Tokens& tokens) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    using M = DateDividerMetrics;
    painter.setBrush(ui::tint(tokens.step(500), tokens.light ? M::lightTint : M::darkTint));
    painter.drawRoundedRect(chip_, M::radius, M::radius);
    painter.setFont(chipFont());
    painter.setPen(tokens.step(200));
    painter.drawText(chip_, Qt::AlignCenter, label_);
}

// ---- unread divider

UnreadDividerItem::UnreadDividerItem(QString key, QString label, FeedColumn column,
                                     std::shared_ptr<HeightBook> book)
    : key_(std::move(key)), label_(std::move(label)), column_(column), book_(std::move(book)) {}

int UnreadDividerItem::layout(int width) {
    width_ = width;
    const QFontMetrics metrics(labelFont());
    using M = UnreadDividerMetrics;
    const int above = column_.phone ? M::phoneAbove : M::above;
    const int below = column_.phone ? M::phoneBelow : M::below;
    const int inset = column_.sideInset();
    const int span =
        column_.wideAt(width) ? column_.serviceWidth(width, inset) : std::max(0, width - 2 * inset);
    const int labelWidth = metrics.horizontalAdvance(label_);
    const int lineHeight = metrics.height();
    labelRect_ = QRect(inset + std::max(0, (span - labelWidth) / 2), above, labelWidth, lineHeight);
    const int height = above + lineHeight + below;
    book_->note(key_, width, height);
    return height;
}

void UnreadDividerItem::paint(QPainter& painter, const QRect&, const ui::ItemState&,
                              const ui::Tokens& tokens) {
    const int inset = column_.sideInset();
    const int span =
        column_.wideAt(width_) ? column_.serviceWidth(width_, inset) : std::max(0, width_ - 2 * inset);
    const int y = labelRect_.center().y();
    painter.setPen(QPen(tokens.accent, 1));
    const int leftEnd = labelRect_.left() - UnreadDividerMetrics::leftGap;
    const int rightStart = labelRect_.right() + UnreadDividerMetrics::rightGap;
    if (leftEnd > inset) painter.drawLine(inset, y, leftEnd, y);
    if (inset + span > rightStart) painter.drawLine(rightStart, y, inset + span, y);
    // In the wide layout the line goes on to the end edge.
    if (column_.wideAt(width_) && width_ - inset > inset + span)
        painter.drawLine(inset + span, y, width_ - inset, y);
    painter.setFont(labelFont());
    painter.setPen(tokens.accent);
    painter.drawText(labelRect_, Qt::AlignCenter, label_);
}

// ---- ends

ListHeaderBlock::ListHeaderBlock(QString key, Maker maker, QPointer<QWidget> measure)
    : key_(std::move(key)), maker_(std::move(maker)), measure_(std::move(measure)) {}

QSize ListHeaderBlock::sizeFor(int width) const {
    if (!measure_) return {width, 16};
    if (QLayout* layout = measure_->layout()) {
        layout->activate();
        const int h = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                  : layout->totalSizeHint().height();
        return {width, std::max(0, h)};
    }
    const int h =
        measure_->hasHeightForWidth() ? measure_->heightForWidth(width) : measure_->sizeHint().height();
    return {width, std::max(0, h)};
}

void ListHeaderBlock::paintStatic(QPainter&, const QRect&, const ui::Tokens&) const {
    // The live widget paints the header.
}

QString ListHeaderBlock::liveKind() const {
    return QStringLiteral("list-header:") + key_;
}

QWidget* ListHeaderBlock::createLive(QWidget* parent) const {
    return maker_ ? maker_(parent) : nullptr;
}

ListEndItem::ListEndItem(QString key, Look look, bool phone, std::shared_ptr<HeightBook> book, int fill,
                         std::shared_ptr<const ListHeaderBlock> header)
    : key_(std::move(key)),
      look_(look),
      phone_(phone),
      book_(std::move(book)),
      fill_(std::max(0, fill)),
      header_(look == Look::header ? std::move(header) : nullptr) {}

int ListEndItem::layout(int width) {
    int height = 0;
    headerRect_ = QRect();
    switch (look_) {
        case Look::spinner:
            height = 16 + 20 + 16;
            break;
        case Look::header:
            if (header_) {
                height = header_->sizeFor(width).height();
                headerRect_ = QRect(0, fill_, width, height);
            } else {
                height = 16;
            }
            break;
        case Look::empty:
            height = 0;
            break;
        case Look::tail:
            height = phone_ ? 10 : 12;
            break;
    }
    height += fill_;
    book_->note(key_, width, height);
    return height;
}

void ListEndItem::paint(QPainter& painter, const QRect& rect, const ui::ItemState&,
                        const ui::Tokens& tokens) {
    if (look_ != Look::spinner) return;
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(rect.center().x() - 9.0, rect.top() + fill_ + 17.0, 18.0, 18.0);
    painter.setPen(QPen(ui::tint(tokens.step(500), 0.35), 2));
    painter.drawEllipse(ring);
    // The arc turns once a second on the kit's clock; the list repaints it while it shows.
    const double turn = static_cast<double>(ui::kitClock().monotonicNow().count() % 1000) / 1000.0;
    painter.setPen(QPen(tokens.accent, 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(ring, static_cast<int>((90.0 - turn * 360.0) * 16), -100 * 16);
}

QString ListEndItem::accessibleName() const {
    return {};
}

int ListEndItem::blockCount() const {
    return header_ ? 1 : 0;
}

const ui::RowBlock* ListEndItem::block(int index) const {
    return index == 0 ? header_.get() : nullptr;
}

QRect ListEndItem::blockRect(int index) const {
    return index == 0 ? headerRect_ : QRect();
}

// ---- message rows

MessageHolderItem::MessageHolderItem(QString key, std::unique_ptr<MessageListItem> inner, QString accessible,
                                     std::shared_ptr<HeightBook> book)
    : key_(std::move(key)),
      inner_(std::move(inner)),
      accessible_(std::move(accessible)),
      book_(std::move(book)) {}

int MessageHolderItem::layout(int width) {
    const int height = inner_->layout(width);
    book_->note(key_, width, height);
    return height;
}

void MessageHolderItem::paint(QPainter& painter, const QRect& rect, const ui::ItemState& state,
                              const ui::Tokens& tokens) {
    if (swipeDx_ >= 0) {
        inner_->paint(painter, rect, state, tokens);
        return;
    }
    painter.save();
    painter.translate(swipeDx_, 0);
    inner_->paint(painter, rect, state, tokens);
    painter.restore();
    // The reply arrow in the room the row leaves, fading and growing in as the swipe nears its mark.
    const qreal size = 20 * (0.7 + 0.3 * swipeProgress_);
    const QPointF centre(rect.right() - 28, rect.center().y());
    painter.save();
    painter.setOpacity(swipeProgress_);
    ui::paintAppIcon(painter, QRectF(centre.x() - size / 2, centre.y() - size / 2, size, size),
                     ui::AppIconName::arrowBendUpLeft, size, tokens.step(300));
    painter.restore();
}

QString accessibleMessageText(const conversations::UiMessage& message) {
    QString time;
    if (auto at = json::Instant::tryParse(message.createdAt)) {
        time = QDateTime::fromMSecsSinceEpoch(at->millisecondsSinceEpoch())
                   .toLocalTime()
                   .toString(QStringLiteral("HH:mm"));
    }
    QString text = markdown::flattenMarkdown(message.content).trimmed();
    if (text.isEmpty() && !message.attachments.empty()) text = message.attachments.front().filename;
    QStringList parts{message.authorDisplayName};
    if (!time.isEmpty()) parts << time;
    if (!text.isEmpty()) parts << text;
    return parts.join(QStringLiteral(", "));
}

}  // namespace talemo::chat
