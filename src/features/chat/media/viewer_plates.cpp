#include "features/chat/media/viewer_plates.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "core/i18n/number_text.h"
#include "features/chat/media/media_metrics.h"
#include "features/chat/media/media_pictures.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::chat {

QString megabytesOf(qint64 bytes, const QString& language) {
    const double m = double(bytes) / 1048576.0;
    if (m >= 10) return QString::number(static_cast<qint64>(std::round(m)));
    QString text = QString::number(m, 'f', 1);
    return i18n::decimalText(text, language);
}

namespace {

// One box blur of `radius` along the rows (the image transposed does the columns).
void boxBlurRows(QImage& image, int radius) {
    const int w = image.width(), h = image.height();
    if (radius < 1 || w < 2) return;
    std::vector<QRgb> line(static_cast<std::size_t>(w));
    const int span = 2 * radius + 1;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::copy(row, row + w, line.begin());
        int sums[4] = {0, 0, 0, 0};
        const auto at = [&](int x) { return line[std::size_t(std::clamp(x, 0, w - 1))]; };
        for (int x = -radius; x <= radius; ++x) {
            const QRgb c = at(x);
            sums[0] += qAlpha(c), sums[1] += qRed(c), sums[2] += qGreen(c), sums[3] += qBlue(c);
        }
        for (int x = 0; x < w; ++x) {
            row[x] = qRgba(sums[1] / span, sums[2] / span, sums[3] / span, sums[0] / span);
            const QRgb out = at(x - radius), in = at(x + radius + 1);
            sums[0] += qAlpha(in) - qAlpha(out);
            sums[1] += qRed(in) - qRed(out);
            sums[2] += qGreen(in) - qGreen(out);
            sums[3] += qBlue(in) - qBlue(out);
        }
    }
}

}  // namespace

QImage blurredImage(const QImage& image, double sigma) {
    if (image.isNull()) return {};
    // At a quarter (or less) of the size the blur needs a sigma of about 3: three box passes of radius r
    // give a sigma of sqrt(r * (r + 1)).
    const double factor = std::max(1.0, sigma / 3.0);
    const QSize small(std::max(1, int(image.width() / factor)), std::max(1, int(image.height() / factor)));
    QImage work = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                      .scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int radius = std::max(1, int(std::lround(sigma / factor * 0.9)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurRows(work, radius);
        work = work.transformed(QTransform(0, 1, 1, 0, 0, 0));
        boxBlurRows(work, radius);
        work = work.transformed(QTransform(0, 1, 1, 0, 0, 0));
    }
    return work.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void paintBlurredPreview(QPainter& painter, const QRectF& box, const QImage& blurred, double opacity) {
    if (blurred.isNull() || box.isEmpty()) return;
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.setClipRect(box, Qt::IntersectClip);
    drawCoveringImage(painter, box, blurred);
    painter.restore();
}

// --- load ring ---

ViewerLoadRing::ViewerLoadRing(QWidget* parent, QString key) : QWidget(parent) {
    setObjectName(std::move(key));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleDescription(QStringLiteral("button"));
    captionBox_ = new QWidget(this);
    captionBox_->setObjectName(QStringLiteral("phone-media-load-caption"));
    captionBox_->setAttribute(Qt::WA_TransparentForMouseEvents);
    captionBox_->hide();
    resize(sizeHint());
}

ViewerLoadRing::~ViewerLoadRing() = default;

QSize ViewerLoadRing::sizeHint() const {
    using M = ViewerPlateMetrics;
    if (caption_.isEmpty()) return {M::ring, M::ring};
    QFont f = font();
    f.setPixelSize(M::captionText);
    const int w = QFontMetrics(f).horizontalAdvance(caption_) + M::captionRoom;
    return {std::max(M::ring, w), M::ring + M::captionGap + M::captionHeight};
}

QRect ViewerLoadRing::target() const {
    return QRect((width() - ViewerPlateMetrics::ring) / 2, 0, ViewerPlateMetrics::ring,
                 ViewerPlateMetrics::ring);
}

void ViewerLoadRing::setProgress(std::optional<double> progress) {
    if (progress) progress = std::clamp(*progress, 0.0, 1.0);
    if (progress == progress_) return;
    progress_ = progress;
    syncTurn();
    update();
}

void ViewerLoadRing::setCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    captionBox_->setVisible(!caption_.isEmpty());
    captionBox_->setProperty("text", caption_);
    captionBox_->setAccessibleName(caption_);
    resize(sizeHint());
    captionBox_->setGeometry(0, ViewerPlateMetrics::captionTop, width(), ViewerPlateMetrics::captionHeight);
    update();
}

void ViewerLoadRing::setCancelLabel(const QString& label) {
    setAccessibleName(label);
}

bool ViewerLoadRing::turning() const {
    return turner_ && turner_->running();
}

void ViewerLoadRing::syncTurn() {
    const bool turn = !progress_ && !ui::reducedMotion() && isVisible();
    if (!turn) {
        if (turner_) turner_->stop();
        if (progress_ || ui::reducedMotion()) turn_ = 0;
        return;
    }
    if (turning()) return;
    if (!turner_) {
        turner_ = std::make_unique<ui::Tween>([this](double v) {
            turn_ = v;
            update();
            // Round and round: each turn starts the next.
            if (v >= 1)
                QMetaObject::invokeMethod(
                    this, [this] { syncTurn(); }, Qt::QueuedConnection);
        });
    }
    turner_->start(0, 1, std::chrono::milliseconds(1100), ui::curves::linear);
}

void ViewerLoadRing::showEvent(QShowEvent*) {
    syncTurn();
}

void ViewerLoadRing::hideEvent(QHideEvent*) {
    if (turner_) turner_->stop();
}

bool ViewerLoadRing::tapAt(QPoint at) {
    if (!isVisible() || !target().contains(at)) return false;
    if (onCancel) {
        auto cancel = onCancel;  // the cancel may remove the ring
        cancel();
    }
    return true;
}

void ViewerLoadRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(target());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1A, 0x1C, 0x20));
    using M = ViewerPlateMetrics;
    p.drawEllipse(box.center(), M::ringDisc, M::ringDisc);
    ui::paintAppIcon(p, box, ui::AppIconName::x, M::ringIcon, kPlateInk);
    const QRectF ring = box.adjusted(M::ringInset, M::ringInset, -M::ringInset, -M::ringInset);
    QColor track = kPlateInk;
    track.setAlphaF(0.2f);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(track, M::ringStroke));
    p.drawEllipse(ring);
    p.setPen(QPen(kPlateInk, M::ringStroke, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles run anticlockwise from three o'clock in sixteenths of a degree.
    if (progress_) {
        if (*progress_ > 0) p.drawArc(ring, 90 * 16, -int(std::lround(*progress_ * 360 * 16)));
    } else {
        const double start = turn_ * 360 - 90;  // clockwise from the top
        p.drawArc(ring, int(std::lround(-start * 16)), -90 * 16);
    }
    if (!caption_.isEmpty()) {
        QFont f = font();
        f.setPixelSize(M::captionText);
        p.setFont(f);
        p.setPen(kPlateInkSoft);
        p.drawText(QRectF(0, M::captionTop, width(), M::captionHeight), Qt::AlignHCenter | Qt::AlignVCenter,
                   caption_);
    }
}

// --- failure plate ---

ViewerLoadFailed::ViewerLoadFailed(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("phone-media-load-plate"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    messageBox_ = new QWidget(this);
    messageBox_->setObjectName(QStringLiteral("phone-media-load-failed"));
    messageBox_->setAttribute(Qt::WA_TransparentForMouseEvents);
    retryBox_ = new QWidget(this);
    retryBox_->setObjectName(QStringLiteral("phone-media-load-retry"));
    retryBox_->setAttribute(Qt::WA_TransparentForMouseEvents);
    retryBox_->setAccessibleDescription(QStringLiteral("button"));
}

void ViewerLoadFailed::setTexts(const QString& message, const QString& retry) {
    message_ = message;
    retry_ = retry;
    messageBox_->setProperty("text", message);
    messageBox_->setAccessibleName(message);
    retryBox_->setProperty("text", retry);
    retryBox_->setAccessibleName(retry);
    resize(sizeHint());
    update();
}

QSize ViewerLoadFailed::sizeHint() const {
    using M = ViewerPlateMetrics;
    QFont m = font();
    m.setPixelSize(M::messageText);
    m.setWeight(QFont::Medium);
    QFont r = font();
    r.setPixelSize(M::retryText);
    const int messageWidth = QFontMetrics(m).horizontalAdvance(message_);
    const int retryWidth = QFontMetrics(r).horizontalAdvance(retry_) + M::retryPadding;
    return {std::max({M::failedDisc, messageWidth + M::messageRoom, retryWidth}),
            M::failedDisc + M::gap + M::messageHeight + M::gap + M::retryHeight};
}

QRect ViewerLoadFailed::retryRect() const {
    using M = ViewerPlateMetrics;
    QFont r = font();
    r.setPixelSize(M::retryText);
    const int w = QFontMetrics(r).horizontalAdvance(retry_) + M::retryPadding;
    return QRect((width() - w) / 2, M::retryTop, w, M::retryHeight);
}

void ViewerLoadFailed::resizeEvent(QResizeEvent*) {
    messageBox_->setGeometry(0, ViewerPlateMetrics::messageTop, width(), ViewerPlateMetrics::messageHeight);
    retryBox_->setGeometry(retryRect());
}

bool ViewerLoadFailed::tapAt(QPoint at) {
    if (!isVisible() || !retryRect().contains(at)) return false;
    if (onRetry) {
        auto retry = onRetry;
        retry();
    }
    return true;
}

void ViewerLoadFailed::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    using M = ViewerPlateMetrics;
    const QRectF disc((width() - M::failedDisc) / 2.0, 0, M::failedDisc, M::failedDisc);
    p.setPen(Qt::NoPen);
    p.setBrush(kPlatePlaque);
    p.drawEllipse(disc);
    ui::paintAppIcon(p, disc, ui::AppIconName::arrowClockwise, M::failedIcon, kPlateInk);
    QFont m = font();
    m.setPixelSize(M::messageText);
    m.setWeight(QFont::Medium);
    p.setFont(m);
    p.setPen(kPlateInk);
    p.drawText(QRectF(0, M::messageTop, width(), M::messageHeight), Qt::AlignHCenter | Qt::AlignVCenter,
               message_);
    const QRectF button = QRectF(retryRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor border = kPlateInk;
    border.setAlphaF(0.3f);
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(button, M::retryRadius, M::retryRadius);
    QFont r = font();
    r.setPixelSize(M::retryText);
    p.setFont(r);
    p.setPen(kPlateInk);
    p.drawText(button, Qt::AlignCenter, retry_);
}

}  // namespace talemo::chat
