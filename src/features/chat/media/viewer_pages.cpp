#include "features/chat/media/viewer_pages.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/i18n/i18n_providers.h"
#include "core/logging/app_logger.h"
#include "core/net/net_providers.h"
#include "core/net/rest/rest_port.h"
#include "core/platform/window_state.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/chat/media/attachment_actions.h"
#include "features/chat/media/attachment_tiles.h"
#include "features/chat/media/media_metrics.h"
#include "features/chat/media/media_pictures.h"
#include "features/chat/media/media_viewer.h"
#include "features/chat/media/photo_zoom.h"
#include "features/chat/media/video_page.h"
#include "features/chat/media/viewer_items.h"
#include "features/preferences/local_nicknames.h"
#include "features/safes/safe_media_store.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::chat {

QString viewerText(const QWidget* widget, const char* key, const i18n::TrArgs& args) {
    try {
        if (auto* c = ui::envOf(widget).container()) return c->read(i18n::translatorProvider).t(key, args);
    } catch (const std::exception&) {
        // No translations in this container: the key stands for itself.
    }
    return QString::fromUtf8(key);
}

LetterAvatar::LetterAvatar(int pixelSize, QWidget* parent) : QWidget(parent), pixelSize_(pixelSize) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LetterAvatar::setAuthor(const QString& name, const QString& id) {
    name_ = name;
    id_ = id;
    update();
}

void LetterAvatar::setPicture(QString url) {
    if (url == url_) return;
    url_ = std::move(url);
    update();
}

void LetterAvatar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (const auto pictures = url_.isEmpty() ? nullptr : pagePictures(this)) {
        const MediaPicture picture =
            pictures->thumbnail(url_, pictureCover(QSizeF(size()), devicePixelRatioF()), this);
        if (picture.status == MediaPicture::Status::ready) {
            QPainterPath circle;
            circle.addEllipse(QRectF(rect()));
            p.setClipPath(circle);
            drawCoveringImage(p, QRectF(rect()), picture.decoded->frames.front());
            return;
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv(int(qHash(id_) % 360), 120, 170));
    p.drawEllipse(QRectF(rect()));
    QFont f = font();
    f.setPixelSize(pixelSize_);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, name_.left(1).toUpper());
}

QString avatarUrlOf(const QWidget* widget, const std::optional<QString>& avatarId) {
    if (!avatarId || avatarId->isEmpty()) return {};
    auto* container = ui::envOf(widget).container();
    if (!container) return {};
    try {
        if (const auto rest = container->read(net::restPortProvider))
            return rest->mediaObjectUrl(avatarId).value_or(QString());
    } catch (const std::exception&) {
        // No REST endpoint in this container: the letter stands in.
    }
    return {};
}

QString viewerAuthorName(const contracts::MessageAuthor& author) {
    if (const QString* nickname = preferences::LocalNicknames::current().find(author.id);
        nickname && !nickname->trimmed().isEmpty())
        return *nickname;
    return author.displayName.isEmpty() ? author.username : author.displayName;
}

std::shared_ptr<MediaPictures> pagePictures(const QWidget* widget) {
    auto* container = ui::envOf(widget).container();
    if (!container) return nullptr;
    try {
        return container->read(mediaPicturesProvider);
    } catch (const std::exception&) {
        return nullptr;
    }
}

ViewerPage::ViewerPage(MediaViewer* viewer, int index, MediaViewerItem item)
    : QWidget(viewer), viewer_(viewer), index_(index), item_(std::move(item)) {
    setObjectName(QStringLiteral("media-viewer-page-") + QString::number(index));
    setFocusPolicy(Qt::NoFocus);
}

MediaViewer* ViewerPage::viewer() const {
    return viewer_.data();
}

namespace {

// The sealed picture that does not open here (its safe is locked, or its bytes do not open): a muted plate
// at the picture's proportions with a lock and what happened.
class UnreadablePlate final : public QWidget {
public:
    UnreadablePlate(const contracts::AttachmentPayload& attachment, QString text, QWidget* parent)
        : QWidget(parent), text_(std::move(text)), natural_(attachmentSizeOr(attachment, QSizeF(480, 320))) {
        setObjectName(QStringLiteral("safe-image-unreadable:") + attachment.id.value_or(QString()));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        const double s = std::min({1.0, width() / natural_.width(), height() / natural_.height()});
        const QSizeF size = natural_ * s;
        const QRectF box(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        QPainterPath clip;
        clip.addRoundedRect(box, ViewerPageMetrics::radius, ViewerPageMetrics::radius);
        p.fillPath(clip, t.step(800));
        paintAttachmentUnreadablePlate(p, box, text_, t);
    }

private:
    QString text_;
    QSizeF natural_;
};

}  // namespace

PhotoPage::PhotoPage(MediaViewer* viewer, int index, MediaViewerItem item)
    : ViewerPage(viewer, index, std::move(item)) {
    zoomAnim_ = std::make_unique<ui::Tween>([this](double v) {
        setZoom(fromOffset_ + (toOffset_ - fromOffset_) * v, fromScale_ + (toScale_ - fromScale_) * v);
    });
    tapTimer_.setSingleShot(true);
    connect(&tapTimer_, &QTimer::timeout, this, [this] { onTap(tapAt_); });
    if (item_.attachment.sealed) {
        unreadable_ = new UnreadablePlate(item_.attachment,
                                          viewerText(this, i18n::trKey("safe.file.unreadable")), this);
        unreadable_->hide();
    }
    holdTimer_.setSingleShot(true);
    holdTimer_.setInterval(500);
    connect(&holdTimer_, &QTimer::timeout, this, [this] {
        if (!pressAt_ || panning_ || dragging_) return;
        held_ = true;
        pressAt_.reset();
        if (this->viewer()) this->viewer()->showMenuAt(holdGlobal_.toPoint());
    });
}

PhotoPage::~PhotoPage() = default;

MediaPicture PhotoPage::sealedPicture() {
    auto* graph = ui::envOf(this).container();
    if (!graph || isUnreadableSafeFile(*graph, item_.attachment)) return {MediaPicture::Status::failed, {}};
    const auto store = graph->read(safes::safeMediaStoreProvider);
    if (!store) return {MediaPicture::Status::failed, {}};
    const auto picture = store->picture(item_.attachment, QSize(), this);
    using Status = safes::SafeMediaStore::Picture::Status;
    switch (picture.status) {
        case Status::ready:
            return {MediaPicture::Status::ready, picture.decoded};
        case Status::loading:
            return {MediaPicture::Status::loading, {}};
        case Status::failed:
            break;
    }
    return {MediaPicture::Status::failed, {}};
}

void PhotoPage::resizeEvent(QResizeEvent*) {
    if (unreadable_) unreadable_->setGeometry(rect());
}

QString PhotoPage::url() const {
    const auto pictures = pagePictures(this);
    return pictures ? pictures->absoluteUrl(item_.attachment.url) : QString(item_.attachment.url);
}

std::optional<QRectF> PhotoPage::pictureRect() const {
    if (!natural_ || natural_->width() <= 0 || natural_->height() <= 0 || width() <= 0 || height() <= 0)
        return std::nullopt;
    // Pictures are never enlarged.
    const double s = std::min({1.0, width() / natural_->width(), height() / natural_->height()});
    const QSizeF box = *natural_ * s;
    return QRectF(QPointF((width() - box.width()) / 2, (height() - box.height()) / 2), box);
}

void PhotoPage::setZoom(QPointF offset, double scale) {
    const bool was = isZoomed(scale_);
    offset_ = offset;
    scale_ = scale;
    if (was != isZoomed(scale_) && viewer()) viewer()->setZoomed(isZoomed(scale_));
    update();
}

void PhotoPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const ui::Tokens& t = ui::tokensOf(this);
    const auto pictures = item_.attachment.sealed ? nullptr : pagePictures(this);
    const MediaPicture picture = item_.attachment.sealed ? sealedPicture()
                                 : pictures              ? pictures->viewerPicture(url(), this)
                                                         : MediaPicture{MediaPicture::Status::failed, {}};
    if (unreadable_) unreadable_->setVisible(picture.status == MediaPicture::Status::failed);
    if (unreadable_ && picture.status == MediaPicture::Status::failed) return;
    // Drawn at rest or zoomed, rounded 10 (scaled with the zoom), with the scheme's ring shadow.
    const auto paintPicture = [&](const QImage& frame, const QRectF& rest) {
        const QPointF c(width() / 2.0, height() / 2.0);
        const QPointF topLeft = c + offset_ + (rest.topLeft() - c) * scale_ + QPointF(0, drag_);
        const QRectF drawn(topLeft, rest.size() * scale_);
        paintShadow(p, drawn, t.panelShadow);
        QPainterPath clip;
        clip.addRoundedRect(drawn, 10 * scale_, 10 * scale_);
        p.save();
        p.setClipPath(clip);
        p.drawImage(drawn, frame);
        p.restore();
    };
    if (picture.status == MediaPicture::Status::ready) {
        const QImage& frame = picture.decoded->frames.front();
        const QSizeF natural(frame.width(), frame.height());
        if (natural_ != natural) {
            natural_ = natural;
            if (viewer()) {
                QPointer<MediaViewer> v(viewer());
                const int index = index_;
                QMetaObject::invokeMethod(
                    v,
                    [v, index, natural] {
                        if (v) v->onDecoded(index, natural);
                    },
                    Qt::QueuedConnection);
            }
        }
        paintPicture(frame, *pictureRect());
        return;
    }
    // While the whole picture decodes (a page passed on a jump along the strip), a smaller decode of it
    // that is ready stands in at the attachment's proportions.
    if (const auto standIn = picture.status == MediaPicture::Status::loading && pictures
                                 ? pictures->standIn(url())
                                 : std::nullopt) {
        const QImage& frame = standIn->decoded->frames.front();
        const QSizeF natural = attachmentSizeOr(item_.attachment, QSizeF(frame.size()));
        const double s = std::min({1.0, width() / natural.width(), height() / natural.height()});
        const QSizeF box = natural * s;
        paintPicture(frame, QRectF(QPointF((width() - box.width()) / 2, (height() - box.height()) / 2), box));
        return;
    }
    if (picture.status == MediaPicture::Status::failed) {
        p.setPen(t.text);
        using M = ViewerPageMetrics;
        ui::paintAppIcon(
            p,
            QRectF(width() / 2.0 - M::failedBox / 2, height() / 2.0 - M::failedBox / 2 - M::failedLift,
                   M::failedBox, M::failedBox),
            ui::AppIconName::arrowClockwise, M::failedIcon, QColor(0xF2, 0xF3, 0xF5));
        return;
    }
    // Loading: a quarter ring at the centre.
    using M = ViewerPageMetrics;
    p.setPen(QPen(QColor(0xF2, 0xF3, 0xF5, 180), M::loadStroke, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(
        QRectF(width() / 2.0 - M::loadRing / 2, height() / 2.0 - M::loadRing / 2, M::loadRing, M::loadRing),
        90 * 16, -90 * 16);
}

void PhotoPage::paintShadow(QPainter& p, const QRectF& drawn, const ui::RingShadow& shadow) {
    if (std::abs(scale_ - 1) > 1e-6) {
        // Zoomed or zooming: the ring alone.
        p.save();
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(shadow.ring, 1));
        p.drawRoundedRect(drawn.adjusted(-0.5, -0.5, 0.5, 0.5), ViewerPageMetrics::radius * scale_ + 0.5,
                          ViewerPageMetrics::radius * scale_ + 0.5);
        p.restore();
        return;
    }
    // The shadow of a small box drawn once for every page, in nine pieces: the corners as they are, the
    // edges stretched along the picture's sides (the middle of the box is the picture's).
    const int reach = int(std::ceil(ui::ringShadowReach(shadow))) + 1;
    // The corner piece: the reach, the radius and a little more.
    const int corner = reach + int(ViewerPageMetrics::radius) + 2;
    const qreal dpr = devicePixelRatioF();
    static QImage shadowCache;
    static ui::RingShadow shadowOf;
    if (shadowOf != shadow || shadowCache.isNull() || shadowCache.devicePixelRatio() != dpr) {
        const int side = 2 * corner + 2;
        shadowCache = QImage(QSize(side, side) * dpr, QImage::Format_ARGB32_Premultiplied);
        shadowCache.setDevicePixelRatio(dpr);
        shadowCache.fill(Qt::transparent);
        QPainter q(&shadowCache);
        q.setRenderHint(QPainter::Antialiasing);
        paintRingShadow(q, QRectF(reach, reach, side - 2 * reach, side - 2 * reach),
                        ViewerPageMetrics::radius, shadow);
        shadowOf = shadow;
    }
    const QRectF outer = drawn.adjusted(-reach, -reach, reach, reach);
    if (outer.width() < 2 * corner || outer.height() < 2 * corner) {
        paintRingShadow(p, drawn, 10, shadow);  // a tiny picture: drawn directly
        return;
    }
    const qreal side = shadowCache.width() / dpr;
    const qreal c = corner;
    // The edges are even along their length: no smoothing needed to stretch them.
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const auto piece = [&](QRectF to, QRectF from) {
        p.drawImage(to, shadowCache, QRectF(from.topLeft() * dpr, from.size() * dpr));
    };
    const qreal mw = outer.width() - 2 * c, mh = outer.height() - 2 * c, ms = side - 2 * c;
    const qreal x0 = outer.left(), y0 = outer.top(), x1 = outer.right() - c, y1 = outer.bottom() - c;
    piece({x0, y0, c, c}, {0, 0, c, c});
    piece({x1, y0, c, c}, {side - c, 0, c, c});
    piece({x0, y1, c, c}, {0, side - c, c, c});
    piece({x1, y1, c, c}, {side - c, side - c, c, c});
    piece({x0 + c, y0, mw, c}, {c, 0, ms, c});
    piece({x0 + c, y1, mw, c}, {c, side - c, ms, c});
    piece({x0, y0 + c, c, mh}, {0, c, c, ms});
    piece({x1, y0 + c, c, mh}, {side - c, c, c, ms});
    p.restore();
}

void PhotoPage::animateTo(QPointF offset, double scale) {
    fromOffset_ = offset_;
    fromScale_ = scale_;
    toOffset_ = offset;
    toScale_ = scale;
    zoomAnim_->start(0, 1, std::chrono::milliseconds(200), ui::curves::easeOutCubic);
}

void PhotoPage::onDoubleTap(QPointF at) {
    if (isZoomed(scale_)) {
        animateTo({}, 1);
        return;
    }
    // 2.5× with the tapped point kept where it is.
    const QPointF centre(width() / 2.0, height() / 2.0);
    animateTo((at - centre) * (1 - 2.5), 2.5);
}

void PhotoPage::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !platform::isMobileShell(this)) {
        mousePressEvent(event);
        return;
    }
    // The second press of a double tap: the first one's tap does not count.
    tapTimer_.stop();
    pressAt_.reset();
    onDoubleTap(event->position());
}

void PhotoPage::wheelEvent(QWheelEvent* event) {
    event->accept();
    if (!natural_) return;
    zoomAnim_->stop();
    const auto rest = pictureRect();
    const ZoomGeometry g{size(), rest ? std::optional<QSizeF>(rest->size()) : std::nullopt, 5, false};
    const double factor = std::pow(2.0, event->angleDelta().y() / 480.0);
    const ZoomTarget target = zoomAround(g, offset_, scale_, event->position(), factor);
    setZoom(target.offset, target.scale);
}

void PhotoPage::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::RightButton) {
        if (viewer()) viewer()->showMenuAt(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    zoomAnim_->stop();
    pressAt_ = event->position();
    lastAt_ = event->position();
    panning_ = dragging_ = held_ = false;
    if (platform::isMobileShell(this)) {
        holdGlobal_ = event->globalPosition();
        holdTimer_.start();
    }
}

void PhotoPage::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!pressAt_) return;
    const QPointF at = event->position();
    const QPointF step = at - lastAt_;
    lastAt_ = at;
    const QPointF total = at - *pressAt_;
    if (isZoomed(scale_)) {
        if (!panning_ && std::hypot(total.x(), total.y()) < 8) return;
        panning_ = true;
        holdTimer_.stop();
        const auto rest = pictureRect();
        const ZoomGeometry g{size(), rest ? std::optional<QSizeF>(rest->size()) : std::nullopt, 5, false};
        setZoom(g.clamped(offset_ + step, scale_), scale_);
        return;
    }
    if (std::hypot(total.x(), total.y()) >= 8) holdTimer_.stop();
    if (!dragging_ && std::abs(total.y()) < 8) return;
    dragging_ = true;
    drag_ = total.y();
    if (viewer()) viewer()->setDragProgress(std::min(1.0, std::abs(drag_) / 120));
    update();
}

void PhotoPage::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    holdTimer_.stop();
    if (held_) {
        held_ = false;  // the press opened the menu: its release is no tap
        return;
    }
    if (!pressAt_ || event->button() != Qt::LeftButton) return;
    const QPointF at = event->position();
    const QPointF moved = at - *pressAt_;
    pressAt_.reset();
    QPointer<MediaViewer> v(viewer());
    if (dragging_) {
        dragging_ = false;
        if (std::abs(drag_) >= 120) {
            if (v) v->close();
            return;
        }
        drag_ = 0;
        if (v) v->setDragProgress(0);
        update();
        return;
    }
    if (panning_ || std::hypot(moved.x(), moved.y()) > 8) {
        panning_ = false;
        return;
    }
    // In the phone shell a tap counts once no second tap follows.
    if (platform::isMobileShell(this)) {
        tapAt_ = at;
        tapTimer_.start(QApplication::doubleClickInterval());
        return;
    }
    onTap(at);
}

QString pointText(QPointF p) {
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'f', 1).arg(p.y(), 0, 'f', 1);
}

QString rectText(const std::optional<QRectF>& r) {
    if (!r) return QStringLiteral("none");
    return QStringLiteral("(%1, %2, %3 x %4)")
        .arg(r->x(), 0, 'f', 1)
        .arg(r->y(), 0, 'f', 1)
        .arg(r->width(), 0, 'f', 1)
        .arg(r->height(), 0, 'f', 1);
}

void PhotoPage::onTap(QPointF at) {
    const auto rest = pictureRect();
    const bool outside = rest && !rest->contains(at);
    const QString image = natural_ ? QStringLiteral("%1 x %2").arg(natural_->width()).arg(natural_->height())
                                   : QStringLiteral("none");
    const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    logging::AppLogger::root().fine(QStringLiteral("media.viewer tap at=") + pointText(at) +
                                    QStringLiteral(" rect=") + rectText(rest) + QStringLiteral(" image=") +
                                    image + QStringLiteral(" zoomed=") + flag(isZoomed(scale_)) +
                                    QStringLiteral(" outside=") + flag(outside));
    QPointer<MediaViewer> v(viewer());
    if (!isZoomed(scale_) && outside && v) v->close();
}

ViewerPage* makeViewerPage(MediaViewer* viewer, int index, const MediaViewerItem& item,
                           std::optional<std::chrono::milliseconds> start) {
    if (item.attachment.type.startsWith(QStringLiteral("video/")))
        return makeVideoPage(viewer, index, item, start);
    return new PhotoPage(viewer, index, item);
}

}  // namespace talemo::chat
