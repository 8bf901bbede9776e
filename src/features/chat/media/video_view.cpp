#include "features/chat/media/video_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "features/chat/media/media_metrics.h"
#include "features/chat/media/video_handle.h"
#include "features/chat/media/viewer_items.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::chat {

VideoSurface::VideoSurface(MediaVideoHandle* handle, QColor ground, QWidget* parent)
    : QWidget(parent), ground_(ground) {
    setObjectName(QStringLiteral("video-surface"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setHandle(handle);
}

void VideoSurface::setHandle(MediaVideoHandle* handle) {
    disconnect(frames_);
    handle_ = handle;
    if (handle) {
        frames_ = connect(handle, &MediaVideoHandle::frameChanged, this, qOverload<>(&QWidget::update));
        handle->setFrameSize(size() * devicePixelRatioF());
    }
    update();
}

void VideoSurface::resizeEvent(QResizeEvent*) {
    if (handle_) handle_->setFrameSize(size() * devicePixelRatioF());
}

void VideoSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (ground_.alpha() > 0) p.fillRect(rect(), ground_);
    const QImage frame = handle_ ? handle_->frame() : QImage();
    if (frame.isNull()) {
        if (standIn_) standIn_(p, QRectF(rect()));
        return;
    }
    QSizeF natural = frame.size();
    if (const auto size = handle_->videoSize()) natural = QSizeF(*size);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (cover_) {
        const double s = std::max(width() / natural.width(), height() / natural.height());
        const QSizeF d = natural * s;
        p.drawImage(QRectF((width() - d.width()) / 2, (height() - d.height()) / 2, d.width(), d.height()),
                    frame);
        return;
    }
    p.drawImage(containedImageRect(natural, size()), frame);
}

class VideoBarButton : public QWidget {
public:
    VideoBarButton(QString key, QWidget* parent) : QWidget(parent) {
        setObjectName(std::move(key));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }
    ui::AppIconName icon = ui::AppIconName::play;
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::paintAppIcon(p, QRectF(rect()), icon, std::min(width(), height()) * 0.55, QColor(255, 255, 255));
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap) {
            auto tap = onTap;
            tap();
        }
    }
};

namespace {

class TimeText : public QWidget {
public:
    explicit TimeText(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("video-time"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QString text;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QFont f = font();
        f.setPixelSize(VideoControlsMetrics::timeText);
        p.setFont(f);
        p.setPen(QColor(255, 255, 255, 230));
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
};

}  // namespace

VideoControls::VideoControls(MediaVideoHandle* handle, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("video-controls"));
    play_ = new VideoBarButton(QStringLiteral("video-play"), this);
    play_->onTap = [this] { togglePlay(); };
    mute_ = new VideoBarButton(QStringLiteral("video-mute"), this);
    mute_->icon = ui::AppIconName::speakerHigh;
    mute_->onTap = [this] {
        muted_ = !muted_;
        if (handle_) handle_->setMuted(muted_);
        mute_->icon = muted_ ? ui::AppIconName::speakerSlash : ui::AppIconName::speakerHigh;
        mute_->update();
    };
    seek_ = new QWidget(this);
    seek_->setObjectName(QStringLiteral("video-seek"));
    seek_->setAttribute(Qt::WA_TransparentForMouseEvents);
    time_ = new TimeText(this);
    setHandle(handle);
}

void VideoControls::setHandle(MediaVideoHandle* handle) {
    disconnect(changes_);
    handle_ = handle;
    if (handle)
        changes_ = connect(handle, &MediaVideoHandle::stateChanged, this, [this] {
            if (!handle_) return;
            const MediaVideoState& s = handle_->state();
            play_->icon = s.playing ? ui::AppIconName::pause : ui::AppIconName::play;
            play_->update();
            static_cast<TimeText*>(time_)->text =
                formatVideoTime(s.position) + QStringLiteral(" / ") + formatVideoTime(s.duration);
            time_->update();
            update();
        });
}

void VideoControls::setFullScreen(QString key, std::function<void()> action) {
    fullScreen_ = std::move(action);
    if (!full_) full_ = new VideoBarButton(key, this);
    full_->setObjectName(key);
    full_->icon = ui::AppIconName::cornersOut;
    full_->onTap = [this] {
        if (fullScreen_) fullScreen_();
    };
    relayout();
}

void VideoControls::togglePlay() {
    if (!handle_) return;
    if (handle_->state().playing) {
        handle_->pause();
    } else {
        if (beforePlay) beforePlay();
        handle_->play();
    }
}

QRectF VideoControls::seekRect() const {
    return QRectF(seek_->geometry());
}

void VideoControls::relayout() {
    using M = VideoControlsMetrics;
    const bool small = width() < M::smallWidth;
    const int b = small ? M::smallButton : M::button;
    const int h = height();
    const int y = h - b - M::bottom;
    play_->setGeometry(M::side, y, b, b);
    mute_->setGeometry(M::side + b, y, b, b);
    int right = width() - M::side;
    if (full_) {
        right -= b;
        full_->setGeometry(right, y, b, b);
    }
    time_->setVisible(!small);
    const int timeX = M::side + 2 * b + M::side;
    time_->setGeometry(timeX, y, M::timeWidth, b);
    // The seek bar runs across the top of the bar.
    seek_->setGeometry(M::seekSide, y - M::seekLift, std::max(0, width() - 2 * M::seekSide), M::seekHeight);
}

void VideoControls::resizeEvent(QResizeEvent*) {
    relayout();
}

void VideoControls::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient shade(0, 0, 0, height());
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 150));
    p.fillRect(rect(), shade);
    if (!handle_) return;
    const MediaVideoState& s = handle_->state();
    using M = VideoControlsMetrics;
    const QRectF track = seekRect().adjusted(0, M::trackInset, 0, -M::trackInset);
    const double d = double(std::max<qint64>(1, s.duration.count()));
    const double played = std::clamp(s.position.count() / d, 0.0, 1.0);
    const double buffered = std::clamp(s.buffered.count() / d, 0.0, 1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 50));
    p.drawRoundedRect(track, M::trackRadius, M::trackRadius);
    p.setBrush(QColor(255, 255, 255, 90));
    p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * buffered, track.height()),
                      M::trackRadius, M::trackRadius);
    const QColor accent = ui::tokensOf(this).accent;
    p.setBrush(accent);
    p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * played, track.height()),
                      M::trackRadius, M::trackRadius);
    p.drawEllipse(QPointF(track.left() + track.width() * played, track.center().y()), M::thumb, M::thumb);
}

void VideoControls::seekTo(double x) {
    if (!handle_) return;
    const QRectF r = seekRect();
    const double f = std::clamp((x - r.left()) / std::max(1.0, r.width()), 0.0, 1.0);
    handle_->seek(std::chrono::milliseconds(qint64(f * double(handle_->state().duration.count()))));
}

void VideoControls::mousePressEvent(QMouseEvent* e) {
    if (seekRect()
            .adjusted(0, -VideoControlsMetrics::grabReach, 0, VideoControlsMetrics::grabReach)
            .contains(e->position())) {
        scrubbing_ = true;
        seekTo(e->position().x());
        e->accept();
        return;
    }
    e->ignore();
}

void VideoControls::mouseMoveEvent(QMouseEvent* e) {
    if (scrubbing_) seekTo(e->position().x());
}

void VideoControls::mouseReleaseEvent(QMouseEvent* e) {
    if (scrubbing_) {
        scrubbing_ = false;
        e->accept();
        return;
    }
    e->ignore();
}

}  // namespace talemo::chat
