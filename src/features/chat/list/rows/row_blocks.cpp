#include "features/chat/list/rows/row_blocks.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <map>

#include "core/media/fetch/cached_media_image.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/shapes.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::chat {

namespace {

QPainterPath roundedPath(const QRectF& r, const double radii[4]) {
    return ui::roundedRectPath(r, radii[0], radii[1], radii[2], radii[3]);
}

}  // namespace

PlaceholderBlock::PlaceholderBlock(Kind kind, QString key, std::optional<double> width,
                                   std::optional<double> height, QString mime)
    : kind_(kind), key_(std::move(key)), width_(width), height_(height), mime_(std::move(mime)) {
    switch (kind_) {
        case Kind::sticker:
            setRadii(12, 12, 12, 12);
            break;
        case Kind::voiceNote:
            setRadii(10, 10, 10, 10);
            break;
        case Kind::linkPreview:
            setRadii(8, 8, 8, 8);
            break;
        case Kind::controlCard:
        case Kind::inviteCard:
        case Kind::callRoomCard:
        case Kind::contactCard:
            setRadii(8, 8, 8, 8);
            break;
        default:
            break;
    }
}

void PlaceholderBlock::setRadii(double tl, double tr, double bl, double br) {
    radii_[0] = tl;
    radii_[1] = tr;
    radii_[2] = bl;
    radii_[3] = br;
}

QSize PlaceholderBlock::attachmentBoxSize(std::optional<double> width, std::optional<double> height,
                                          double maxWidth) {
    const double limit = std::max(0.0, std::min(maxWidth, 550.0));
    const QSizeF box = media::mediaBoxSize(width, height, limit, 350);
    return QSize(int(std::lround(std::min(box.width(), std::max(limit, 48.0)))),
                 int(std::lround(box.height())));
}

QSize PlaceholderBlock::posterlessVideoBoxSize(double maxWidth) {
    const double limit = std::max(0.0, std::min(maxWidth, 550.0));
    return QSize(int(std::lround(std::min(limit, 400.0))), 225);
}

QSize PlaceholderBlock::sizeFor(int offered) const {
    const int w = std::max(0, offered);
    // Attachment tiles keep the box rule whatever shows them; other views size themselves.
    const bool tile =
        kind_ == Kind::image || kind_ == Kind::video || kind_ == Kind::gif || kind_ == Kind::pending;
    if (view_ && !tile) return view_->sizeFor(offered);
    switch (kind_) {
        case Kind::video:
            if (posterless_) return posterlessVideoBoxSize(w);
            return attachmentBoxSize(width_, height_, w);
        case Kind::image:
        case Kind::gif:
        case Kind::pending:
            return attachmentBoxSize(width_, height_, w);
        case Kind::sticker:
            return {112, 112};
        case Kind::voiceNote:
            return {std::min(w, 252), 44};
        case Kind::videoNote: {
            // A resting note's disc, as its view draws it.
            const int d = std::min(w, 200);
            return {d, d};
        }
        case Kind::linkPreview:
            return {w, 76};
        case Kind::controlCard:
            return {std::min(w, 432), 132};
        case Kind::inviteCard:
        case Kind::callRoomCard:
        case Kind::contactCard:
            // 12 above, an 11 px caption, 10, the 48 px body, 12 below, within the frame's 1 px outline.
            return {std::min(w, 380), 12 + 14 + 10 + 48 + 12 + 2};
        case Kind::gifCard:
            return {std::min(w, 380), 0};  // nothing without its view
    }
    return {w, 0};
}

ui::ItemHit PlaceholderBlock::hitTest(QPoint local) const {
    return view_ ? view_->hitTest(local) : ui::RowBlock::hitTest(local);
}

QString PlaceholderBlock::liveKind() const {
    return view_ ? view_->liveKind() : QString();
}

QWidget* PlaceholderBlock::createLive(QWidget* parent) const {
    return view_ ? view_->createLive(parent) : nullptr;
}

void PlaceholderBlock::bindLive(QWidget* widget) const {
    if (view_) view_->bindLive(widget);
}

void PlaceholderBlock::unbindLive(QWidget* widget) const {
    if (view_) view_->unbindLive(widget);
}

bool PlaceholderBlock::rebindsLive() const {
    return view_ && view_->rebindsLive();
}

std::vector<ui::RowBlock::Piece> PlaceholderBlock::parts() const {
    return view_ ? view_->parts() : std::vector<Piece>{};
}

void PlaceholderBlock::paintStatic(QPainter& painter, const QRect& rect, const ui::Tokens& tokens) const {
    if (view_) {
        view_->paintStatic(painter, rect, tokens);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect);
    ui::AppIconName icon = ui::AppIconName::image;
    QColor fill = tokens.step(800);
    QColor iconInk = tokens.step(400);
    bool outline = false;
    switch (kind_) {
        case Kind::video:
        case Kind::videoNote:
            icon = ui::AppIconName::videoCamera;
            break;
        case Kind::pending:
            icon = mime_.startsWith(QStringLiteral("video/")) ? ui::AppIconName::videoCamera
                                                              : ui::AppIconName::image;
            break;
        case Kind::sticker:
            icon = ui::AppIconName::sticker;
            fill = ui::tint(tokens.step(700), 0.35);
            break;
        case Kind::voiceNote:
            icon = ui::AppIconName::microphone;
            fill = ui::tint(tokens.accent, 0.16);
            iconInk = tokens.accent;
            break;
        case Kind::linkPreview:
        case Kind::controlCard:
            icon = kind_ == Kind::controlCard ? ui::AppIconName::terminalWindow : ui::AppIconName::image;
            fill = ui::tint(tokens.step(700), 0.25);
            break;
        case Kind::inviteCard:
        case Kind::callRoomCard:
        case Kind::contactCard:
            fill = Qt::transparent;
            outline = true;
            icon = kind_ == Kind::contactCard ? ui::AppIconName::userPlus : ui::AppIconName::signIn;
            break;
        default:
            break;
    }
    QPainterPath path;
    if (kind_ == Kind::videoNote)
        path.addEllipse(r);
    else
        path = roundedPath(r, radii_);
    painter.fillPath(path, fill);
    if (outline) {
        painter.setPen(QPen(tokens.divider, 1));
        painter.drawPath(roundedPath(r.adjusted(0.5, 0.5, -0.5, -0.5), radii_));
        // The card's body: a 48 px square (or circle) where its picture goes.
        const QRectF body(r.left() + 14, r.top() + 12 + 14 + 10, 48, 48);
        QPainterPath square;
        if (kind_ == Kind::contactCard)
            square.addEllipse(body);
        else
            square.addRoundedRect(body, 16, 16);
        painter.fillPath(square, tokens.step(800));
        ui::paintAppIcon(painter, body, icon, 22, iconInk);
    } else {
        ui::paintAppIcon(painter, r, icon, 22, iconInk);
    }
    painter.restore();
}

namespace {

AttachmentDeeds& attachmentDeedsSlot() {
    static AttachmentDeeds deeds;
    return deeds;
}

}  // namespace

state::PlugTable<PlaceholderBlock::Kind, std::shared_ptr<ui::RowBlock>(const RowBlockSpec& spec)>
    rowBlockMakers;
state::Plug<bool(QWidget* from, const conversations::UiMessage& message, const QString& attachmentKey)>
    mediaOpener;

std::shared_ptr<PlaceholderBlock> makeRowBlock(const RowBlockSpec& spec) {
    auto block = std::make_shared<PlaceholderBlock>(spec.kind, spec.key, spec.width, spec.height, spec.mime);
    if (spec.kind == PlaceholderBlock::Kind::image || spec.kind == PlaceholderBlock::Kind::video ||
        spec.kind == PlaceholderBlock::Kind::gif || spec.kind == PlaceholderBlock::Kind::pending)
        block->setRadii(spec.radii[0], spec.radii[1], spec.radii[2], spec.radii[3]);
    // A sealed video shows its blurred preview in the attachment's box; a plain one without a poster has
    // nothing of that ratio to show.
    if (spec.kind == PlaceholderBlock::Kind::video && spec.attachment && !spec.attachment->thumbUrl &&
        !spec.attachment->sealed)
        block->setPosterless(true);
    if (auto view = rowBlockMakers(spec.kind, spec)) block->setView(std::move(view));
    return block;
}

void setAttachmentDeeds(AttachmentDeeds deeds) {
    attachmentDeedsSlot() = std::move(deeds);
}

const AttachmentDeeds& attachmentDeeds() {
    return attachmentDeedsSlot();
}

}  // namespace talemo::chat
