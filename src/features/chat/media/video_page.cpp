#include "features/chat/media/video_page.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <cmath>

#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/chat/media/attachment_actions.h"
#include "features/chat/media/media_metrics.h"
#include "features/chat/media/media_viewer.h"
#include "features/chat/media/video_handle.h"
#include "features/chat/media/video_view.h"
#include "features/chat/media/viewer_pages.h"
#include "shared/widgets/kit/env.h"

namespace talemo::chat {

namespace {

// The stall ring: a ring on a dark disc at the page's centre while started playback waits for data; a
// press pauses the video.
class StallRing final : public QWidget {
public:
    explicit StallRing(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("media-viewer-stall"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        resize(ViewerPageMetrics::stall, ViewerPageMetrics::stall);
        hide();
    }
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x0B, 0x0C, 0x0E, 184));
        p.drawEllipse(QRectF(rect()));
        using M = ViewerPageMetrics;
        p.setPen(QPen(QColor(0xF2, 0xF3, 0xF5), M::stallStroke, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(rect()).adjusted(M::stallInset, M::stallInset, -M::stallInset, -M::stallInset),
                  90 * 16, -90 * 16);
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap) onTap();
    }
};

class VideoPage final : public ViewerPage {
public:
    VideoPage(MediaViewer* viewer, int index, MediaViewerItem item,
              std::optional<std::chrono::milliseconds> start)
        : ViewerPage(viewer, index, std::move(item)) {
        if (auto* container = ui::envOf(viewer).container()) {
            try {
                const MediaVideoFactory factory = container->read(mediaVideoFactoryProvider);
                if (factory) handle_ = factory();
            } catch (const std::exception& e) {
                logging::AppLogger::root().warning(QStringLiteral("media.viewer video: ") +
                                                   QString::fromUtf8(e.what()));
            }
        }
        surface_ = new VideoSurface(handle_.get(), QColor(0, 0, 0), this);
        controls_ = new VideoControls(handle_.get(), this);
        stall_ = new StallRing(this);
        auto* graph = ui::envOf(viewer).container();
        if (item_.attachment.sealed && (!graph || isUnreadableSafeFile(*graph, item_.attachment))) {
            // No safe source unseals it on this device: the page says so, and a tap closes the viewer.
            unreadable_ = true;
            surface_->hide();
            controls_->hide();
            auto* text = new QWidget(this);
            text->setObjectName(QStringLiteral("media-viewer-unreadable"));
            text->setAttribute(Qt::WA_TransparentForMouseEvents);
            text->setProperty("text", viewerText(this, i18n::trKey("safe.file.unreadable")));
            unreadableText_ = text;
            return;
        }
        if (!handle_) return;
        QPointer<VideoPage> self(this);
        stallTimer_.setSingleShot(true);
        stallTimer_.setInterval(400);
        connect(&stallTimer_, &QTimer::timeout, this, [this] {
            if (!waiting()) return;
            logging::AppLogger::root().info(QStringLiteral("media.viewer video.stall shown at=") +
                                            QString::number(handle_->state().position.count()));
            stall_->show();
            stall_->raise();
        });
        stall_->onTap = [this] {
            logging::AppLogger::root().info(QStringLiteral("media.viewer video.stall paused at=") +
                                            QString::number(handle_->state().position.count()));
            handle_->pause();
        };
        connect(handle_.get(), &MediaVideoHandle::stateChanged, this, [this] { syncStall(); });
        state::spawnFor(self.data())(openVideo(self, item_.attachment, start),
                                     QStringLiteral("media.viewer video open"));
    }
    ~VideoPage() override {
        if (handle_) handle_->dispose();
    }
    // Only the current page plays: one that stops being current pauses, one that becomes current plays.
    void setActive(bool active) override {
        const bool was = active_;
        ViewerPage::setActive(active);
        if (!handle_ || !opened_ || was == active) return;
        if (active)
            handle_->play();
        else
            handle_->pause();
    }
    MediaVideoHandle* handle() const { return handle_.get(); }

protected:
    void resizeEvent(QResizeEvent*) override {
        surface_->setGeometry(rect());
        controls_->setGeometry(0, height() - ViewerPageMetrics::controlsHeight, width(),
                               ViewerPageMetrics::controlsHeight);
        stall_->move((width() - stall_->width()) / 2, (height() - stall_->height()) / 2);
        if (unreadableText_)
            unreadableText_->setGeometry(
                rect().adjusted(ViewerPageMetrics::noticeInset, ViewerPageMetrics::noticeInset,
                                -ViewerPageMetrics::noticeInset, -ViewerPageMetrics::noticeInset));
    }
    void paintEvent(QPaintEvent*) override {
        if (!unreadable_) return;
        QPainter p(this);
        QFont f = font();
        using M = ViewerPageMetrics;
        f.setPixelSize(M::noticeText);
        p.setFont(f);
        p.setPen(QColor(0xF2, 0xF3, 0xF5));
        p.drawText(QRectF(rect()).adjusted(M::noticeInset, M::noticeInset, -M::noticeInset, -M::noticeInset),
                   Qt::AlignCenter | Qt::TextWordWrap, viewerText(this, i18n::trKey("safe.file.unreadable")));
    }
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        if (unreadable_) {
            if (e->button() == Qt::LeftButton && viewer()) viewer()->close();
            return;
        }
        if (e->button() == Qt::RightButton) {
            pressAt_.reset();
            if (viewer()) viewer()->showMenuAt(e->globalPosition().toPoint());
            return;
        }
        if (e->button() == Qt::LeftButton && e->buttons() == Qt::LeftButton)
            pressAt_ = e->position();
        else
            pressAt_.reset();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        if (!pressAt_) return;
        const QPointF from = *pressAt_;
        pressAt_.reset();
        const QPointF moved = e->position() - from;
        if (std::hypot(moved.x(), moved.y()) > 8) return;
        QSizeF natural;
        if (handle_ && handle_->videoSize())
            natural = QSizeF(*handle_->videoSize());
        else if (item_.attachment.width && item_.attachment.height)
            natural = QSizeF(double(*item_.attachment.width), double(*item_.attachment.height));
        if (natural.isEmpty()) return;
        const QRectF picture = containedImageRect(natural, size());
        const bool outside = !picture.contains(e->position()) && e->position().y() < height() - 96;
        logging::AppLogger::root().fine(QStringLiteral("media.viewer video tap at=") +
                                        pointText(e->position()) + QStringLiteral(" rect=") +
                                        rectText(picture) + QStringLiteral(" outside=") +
                                        (outside ? QStringLiteral("true") : QStringLiteral("false")));
        if (outside && viewer()) {
            viewer()->close();
            return;
        }
        if (!outside && controls_) controls_->togglePlay();
    }

private:
    // Playback that has started and plays but waits for data.
    bool waiting() const {
        if (!handle_) return false;
        const MediaVideoState& s = handle_->state();
        return s.started && s.playing && s.buffering && !s.ended && !s.failed;
    }
    // The ring shows once the waiting has lasted 400 ms, and goes when it ends.
    void syncStall() {
        if (!waiting()) {
            stallTimer_.stop();
            if (stall_->isVisible()) {
                stall_->hide();
                logging::AppLogger::root().info(QStringLiteral("media.viewer video.stall over"));
            }
            return;
        }
        if (!stall_->isVisible() && !stallTimer_.isActive()) stallTimer_.start();
    }

    static QCoro::Task<> openVideo(QPointer<VideoPage> self, contracts::AttachmentPayload attachment,
                                   std::optional<std::chrono::milliseconds> start) {
        auto link = attachmentLink(ui::envOf(self).container(), attachment);
        const QString address = co_await std::move(link);
        if (!self || !self->handle_) co_return;
        self->handle_->open(address, self->active_,
                            attachment.sealed ? MediaSource::safeLoopback : MediaSource::received);
        self->opened_ = true;
        if (start && start->count() > 0) self->handle_->seek(*start);
    }

    std::unique_ptr<MediaVideoHandle> handle_;
    VideoSurface* surface_ = nullptr;
    VideoControls* controls_ = nullptr;
    StallRing* stall_ = nullptr;
    QTimer stallTimer_;
    std::optional<QPointF> pressAt_;
    bool opened_ = false;
    bool unreadable_ = false;
    QWidget* unreadableText_ = nullptr;
};

}  // namespace

ViewerPage* makeVideoPage(MediaViewer* viewer, int index, const MediaViewerItem& item,
                          std::optional<std::chrono::milliseconds> start) {
    return new VideoPage(viewer, index, item, start);
}

}  // namespace talemo::chat
