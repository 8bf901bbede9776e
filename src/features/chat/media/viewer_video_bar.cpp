#include "features/chat/media/viewer_video_bar.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "features/chat/media/media_metrics.h"
#include "shared/widgets/app_icon.h"

namespace talemo::chat {

namespace {

const QColor kBarInk(0xF2, 0xF3, 0xF5);

QFont barFont(int weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(ViewerVideoBarMetrics::text);
    font.setWeight(QFont::Weight(weight));
    return font;
}

}  // namespace

// One line of plain text in the bar's ink, kept at the width of its widest time.
class BarLabel : public QWidget {
public:
    BarLabel(QString key, QWidget* parent) : QWidget(parent) {
        setObjectName(std::move(key));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setText(const QString& text) {
        if (text == text_) return;
        text_ = text;
        setAccessibleName(text);
        update();
    }
    const QString& text() const { return text_; }
    int widthFor() const { return QFontMetrics(barFont()).horizontalAdvance(text_) + 1; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(barFont());
        p.setPen(kBarInk);
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text_);
    }

private:
    QString text_;
};

// A 44 × 44 tap square with its icon, or the rate chip (a pill with the rate in a 44-high tap area).
class BarButton : public QWidget {
public:
    BarButton(QString key, QWidget* parent) : QWidget(parent) {
        setObjectName(std::move(key));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }
    ui::AppIconName icon = ui::AppIconName::x;
    QString chip;  // set for the rate chip
    std::function<void()> onTap;
    int chipWidth() const {
        return QFontMetrics(barFont(600)).horizontalAdvance(chip) + ViewerVideoBarMetrics::chipPadding +
               ViewerVideoBarMetrics::chipRoom;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (chip.isEmpty()) {
            ui::paintAppIcon(p, QRectF(rect()), icon, ViewerVideoBarMetrics::buttonIcon, kBarInk);
            return;
        }
        const QRectF pill(0.5, (height() - ViewerVideoBarMetrics::chipHeight) / 2.0 + 0.5, width() - 1,
                          ViewerVideoBarMetrics::chipHeight - 1);
        QColor border = kBarInk;
        border.setAlphaF(0.3f);
        p.setPen(QPen(border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(pill, ViewerVideoBarMetrics::chipRadius, ViewerVideoBarMetrics::chipRadius);
        p.setFont(barFont(600));
        p.setPen(kBarInk);
        p.drawText(pill, Qt::AlignCenter | Qt::TextSingleLine, chip);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap) onTap();
    }
};

// The track: painted bands and thumb; a press that moves more than a few pixels is a drag (a scrub),
// else a tap (a seek) on release.
class BarTrack : public QWidget {
public:
    BarTrack(ViewerVideoBar* bar, QWidget* parent) : QWidget(parent), bar_(bar) {
        setObjectName(QStringLiteral("phone-media-track"));
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double w = width(), h = height();
        const double progress = bar_->playedFraction();
        const double buffered = bar_->bufferedFraction();
        const auto band = [&](double to, double alpha) {
            QColor c = kBarInk;
            c.setAlphaF(float(alpha));
            QPainterPath path;
            using M = ViewerVideoBarMetrics;
            path.addRoundedRect(QRectF(0, h / 2 - M::trackBand / 2, to, M::trackBand), M::trackBand / 2,
                                M::trackBand / 2);
            p.fillPath(path, c);
        };
        band(w, 0.3);
        band(w * std::max(buffered, progress), 0.5);
        band(w * progress, 1);
        const double d = bar_->thumbDiameter();
        p.setPen(Qt::NoPen);
        p.setBrush(kBarInk);
        p.drawEllipse(QPointF(w * progress, h / 2), d / 2, d / 2);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        pressAt_ = e->globalPosition();
        dragging_ = false;
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!pressAt_) return;
        if (!dragging_ && std::abs(e->globalPosition().x() - pressAt_->x()) < 4) return;
        dragging_ = true;
        bar_->scrubToPoint(e->globalPosition());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!pressAt_ || e->button() != Qt::LeftButton) return;
        pressAt_.reset();
        if (dragging_) {
            dragging_ = false;
            bar_->scrubEndDrag();
            return;
        }
        bar_->tapTrack(e->globalPosition());
    }
    void hideEvent(QHideEvent*) override { cancel(); }
    void leaveEvent(QEvent*) override {
        // The pointer is grabbed while pressed; a leave without a press changes nothing.
    }

private:
    // A drag that ends without its release (the track hidden) ends like a released one.
    void cancel() {
        pressAt_.reset();
        if (dragging_) {
            dragging_ = false;
            bar_->scrubEndDrag();
        }
    }

    ViewerVideoBar* bar_;
    std::optional<QPointF> pressAt_;
    bool dragging_ = false;
};

QString viewerRateLabel(double rate) {
    if (std::isfinite(rate) && rate == std::floor(rate) && std::abs(rate) < 1e15)
        return QString::number(qint64(rate)) + QChar(0x00D7);
    return QString::number(rate, 'g', QLocale::FloatingPointShortest) + QChar(0x00D7);
}

ViewerVideoBar::ViewerVideoBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("phone-media-bar"));
    time_ = new BarLabel(QStringLiteral("phone-media-time"), this);
    length_ = new BarLabel(QStringLiteral("phone-media-length"), this);
    track_ = new BarTrack(this, this);
    sound_ = new BarButton(QStringLiteral("phone-media-sound"), this);
    sound_->onTap = [this] {
        if (onMute) onMute();
    };
    rateChip_ = new BarButton(QStringLiteral("phone-media-rate"), this);
    rateChip_->onTap = [this] {
        if (onRate) onRate();
    };
    rotate_ = new BarButton(QStringLiteral("phone-media-rotate"), this);
    rotate_->onTap = [this] {
        if (onRotate) onRotate();
    };
    refresh();
}

ViewerVideoBar::~ViewerVideoBar() {
    disconnect(listening_);
}

void ViewerVideoBar::setControls(ViewerVideoControls* controls) {
    if (controls == controls_) return;
    disconnect(listening_);
    controls_ = controls;
    scrub_.reset();  // a drag over the former page is forgotten, without a seek
    if (controls_)
        listening_ = connect(controls_, &ViewerVideoControls::changed, this, [this] { onControls(); });
    refresh();
}

void ViewerVideoBar::setRate(double rate) {
    rate_ = rate;
    refresh();
}

void ViewerVideoBar::setMuted(bool muted) {
    muted_ = muted;
    refresh();
}

void ViewerVideoBar::setLandscape(bool landscape) {
    landscape_ = landscape;
    refresh();
}

void ViewerVideoBar::setLabels(QString sound, QString speed, QString rotate) {
    sound_->setAccessibleName(sound);
    rateChip_->setAccessibleName(speed);
    rotate_->setAccessibleName(rotate);
}

void ViewerVideoBar::setTrailing(std::vector<QWidget*> views) {
    for (const QPointer<QWidget>& old : trailing_)
        if (old && std::find(views.begin(), views.end(), old.data()) == views.end()) old->deleteLater();
    trailing_.clear();
    for (QWidget* v : views) {
        v->setParent(this);
        v->show();
        trailing_.emplace_back(v);
    }
    relayout();
}

void ViewerVideoBar::onControls() {
    refresh();
}

std::chrono::milliseconds ViewerVideoBar::length() const {
    return controls_ ? controls_->playback().duration : std::chrono::milliseconds(0);
}

std::chrono::milliseconds ViewerVideoBar::at(double fraction) const {
    return std::chrono::milliseconds(qint64(std::llround(double(length().count()) * fraction)));
}

std::optional<QRectF> ViewerVideoBar::trackRect() const {
    if (!track_ || track_->width() <= 0 || track_->height() <= 0) return std::nullopt;
    return QRectF(QPointF(track_->mapToGlobal(QPoint(0, 0))), QSizeF(track_->size()));
}

std::optional<double> ViewerVideoBar::partAt(QPointF global) const {
    const auto r = trackRect();
    if (!r || r->width() <= 0) return std::nullopt;
    return std::clamp((global.x() - r->left()) / r->width(), 0.0, 1.0);
}

double ViewerVideoBar::playedFraction() const {
    if (scrub_) return *scrub_;
    const auto l = length();
    if (!controls_ || l.count() <= 0) return 0;
    return std::clamp(double(controls_->playback().position.count()) / double(l.count()), 0.0, 1.0);
}

double ViewerVideoBar::bufferedFraction() const {
    const auto l = length();
    if (!controls_ || l.count() <= 0) return 0;
    return std::clamp(double(controls_->playback().buffered.count()) / double(l.count()), 0.0, 1.0);
}

std::chrono::milliseconds ViewerVideoBar::shownTime() const {
    if (scrub_) return at(*scrub_);
    return controls_ ? controls_->playback().position : std::chrono::milliseconds(0);
}

void ViewerVideoBar::tapTrack(QPointF global) {
    const auto f = partAt(global);
    if (!f || !controls_ || length().count() <= 0) return;
    controls_->seekTo(at(*f));
}

void ViewerVideoBar::scrubToPoint(QPointF global) {
    const auto f = partAt(global);
    const auto r = trackRect();
    if (!f || !r || !controls_ || length().count() <= 0) return;
    scrub_ = f;
    refresh();
    const auto p = at(*f);
    QPointer<ViewerVideoBar> self(this);
    controls_->scrubTo(p);
    if (self && onScrub) onScrub(ViewerScrub{*r, *f, p});
}

void ViewerVideoBar::scrubEndDrag() {
    if (!scrub_) return;
    const double f = *scrub_;
    scrub_.reset();
    refresh();
    QPointer<ViewerVideoBar> self(this);
    if (onScrub) onScrub(std::nullopt);
    if (self && controls_) controls_->scrubEnd(at(f));
}

QSize ViewerVideoBar::sizeHint() const {
    return QSize(ViewerVideoBarMetrics::width,
                 landscape_ ? ViewerVideoBarMetrics::landscapeHeight : ViewerVideoBarMetrics::height);
}

void ViewerVideoBar::resizeEvent(QResizeEvent*) {
    relayout();
}

void ViewerVideoBar::refresh() {
    time_->setText(formatVideoTime(shownTime()));
    length_->setText(formatVideoTime(length()));
    sound_->icon = muted_ ? ui::AppIconName::speakerSlash : ui::AppIconName::speakerHigh;
    rateChip_->chip = viewerRateLabel(rate_);
    rotate_->icon = landscape_ ? ui::AppIconName::arrowsInSimple : ui::AppIconName::arrowsOutSimple;
    sound_->update();
    rateChip_->update();
    rotate_->update();
    track_->update();
    relayout();
}

void ViewerVideoBar::relayout() {
    const int w = width();
    using M = ViewerVideoBarMetrics;
    const int inset = landscape_ ? 0 : M::side;
    const int timeW = time_->widthFor(), lengthW = length_->widthFor();
    time_->setGeometry(inset, 0, timeW, M::lineHeight);
    length_->setGeometry(w - inset - lengthW, 0, lengthW, M::lineHeight);
    const int trackLeft = inset + timeW + M::trackGap;
    track_->setGeometry(trackLeft, 0, std::max(0, w - inset - lengthW - M::trackGap - trackLeft),
                        M::lineHeight);
    const int rowTop = M::lineHeight + (landscape_ ? 0 : M::rowGap);
    const int side = landscape_ ? 0 : M::rowSide;
    sound_->setGeometry(side, rowTop, M::button, M::button);
    rateChip_->setGeometry(side + M::button + M::chipGap, rowTop, rateChip_->chipWidth(), M::button);
    int right = w - side - M::button;
    rotate_->setGeometry(right, rowTop, M::button, M::button);
    for (auto it = trailing_.rbegin(); it != trailing_.rend(); ++it) {
        QWidget* v = *it;
        if (!v) continue;
        const QSize s = v->sizeHint().isValid() ? v->sizeHint() : QSize(M::button, M::button);
        right -= s.width();
        v->setGeometry(right, rowTop + (M::button - std::min(M::button, s.height())) / 2, s.width(),
                       std::min(M::button, s.height()));
    }
}

ViewerScrubPreview::ViewerScrubPreview(QWidget* frame, std::chrono::milliseconds at, QWidget* parent)
    : QWidget(parent), frame_(frame), at_(at) {
    setObjectName(QStringLiteral("phone-media-scrub"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    box_ = new QWidget(this);
    box_->setObjectName(QStringLiteral("phone-media-scrub-frame"));
    box_->setAttribute(Qt::WA_TransparentForMouseEvents);
    box_->setGeometry(0, 0, ViewerVideoBarMetrics::previewWidth, ViewerVideoBarMetrics::previewHeight);
    if (frame_) {
        frame_->setParent(box_);
        frame_->setGeometry(box_->rect());
        frame_->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The frame is clipped to the box's rounded corners.
        QPainterPath corners;
        corners.addRoundedRect(QRectF(box_->rect()), ViewerVideoBarMetrics::previewRadius,
                               ViewerVideoBarMetrics::previewRadius);
        frame_->setMask(QRegion(corners.toFillPolygon().toPolygon()));
        frame_->show();
    }
    const int textH = QFontMetrics(barFont()).height();
    resize(ViewerVideoBarMetrics::previewWidth,
           ViewerVideoBarMetrics::previewHeight + ViewerVideoBarMetrics::previewTimeGap + textH);
    time_ = new BarLabel(QStringLiteral("phone-media-scrub-time"), this);
    showTime();
}

void ViewerScrubPreview::setAt(std::chrono::milliseconds at) {
    if (at == at_) return;
    at_ = at;
    showTime();
}

// The time under the frame, centred.
void ViewerScrubPreview::showTime() {
    const QString text = formatVideoTime(at_);
    setAccessibleName(text);
    time_->setText(text);
    const int w = std::min(width(), time_->widthFor());
    using M = ViewerVideoBarMetrics;
    time_->setGeometry((width() - w) / 2, M::previewHeight + M::previewTimeGap, w,
                       height() - M::previewHeight - M::previewTimeGap);
}

QString ViewerScrubPreview::timeText() const {
    return time_->text();
}

void ViewerScrubPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(
        QRectF(0, 0, ViewerVideoBarMetrics::previewWidth, ViewerVideoBarMetrics::previewHeight),
        ViewerVideoBarMetrics::previewRadius, ViewerVideoBarMetrics::previewRadius);
    p.fillPath(box, QColor(0x1B, 0x1D, 0x21));
}

QPoint scrubPreviewPosition(const ViewerScrub& scrub, QSize viewer, QSize preview) {
    const double point = scrub.track.left() + scrub.track.width() * scrub.fraction;
    const double left = std::clamp(point - preview.width() / 2.0, 8.0,
                                   std::max(8.0, double(viewer.width() - preview.width() - 8)));
    const double bottom = scrub.track.center().y() - 22;
    return QPoint(int(std::lround(left)), int(std::lround(bottom - preview.height())));
}

}  // namespace talemo::chat
