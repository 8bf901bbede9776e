#include "features/chat/list/rows/reply_quote.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "shared/markdown/markdown_flatten.h"
#include "shared/markdown_view/inline_pictures.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"

namespace talemo::chat {

namespace {

const ui::TextStyle kQuoteName = ui::TextStyle::of(12.5, 500, 1.38).lines(1);
const ui::TextStyle kQuoteBody = ui::TextStyle::of(13, 400, 1.38).lines(1);

}  // namespace

QString ReplyQuote::author(const RowFacts& f) {
    const auto& reply = *f.message.replyTo();
    if (const auto it = f.env.userNames.find(reply.authorId); it != f.env.userNames.end()) return *it;
    if (reply.authorDisplayName && !reply.authorDisplayName->isEmpty()) return *reply.authorDisplayName;
    return f.tr.t("unknownUser");
}

bool ReplyQuote::noteCircle(const conversations::UiMessage& m) {
    const auto& reply = *m.replyTo();
    return reply.round && !reply.hasSticker && markdown::flattenMarkdown(reply.content).trimmed().isEmpty();
}

const std::vector<markdown::PreviewSpan>& ReplyQuote::spans(const RowFacts& f, const QColor& ink) const {
    if (!spansInk_ || *spansInk_ != ink) {
        spans_ = buildSpans(f, ink);
        spansInk_ = ink;
    }
    return spans_;
}

std::vector<markdown::PreviewSpan> ReplyQuote::buildSpans(const RowFacts& f, const QColor& ink) {
    const auto& reply = *f.message.replyTo();
    const auto lookup = [](const QHash<QString, QString>& names) {
        return [&names](const QString& id) -> std::optional<QString> {
            const auto it = names.find(id);
            if (it == names.end()) return std::nullopt;
            return *it;
        };
    };
    // The reply's text on one line with its mentions and channels named and its emoji as pictures.
    std::vector<markdown::PreviewSpan> spans =
        markdown::previewSpans(reply.content, markdown::installedInlinePictures(), lookup(f.env.channelNames),
                               lookup(f.env.roleNames), kQuoteBody, f.tr.t("channel.link.unknown"), 15.0,
                               lookup(f.env.userNames), ink);
    if (!markdown::previewPlainText(spans).trimmed().isEmpty()) return spans;
    QString label;
    if (reply.hasSticker)
        label = f.tr.t("message.replySticker");
    else if (reply.round)
        label = f.tr.t("videoMsg.name");
    else if (reply.attachmentCount < 1)
        label = f.tr.t("message.replyDeleted");
    else
        label = f.tr.t("message.replyAttachment");
    return {{label, 0, nullptr}};
}

QSize ReplyQuote::measure(const RowFacts& f, int inner) const {
    const QSize name = textSize(author(f), kQuoteName);
    const QSize body = markdown::previewLineSize(spans(f, {}), kQuoteBody).toSize();
    const int circle = noteCircle(f.message) ? 20 + 8 : 0;
    const int w = std::max(13 + 5 + name.width(), body.width()) + 18 + circle;
    return QSize(std::min(w, inner), std::max(name.height() + 1 + body.height(), circle ? 20 : 0) + 12);
}

void ReplyQuote::addElements(Elements& out, const QRect& inner, const conversations::UiMessage& m) {
    out.push_back({QStringLiteral("bubble-quote"), inner});
    if (noteCircle(m))
        out.push_back({QStringLiteral("bubble-quote-note"),
                       QRect(inner.left() + 9, inner.top() + (inner.height() - 20) / 2, 20, 20)});
}

void ReplyQuote::paintNoteCircle(QPainter& p, const QRectF& circle, const RowFacts& f,
                                 const BubbleInks& k) const {
    // The note's circle: the replied note's own picture while it is loaded, else a faint disc with the
    // camera.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QImage picture = f.env.replyNotePictureOf
                               ? f.env.replyNotePictureOf(f.message.replyTo()->id, int(std::ceil(20 * dpr)))
                               : QImage();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setPen(Qt::NoPen);
    if (!picture.isNull()) {
        QPainterPath round;
        round.addEllipse(circle);
        p.setClipPath(round, Qt::IntersectClip);
        // Cover fit: the middle square of the picture.
        const int side = std::min(picture.width(), picture.height());
        p.drawImage(circle, picture,
                    QRectF((picture.width() - side) / 2.0, (picture.height() - side) / 2.0, side, side));
        p.restore();
    } else {
        p.setBrush(k.faint);
        p.drawEllipse(circle);
        p.restore();
        ui::paintAppIcon(p, circle, ui::AppIconName::videoCamera, 11, k.dim);
    }
}

void ReplyQuote::paint(QPainter& p, const QRect& inner, const RowFacts& f, const BubbleInks& k,
                       bool mine) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::tint(k.accent, 0.14));
    p.drawRoundedRect(QRectF(inner), 6, 6);
    p.restore();
    QRect box = inner.adjusted(9, 6, -9, -6);
    if (noteCircle(f.message)) {
        paintNoteCircle(p, QRectF(box.left(), inner.top() + (inner.height() - 20) / 2.0, 20, 20), f, k);
        box.setLeft(box.left() + 20 + 8);
    }
    const QString name = author(f);
    const int nameH = textSize(name, kQuoteName).height();
    ui::paintAppIcon(p, QRectF(box.left(), box.top() + (nameH - 13) / 2.0, 13, 13),
                     ui::AppIconName::arrowBendUpLeft, 13, k.link);
    ui::paintText(p, QRectF(box.left() + 18, box.top(), box.width() - 18, nameH), name, kQuoteName, k.link);
    const QColor ink = mine ? k.quoteOwn : k.quotePeer;
    markdown::paintPreviewLine(
        p, QRectF(box.left(), box.top() + nameH + 1, box.width(), box.height() - nameH - 1), spans(f, ink),
        kQuoteBody, ink);
}

}  // namespace talemo::chat
