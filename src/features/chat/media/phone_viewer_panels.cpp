#include "features/chat/media/phone_viewer_panels.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "features/chat/media/media_metrics.h"
#include "features/chat/media/media_pictures.h"
#include "features/chat/media/viewer_pages.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::chat {

namespace {

const QColor kInk(0xF2, 0xF3, 0xF5);
const QColor kEmptyThumb(0x1B, 0x1D, 0x21);
constexpr double kPitch = PhoneViewerPanelsMetrics::pitch;  // a 40-wide thumbnail and its 4 of gap

QFont chipFont() {
    QFont font;
    font.setPixelSize(PhoneViewerPanelsMetrics::chipText);
    font.setWeight(QFont::DemiBold);
    return font;
}

// One thumbnail: the picture (a video's thumbnail) covering a rounded square, or the plain empty square.
class StripThumb : public QWidget {
public:
    StripThumb(int place, contracts::AttachmentPayload attachment, QWidget* parent)
        : QWidget(parent), place_(place), attachment_(std::move(attachment)) {
        setObjectName(QStringLiteral("phone-media-thumb:") + QString::number(place));
        setCursor(Qt::PointingHandCursor);
    }
    bool current = false;
    std::function<void(int)> onTap;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!current) p.setOpacity(0.6);
        const QRectF box(rect());
        QPainterPath shape;
        shape.addRoundedRect(box, PhoneViewerPanelsMetrics::thumbRadius,
                             PhoneViewerPanelsMetrics::thumbRadius);
        p.fillPath(shape, kEmptyThumb);
        const bool video = attachment_.type.startsWith(QStringLiteral("video/"));
        QString url;
        if (!attachment_.sealed)
            url = video ? attachment_.thumbUrl.value_or(QString()) : QString(attachment_.url);
        if (const auto pictures = pagePictures(this); pictures && !url.isEmpty()) {
            const MediaPicture pic = pictures->thumbnail(pictures->absoluteUrl(url),
                                                         pictureCover(box.size(), devicePixelRatioF()), this);
            if (pic.status == MediaPicture::Status::ready) {
                p.save();
                p.setClipPath(shape);
                drawCoveringImage(p, box, pic.decoded->frames.front());
                p.restore();
            }
        }
        if (current) {
            using M = PhoneViewerPanelsMetrics;
            p.setPen(QPen(kInk, M::currentRing));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(M::currentRingInset, M::currentRingInset, -M::currentRingInset,
                                           -M::currentRingInset),
                              M::currentRingRadius, M::currentRingRadius);
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap) onTap(place_);
    }

private:
    int place_;
    contracts::AttachmentPayload attachment_;
};

}  // namespace

QString viewerScaleLabel(double factor) {
    const long tenths = std::lround(factor * 10);
    const QString number =
        tenths % 10 == 0 ? QString::number(tenths / 10) : QString::number(tenths / 10.0, 'f', 1);
    return number + QChar(0x00D7);
}

double albumStripInset(int count, double width) {
    using M = PhoneViewerPanelsMetrics;
    // The thumbnails, their gaps and the current one's growth.
    const double total = count * double(M::thumb) + std::max(0, count - 1) * double(M::thumbGap) +
                         (M::currentThumb - M::thumb);
    return total < width ? (width - total) / 2 : width / 2 - M::currentThumb / 2;
}

double albumStripTarget(int place, int count, double width) {
    const double inset = albumStripInset(count, width);
    const double range = std::max(0.0, 2 * inset + count * kPitch - width);
    return std::clamp(place * kPitch + PhoneViewerPanelsMetrics::currentThumb / 2 - width / 2 + inset, 0.0,
                      range);
}

ViewerAlbumStrip::ViewerAlbumStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("phone-media-strip"));
    tween_ = std::make_unique<ui::Tween>([this](double v) {
        scroll_ = v;
        layoutThumbs();
    });
}

ViewerAlbumStrip::~ViewerAlbumStrip() = default;

void ViewerAlbumStrip::setAlbum(std::vector<contracts::AttachmentPayload> items, int place) {
    const bool newAlbum = items.size() != items_.size() ||
                          !std::equal(items.begin(), items.end(), items_.begin(),
                                      [](const auto& a, const auto& b) { return a.url == b.url; });
    if (newAlbum) {
        for (QWidget* t : thumbs_) t->deleteLater();
        thumbs_.clear();
        items_ = std::move(items);
        for (int i = 0; i < int(items_.size()); ++i) {
            auto* thumb = new StripThumb(i, items_[std::size_t(i)], this);
            thumb->onTap = [this](int at) {
                if (onGoTo) onGoTo(at);
            };
            thumb->show();
            thumbs_.push_back(thumb);
        }
        framed_ = false;
    }
    const bool moved = place != place_;
    place_ = place;
    for (int i = 0; i < int(thumbs_.size()); ++i)
        static_cast<StripThumb*>(thumbs_[std::size_t(i)])->current = i == place_;
    layoutThumbs();
    if (!moved && framed_) return;
    // After the strip's frame: the first time a jump, later a scroll of 220 ms.
    QPointer<ViewerAlbumStrip> self(this);
    const bool animate = framed_;
    ui::afterNextFrame(this, [self, animate] {
        if (!self) return;
        self->framed_ = true;
        self->scrollTo(albumStripTarget(self->place_, int(self->items_.size()), self->width()), animate);
    });
}

void ViewerAlbumStrip::scrollTo(double target, bool animate) {
    if (!animate) {
        tween_->stop();
        scroll_ = target;
        layoutThumbs();
        return;
    }
    tween_->start(scroll_, target, std::chrono::milliseconds(220), ui::curves::easeOutCubic);
}

void ViewerAlbumStrip::resizeEvent(QResizeEvent*) {
    layoutThumbs();
}

void ViewerAlbumStrip::layoutThumbs() {
    const double inset = albumStripInset(int(thumbs_.size()), width());
    for (int i = 0; i < int(thumbs_.size()); ++i) {
        auto* thumb = static_cast<StripThumb*>(thumbs_[std::size_t(i)]);
        using M = PhoneViewerPanelsMetrics;
        const int side = thumb->current ? M::currentThumb : M::thumb;
        const double slot = inset + i * kPitch - scroll_;
        thumb->setGeometry(int(std::lround(slot + (kPitch - side) / 2)), (M::stripHeight - side) / 2, side,
                           side);
        thumb->update();
    }
}

namespace {

QFont captionFont() {
    QFont font;
    font.setPixelSize(PhoneViewerPanelsMetrics::captionText);
    return font;
}

constexpr int kCaptionSide = PhoneViewerPanelsMetrics::captionSide;
constexpr int kCollapsedLines = 6;

}  // namespace

struct ViewerCaption::Lines {
    std::vector<std::pair<int, int>> ranges;  // start and length of each line in the text
    double lineHeight = 21;
};

ViewerCaption::Lines ViewerCaption::layout(int width) const {
    Lines out;
    out.lineHeight = 15 * 1.4;
    QTextLayout text(text_, captionFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text.setTextOption(option);
    text.beginLayout();
    for (QTextLine line = text.createLine(); line.isValid(); line = text.createLine()) {
        line.setLineWidth(std::max(1, width - 2 * kCaptionSide));
        out.ranges.emplace_back(line.textStart(), line.textLength());
    }
    text.endLayout();
    return out;
}

ViewerCaption::ViewerCaption(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("phone-media-caption"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ViewerCaption::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    expanded_ = false;  // another caption starts folded
    scroll_ = 0;
    setAccessibleName(text);
    refit();
}

void ViewerCaption::setScreenHeight(int height) {
    screenHeight_ = height;
    refit();
}

int ViewerCaption::lineCount() const {
    return int(layout(width()).ranges.size());
}

int ViewerCaption::shownLines() const {
    const int lines = lineCount();
    return expanded_ ? lines : std::min(lines, kCollapsedLines);
}

int ViewerCaption::heightForWidth(int width) const {
    const Lines lines = layout(width);
    const int n = int(lines.ranges.size());
    const int shown = expanded_ ? n : std::min(n, kCollapsedLines);
    const int full = int(std::ceil(shown * lines.lineHeight));
    return expanded_ ? std::min(full, int(screenHeight_ * 0.4)) : full;
}

void ViewerCaption::refit() {
    const int h = heightForWidth(width());
    if (h != height()) resize(width(), h);
    setFixedHeight(h);
    const int full = int(std::ceil(lineCount() * layout(width()).lineHeight));
    scroll_ = std::clamp(scroll_, 0, std::max(0, full - h));
    updateGeometry();
    update();
}

void ViewerCaption::resizeEvent(QResizeEvent*) {
    const int h = heightForWidth(width());
    if (h != height()) setFixedHeight(h);
}

void ViewerCaption::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
    expanded_ = !expanded_;
    scroll_ = 0;
    refit();
}

void ViewerCaption::wheelEvent(QWheelEvent* e) {
    if (!expanded_) return;
    const int full = int(std::ceil(lineCount() * layout(width()).lineHeight));
    const int next = std::clamp(scroll_ - e->angleDelta().y() / 4, 0, std::max(0, full - height()));
    if (next == scroll_) return;
    e->accept();
    scroll_ = next;
    update();
}

void ViewerCaption::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(captionFont());
    p.setPen(kInk);
    p.setClipRect(rect());
    const Lines lines = layout(width());
    const int n = int(lines.ranges.size());
    const int shown = expanded_ ? n : std::min(n, kCollapsedLines);
    const QFontMetrics metrics(captionFont());
    const int textWidth = width() - 2 * kCaptionSide;
    for (int i = 0; i < shown; ++i) {
        QString line = text_.mid(lines.ranges[std::size_t(i)].first, lines.ranges[std::size_t(i)].second);
        // The last folded line ends in an ellipsis when more follows.
        if (!expanded_ && i == shown - 1 && n > shown)
            line = metrics.elidedText(text_.mid(lines.ranges[std::size_t(i)].first).simplified(),
                                      Qt::ElideRight, textWidth);
        const double y = i * lines.lineHeight - scroll_;
        p.drawText(QRectF(kCaptionSide, y, textWidth, lines.lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   line.trimmed());
    }
}

ViewerScaleChip::ViewerScaleChip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("phone-media-scale"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFactor(1);
}

void ViewerScaleChip::setFactor(double factor) {
    text_ = viewerScaleLabel(factor);
    setAccessibleName(text_);
    resize(sizeHint());
    update();
}

QSize ViewerScaleChip::sizeHint() const {
    const QFontMetrics m(chipFont());
    return QSize(m.horizontalAdvance(text_) + PhoneViewerPanelsMetrics::chipPaddingX,
                 m.height() + PhoneViewerPanelsMetrics::chipPaddingY);
}

void ViewerScaleChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(rect()), PhoneViewerPanelsMetrics::chipRadius,
                        PhoneViewerPanelsMetrics::chipRadius);
    p.fillPath(pill, QColor(0x0B, 0x0C, 0x0E, 184));  // the viewer's plaque
    p.setFont(chipFont());
    p.setPen(kInk);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

}  // namespace talemo::chat
