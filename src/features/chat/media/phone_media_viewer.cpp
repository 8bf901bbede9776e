#include "features/chat/media/phone_media_viewer.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/contracts/conversation.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/json/codec.h"
#include "core/logging/app_logger.h"
#include "core/media/fetch/cached_media_image.h"
#include "core/media/fetch/media_cache_provider.h"
#include "core/media/fetch/media_fetch.h"
#include "core/net/cancel_token.h"
#include "core/net/net_providers.h"
#include "core/net/ops/message_ops.h"
#include "core/platform/screen_orientation.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/chat/actions/message_menu.h"
#include "features/chat/actions/reaction_picker.h"
#include "features/chat/list/unsent_menu.h"
#include "features/chat/media/attachment_actions.h"
#include "features/chat/media/media_flight.h"
#include "features/chat/media/media_metrics.h"
#include "features/chat/media/media_pictures.h"
#include "features/chat/media/media_queue.h"
#include "features/chat/media/phone_viewer_actions.h"
#include "features/chat/media/phone_viewer_panels.h"
#include "features/chat/media/photo_zoom.h"
#include "features/chat/media/video_handle.h"
#include "features/chat/media/video_view.h"
#include "features/chat/media/viewer_pages.h"
#include "features/chat/media/viewer_plates.h"
#include "features/chat/media/viewer_video_bar.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/controller/reactions.h"
#include "features/conversations/data/message_bucket.h"
#include "features/expressions/emoji/custom_emoji.h"
#include "features/expressions/emoji/frequent_emoji.h"
#include "features/view/view_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/phone_menu.h"
#include "shared/widgets/relative_time.h"

namespace talemo::chat {

namespace {

const QColor kInk(0xF2, 0xF3, 0xF5);
const QColor kPlaque(0x0B, 0x0C, 0x0E, 184);
const QColor kInkSoft(0xF2, 0xF3, 0xF5, 184);
constexpr ui::CubicBezier kPoseCurve{0.2, 0.8, 0.2, 1.0};
constexpr int kPageGap = 16;

bool isVideo(const contracts::AttachmentPayload& a) {
    return a.type.startsWith(QStringLiteral("video/"));
}

// The day and time of a stamp as the chat writes it ("today, 14:05"), in the window's interface language.
QString dayAndTime(const QWidget* widget, const std::optional<QString>& iso) {
    if (!iso) return {};
    try {
        if (auto* container = ui::envOf(widget).container())
            return ui::formatDayAndTime(container->read(i18n::translatorProvider), *iso);
    } catch (const std::exception&) {
        // No translations in this container: no time line.
    }
    return {};
}

// A 44 × 44 icon button of the panels, drawn in the ink; `lit` stands it on a faint square.
class PanelButton final : public QWidget {
public:
    PanelButton(QString key, ui::AppIconName icon, QString label, QWidget* parent)
        : QWidget(parent), icon_(icon) {
        setObjectName(std::move(key));
        setAccessibleName(std::move(label));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        resize(PhoneViewerMetrics::button, PhoneViewerMetrics::button);
    }
    std::function<void()> onTap;
    bool lit = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (lit) {
            QPainterPath square;
            using M = PhoneViewerMetrics;
            square.addRoundedRect(
                QRectF(rect()).adjusted(M::litInset, M::litInset, -M::litInset, -M::litInset), M::litRadius,
                M::litRadius);
            p.fillPath(square, QColor(0xF2, 0xF3, 0xF5, 31));
        }
        ui::paintAppIcon(p, QRectF(rect()), icon_, PhoneViewerMetrics::buttonIcon, kInk);
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap) {
            auto tap = onTap;
            tap();
        }
    }

private:
    ui::AppIconName icon_;
};

// One line of plain text of the header.
class HeaderText final : public QWidget {
public:
    HeaderText(QString key, double size, int weight, QColor ink, QWidget* parent)
        : QWidget(parent), ink_(ink) {
        setObjectName(std::move(key));
        QFont f = font();
        f.setPixelSize(int(std::round(size)));
        f.setWeight(QFont::Weight(weight));
        setFont(f);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setText(const QString& text) {
        if (text == text_) return;
        text_ = text;
        setAccessibleName(text);
        update();
    }
    const QString& text() const { return text_; }
    // The width the line needs unelided (rounded up, with a pixel for the fractional advances).
    int textWidth() const { return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_))) + 1; }
    Qt::Alignment align = Qt::AlignLeft;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(ink_);
        p.drawText(rect(), int(align | Qt::AlignVCenter),
                   fontMetrics().elidedText(text_, Qt::ElideRight, width()));
    }

private:
    QString text_;
    QColor ink_;
};

// A panel's plaque: the viewer's dark plaque behind its pieces. It fades in and out over 160 ms with the
// chrome (at once with reduced motion) and passes no touch to its pieces while it is not shown.
class PanelPlaque final : public QWidget {
public:
    PanelPlaque(QString key, QWidget* parent) : QWidget(parent) {
        setObjectName(std::move(key));
        fade_ = std::make_unique<ui::Tween>([this](double v) { step(v); });
        // Hidden until the viewer has opened: the panels fade in after the opening run.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    void setShown(bool shown) {
        if (shown == shown_ && (fade_->running() || isVisibleTo(parentWidget()) == shown)) return;
        shown_ = shown;
        setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
        setProperty("shown", shown);
        const double from = fade_->running() ? fade_->value() : shown ? 0.0 : 1.0;
        if (shown) show();
        fade_->start(from, shown ? 1.0 : 0.0, std::chrono::milliseconds(160), ui::curves::easeOut);
    }
    bool shown() const { return shown_; }
    double opacity() const {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
        return effect ? effect->opacity() : isVisibleTo(parentWidget()) ? 1.0 : 0.0;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), kPlaque);
    }

private:
    // The effect lives only while the panel fades: a shown panel draws straight to the window.
    void step(double v) {
        if ((shown_ && v >= 1) || (!shown_ && v <= 0)) {
            setGraphicsEffect(nullptr);
            if (!shown_) hide();
            return;
        }
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(effect);
        }
        effect->setOpacity(v);
    }

    std::unique_ptr<ui::Tween> fade_;
    bool shown_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Pose arithmetic

ViewerPose ViewerPose::lerp(const ViewerPose& to, double t) const {
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return {offset + (to.offset - offset) * t, mix(scale, to.scale), mix(radius, to.radius),
            mix(ground, to.ground), mix(opacity, to.opacity)};
}

ViewerPose bubblePose(const QRectF& rest, const QRectF& bubble, double radius) {
    ViewerPose pose;
    pose.offset = bubble.center() - rest.center();
    pose.scale = rest.width() > 0 ? bubble.width() / rest.width() : 1;
    pose.radius = radius;
    pose.ground = 0;
    pose.opacity = 1;
    return pose;
}

ViewerPose dragPose(QPointF offset, double height) {
    const double p = height > 0 ? std::clamp(std::abs(offset.y()) / (0.25 * height), 0.0, 1.0) : 0.0;
    return {offset, 1 - 0.15 * p, 0, 1 - 0.6 * p, 1};
}

bool dismissCloses(double offsetY, double velocityY, double height) {
    const bool fling =
        velocityY != 0 && std::abs(velocityY) >= 700 && (offsetY == 0 || (velocityY > 0) == (offsetY > 0));
    return std::abs(offsetY) >= 0.25 * height || fling;
}

double nextViewerRate(double rate) {
    static const double rates[] = {1.0, 1.5, 2.0, 0.5};
    for (int i = 0; i < 4; ++i)
        if (rates[i] == rate) return rates[(i + 1) % 4];
    return 1.0;
}

// ---------------------------------------------------------------------------------------------------------
// Pages

// A page of the phone pager: paints a photo (zoomed by the pager's wheel and double click) or hosts a
// video, inside the media frame the viewer's pose places.
class PhonePage : public QWidget {
public:
    PhonePage(PhoneMediaViewer* viewer, MediaViewerItem item, QString key, QWidget* parent)
        : QWidget(parent), viewer_(viewer), item_(std::move(item)), key_(std::move(key)) {
        setObjectName(QStringLiteral("phone-media-page:") + key_);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const QString& key() const { return key_; }
    const MediaViewerItem& item() const { return item_; }
    virtual void setActive(bool active) { active_ = active; }
    void detach() { viewer_ = nullptr; }
    virtual void setRadius(double radius) {
        radius_ = radius;
        update();
    }
    virtual void zoomAt(QPointF, double) {}
    virtual void toggleZoomAt(QPointF) {}
    // A tap that a control of the page takes (the video's play disc, its retry); false: the viewer's.
    virtual bool tapAt(QPointF) { return false; }
    virtual void setControlsShown(bool shown) { controlsShown_ = shown; }
    virtual bool panBy(QPointF) { return false; }
    virtual void endPan(QPointF) {}
    virtual double zoom() const { return 1; }
    // Two fingers on the page (page coordinates): a photo scales around their midpoint.
    virtual bool startPinch(QPointF, QPointF) { return false; }
    virtual void updatePinch(QPointF, QPointF) {}
    virtual void endPinch() {}

protected:
    QPointer<PhoneMediaViewer> viewer_;
    MediaViewerItem item_;
    QString key_;
    bool active_ = false;
    bool controlsShown_ = true;
    double radius_ = 0;
};

namespace {

// A photo page: the picture is first brought into the media cache (a ring with the megabytes received and a
// cancel, or the failure plate with Retry), then shown inside the zoomer. Every start, cancel and the
// page's end raise a generation, so a late answer of an older load changes nothing.
class PhonePhotoPage final : public PhonePage {
public:
    PhonePhotoPage(PhoneMediaViewer* viewer, MediaViewerItem item, QString key, QWidget* parent)
        : PhonePage(viewer, std::move(item), std::move(key), parent) {
        ring_ = new ViewerLoadRing(this);
        ring_->setCancelLabel(viewerText(this, i18n::trKey("media.viewer.cancelLoad")));
        ring_->onCancel = [this] { stop(); };
        ring_->hide();
        failedPlate_ = new ViewerLoadFailed(this);
        failedPlate_->setTexts(viewerText(this, i18n::trKey("media.viewer.failed")),
                               viewerText(this, i18n::trKey("attachment.retry")));
        failedPlate_->onRetry = [this] { start(); };
        failedPlate_->hide();
        // The clipped picture's box, by its key.
        pictureBox_ = new QWidget(this);
        pictureBox_->setObjectName(QStringLiteral("phone-media-picture"));
        pictureBox_->setAttribute(Qt::WA_TransparentForMouseEvents);
        pictureBox_->hide();
        if (item_.attachment.sealed) {
            load_ = Load::ready;
            setProperty("load", QStringLiteral("ready"));
        } else {
            start();
        }
    }
    ~PhonePhotoPage() override {
        ++generation_;
        if (cancel_) cancel_->cancel();
    }
    enum class Load { checking, loading, ready, failed };
    bool tapAt(QPointF at) override {
        const auto on = [&](QWidget* plate) {
            return plate->isVisible() ? plate->mapFrom(this, at.toPoint()) : QPoint(-1, -1);
        };
        return ring_->tapAt(on(ring_)) || failedPlate_->tapAt(on(failedPlate_));
    }
    void zoomAt(QPointF at, double factor) override { zoomer_.zoomAt(at, factor); }
    void toggleZoomAt(QPointF at) override { zoomer_.onDoubleTap(at); }
    bool panBy(QPointF step) override { return zoomer_.panBy(step); }
    // A pan's release carries the picture on by 0.18 s of its velocity, then it settles inside its edges.
    void endPan(QPointF velocity) override {
        if (isZoomed(zoomer_.scale())) zoomer_.endGesture(velocity);
    }
    double zoom() const override { return zoomer_.scale(); }
    void setActive(bool active) override {
        PhonePage::setActive(active);
        if (!active) zoomer_.reset();
    }
    bool startPinch(QPointF p0, QPointF p1) override { return zoomer_.startPinch(p0, p1); }
    void updatePinch(QPointF p0, QPointF p1) override { zoomer_.updatePinch(p0, p1); }
    void endPinch() override { zoomer_.endGesture(QPointF()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (item_.attachment.sealed) {
            // No safe media store unseals pictures on this device.
            QFont f = font();
            using M = ViewerPageMetrics;
            f.setPixelSize(M::noticeText);
            p.setFont(f);
            p.setPen(kInkSoft);
            p.drawText(
                QRectF(rect()).adjusted(M::noticeInset, M::noticeInset, -M::noticeInset, -M::noticeInset),
                Qt::AlignCenter | Qt::TextWordWrap, viewerText(this, i18n::trKey("safe.file.unreadable")));
            return;
        }
        const auto pictures = pagePictures(this);
        const QString url = pictures ? pictures->absoluteUrl(item_.attachment.url) : QString();
        if (load_ == Load::loading || load_ == Load::failed) return;  // the plate shows alone
        // While the cache is asked, the chat's smaller decode stands in (the flight out of the chat shows
        // it).
        const MediaPicture picture = !pictures              ? MediaPicture{MediaPicture::Status::failed, {}}
                                     : load_ == Load::ready ? pictures->viewerPicture(url, this)
                                                            : MediaPicture{};
        if (picture.status == MediaPicture::Status::ready) {
            const QImage& frame = picture.decoded->frames.front();
            const QSizeF natural(frame.width(), frame.height());
            if (natural_ != natural) {
                natural_ = natural;
                setProperty("natural", natural);
                QPointer<PhoneMediaViewer> v = viewer_;
                const QString key = key_;
                QMetaObject::invokeMethod(
                    this,
                    [v, key, natural] {
                        if (v) v->onDecoded(key, natural);
                    },
                    Qt::QueuedConnection);
            }
            const QRectF rest = containedImageRect(natural, size());
            const QPointF c(width() / 2.0, height() / 2.0);
            const QRectF drawn(c + zoomer_.offset() + (rest.topLeft() - c) * zoomer_.scale(),
                               rest.size() * zoomer_.scale());
            if (pictureBox_->geometry() != drawn.toAlignedRect()) {
                // The keyed box follows the picture, outside the paint.
                QPointer<QWidget> box = pictureBox_;
                const QRect to = drawn.toAlignedRect();
                QMetaObject::invokeMethod(
                    this,
                    [box, to] {
                        if (!box) return;
                        box->setGeometry(to);
                        box->show();
                    },
                    Qt::QueuedConnection);
            }
            QPainterPath clip;
            clip.addRoundedRect(drawn, radius_, radius_);
            p.setClipPath(clip);
            p.drawImage(drawn, frame);
            return;
        }
        // While the whole picture decodes, the tile's smaller one stands in (the flight out of the chat
        // shows it), drawn at the attachment's own proportions.
        if (const auto standIn = picture.status == MediaPicture::Status::loading && pictures
                                     ? pictures->standIn(url)
                                     : std::nullopt) {
            const QImage& frame = standIn->decoded->frames.front();
            const QSizeF natural = attachmentSizeOr(item_.attachment, QSizeF(frame.size()));
            const QRectF drawn = containedImageRect(natural, size());
            QPainterPath clip;
            clip.addRoundedRect(drawn, radius_, radius_);
            p.setClipPath(clip);
            p.drawImage(drawn, frame);
            return;
        }
        if (picture.status == MediaPicture::Status::failed) {
            using M = ViewerPageMetrics;
            ui::paintAppIcon(p,
                             QRectF(width() / 2.0 - M::failedBox / 2, height() / 2.0 - M::failedBox / 2,
                                    M::failedBox, M::failedBox),
                             ui::AppIconName::image, M::phoneFailedIcon, kInkSoft);
            return;
        }
        using M = ViewerPageMetrics;
        p.setPen(QPen(QColor(0xF2, 0xF3, 0xF5, 180), M::loadStroke, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(width() / 2.0 - M::loadRing / 2, height() / 2.0 - M::loadRing / 2, M::loadRing,
                         M::loadRing),
                  90 * 16, -90 * 16);
    }

protected:
    void resizeEvent(QResizeEvent*) override { layoutPlates(); }

private:
    void layoutPlates() {
        ring_->move((width() - ring_->width()) / 2, (height() - ViewerPlateMetrics::ring) / 2);
        failedPlate_->move((width() - failedPlate_->width()) / 2, (height() - failedPlate_->height()) / 2);
    }
    void setLoad(Load load) {
        load_ = load;
        static const char* const names[] = {"checking", "loading", "ready", "failed"};
        setProperty("load", QString::fromLatin1(names[int(load)]));
        ring_->setVisible(load == Load::loading);
        failedPlate_->setVisible(load == Load::failed);
        showProgress();
        layoutPlates();
        update();
    }
    void showProgress() {
        ring_->setProgress(total_ > 0 ? std::optional<double>(double(loaded_) / double(total_))
                                      : std::nullopt);
        QString caption;
        if (total_ >= 1) {
            QString language;
            try {
                if (auto* c = ui::envOf(this).container())
                    language = c->read(i18n::translatorProvider).language();
            } catch (const std::exception&) {
            }
            caption = viewerText(this, i18n::trKey("media.viewer.megabytes"),
                                 {{QStringLiteral("loaded"), megabytesOf(loaded_, language)},
                                  {QStringLiteral("total"), megabytesOf(total_, language)}});
        }
        ring_->setCaption(caption);
        layoutPlates();
    }
    // The cache first; on a miss the download, with its progress, into the cache.
    void start() {
        const quint64 generation = ++generation_;
        QPointer<PhonePhotoPage> self(this);
        state::spawnFor(self.data())(load(self, generation), QStringLiteral("phone viewer picture"));
    }
    // The ring's cancel: the running download ends and the page shows the failure.
    void stop() {
        ++generation_;
        if (cancel_) cancel_->cancel();
        cancel_.reset();
        setLoad(Load::failed);
    }
    void ready() {
        if (const auto pictures = pagePictures(this)) {
            // A picture whose earlier load failed is asked again, now from the cache.
            const QString url = pictures->absoluteUrl(item_.attachment.url);
            if (pictures->hasFailed(url)) pictures->forget(url);
        }
        setLoad(Load::ready);
    }
    static QCoro::Task<> load(QPointer<PhonePhotoPage> self, quint64 generation) {
        auto* container = ui::envOf(self).container();
        const auto pictures = pagePictures(self);
        if (!container || !pictures) {
            self->setLoad(Load::failed);
            co_return;
        }
        const QString url = pictures->absoluteUrl(self->item_.attachment.url);
        const QString key = media::CachedMediaImage::keyForUrl(url);
        std::shared_ptr<media::MediaCache> cache;
        std::shared_ptr<media::MediaDownloader> downloader;
        try {
            cache = container->read(media::mediaCacheProvider);
            downloader = container->read(media::mediaDownloaderProvider);
        } catch (const std::exception&) {
        }
        std::optional<QByteArray> hit;
        if (cache) {
            try {
                // The page and the account's container both live after it (a fetch below reads it).
                auto get = state::owned(state::Owner(self.data(), container->ownerToken()), cache->get(key));
                hit = co_await get;
            } catch (const std::exception&) {
                hit.reset();  // a failed read is a miss
            }
        }
        if (generation != self->generation_) co_return;
        if (hit) {
            self->ready();
            co_return;
        }
        media::MediaFetch fetch;
        if (!downloader) {
            // Without the downloader (a container with only a fetch), the fetch loads it without progress.
            try {
                fetch = container->read(media::mediaFetchProvider);
            } catch (const std::exception&) {
            }
            if (!fetch) {
                self->setLoad(Load::failed);
                co_return;
            }
        }
        auto cancel = net::CancelToken::create();
        self->cancel_ = cancel;
        self->loaded_ = 0;
        self->total_ = self->item_.attachment.size > 0 ? self->item_.attachment.size : -1;
        self->setLoad(Load::loading);
        QPointer<PhonePhotoPage> page = self;
        const auto progress = [page, generation](qint64 received, qint64 total) {
            if (!page || generation != page->generation_) return;
            page->loaded_ = received;
            if (total > 0) page->total_ = total;
            page->showProgress();
        };
        QByteArray bytes;
        try {
            if (downloader) {
                auto download = downloader->download(url, cancel, progress);
                bytes = co_await std::move(download);
            } else {
                auto fetched = fetch(url);
                bytes = co_await std::move(fetched);
                if (cancel->isCancelled()) throw media::MediaDownloadCancelled();
            }
        } catch (const std::exception& e) {
            if (self && generation == self->generation_) {
                logging::AppLogger::root().info(QStringLiteral("media.viewer picture load failed: ") +
                                                withoutLinkQueries(QString::fromUtf8(e.what())));
                self->setLoad(Load::failed);
            }
            co_return;
        }
        if (!self || generation != self->generation_) co_return;
        if (cache) {
            try {
                auto put = cache->put(key, bytes);
                co_await std::move(put);
            } catch (const std::exception&) {
                // A failed store is only a miss next time.
            }
        }
        if (self && generation == self->generation_) self->ready();
    }

    ViewerLoadRing* ring_ = nullptr;
    ViewerLoadFailed* failedPlate_ = nullptr;
    QWidget* pictureBox_ = nullptr;
    Load load_ = Load::checking;
    qint64 loaded_ = 0, total_ = -1;
    std::shared_ptr<net::CancelToken> cancel_;
    quint64 generation_ = 0;

    std::optional<QSizeF> natural_;
    // The picture's zoom: the viewer hears of every scale (its chip and pager lock), the keyed properties
    // follow every change.
    PhotoZoomer zoomer_{[this] {
                            return ZoomGeometry{size(), natural_, 5, true};
                        },
                        [this] {
                            setProperty("scale", zoomer_.scale());
                            setProperty("offset", zoomer_.offset());
                            update();
                        },
                        [this](double scale) {
                            if (viewer_) viewer_->onScale(scale);
                        }};
};

// A round plaque of the video page (the play disc, the skip badge): drawn by `content` at `opacity`, hit by
// the page through its geometry.
class VideoDisc final : public QWidget {
public:
    VideoDisc(QString key, int diameter, QWidget* parent) : QWidget(parent) {
        setObjectName(std::move(key));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(diameter, diameter);
        hide();
    }
    std::function<void(QPainter&, const QRectF&)> content;
    double opacity = 1;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(opacity);
        p.setPen(Qt::NoPen);
        p.setBrush(kPlaque);
        p.drawEllipse(QRectF(rect()));
        if (content) content(p, QRectF(rect()));
    }
};

// The video page: the blurred poster until the first frame, then the player's picture; over it the load
// ring (which puts the load on hold), the stall ring, the failure plate with Retry, or the play disc; the
// ten-second skip badge after a double tap at a side. Its playback is offered to the viewer's video bar
// as `ViewerVideoControls` while the page is the active one.
class ViewerVideoPage final : public PhonePage {
public:
    ViewerVideoPage(PhoneMediaViewer* viewer, MediaViewerItem item, QString key, QWidget* parent,
                    std::optional<std::chrono::milliseconds> start)
        : PhonePage(viewer, std::move(item), std::move(key), parent), start_(start) {
        controls_ = new Controls(this);
        // The page's whole area takes the gestures (through the pager); its key names it.
        gestures_ = new QWidget(this);
        gestures_->setObjectName(QStringLiteral("phone-media-video"));
        gestures_->setAttribute(Qt::WA_TransparentForMouseEvents);
        handle_ = makeHandle(parent);
        surface_ = new VideoSurface(handle_.get(), QColor(0, 0, 0), this);
        surface_->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Started playback whose first frame has not come yet keeps the poster.
        QPointer<ViewerVideoPage> guard(this);
        surface_->setStandIn([guard](QPainter& p, const QRectF& r) {
            if (guard) paintBlurredPreview(p, r, guard->blurredPoster(), 0.7);
        });
        surface_->hide();
        play_ = new VideoDisc(QStringLiteral("phone-media-play"), PhoneViewerMetrics::playDisc, this);
        play_->content = [this](QPainter& p, const QRectF& r) {
            const bool playing = handle_ && handle_->state().playing && !held_;
            ui::paintAppIcon(p, r, playing ? ui::AppIconName::pauseFill : ui::AppIconName::playFill,
                             PhoneViewerMetrics::playIcon, kInk);
        };
        fade_ = std::make_unique<ui::Tween>([this](double v) {
            play_->opacity = v;
            play_->update();
        });
        loadRing_ = new ViewerLoadRing(this);
        loadRing_->setCancelLabel(viewerText(this, i18n::trKey("media.viewer.cancelLoad")));
        loadRing_->onCancel = [this] { hold(); };
        loadRing_->hide();
        stall_ = new ViewerLoadRing(this, QStringLiteral("phone-media-stall"));
        stall_->setCancelLabel(viewerText(this, i18n::trKey("media.viewer.pause")));
        stall_->onCancel = [this] { pauseWaiting(); };
        stall_->hide();
        failedPlate_ = new ViewerLoadFailed(this);
        failedPlate_->onRetry = [this] { retry(); };
        failedPlate_->hide();
        jump_ = new VideoDisc(QStringLiteral("phone-media-jump:1"), PhoneViewerMetrics::jumpDisc, this);
        jump_->content = [this](QPainter& p, const QRectF& r) {
            using M = PhoneViewerMetrics;
            const QRectF icon(r.center().x() - M::jumpIcon / 2, r.center().y() - M::jumpIconLift, M::jumpIcon,
                              M::jumpIcon);
            ui::paintAppIcon(
                p, icon, jumpDirection_ < 0 ? ui::AppIconName::rewindFill : ui::AppIconName::fastForwardFill,
                M::jumpIcon, kInk);
            QFont f = p.font();
            f.setPixelSize(M::jumpText);
            f.setWeight(QFont::DemiBold);
            p.setFont(f);
            p.setPen(kInk);
            p.drawText(QRectF(r.left(), icon.bottom() + M::jumpTextGap, r.width(), M::jumpTextHeight),
                       Qt::AlignHCenter | Qt::AlignTop,
                       viewerText(this, i18n::trKey("media.viewer.tenSeconds")));
        };
        jumpTimer_.setSingleShot(true);
        jumpTimer_.setInterval(600);
        connect(&jumpTimer_, &QTimer::timeout, this, [this] {
            jump_->hide();
            jumpDirection_ = 0;
        });
        scrubTimer_.setSingleShot(true);
        scrubTimer_.setInterval(120);
        connect(&scrubTimer_, &QTimer::timeout, this, [this] {
            const auto at = pendingScrub_;
            pendingScrub_.reset();
            if (at && scrubVideo_) scrubVideo_->seek(*at);
        });
        stallTimer_.setSingleShot(true);
        stallTimer_.setInterval(400);
        connect(&stallTimer_, &QTimer::timeout, this, [this] {
            if (!waiting()) return;
            logging::AppLogger::root().info(QStringLiteral("media.viewer video.stall shown at=") +
                                            QString::number(handle_->state().position.count()));
            stallShown_ = true;
            sync();
        });
        // The application hidden: the system suspending it, or its window minimised or hidden.
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) onAway();
        });
        if (QWidget* top = parent ? parent->window() : nullptr) top->installEventFilter(this);
        if (handle_) {
            connect(handle_.get(), &MediaVideoHandle::stateChanged, this, [this] { onPlayback(); });
            // The opening starts with the page; an inactive page opens paused.
            QPointer<ViewerVideoPage> self(this);
            state::spawnFor(self.data())(openVideo(self), QStringLiteral("phone viewer video"));
        }
        sync();
    }
    bool tapAt(QPointF at) override {
        const auto on = [&](QWidget* plate) {
            return plate->isVisible() ? plate->mapFrom(this, at.toPoint()) : QPoint(-1, -1);
        };
        if (failedPlate_->tapAt(on(failedPlate_))) return true;
        if (loadRing_->tapAt(on(loadRing_))) return true;
        if (stall_->tapAt(on(stall_))) return true;
        if (controlsShown_ && play_->isVisible() && play_->geometry().contains(at.toPoint())) {
            toggle();
            return true;
        }
        return false;
    }
    void setControlsShown(bool shown) override {
        const bool was = controlsShown_;
        PhonePage::setControlsShown(shown);
        if (was != shown) fade_->start(play_->opacity, shown ? 1 : 0, std::chrono::milliseconds(160));
        sync();
    }
    // A double tap in the left or right third skips 10 s back or on; the middle third does nothing.
    void toggleZoomAt(QPointF at) override {
        if (!handle_ || unreadable_ || handle_->state().failed || !handle_->state().started) return;
        const double third = width() / 3.0;
        const int direction = at.x() < third ? -1 : at.x() > width() - third ? 1 : 0;
        if (direction == 0) return;
        seekTo(handle_->state().position + std::chrono::milliseconds(10000 * direction));
        jumpDirection_ = direction;
        jump_->setObjectName(QStringLiteral("phone-media-jump:") + QString::number(direction));
        jump_->move(direction < 0 ? PhoneViewerMetrics::jumpSide
                                  : width() - PhoneViewerMetrics::jumpSide - jump_->width(),
                    (height() - jump_->height()) / 2);
        jump_->show();
        jump_->raise();
        jump_->update();
        jumpTimer_.start();
    }
    ~ViewerVideoPage() override {
        if (viewer_) viewer_->onVideoControls(nullptr, this);
        scrubTimer_.stop();
        stallTimer_.stop();
        jumpTimer_.stop();
        if (handle_) handle_->dispose();
        if (scrubVideo_) scrubVideo_->dispose();
    }
    void setActive(bool active) override {
        const bool was = active_;
        PhonePage::setActive(active);
        if (was == active && registered_ == active) return;
        registered_ = active;
        if (was && !active && handle_) handle_->pause();
        if (!was && active) {
            interrupted_ = false;
            if (handle_ && playUrl_ && !held_ && !unreadable_) handle_->play();
        }
        if (viewer_) viewer_->onVideoControls(active ? controls_ : nullptr, this);
    }
    void setRate(double rate) {
        if (handle_) handle_->setRate(rate);
    }
    void setMuted(bool muted) {
        if (handle_) handle_->setMuted(muted);
    }
    // Play or pause; after the end, from the beginning; a held load starts here.
    void toggle() {
        if (!handle_) return;
        interrupted_ = false;
        if (held_) {
            held_ = false;
            handle_->play();
            sync();
            return;
        }
        const MediaVideoState& s = handle_->state();
        if (s.ended) {
            handle_->seek(std::chrono::milliseconds(0));
            handle_->play();
            return;
        }
        if (s.playing)
            handle_->pause();
        else
            handle_->play();
    }
    // A clamped seek: not below 0, not past a known duration.
    void seekTo(std::chrono::milliseconds at) {
        if (!handle_) return;
        const auto duration = handle_->state().duration;
        at = std::max(at, std::chrono::milliseconds(0));
        if (duration.count() > 0) at = std::min(at, duration);
        handle_->seek(at);
    }
    bool held() const { return held_; }

protected:
    void resizeEvent(QResizeEvent*) override {
        surface_->setGeometry(frameBox().toAlignedRect());
        gestures_->setGeometry(rect());
        layoutPlates();
    }
    void paintEvent(QPaintEvent*) override {
        if (surface_->isVisible()) return;
        // The blurred poster until the first frame, dimmed on a failure.
        QPainter p(this);
        const QImage& blurred = blurredPoster();
        paintBlurredPreview(p, frameBox(), blurred, failed() ? 0.35 : 0.7);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Hide) {
            if (auto* top = qobject_cast<QWidget*>(watched); top && (top->isMinimized() || !top->isVisible()))
                onAway();
        }
        return PhonePage::eventFilter(watched, event);
    }

private:
    class Controls final : public ViewerVideoControls {
    public:
        explicit Controls(ViewerVideoPage* page) : ViewerVideoControls(page), page_(page) {}
        MediaVideoState playback() const override {
            return page_->handle_ ? page_->handle_->state() : MediaVideoState{};
        }
        bool failed() const override { return page_->failed(); }
        void seekTo(std::chrono::milliseconds at) override { page_->seekTo(at); }
        void scrubTo(std::chrono::milliseconds at) override { page_->scrubTo(at); }
        void scrubEnd(std::chrono::milliseconds at) override {
            page_->scrubTimer_.stop();
            page_->pendingScrub_.reset();
            page_->seekTo(at);
        }
        // The scrub player's picture once it plays; until then the poster, else a plain box.
        QWidget* buildScrubFrame(QWidget* parent) override {
            auto* frame = new VideoSurface(page_->scrubVideo_.get(), QColor(0x1B, 0x1D, 0x21), parent);
            frame->setCover(true);
            frame->setStandIn(page_->posterPainter());
            return frame;
        }
        bool interrupted() const override { return page_->interrupted_; }

    private:
        ViewerVideoPage* page_;
    };

    bool failed() const { return unreadable_ || (handle_ && handle_->state().failed) || !handle_; }
    bool loading() const {
        if (!handle_) return false;
        const MediaVideoState& s = handle_->state();
        return !unreadable_ && !s.failed && !s.started && !held_;
    }
    // Playback that has started and plays but waits for data.
    bool waiting() const {
        if (!handle_) return false;
        const MediaVideoState& s = handle_->state();
        return s.started && s.playing && s.buffering && !s.ended && !s.failed && !unreadable_ && !held_;
    }
    // The frame's box: the page, or the video's proportions fitted inside it.
    QRectF frameBox() const {
        std::optional<QSizeF> size;
        if (handle_ && handle_->videoSize() && !handle_->videoSize()->isEmpty())
            size = QSizeF(*handle_->videoSize());
        else if (const auto& a = item_.attachment; a.width && a.height && *a.width > 0 && *a.height > 0)
            size = QSizeF(double(*a.width), double(*a.height));
        return size ? containedImageRect(*size, QSizeF(this->size())) : QRectF(rect());
    }
    const QImage& blurredPoster() {
        if (!blurred_.isNull() || item_.attachment.sealed || !item_.attachment.thumbUrl) return blurred_;
        const auto pictures = pagePictures(this);
        if (!pictures) return blurred_;
        const MediaPicture poster =
            pictures->picture(pictures->absoluteUrl(*item_.attachment.thumbUrl), this);
        if (poster.status == MediaPicture::Status::ready && poster.decoded)
            blurred_ = blurredImage(poster.decoded->frames.front(), 14);
        return blurred_;
    }
    // The poster covering its box; nothing for a sealed video or one without a poster.
    std::function<void(QPainter&, const QRectF&)> posterPainter() {
        QPointer<ViewerVideoPage> self(this);
        return [self](QPainter& p, const QRectF& r) {
            if (!self || self->item_.attachment.sealed || !self->item_.attachment.thumbUrl) return;
            const auto pictures = pagePictures(self);
            if (!pictures) return;
            const MediaPicture poster =
                pictures->picture(pictures->absoluteUrl(*self->item_.attachment.thumbUrl), self);
            if (poster.status != MediaPicture::Status::ready || !poster.decoded) return;
            drawCoveringImage(p, r, poster.decoded->frames.front());
        };
    }

    // A player of the account's video factory, or none.
    static std::unique_ptr<MediaVideoHandle> makeHandle(QWidget* placed) {
        auto* container = ui::envOf(placed).container();
        if (!container) return nullptr;
        try {
            const MediaVideoFactory factory = container->read(mediaVideoFactoryProvider);
            return factory ? factory() : nullptr;
        } catch (const std::exception&) {
            return nullptr;
        }
    }

    // The preview of a scrub plays in a second, muted player of the same address, made at the first scrub
    // and opened paused; later positions seek it at most once per 120 ms, to the latest one asked for.
    // Sealed videos get none.
    void scrubTo(std::chrono::milliseconds at) {
        if (!playUrl_ || item_.attachment.sealed) return;
        if (!scrubVideo_) {
            scrubVideo_ = makeHandle(this);
            if (!scrubVideo_) return;
            connect(scrubVideo_.get(), &MediaVideoHandle::stateChanged, this, [this] { onPlayback(); });
            scrubVideo_->setMuted(true);
            scrubVideo_->open(*playUrl_, false);
            scrubVideo_->seek(at);
            return;
        }
        pendingScrub_ = at;
        if (!scrubTimer_.isActive()) scrubTimer_.start();
    }

    // The opening, at the page's start and on Retry: a fresh link (of the address opened last, when there
    // is one), the viewer's rate and sound, then the player, playing only on the active page and not while
    // held, and the start position.
    static QCoro::Task<> openVideo(QPointer<ViewerVideoPage> self) {
        if (!self || !self->handle_) co_return;
        auto* graph = ui::envOf(self).container();
        if (self->item_.attachment.sealed &&
            (!graph || isUnreadableSafeFile(*graph, self->item_.attachment))) {
            // No safe source unseals it on this device.
            self->unreadable_ = true;
            self->sync();
            co_return;
        }
        contracts::AttachmentPayload attachment = self->item_.attachment;
        if (self->playUrl_) attachment = attachment.copyWith({.url = *self->playUrl_});
        auto link = attachmentLink(ui::envOf(self).container(), attachment);
        const QString address = co_await std::move(link);
        if (!self || !self->handle_) co_return;
        self->playUrl_ = address;
        if (self->viewer_) {
            self->setRate(self->viewer_->rate());
            self->setMuted(self->viewer_->muted());
        }
        self->handle_->open(address, self->active_ && !self->held_,
                            attachment.sealed ? MediaSource::safeLoopback : MediaSource::received);
        if (self->start_ && self->start_->count() > 0) self->handle_->seek(*self->start_);
        self->sync();
    }

    void onPlayback() {
        sync();
        Q_EMIT controls_->changed();
    }
    void layoutPlates() {
        const auto centre = [this](QWidget* w) {
            w->move((width() - w->width()) / 2, (height() - w->height()) / 2);
        };
        centre(play_);
        centre(failedPlate_);
        // The rings keep their 48 target at the centre; a caption hangs below.
        loadRing_->move((width() - loadRing_->width()) / 2, (height() - ViewerPlateMetrics::ring) / 2);
        stall_->move((width() - stall_->width()) / 2, (height() - ViewerPlateMetrics::ring) / 2);
    }
    // Which overlay shows, the first that applies: the failure plate, the load ring, the stall ring, the
    // play disc (opaque and tappable while the viewer's controls show).
    void sync() {
        if (!waiting()) {
            stallTimer_.stop();
            if (stallShown_) {
                stallShown_ = false;
                logging::AppLogger::root().info(QStringLiteral("media.viewer video.stall over"));
            }
        } else if (!stallShown_ && !stallTimer_.isActive()) {
            stallTimer_.start();
        }
        const bool isFailed = failed();
        const bool isLoading = !isFailed && loading();
        const bool stalled = !isFailed && !isLoading && stallShown_;
        const bool started = handle_ && handle_->state().started;
        surface_->setVisible(started && !isFailed);
        if (isFailed) {
            failedPlate_->setTexts(viewerText(this, unreadable_ ? i18n::trKey("safe.file.unreadable")
                                                                : i18n::trKey("media.viewer.failed")),
                                   viewerText(this, i18n::trKey("attachment.retry")));
        }
        failedPlate_->setVisible(isFailed && handle_);
        loadRing_->setVisible(isLoading);
        stall_->setVisible(stalled);
        const bool disc = !isFailed && !isLoading && !stalled;
        play_->setVisible(disc);
        if (disc && !fade_->running()) play_->opacity = controlsShown_ ? 1 : 0;
        const bool playing = handle_ && handle_->state().playing && !held_;
        play_->setAccessibleName(
            viewerText(this, playing ? i18n::trKey("media.viewer.pause") : i18n::trKey("media.viewer.play")));
        play_->update();
        layoutPlates();
        for (QWidget* w : {static_cast<QWidget*>(failedPlate_), static_cast<QWidget*>(loadRing_),
                           static_cast<QWidget*>(stall_), static_cast<QWidget*>(play_)})
            w->raise();
        jump_->raise();
        update();
    }
    // The stall ring's press: the page pauses by itself.
    void pauseWaiting() {
        if (!handle_) return;
        logging::AppLogger::root().info(QStringLiteral("media.viewer video.stall paused at=") +
                                        QString::number(handle_->state().position.count()));
        interrupted_ = true;
        handle_->pause();
        Q_EMIT controls_->changed();
    }
    // The load ring's press: the load waits for the play disc.
    void hold() {
        held_ = true;
        sync();
        if (handle_) handle_->pause();
    }
    // The application went to the background: the active video pauses there, and a load that has not
    // shown its first frame waits for the play disc. Nothing resumes it but the user.
    void onAway() {
        if (!active_ || !handle_ || away_) return;
        away_ = true;
        QTimer::singleShot(0, this, [this] { away_ = false; });
        const MediaVideoState& s = handle_->state();
        logging::AppLogger::root().info(
            QStringLiteral("media.viewer video.away playing=%1 started=%2")
                .arg(s.playing ? QStringLiteral("true") : QStringLiteral("false"),
                     s.started ? QStringLiteral("true") : QStringLiteral("false")));
        if (!s.started && !unreadable_ && !s.failed) {
            held_ = true;
            sync();
        }
        interrupted_ = true;
        handle_->pause();
        Q_EMIT controls_->changed();
    }
    void retry() {
        if (!handle_) return;
        unreadable_ = false;
        held_ = false;
        sync();
        QPointer<ViewerVideoPage> self(this);
        state::spawnFor(self.data())(openVideo(self), QStringLiteral("phone viewer video retry"));
    }

    std::optional<std::chrono::milliseconds> start_;
    std::unique_ptr<MediaVideoHandle> handle_;
    VideoSurface* surface_ = nullptr;
    QWidget* gestures_ = nullptr;
    Controls* controls_ = nullptr;
    VideoDisc* play_ = nullptr;
    std::unique_ptr<ui::Tween> fade_;
    ViewerLoadRing* loadRing_ = nullptr;
    ViewerLoadRing* stall_ = nullptr;
    ViewerLoadFailed* failedPlate_ = nullptr;
    VideoDisc* jump_ = nullptr;
    int jumpDirection_ = 0;
    QTimer jumpTimer_;
    QTimer stallTimer_;
    QImage blurred_;  // the poster blurred, made at its first paint
    std::unique_ptr<MediaVideoHandle> scrubVideo_;
    std::optional<QString> playUrl_;  // the address last opened, reused by Retry and the scrub player
    std::optional<std::chrono::milliseconds> pendingScrub_;
    QTimer scrubTimer_;
    bool registered_ = false;
    bool interrupted_ = false;
    bool stallShown_ = false;
    bool held_ = false;
    bool unreadable_ = false;
    bool away_ = false;  // one away notice per event, however many sources report it
};

}  // namespace

// The pager: lays the current page and its neighbours side by side, each as wide as the viewer plus 16
// with its content 8 in from both sides, and turns the pointer into paging, dismiss drags, taps, long
// presses and zoom.
class PhonePager final : public QWidget {
public:
    explicit PhonePager(PhoneMediaViewer* viewer) : QWidget(viewer), viewer_(viewer) {
        setObjectName(QStringLiteral("phone-media-pager"));
        setAttribute(Qt::WA_AcceptTouchEvents);
        hold_.setSingleShot(true);
        hold_.setInterval(500);
        connect(&hold_, &QTimer::timeout, this, [this] {
            if (!press_ || moved_) return;
            held_ = true;
            viewer_->showMenu(viewer_->menuAnchor());
        });
        settle_ = std::make_unique<ui::Tween>([this](double v) {
            shift_ = v;
            place();
            if (v == settleTo_ && settleIndex_) {
                const int to = *settleIndex_;
                settleIndex_.reset();
                shift_ = 0;
                viewer_->select(to);
            }
        });
    }
    std::map<QString, PhonePage*> pages;
    double shift_ = 0;  // the horizontal offset of the pages while swiping

    PhonePage* current() const {
        const MediaViewerItem* item = viewer_->current();
        if (!item) return nullptr;
        const auto it = pages.find(mediaIdentity(item->attachment));
        return it == pages.end() ? nullptr : it->second;
    }
    void place() {
        const int index = viewer_->index();
        const auto& items = viewer_->items();
        const ViewerPose& pose = viewer_->pose();
        const QSizeF size(width(), height());
        const QPointF centre(size.width() / 2, size.height() / 2);
        for (auto& [key, page] : pages) {
            int at = -1;
            for (int i = std::max(0, index - 1); i <= std::min(int(items.size()) - 1, index + 1); ++i)
                if (mediaIdentity(items[std::size_t(i)].attachment) == key) at = i;
            if (at < 0) continue;
            const double x = (at - index) * (size.width() + kPageGap) + shift_;
            QRectF r(x, 0, size.width(), size.height());
            // The media frame is moved and scaled about the viewer's centre by the pose.
            r = QRectF(centre + (r.topLeft() - centre) * pose.scale + pose.offset, r.size() * pose.scale);
            page->setGeometry(r.toAlignedRect());
            page->setRadius(at == index && pose.scale > 0 ? pose.radius : 0);
        }
        setWindowOpacity(pose.opacity);
        update();
    }
    void settleTo(int index) {
        const int current = viewer_->index();
        const double target = -(index - current) * (width() + kPageGap);
        settleTo_ = target;
        settleIndex_ = index;
        settle_->start(shift_, target, std::chrono::milliseconds(220), ui::curves::easeOutCubic);
    }
    void settleBack() {
        settleIndex_.reset();
        settleTo_ = 0;
        settle_->start(shift_, 0, std::chrono::milliseconds(200), ui::curves::easeOutCubic);
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    bool event(QEvent* e) override {
        switch (e->type()) {
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::TouchCancel:
                touch(static_cast<QTouchEvent*>(e));
                return true;
            default:
                return QWidget::event(e);
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        if (e->button() != Qt::LeftButton) return;
        down(e->position());
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        e->accept();
        move(e->position());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        hold_.stop();
        if (e->button() != Qt::LeftButton) return;
        up(e->position());
    }

private:
    // Touches: one finger drives the same paging, dismiss, pan and taps as the mouse; two fingers on a
    // photo pinch it. Lifting back to one finger ends the pinch, and that finger pans a zoomed picture at
    // once; nothing of a touch sequence with a pinch counts as a tap.
    void touch(QTouchEvent* e) {
        e->accept();
        QList<QPointF> fingers;
        for (const QEventPoint& point : e->points())
            if (point.state() != QEventPoint::Released) fingers << point.position();
        const bool over = e->type() == QEvent::TouchEnd || e->type() == QEvent::TouchCancel;
        PhonePage* page = current();
        if (!pinching_ && !over && fingers.size() >= 2 && page && !viewer_->leaving()) {
            hold_.stop();
            if (mode_ == Mode::dismiss) viewer_->dismissEnd(0);
            if (mode_ == Mode::page) settleBack();
            mode_ = Mode::none;
            pinched_ = true;
            moved_ = true;
            pinching_ = page->startPinch(page->mapFrom(this, fingers[0]), page->mapFrom(this, fingers[1]));
            if (pinching_) return;
        }
        if (pinching_) {
            if (!page) {
                pinching_ = false;
            } else if (fingers.size() >= 2 && !over) {
                page->updatePinch(page->mapFrom(this, fingers[0]), page->mapFrom(this, fingers[1]));
                return;
            } else {
                pinching_ = false;
                page->endPinch();
                if (fingers.size() == 1 && !over) {
                    // The remaining finger pans from here without the slop.
                    press_ = fingers.front();
                    last_ = fingers.front();
                    lastAt_ = ui::kitClock().monotonicNow();
                    mode_ = page->zoom() > 1.01 ? Mode::pan : Mode::none;
                    return;
                }
            }
        }
        if (over) {
            hold_.stop();
            const QPointF at = e->points().isEmpty() ? last_ : e->points().front().position();
            // A cancelled touch ends a pan or a dismiss drag without a fling.
            if (e->type() == QEvent::TouchCancel) velocity_ = {};
            if (press_) up(at);
            pinched_ = false;
            return;
        }
        if (fingers.size() != 1) return;
        if (e->type() == QEvent::TouchBegin) {
            pinched_ = false;
            down(fingers.front());
        } else {
            move(fingers.front());
        }
    }

    void down(QPointF at) {
        if (viewer_->leaving()) return;
        press_ = at;
        last_ = at;
        lastAt_ = ui::kitClock().monotonicNow();
        velocity_ = {};
        moved_ = held_ = false;
        mode_ = Mode::none;
        hold_.start();
    }
    void move(QPointF at) {
        if (!press_) return;
        const QPointF step = at - last_;
        const auto now = ui::kitClock().monotonicNow();
        const double dt = std::max<double>(1, double((now - lastAt_).count()));
        velocity_ = step * (1000.0 / dt);
        last_ = at;
        lastAt_ = now;
        const QPointF total = at - *press_;
        PhonePage* page = current();
        if (mode_ == Mode::none) {
            if (pinched_) return;  // a finger left over from a pinch on an unzoomed picture does nothing
            if (std::hypot(total.x(), total.y()) < 8) return;
            moved_ = true;
            hold_.stop();
            if (page && page->zoom() > 1.01)
                mode_ = Mode::pan;
            else if (std::abs(total.x()) > std::abs(total.y()))
                mode_ = Mode::page;
            else {
                mode_ = Mode::dismiss;
                viewer_->dismissStart();
            }
        }
        if (mode_ == Mode::pan && page) page->panBy(step);
        if (mode_ == Mode::page) {
            const int index = viewer_->index();
            const int count = int(viewer_->items().size());
            double dx = total.x();
            // Nothing beyond the ends: the pages resist.
            if ((index == 0 && dx > 0) || (index == count - 1 && dx < 0)) dx /= 3;
            shift_ = dx;
            place();
        }
        if (mode_ == Mode::dismiss) viewer_->dismissUpdate(total);
    }
    void up(QPointF at) {
        hold_.stop();
        if (!press_) return;
        const QPointF total = at - *press_;
        press_.reset();
        if (held_) return;
        switch (mode_) {
            case Mode::none:
                if (pinched_) return;
                if (PhonePage* page = current(); page && page->tapAt(page->mapFrom(this, at))) return;
                viewer_->togglePanels();
                return;
            case Mode::pan:
                if (PhonePage* page = current()) page->endPan(velocity_);
                return;
            case Mode::dismiss:
                viewer_->dismissEnd(velocity_.y());
                return;
            case Mode::page: {
                const int index = viewer_->index();
                const int count = int(viewer_->items().size());
                const double w = width() + kPageGap;
                int to = index;
                if ((total.x() < -w / 2 || velocity_.x() < -500) && index + 1 < count) to = index + 1;
                if ((total.x() > w / 2 || velocity_.x() > 500) && index > 0) to = index - 1;
                if (to == index)
                    settleBack();
                else
                    settleTo(to);
                return;
            }
        }
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        e->accept();
        if (PhonePage* page = current()) page->toggleZoomAt(page->mapFrom(this, e->position()));
    }
    void wheelEvent(QWheelEvent* e) override {
        e->accept();
        if (PhonePage* page = current())
            page->zoomAt(page->mapFrom(this, e->position()), std::pow(2.0, e->angleDelta().y() / 480.0));
    }

private:
    enum class Mode { none, page, dismiss, pan };
    PhoneMediaViewer* viewer_;
    std::optional<QPointF> press_;
    QPointF last_;
    std::chrono::milliseconds lastAt_{0};
    QPointF velocity_;
    bool moved_ = false, held_ = false;
    bool pinching_ = false;
    bool pinched_ = false;  // the current touch sequence has pinched
    Mode mode_ = Mode::none;
    QTimer hold_;
    std::unique_ptr<ui::Tween> settle_;
    double settleTo_ = 0;
    std::optional<int> settleIndex_;
};

// ---------------------------------------------------------------------------------------------------------
// The viewer

namespace {}  // namespace

PhoneMediaViewer::PhoneMediaViewer(std::vector<MediaViewerItem> items, int index,
                                   std::optional<std::chrono::milliseconds> position)
    : ui::Layer(QStringLiteral("media-viewer"), true),
      given_(std::move(items)),
      givenIndex_(std::clamp(index, 0, std::max(0, int(given_.size()) - 1))),
      position_(position) {
    setObjectName(QStringLiteral("media-viewer"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    move_ = std::make_unique<ui::Tween>([this](double t) {
        pose_ = fromPose_.lerp(toPose_, t);
        pager_->place();
        update();
        if (t >= 1 && then_) {
            auto then = std::move(then_);
            then_ = {};
            QPointer<PhoneMediaViewer> self(this);
            QMetaObject::invokeMethod(
                this,
                [self, then] {
                    if (self) then();
                },
                Qt::QueuedConnection);
        }
        refreshChrome();
    });
    chipTimer_.setSingleShot(true);
    chipTimer_.setInterval(1000);
    connect(&chipTimer_, &QTimer::timeout, this, [this] {
        chipScale_.reset();
        refreshChrome();
    });
    hideTimer_.setSingleShot(true);
    hideTimer_.setInterval(3000);
    qApp->installEventFilter(this);
    connect(&hideTimer_, &QTimer::timeout, this, [this] {
        const bool playing = videoControls_ && videoControls_->playback().playing;
        if (reactOpen_ || menuOpen_ || scrubbing_ || !playing) return;
        panelsShown_ = false;
        refreshChrome();
    });

    pager_ = new PhonePager(this);
    QPointer<PhoneMediaViewer> self(this);

    header_ = new PanelPlaque(QStringLiteral("phone-media-header"), this);
    auto* close = new PanelButton(QStringLiteral("phone-media-close"), ui::AppIconName::x,
                                  viewerText(this, i18n::trKey("common.close")), header_);
    close->onTap = [self] {
        if (self) self->closeViewer();
    };
    closeButton_ = close;
    avatar_ = new LetterAvatar(12, header_);
    avatar_->setObjectName(QStringLiteral("phone-media-avatar"));
    avatar_->resize(PhoneViewerMetrics::avatar, PhoneViewerMetrics::avatar);
    author_ = new HeaderText(QStringLiteral("phone-media-author"), PhoneViewerMetrics::authorText,
                             PhoneViewerMetrics::authorWeight, kInk, header_);
    when_ = new HeaderText(QStringLiteral("phone-media-when"), PhoneViewerMetrics::whenText,
                           PhoneViewerMetrics::whenWeight, kInkSoft, header_);
    auto* menu = new PanelButton(QStringLiteral("phone-media-menu"), ui::AppIconName::dotsThree,
                                 viewerText(this, i18n::trKey("media.viewer.actions")), header_);
    menu->onTap = [self] {
        if (self) self->showMenu(self->menuAnchor());
    };
    menuButton_ = menu;

    bottom_ = new PanelPlaque(QStringLiteral("phone-media-bottom"), this);
    caption_ = new ViewerCaption(bottom_);
    strip_ = new ViewerAlbumStrip(bottom_);
    strip_->onGoTo = [self](int place) {
        if (!self || !self->queue_) return;
        self->goTo(self->queue_->albumStart(self->queue_->index()) + place);
    };
    bar_ = new ViewerVideoBar(bottom_);
    bar_->setLabels(viewerText(this, i18n::trKey("media.viewer.sound")),
                    viewerText(this, i18n::trKey("media.viewer.speed")),
                    viewerText(this, i18n::trKey("media.viewer.rotate")));
    bar_->onRate = [self] {
        if (self) self->nextRate();
    };
    bar_->onMute = [self] {
        if (self) self->toggleSound();
    };
    bar_->onRotate = [self] {
        if (self) self->rotate();
    };
    bar_->onScrub = [self](std::optional<ViewerScrub> scrub) {
        if (!self) return;
        self->scrubbing_ = scrub.has_value();
        if (scrub && self->videoControls_) {
            const QRectF local(self->mapFromGlobal(scrub->track.topLeft().toPoint()), scrub->track.size());
            ViewerScrub inViewer = *scrub;
            inViewer.track = local;
            if (!self->preview_) {
                self->preview_ =
                    new ViewerScrubPreview(self->videoControls_->buildScrubFrame(nullptr), scrub->at, self);
                self->preview_->show();
            }
            self->preview_->setAt(scrub->at);
            self->preview_->move(scrubPreviewPosition(inViewer, self->size(), self->preview_->size()));
            self->preview_->raise();
        } else if (self->preview_) {
            self->preview_->deleteLater();
            self->preview_ = nullptr;
        }
        self->refreshChrome();
    };
    actions_ = new ViewerActionsRow(bottom_);
    actions_->onReply = [self] {
        if (self) self->reply();
    };
    actions_->onForward = [self] {
        if (self) self->forward();
    };
    actions_->onShare = [self](QRect r) {
        if (self) self->share(QRectF(r));
    };
    actions_->onReact = [self] {
        if (self) self->toggleReactions();
    };
    chip_ = new ViewerScaleChip(this);
    chip_->setAttribute(Qt::WA_TransparentForMouseEvents);
    chip_->hide();
}

PhoneMediaViewer::~PhoneMediaViewer() {
    // The pages go first, while this is still the viewer they report to.
    ending_ = true;
    for (auto& [key, page] : pager_->pages) delete page;
    pager_->pages.clear();
    if (stopNavigation_) stopNavigation_();
    subscriptions_.clear();
    hideTimer_.stop();
    chipTimer_.stop();
    if (videoControls_) disconnect(videoListening_);
    // The bubbles show their media again once the viewer is gone.
    if (const auto flights = flights_) {
        QTimer::singleShot(16, flights.get(), [flights] { flights->setAirborne(std::nullopt); });
    }
    if (const auto pictures = pagePictures(this)) pictures->keepViewerPictures({});
    if (rotated_) platform::PreferredOrientations::set({});
    if (queue_) {
        queue_->onChanged = {};
        queue_->dispose();
    }
}

void PhoneMediaViewer::rotate() {
    rotated_ = true;
    using platform::ScreenOrientation;
    if (width() > height())
        platform::PreferredOrientations::set({ScreenOrientation::portraitUp});
    else
        platform::PreferredOrientations::set(
            {ScreenOrientation::landscapeLeft, ScreenOrientation::landscapeRight});
}

const std::vector<MediaViewerItem>& PhoneMediaViewer::items() const {
    static const std::vector<MediaViewerItem> none;
    return queue_ ? queue_->items() : none;
}

int PhoneMediaViewer::index() const {
    return queue_ ? queue_->index() : 0;
}

const MediaViewerItem* PhoneMediaViewer::current() const {
    if (!queue_ || queue_->isEmpty()) return nullptr;
    return &queue_->items().at(std::size_t(queue_->index()));
}

bool PhoneMediaViewer::chromeShown() const {
    return opened_ && !leaving_ && !dragging_ && !move_->running() && panelsShown_;
}

std::optional<QString> PhoneMediaViewer::selfId() const {
    auto* container = ui::envOf(this).container();
    if (!container) return std::nullopt;
    try {
        const auto& auth = container->read(accounts::authControllerProvider);
        if (auth.user) return auth.user->id;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return std::nullopt;
}

void PhoneMediaViewer::begin() {
    if (begun_) return;
    begun_ = true;
    auto* container = ui::envOf(this).container();
    QPointer<PhoneMediaViewer> self(this);
    const std::vector<conversations::UiMessage> held = heldMessages(container);
    MediaQueue::FetchPage fetch;
    if (container) {
        try {
            const net::MessageOps ops = container->read(net::messageOpsProvider);
            fetch = [ops](QString conversationId, QString before, int limit) {
                return ops.conversationMedia(std::move(conversationId), std::move(before), limit);
            };
        } catch (const std::exception&) {
            fetch = {};
        }
    }
    // Items fetched from the history carry only an author id: the authors of the loaded messages, then the
    // signed-in user, stand for them.
    auto authors = std::make_shared<std::map<QString, contracts::MessageAuthor>>();
    const auto authorJson = [](const QString& id, const QString& username, const QString& discriminator,
                               const QString& displayName, const std::optional<QString>& avatarId, bool bot) {
        Json j{{"id", id.toStdString()},
               {"username", username.toStdString()},
               {"discriminator", discriminator.toStdString()},
               {"displayName", displayName.toStdString()},
               {"isBot", bot}};
        if (avatarId) j["avatarId"] = avatarId->toStdString();
        return contracts::MessageAuthor::fromJson(j);
    };
    for (const auto& m : held)
        if (!authors->count(m.authorId))
            authors->emplace(m.authorId, authorJson(m.authorId, m.authorUsername, m.authorDiscriminator,
                                                    m.authorDisplayName, m.authorAvatarId, m.authorIsBot));
    if (container) {
        try {
            if (const auto& user = container->read(accounts::authControllerProvider).user;
                user && !authors->count(user->id))
                authors->emplace(user->id, authorJson(user->id, user->username, user->discriminator,
                                                      user->displayName, user->avatarId, false));
        } catch (const std::exception&) {
            // Without a signed-in user only the loaded messages name authors.
        }
    }
    MediaQueue::AuthorLookup authorOf =
        [authors](const QString& id) -> std::optional<contracts::MessageAuthor> {
        const auto it = authors->find(id);
        if (it == authors->end()) return std::nullopt;
        return it->second;
    };
    queue_ = std::make_shared<MediaQueue>(held, given_, givenIndex_, std::move(fetch), std::move(authorOf));
    queue_->onChanged = [self] {
        if (self) self->onQueue();
    };
    if (container) {
        try {
            flights_ = container->read(mediaFlightRegistryProvider);
        } catch (const std::exception&) {
            flights_.reset();
        }
        try {
            auto port = container->read(net::gatewayPortProvider);
            if (port) {
                auto onMessage = [self](const Json& payload) {
                    if (!self || !self->queue_ || !payload.is_object()) return;
                    const auto& id = self->queue_->conversationId();
                    if (!id) return;
                    const auto it = payload.find("conversationId");
                    if (it == payload.end() || !it->is_string() ||
                        QString::fromStdString(it->get<std::string>()) != *id)
                        return;
                    try {
                        const auto message = contracts::MessagePayload::fromJson(payload);
                        self->queue_->applyMessage(conversations::uiMessageFromPayload(message, *id));
                    } catch (...) {
                        // An unreadable message changes nothing here.
                    }
                };
                subscriptions_.emplace_back(port->on(QStringLiteral("message:new"), onMessage, this));
                subscriptions_.emplace_back(port->on(QStringLiteral("message:edited"), onMessage, this));
                subscriptions_.emplace_back(port->on(
                    QStringLiteral("message:deleted"),
                    [self](const Json& payload) {
                        if (!self || !self->queue_ || !payload.is_object()) return;
                        const auto it = payload.find("id");
                        if (it == payload.end() || !it->is_string()) return;
                        self->queue_->removeMessage(QString::fromStdString(it->get<std::string>()));
                    },
                    this));
            }
        } catch (const std::exception&) {
            subscriptions_.clear();
        }
        try {
            const auto placeOf = [](const view::ViewState& s) {
                return std::pair<std::optional<QString>, std::optional<QString>>(
                    s.view == view::AppView::server ? s.channelId : std::nullopt,
                    s.view == view::AppView::homeDm ? s.dmId : std::nullopt);
            };
            const auto opened = placeOf(container->read(view::viewControllerProvider));
            openedChannel_ = opened.first;
            openedDm_ = opened.second;
            const auto sub = container->listen(
                view::viewControllerProvider,
                [self, placeOf](const view::ViewState*, const view::ViewState& next) {
                    if (!self) return;
                    const auto place = placeOf(next);
                    if (place.first != self->openedChannel_ || place.second != self->openedDm_) self->leave();
                });
            stopNavigation_ = [sub] { sub.close(); };
        } catch (const std::exception&) {
            stopNavigation_ = {};
        }
    }
    rebuildPages();
    refreshChrome();
    ui::afterNextFrame(this, [self] {
        if (!self) return;
        self->open();
        self->wantOlder();
    });
}

void PhoneMediaViewer::run(ViewerPose target, std::chrono::milliseconds duration, std::function<void()> then,
                           bool easeOut) {
    fromPose_ = pose_;
    toPose_ = target;
    then_ = std::move(then);
    if (ui::reducedMotion() || duration.count() == 0) {
        move_->stop();
        pose_ = target;
        pager_->place();
        update();
        auto act = std::move(then_);
        then_ = {};
        if (act) act();
        refreshChrome();
        return;
    }
    move_->start(0, 1, duration, easeOut ? ui::curves::easeOut : kPoseCurve);
}

std::optional<QSizeF> PhoneMediaViewer::natural(int i) const {
    if (!queue_ || i < 0 || i >= int(queue_->items().size())) return std::nullopt;
    const auto& a = queue_->items().at(std::size_t(i)).attachment;
    if (const auto it = decodedSizes_.find(mediaIdentity(a)); it != decodedSizes_.end()) return it->second;
    if (a.width && a.height && *a.width > 0 && *a.height > 0)
        return QSizeF(double(*a.width), double(*a.height));
    return std::nullopt;
}

std::optional<ViewerPose> PhoneMediaViewer::currentBubblePose() const {
    const MediaViewerItem* item = current();
    const auto size = natural(index());
    if (!item || !size || !flights_ || width() <= 0 || height() <= 0) return std::nullopt;
    const QRectF rest = containedImageRect(*size, QSizeF(this->size()));
    if (rest.width() <= 0 || rest.height() <= 0) return std::nullopt;
    const auto found = flights_->find(mediaIdentity(item->attachment), window()->size());
    if (!found) return std::nullopt;
    const QRectF bubble(QPointF(mapFromGlobal(found->rect.topLeft().toPoint())), found->rect.size());
    return bubblePose(rest, bubble, found->radius);
}

void PhoneMediaViewer::markAirborne() {
    if (!flights_) return;
    const MediaViewerItem* item = current();
    flights_->setAirborne(item ? std::optional<QString>(mediaIdentity(item->attachment)) : std::nullopt);
}

void PhoneMediaViewer::open() {
    const auto bubble = currentBubblePose();
    markAirborne();
    QPointer<PhoneMediaViewer> self(this);
    auto opened = [self] {
        if (!self) return;
        self->opened_ = true;
        self->armHide();
        self->refreshChrome();
    };
    if (bubble && !ui::reducedMotion()) {
        pose_ = *bubble;
        pager_->place();
        run(ViewerPose::rest(), std::chrono::milliseconds(220), opened);
    } else {
        pose_ = ViewerPose::hidden();
        run(ViewerPose::rest(), std::chrono::milliseconds(160), opened, true);
    }
}

void PhoneMediaViewer::pop() {
    Layer::close();
}

void PhoneMediaViewer::closeViewer() {
    if (leaving_) return;
    leaving_ = true;
    const std::optional<ViewerPose> bubble = zoomed_ ? std::nullopt : currentBubblePose();
    QPointer<PhoneMediaViewer> self(this);
    auto popped = [self] {
        if (self) self->pop();
    };
    refreshChrome();
    if (bubble) {
        run(*bubble, std::chrono::milliseconds(220), popped);
    } else {
        ViewerPose fade = pose_;
        fade.ground = 0;
        fade.opacity = 0;
        run(fade, std::chrono::milliseconds(160), popped, true);
    }
}

void PhoneMediaViewer::leave() {
    if (leaving_) return;
    leaving_ = true;
    pop();
}

void PhoneMediaViewer::select(int i) {
    if (!queue_ || i == queue_->index()) {
        pager_->place();
        return;
    }
    chipTimer_.stop();
    zoomed_ = false;
    chipScale_.reset();
    reactOpen_ = false;
    queue_->select(i);
    wantOlder();
}

void PhoneMediaViewer::goTo(int i) {
    if (!queue_ || i == queue_->index() || i < 0 || i >= int(queue_->items().size())) return;
    if (ui::reducedMotion() || std::abs(i - queue_->index()) > 1) {
        select(i);
        return;
    }
    pager_->settleTo(i);
}

void PhoneMediaViewer::wantOlder() {
    if (queue_ && queue_->index() <= 2)
        state::spawnFor(this)(MediaQueue::loadOlder(queue_), QStringLiteral("phone viewer older"));
}

void PhoneMediaViewer::onQueue() {
    markAirborne();
    if (!queue_ || queue_->isEmpty()) {
        leave();
        return;
    }
    rebuildPages();
    refreshChrome();
}

void PhoneMediaViewer::rebuildPages() {
    if (!queue_) return;
    const auto& items = queue_->items();
    const int index = queue_->index();
    std::map<QString, PhonePage*> kept;
    // A page is found again by its media key, so it keeps its zoom and its playback.
    for (int i = std::max(0, index - 1); i <= std::min(int(items.size()) - 1, index + 1); ++i) {
        const MediaViewerItem& item = items[std::size_t(i)];
        const QString key = mediaIdentity(item.attachment);
        PhonePage* page = nullptr;
        if (const auto it = pager_->pages.find(key); it != pager_->pages.end()) {
            page = it->second;
            pager_->pages.erase(it);
        } else {
            std::optional<std::chrono::milliseconds> start;
            if (position_ && i < int(given_.size()) && item == given_[std::size_t(givenIndex_)]) {
                start = position_;
                position_.reset();
            }
            if (isVideo(item.attachment))
                page = new ViewerVideoPage(this, item, key, pager_, start);
            else
                page = new PhonePhotoPage(this, item, key, pager_);
            page->show();
        }
        kept[key] = page;
    }
    for (auto& [key, page] : pager_->pages) {
        // A page that leaves stops playing and reports no more, even if the viewer goes before it.
        page->setActive(false);
        page->detach();
        page->hide();
        page->deleteLater();
    }
    pager_->pages = std::move(kept);
    const QString currentKey = mediaIdentity(items.at(std::size_t(index)).attachment);
    for (auto& [key, page] : pager_->pages) page->setActive(key == currentKey);
    if (const auto pictures = pagePictures(this)) {
        QStringList near;
        for (auto& [key, page] : pager_->pages)
            if (!isVideo(page->item().attachment)) near << pictures->absoluteUrl(page->item().attachment.url);
        pictures->keepViewerPictures(near);
    }
    pager_->shift_ = 0;
    pager_->place();
}

void PhoneMediaViewer::togglePanels() {
    panelsShown_ = !panelsShown_;
    armHide();
    refreshChrome();
}

void PhoneMediaViewer::armHide() {
    hideTimer_.stop();
    if (panelsShown_ && videoControls_ && videoControls_->playback().playing) hideTimer_.start();
}

void PhoneMediaViewer::dismissStart() {
    if (leaving_) return;
    move_->stop();
    dragging_ = true;
    refreshChrome();
}

void PhoneMediaViewer::dismissUpdate(QPointF offset) {
    if (!dragging_ || leaving_) return;
    pose_ = dragPose(offset, height());
    pager_->place();
    update();
}

void PhoneMediaViewer::dismissEnd(double velocityY) {
    if (!dragging_ || leaving_) return;
    dragging_ = false;
    if (dismissCloses(pose_.offset.y(), velocityY, height())) {
        closeViewer();
        return;
    }
    run(ViewerPose::rest(), std::chrono::milliseconds(200));
}

void PhoneMediaViewer::onScale(double scale) {
    zoomed_ = scale > 1.01;
    chipScale_ = scale;
    chipTimer_.start();
    refreshChrome();
}

void PhoneMediaViewer::onDecoded(const QString& key, QSizeF size) {
    const auto it = decodedSizes_.find(key);
    if (it != decodedSizes_.end() && it->second == size) return;
    decodedSizes_[key] = size;
    refreshChrome();
}

void PhoneMediaViewer::onVideoControls(ViewerVideoControls* controls, QObject* owner) {
    if (ending_) return;
    if (!controls) {
        if (owner != videoOwner_) return;
        if (videoControls_) disconnect(videoListening_);
        videoControls_ = nullptr;
        videoOwner_ = nullptr;
    } else {
        if (videoControls_) disconnect(videoListening_);
        videoControls_ = controls;
        videoOwner_ = owner;
        endedSeen_ = false;
        videoListening_ = connect(controls, &ViewerVideoControls::changed, this, [this] { onVideo(); });
        if (auto* page = dynamic_cast<ViewerVideoPage*>(owner)) {
            page->setRate(rate_);
            page->setMuted(muted_);
        }
    }
    // A scrub over the former page ends with it (the bar forgets the drag without a seek).
    scrubbing_ = false;
    if (preview_) {
        preview_->deleteLater();
        preview_ = nullptr;
    }
    videoFailed_ = videoControls_ && videoControls_->failed();
    bar_->setControls(videoControls_);
    armHide();
    refreshChrome();
}

void PhoneMediaViewer::onVideo() {
    if (!videoControls_) return;
    const MediaVideoState s = videoControls_->playback();
    if (videoControls_->failed() != videoFailed_) {
        videoFailed_ = videoControls_->failed();
        refreshChrome();
    }
    const bool stopped = videoControls_->interrupted() || s.ended;
    if (stopped && !endedSeen_ && !panelsShown_) {
        panelsShown_ = true;
        refreshChrome();
    }
    endedSeen_ = stopped;
    if (s.playing != lastPlaying_) {
        lastPlaying_ = s.playing;
        armHide();
    }
}

void PhoneMediaViewer::nextRate() {
    rate_ = nextViewerRate(rate_);
    bar_->setRate(rate_);
    if (auto* page = dynamic_cast<ViewerVideoPage*>(videoOwner_.data())) page->setRate(rate_);
}

void PhoneMediaViewer::toggleSound() {
    muted_ = !muted_;
    bar_->setMuted(muted_);
    if (auto* page = dynamic_cast<ViewerVideoPage*>(videoOwner_.data())) page->setMuted(muted_);
}

QRectF PhoneMediaViewer::menuAnchor() const {
    return QRectF(QPointF(width() - 52, 0), QPointF(width() - 8, 52));
}

const conversations::UiMessage* PhoneMediaViewer::messageOf(const MediaViewerItem& item) const {
    auto* container = ui::envOf(this).container();
    if (!item.messageId || !container) return nullptr;
    try {
        auto& controller = container->read(conversations::messagesControllerProvider.notifier());
        if (const auto* m = controller.dmBucket().find(*item.messageId)) return m;
        return controller.channelBucket().find(*item.messageId);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void PhoneMediaViewer::share(QRectF anchor) {
    const MediaViewerItem* item = current();
    if (!item) return;
    if (item->attachment.sealed)
        state::spawnFor(this)(openSafeFileWith(this, item->attachment),
                              QStringLiteral("phone viewer open with"));
    else
        state::spawnFor(this)(shareAttachment(this, item->attachment, anchor),
                              QStringLiteral("phone viewer share"));
}

void PhoneMediaViewer::copy() {
    if (const MediaViewerItem* item = current())
        state::spawnFor(this)(copyAttachmentImage(this, item->attachment),
                              QStringLiteral("phone viewer copy"));
}

void PhoneMediaViewer::forward() {
    const MediaViewerItem* item = current();
    auto* container = ui::envOf(this).container();
    if (!item || !item->conversationId || !item->messageId || !container) return;
    shell_slots::ShellSlotArgs args;
    args.conversationId = *item->conversationId;
    args.id = *item->messageId;
    shell_slots::openShell(shell_slots::ShellOpener::forwardDialog, *container, this, args);
}

void PhoneMediaViewer::showInChat() {
    const MediaViewerItem* item = current();
    auto* container = ui::envOf(this).container();
    if (!item || !item->conversationId || !item->messageId || !container) return;
    const QString conversation = *item->conversationId, message = *item->messageId;
    closeViewer();
    try {
        auto& controller = container->read(conversations::messagesControllerProvider.notifier());
        state::spawnFor(this)(controller.requestJump(conversation, message),
                              QStringLiteral("phone viewer jump"));
    } catch (const std::exception&) {
        return;
    }
}

namespace {

QCoro::Task<> replyTo(QPointer<PhoneMediaViewer> viewer, state::ProviderContainer* container,
                      MediaViewerItem item, std::function<const conversations::UiMessage*()> find) {
    const conversations::UiMessage* found = find();
    auto& controller = container->read(conversations::messagesControllerProvider.notifier());
    if (!found) {
        // The reply is set up while both the viewer and its account's messages live.
        const state::Owner owner(viewer, controller.aliveToken());
        // A jump that fails leaves the message unfound: the viewer still closes, without a reply target.
        try {
            auto jump = state::owned(owner, controller.requestJump(*item.conversationId, *item.messageId));
            co_await jump;
        } catch (const std::exception& e) {
            logging::AppLogger::root().warning(QStringLiteral("media.viewer reply.jump failed: ") +
                                               QString::fromUtf8(e.what()));
        }
        found = find();
    }
    std::optional<conversations::UiMessage> message;
    if (found) message = *found;
    viewer->closeViewer();
    if (message) controller.startReply(*message);
}

QCoro::Task<> deleteShown(QPointer<PhoneMediaViewer> viewer, state::ProviderContainer* container,
                          QString messageId) {
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    // The message is deleted in the account it was shown for: a question still open when that account goes
    // ends unanswered.
    const state::Owner owner(container->ownerToken());
    auto ask = state::owned(owner, chat::showDeleteMessageDialog(viewer, tr, true));
    const bool yes = co_await ask;
    if (!yes || !viewer) co_return;
    viewer->closeViewer();
    try {
        auto task = state::owned(
            owner,
            container->read(conversations::messagesControllerProvider.notifier()).deleteMessage(messageId));
        co_await task;
    } catch (...) {
        // The viewer is closing; a refused deletion is dropped.
    }
}

}  // namespace

void PhoneMediaViewer::reply() {
    const MediaViewerItem* item = current();
    auto* container = ui::envOf(this).container();
    if (!item || !item->conversationId || !item->messageId || !container) return;
    QPointer<PhoneMediaViewer> self(this);
    const MediaViewerItem shown = *item;
    state::spawnFor(this)(replyTo(self, container, shown,
                                  [self, shown]() -> const conversations::UiMessage* {
                                      return self ? self->messageOf(shown) : nullptr;
                                  }),
                          QStringLiteral("phone viewer reply"));
}

void PhoneMediaViewer::removeMessage() {
    const MediaViewerItem* item = current();
    auto* container = ui::envOf(this).container();
    if (!item || !item->messageId || !container) return;
    state::spawnFor(this)(deleteShown(QPointer<PhoneMediaViewer>(this), container, *item->messageId),
                          QStringLiteral("phone viewer delete"));
}

void PhoneMediaViewer::react(const QString& emoji) {
    const MediaViewerItem* item = current();
    auto* container = ui::envOf(this).container();
    reactOpen_ = false;
    refreshChrome();
    if (!item || !item->messageId || !container) return;
    bool given = false;
    if (const auto* m = messageOf(*item))
        for (const auto& r : m->reactions)
            if (r.emoji == emoji && r.reactedByMe) given = true;
    try {
        auto& controller = container->read(conversations::messagesControllerProvider.notifier());
        state::spawnFor(this)(controller.toggleReaction(*item->messageId, emoji, given),
                              QStringLiteral("phone viewer react"));
    } catch (const std::exception&) {
        return;
    }
}

// The full reaction picker as a sheet over the viewer; its pick reacts like the strip's.
void PhoneMediaViewer::showReactionSheet() {
    const MediaViewerItem* item = current();
    if (!item || !item->conversationId || !item->messageId) return;
    int mine = 0;
    if (const auto* m = messageOf(*item))
        for (const auto& r : m->reactions) mine += r.reactedByMe ? 1 : 0;
    QPointer<PhoneMediaViewer> self(this);
    chat::showReactionSheet(
        this, *item->conversationId, *item->messageId,
        [self](const QString& emoji) {
            if (self) self->react(emoji);
        },
        mine);
}

void PhoneMediaViewer::toggleReactions() {
    reactOpen_ = !reactOpen_;
    refreshChrome();
}

void PhoneMediaViewer::showMenu(QRectF anchor) {
    const MediaViewerItem* item = current();
    if (menuOpen_ || !item) return;
    const ViewerDeeds deeds = viewerDeedsOf(*item, selfId());
    menuOpen_ = true;
    reactOpen_ = false;
    refreshChrome();
    enum Choice { share, openWith, forwardIt, inChat, copyIt, deleteIt };
    QPointer<PhoneMediaViewer> self(this);
    const QRectF shareAnchor(QPointF(mapToGlobal(QPoint(width() / 2, int(height() * 0.75)))), QSizeF(1, 1));
    auto content = [self, deeds](ui::Layer& menu) -> QWidget* {
        std::vector<QWidget*> rows;
        auto item = [&menu](QString label, ui::AppIconName icon, QString key, Choice choice, bool danger) {
            QPointer<ui::Layer> layer(&menu);
            return ui::makePhoneMenuItem({.label = std::move(label),
                                          .onTap =
                                              [layer, choice] {
                                                  if (layer) layer->close(int(choice));
                                              },
                                          .icon = icon,
                                          .danger = danger,
                                          .key = std::move(key)});
        };
        const QWidget* w = self.data();
        if (deeds.share)
            rows.push_back(item(viewerText(w, i18n::trKey("attachment.saveShare")), ui::AppIconName::export_,
                                QStringLiteral("phone-media-menu:share"), share, false));
        if (deeds.sealed)
            rows.push_back(item(viewerText(w, i18n::trKey("safe.file.openWith")), ui::AppIconName::export_,
                                QStringLiteral("phone-media-menu:open-with"), openWith, false));
        if (deeds.forward)
            rows.push_back(item(viewerText(w, i18n::trKey("message.forward")), ui::AppIconName::shareFat,
                                QStringLiteral("phone-media-menu:forward"), forwardIt, false));
        if (deeds.inChat)
            rows.push_back(item(viewerText(w, i18n::trKey("media.viewer.showInChat")),
                                ui::AppIconName::chatCircle, QStringLiteral("phone-media-menu:show-in-chat"),
                                inChat, false));
        if (deeds.copy)
            rows.push_back(item(viewerText(w, i18n::trKey("copy")), ui::AppIconName::copy,
                                QStringLiteral("phone-media-menu:copy"), copyIt, false));
        if (deeds.remove) {
            rows.push_back(ui::makePhoneMenuDivider());
            rows.push_back(item(viewerText(w, i18n::trKey("media.viewer.delete")), ui::AppIconName::trash,
                                QStringLiteral("phone-media-menu:delete"), deleteIt, true));
        }
        return ui::makePhoneMenuColumn(rows);
    };
    const QRectF global(QPointF(mapToGlobal(anchor.topLeft().toPoint())), anchor.size());
    auto task = [](QPointer<PhoneMediaViewer> self, QRectF global, QRectF shareAnchor,
                   ui::PhoneMenuContent content) -> QCoro::Task<> {
        ui::PhoneMenuOptions options;
        options.alignEnd = true;
        options.gap = 4;
        auto shown =
            ui::showPhoneMenu<int>(self, global, content, QStringLiteral("media-viewer-menu"), 276, options);
        const std::optional<int> choice = co_await std::move(shown);
        if (!self) co_return;
        self->menuOpen_ = false;
        self->refreshChrome();
        if (!choice) co_return;
        switch (*choice) {
            case share:
            case openWith:
                self->share(shareAnchor);
                break;
            case forwardIt:
                self->forward();
                break;
            case inChat:
                self->showInChat();
                break;
            case copyIt:
                self->copy();
                break;
            case deleteIt:
                self->removeMessage();
                break;
            default:
                break;
        }
    };
    state::spawnFor(this)(task(self, global, shareAnchor, content), QStringLiteral("phone viewer menu"));
}

void PhoneMediaViewer::refreshChrome() {
    const MediaViewerItem* item = current();
    const bool shown = chromeShown() && item;
    for (auto& [key, page] : pager_->pages)
        page->setControlsShown(panelsShown_ && opened_ && !leaving_ && !dragging_);
    static_cast<PanelPlaque*>(header_)->setShown(shown);
    static_cast<PanelPlaque*>(bottom_)->setShown(shown);
    if (item && queue_) {
        const int index = queue_->index();
        const int start = queue_->albumStart(index);
        const int total = queue_->albumLength(index);
        auto* author = static_cast<HeaderText*>(author_);
        auto* when = static_cast<HeaderText*>(when_);
        auto* avatar = static_cast<LetterAvatar*>(avatar_);
        avatar->setVisible(bool(item->author));
        QString name;
        if (item->author) {
            // "You" for the signed-in user's own media, else the user's nickname for the author.
            name = selfId() == item->author->id ? viewerText(this, i18n::trKey("media.viewer.you"))
                                                : viewerAuthorName(*item->author);
            avatar->setAuthor(viewerAuthorName(*item->author), item->author->id);
            avatar->setPicture(avatarUrlOf(this, item->author->avatarId));
        }
        author->setText(name);
        QStringList line;
        if (const QString at = dayAndTime(this, item->createdAt); !at.isEmpty()) line << at;
        if (total >= 2)
            line << viewerText(this, i18n::trKey("media.viewer.counter"),
                               {{QStringLiteral("current"), QString::number(index - start + 1)},
                                {QStringLiteral("total"), QString::number(total)}});
        when->setText(line.join(QStringLiteral(" · ")));
        const bool landscape = width() > height();
        const QString caption = item->content.trimmed();
        caption_->setText(caption);
        caption_->setVisible(!caption.isEmpty() && !landscape);
        std::vector<contracts::AttachmentPayload> album;
        for (int i = start; i < start + total; ++i)
            album.push_back(queue_->items().at(std::size_t(i)).attachment);
        strip_->setVisible(total > 1 && !landscape);
        if (total > 1) strip_->setAlbum(std::move(album), index - start);
        const bool barUsable = videoControls_ && !videoFailed_;
        bar_->setVisible(barUsable);
        bar_->setLandscape(landscape);
        const ViewerDeeds deeds = viewerDeedsOf(*item, selfId());
        // In landscape a usable video bar takes the reply, forward and share buttons.
        const std::optional<ViewerDeeds> inBar =
            landscape && barUsable ? std::optional<ViewerDeeds>(deeds) : std::nullopt;
        if (inBar != barActions_) {
            barActions_ = inBar;
            QPointer<PhoneMediaViewer> self(this);
            bar_->setTrailing(!inBar ? std::vector<QWidget*>{}
                                     : makeViewerBarActions(
                                           this, *inBar,
                                           [self] {
                                               if (self) self->reply();
                                           },
                                           [self] {
                                               if (self) self->forward();
                                           },
                                           [self](QRect r) {
                                               if (self) self->share(QRectF(r));
                                           }));
        }
        actions_->setDeeds(deeds);
        actions_->setReactOpen(reactOpen_);
        actions_->setVisible((deeds.reply || deeds.forward || deeds.share || deeds.sealed || deeds.react) &&
                             (!landscape || !barUsable));
        // While scrubbing, the caption and the strip keep their room but are not drawn.
        for (QWidget* piece : {static_cast<QWidget*>(caption_), static_cast<QWidget*>(strip_)}) {
            if (scrubbing_ == bool(piece->graphicsEffect())) continue;
            if (scrubbing_) {
                auto* clear = new QGraphicsOpacityEffect(piece);
                clear->setOpacity(0);
                piece->setGraphicsEffect(clear);
            } else {
                piece->setGraphicsEffect(nullptr);
            }
        }
    }
    static_cast<PanelButton*>(menuButton_)->lit = menuOpen_;
    menuButton_->update();
    chip_->setVisible(chipScale_.has_value());
    if (chipScale_) chip_->setFactor(*chipScale_);
    if (reactOpen_ && shown && !reactLayer_) {
        reactLayer_ = new QWidget(this);
        reactLayer_->setObjectName(QStringLiteral("phone-media-react-away"));
        reactLayer_->installEventFilter(this);
        QStringList offer;
        bool more = false;
        auto* container = ui::envOf(this).container();
        if (container && item && item->conversationId) {
            try {
                const conversations::ReactionGate gate =
                    container->read(conversations::reactionGateProvider(*item->conversationId));
                std::vector<conversations::EmojiUse> uses;
                if (const auto me = selfId())
                    for (const auto& u : container->read(expressions::frequentEmojiProvider).usesOf(*me))
                        uses.push_back(conversations::EmojiUse{u.emoji, u.count, u.lastUse});
                // A custom emoji stays offered only while the client still knows it.
                offer = gate.offered(uses, [container](const QString& r) {
                    if (!conversations::isCustomReaction(r)) return true;
                    const QString id = r.mid(2, r.indexOf(QLatin1Char(':'), 2) - 2);
                    return container->read(expressions::customEmojiInfoProvider(id)).has_value();
                });
                more = gate.hasMore();
            } catch (const std::exception&) {
                offer.clear();
            }
        }
        QPointer<PhoneMediaViewer> self(this);
        std::function<void()> onMore;
        if (more)
            onMore = [self] {
                if (!self) return;
                self->reactOpen_ = false;
                self->refreshChrome();
                self->showReactionSheet();
            };
        QWidget* strip = chat::makePhoneReactionStrip(
            offer.mid(0, 6),
            [self](const QString& emoji) {
                if (self) self->react(emoji);
            },
            std::move(onMore), viewerText(this, i18n::trKey("message.hover.react")));
        strip->setParent(reactLayer_);
        strip->show();
        reactLayer_->show();
    } else if ((!reactOpen_ || !shown) && reactLayer_) {
        reactLayer_->deleteLater();
        reactLayer_ = nullptr;
    }
    layoutChrome();
    update();
}

void PhoneMediaViewer::layoutChrome() {
    const int w = width(), h = height();
    const bool landscape = w > h;
    pager_->setGeometry(0, 0, w, h);
    // The header: close, the author and time in the middle, the menu.
    using M = PhoneViewerMetrics;
    header_->setGeometry(0, 0, w, M::headerHeight);
    const int side = M::side;
    closeButton_->move(side, M::side);
    menuButton_->move(w - side - M::button, M::side);
    auto* avatar = avatar_;
    auto* author = static_cast<HeaderText*>(author_);
    auto* when = when_;
    const int middleLeft = side + M::button + M::middleGap, middleRight = w - side - M::button - M::middleGap;
    auto* whenText = static_cast<HeaderText*>(when);
    if (landscape) {
        // Avatar, author and time side by side on one line, the group centred in the middle.
        const int middle = std::max(0, middleRight - middleLeft);
        const int avatarW = avatar->isHidden() ? 0 : M::avatar + M::avatarGap;
        const int aw = std::min(std::max(0, middle - avatarW), author->textWidth());
        const int ww = std::min(std::max(0, middle - avatarW - aw - M::lineGap), whenText->textWidth());
        int x = middleLeft + std::max(0, (middle - (avatarW + aw + M::lineGap + ww)) / 2);
        if (!avatar->isHidden()) {
            avatar->move(x, M::avatarTop);
            x += avatarW;
        }
        author->setGeometry(x, M::lineAuthorTop, aw, M::lineAuthorHeight);
        when->setGeometry(x + aw + M::lineGap, M::lineWhenTop, ww, M::lineWhenHeight);
    } else {
        int x = middleLeft;
        if (!avatar->isHidden()) {
            avatar->move(x, M::avatarTop);
            x += M::avatar + M::avatarGap;
        }
        const int textW = std::max(0, middleRight - x);
        author->setGeometry(x, M::authorTop, textW, M::authorHeight);
        when->setGeometry(x, M::whenTop, textW, M::whenHeight);
    }
    // The bottom panel: caption, strip, video bar and actions row, each followed by its gap when another
    // piece follows (10 after the caption and the strip, 4 after the bar).
    const int margin = landscape ? M::landscapeMargin : 0;
    const int top = landscape ? M::landscapeTop : M::portraitTop;
    const int bottomPad = landscape ? M::landscapeBottom : M::portraitBottom;
    const int inner = w - 2 * margin;
    std::vector<std::pair<QWidget*, int>> pieces;
    if (caption_->isVisibleTo(bottom_)) {
        caption_->setScreenHeight(h);
        pieces.push_back({caption_, caption_->heightForWidth(inner)});
    }
    if (strip_->isVisibleTo(bottom_)) pieces.push_back({strip_, M::stripHeight});
    if (bar_->isVisibleTo(bottom_)) pieces.push_back({bar_, bar_->sizeHint().height()});
    if (actions_->isVisibleTo(bottom_)) pieces.push_back({actions_, M::actionsHeight});
    const auto gapAfter = [this](const QWidget* piece) {
        return piece == bar_ ? M::barGap : piece == actions_ ? 0 : M::rowGap;
    };
    int y = top;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        QWidget* piece = pieces[i].first;
        piece->setGeometry(margin, y, inner, pieces[i].second);
        y += pieces[i].second + (i + 1 < pieces.size() ? gapAfter(piece) : 0);
    }
    const int total = y + bottomPad;
    bottom_->setGeometry(0, h - total, w, pieces.empty() ? 0 : total);
    header_->raise();
    bottom_->raise();
    const QSize chipSize = chip_->sizeHint();
    chip_->setGeometry((w - chipSize.width()) / 2, M::chipTop + (chromeShown() ? M::headerHeight : 0),
                       chipSize.width(), chipSize.height());
    chip_->raise();
    if (reactLayer_) {
        reactLayer_->setGeometry(rect());
        if (auto* strip = reactLayer_->findChild<QWidget*>(QStringLiteral("reaction-strip"))) {
            const QSize s = strip->sizeHint();
            strip->setGeometry(w - M::reactSide - s.width(),
                               h - (bottomPad + M::actionsHeight + M::reactGap) - s.height(), s.width(),
                               s.height());
        }
        reactLayer_->raise();
    }
    if (preview_) preview_->raise();
}

bool PhoneMediaViewer::eventFilter(QObject* watched, QEvent* event) {
    // Any touch on the viewer restarts the panels' 3-second wait.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (widget == this || isAncestorOf(widget))) armHide();
    }
    if (watched == reactLayer_ && event->type() == QEvent::MouseButtonRelease) {
        reactOpen_ = false;
        refreshChrome();
        return true;
    }
    return ui::Layer::eventFilter(watched, event);
}

void PhoneMediaViewer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor ground(0x0B, 0x0C, 0x0E);
    ground.setAlphaF(float(std::clamp(pose_.ground, 0.0, 1.0)));
    p.fillRect(rect(), ground);
}

void PhoneMediaViewer::resizeEvent(QResizeEvent*) {
    // A turn to landscape or back changes which pieces the panels hold.
    refreshChrome();
    pager_->place();
}

void PhoneMediaViewer::keyPressEvent(QKeyEvent* event) {
    // The back gesture closes an open reaction strip first, else the viewer.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        event->accept();
        if (reactOpen_) {
            reactOpen_ = false;
            refreshChrome();
            return;
        }
        closeViewer();
        return;
    }
    if (event->key() == Qt::Key_Right) {
        goTo(index() + 1);
        return;
    }
    if (event->key() == Qt::Key_Left) {
        goTo(index() - 1);
        return;
    }
    ui::Layer::keyPressEvent(event);
}

PhoneMediaViewer* showPhoneMediaViewer(QWidget* from, int index, std::vector<MediaViewerItem> items,
                                       std::optional<std::chrono::milliseconds> position) {
    if (!from || items.empty()) return nullptr;
    const int clamped = std::clamp(index, 0, int(items.size()) - 1);
    auto* viewer = new PhoneMediaViewer(std::move(items), clamped, position);
    ui::envOf(from).layers().push(viewer);
    viewer->begin();
    return viewer;
}

}  // namespace talemo::chat
