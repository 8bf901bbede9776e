#include "features/chat/link_preview/link_lightbox.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/state/provider_container.h"
#include "features/chat/link_preview/link_preview_metrics.h"
#include "features/chat/media/media_pictures.h"
#include "features/chat/media/photo_zoom.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/popover_card.h"

namespace talemo::chat {

namespace {

using Box = LinkLightboxMetrics;

class LightboxClose final : public QWidget {
public:
    explicit LightboxClose(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("link-preview-lightbox-close"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(Box::close, Box::close);
    }
    std::function<void()> onPress;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, underMouse() ? Box::closeHoverAlpha : 0));
        p.drawEllipse(rect());
        ui::paintAppIcon(p, QRectF(rect()), ui::AppIconName::close, Box::closeGlyph, QColor(255, 255, 255));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onPress) onPress();
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
};

// The picture over a dimmed window, with no card: a press and release outside the picture (not a drag)
// closes it.
class LinkLightbox final : public ui::PopoverCard {
public:
    LinkLightbox(QString url, LinkPreviewEnv env)
        : ui::PopoverCard(QStringLiteral("link-preview-lightbox")),
          url_(std::move(url)),
          env_(std::move(env)) {
        setObjectName(QStringLiteral("link-preview-lightbox"));
        setBackdrop(QColor(0, 0, 0, 217));
        close_ = new LightboxClose(this);
        close_->onPress = [this] { close(); };
        ui::setPlainToolTip(close_, ui::envOf(this).text("common.close"));
    }

protected:
    // The lightbox has no card: the picture is painted and the close button placed around it.
    QRect placeCard(QWidget& card) override { return card.geometry(); }
    void placeAround() override {
        close_->move(width() - Box::closeInset - close_->width(), Box::closeInset);
    }
    // The lightbox closes on the release, once it knows the press was no drag.
    bool pressCloses(QPoint) const override { return false; }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintBackdrop(p);
        const QImage image = picture();
        if (image.isNull()) return;
        const QRectF box = pictureRect(image.size());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(box, image);
    }

    void wheelEvent(QWheelEvent* e) override {
        const QImage image = picture();
        if (image.isNull()) return;
        const double factor = std::pow(1.0015, e->angleDelta().y());
        const chat::ZoomTarget t = chat::zoomAround(geometryFor(image.size()), offset_, scale_,
                                                    e->position() - viewArea().topLeft(), factor);
        offset_ = t.offset;
        scale_ = t.scale;
        update();
    }

    void mousePressEvent(QMouseEvent* e) override {
        PopoverCard::mousePressEvent(e);
        press_ = e->position();
        pressOffset_ = offset_;
        dragged_ = false;
    }

    void mouseMoveEvent(QMouseEvent* e) override {
        if (!(e->buttons() & Qt::LeftButton) || !chat::isZoomed(scale_)) return;
        const QPointF moved = e->position() - press_;
        if (std::hypot(moved.x(), moved.y()) > 4) dragged_ = true;
        const QImage image = picture();
        if (image.isNull()) return;
        offset_ = geometryFor(image.size()).clamped(pressOffset_ + moved, scale_);
        update();
    }

    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton || dragged_) return;
        const QImage image = picture();
        // A press outside the picture closes the lightbox.
        if (image.isNull() || !pictureRect(image.size()).contains(e->position())) close();
    }

private:
    QImage picture() const {
        if (!env_.usable()) return {};
        std::shared_ptr<chat::MediaPictures> pictures;
        try {
            pictures = env_.container->read(chat::previewPicturesProvider);
        } catch (const std::exception&) {
            return {};
        }
        if (!pictures) return {};
        const chat::MediaPicture p = pictures->picture(url_, const_cast<LinkLightbox*>(this));
        if (p.status != chat::MediaPicture::Status::ready || !p.decoded || p.decoded->frames.empty())
            return {};
        return p.decoded->frames.front();
    }

    QRectF viewArea() const {
        return QRectF(rect()).adjusted(Box::margin, Box::margin, -Box::margin, -Box::margin);
    }

    chat::ZoomGeometry geometryFor(QSize natural) const {
        chat::ZoomGeometry g;
        g.viewport = viewArea().size();
        g.natural = QSizeF(natural);
        g.fill = false;
        return g;
    }

    QRectF pictureRect(QSize natural) const {
        const chat::ZoomGeometry g = geometryFor(natural);
        const QSizeF base = g.picture();
        const QSizeF shown(base.width() * scale_, base.height() * scale_);
        const QPointF centre = viewArea().center() + offset_;
        return QRectF(centre.x() - shown.width() / 2, centre.y() - shown.height() / 2, shown.width(),
                      shown.height());
    }

    QString url_;
    LinkPreviewEnv env_;
    LightboxClose* close_ = nullptr;
    double scale_ = 1;
    QPointF offset_;
    QPointF press_, pressOffset_;
    bool dragged_ = false;
};

}  // namespace

void openLinkLightbox(QWidget* from, const QString& pictureUrl, LinkPreviewEnv env) {
    if (!from || pictureUrl.isEmpty() || !previewImageAllowed(pictureUrl)) return;
    ui::envOf(from).layers().push(new LinkLightbox(pictureUrl, std::move(env)));
}

}  // namespace talemo::chat
