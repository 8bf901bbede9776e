#include "shared/media_image/media_image.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "core/media/fetch/media_cache_provider.h"
#include "core/media/fetch/media_fetch.h"
#include "core/platform/window_state.h"
#include "core/state/spawn.h"
#include "core/theme/color.h"
#include "features/preferences/settings_controller.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::media {

namespace {

constexpr int kSpinner = 20;
constexpr int kShortestFrameMs = 20;  // shorter frames (a GIF's "as fast as you can") last 100 ms
constexpr int kShortFrameMs = 100;

bool darkScheme(const ui::Tokens& t) {
    return t.bg.lightnessF() < 0.5;
}

// The picture's rectangle in `box`: covering it (cut to its middle) or inside it, the aspect kept.
QRectF pictureRect(QSize picture, const QRectF& box, MediaFit fit) {
    if (picture.isEmpty() || box.isEmpty()) return box;
    const QSizeF scaled = QSizeF(picture).scaled(
        box.size(), fit == MediaFit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    return QRectF(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                  scaled.width(), scaled.height());
}

}  // namespace

QColor mediaPlateColour(const ui::Tokens& t) {
    const QColor contrast = darkScheme(t) ? QColor(Qt::white) : QColor(0x10, 0x12, 0x16);
    return ui::over(contrast, t.bg, 0.07);
}

QColor mediaSpinnerColour(const ui::Tokens& t) {
    const double keep = darkScheme(t) ? 0.62 : 0.80;
    const theme::Color text = theme::Color::fromArgb(t.text.rgba());
    const theme::Color bg = theme::Color::fromArgb(t.bg.rgba());
    return theme::mixOklab(text, bg, keep).toQColor();
}

// ---- the plate

MediaLoadingPlate::MediaLoadingPlate(bool spinner, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("media-loading-plate"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (spinner) {
        spinner_ =
            new ui::SpinningIcon(ui::AppIconName::circleNotch, kSpinner,
                                 mediaSpinnerColour(ui::tokensOf(this)), std::chrono::seconds(1), this);
        spinner_->setObjectName(QStringLiteral("media-loading-spinner"));
        spinner_->setFixedSize(kSpinner, kSpinner);
    }
}

void MediaLoadingPlate::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), mediaPlateColour(ui::tokensOf(this)));
}

void MediaLoadingPlate::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (spinner_) spinner_->move((width() - kSpinner) / 2, (height() - kSpinner) / 2);
}

// ---- the picture

MediaImage::MediaImage(MediaImageOptions options, QWidget* parent)
    : Screen(parent), options_(std::move(options)), onceToken_(std::make_shared<const char>(0)) {
    setObjectName(QStringLiteral("media-image"));
    fade_ = std::make_unique<ui::Tween>([this](double t) {
        opacity_ = t;
        update();
    });
    frameTimer_ = new QTimer(this);
    frameTimer_->setSingleShot(true);
    connect(frameTimer_, &QTimer::timeout, this, [this] { nextFrame(); });
    bindWhenPlaced();
}

MediaImage::~MediaImage() {
    lifetime_.end();
    releasePlayOnce();
}

void MediaImage::releasePlayOnce() {
    // A play-once animation plays again when the picture is shown anew.
    if (options_.once && provider_) CachedMediaImage::evictPlayOnce(provider_->url(), onceToken_);
}

void MediaImage::bind() {
    watch(state::select(preferences::settingsControllerProvider,
                        [](const preferences::SettingsState& s) { return s.gifsOnlyWhenFocused; }));
    watch(platform::windowFocusProvider);
    refresh();
}

void MediaImage::setUrl(const QString& url) {
    if (url == options_.url) return;
    releasePlayOnce();
    options_.url = url;
    if (bound()) refresh();
}

void MediaImage::refresh() {
    const QString key = CachedMediaImage::keyForUrl(options_.url);
    bool animate = options_.animate;
    // A known still keeps one provider whatever the focus, so a change of focus never decodes it again.
    if (CachedMediaImage::isStill(key)) {
        animate = true;
    } else if (animate && read(preferences::settingsControllerProvider).gifsOnlyWhenFocused) {
        animate = read(platform::windowFocusProvider);
    }
    std::shared_ptr<MediaCache> cache;
    MediaFetch fetch;
    try {
        cache = read(mediaCacheProvider);
        fetch = read(mediaFetchProvider);
    } catch (const std::exception&) {
        // A graph without the media layer: nothing can be loaded.
        phase_ = Phase::failed;
        update();
        if (onFailed) onFailed();
        return;
    }
    CachedMediaImage next(std::move(cache), std::move(fetch), options_.url, key, animate, options_.once,
                          options_.once ? onceToken_ : nullptr);
    if (provider_ && *provider_ == next && phase_ != Phase::failed) return;
    // The same picture as before (only the focus changed): the shown frame stays until the new one.
    const bool keepShown = options_.gapless || key == lastKey_;
    lastKey_ = key;
    load(std::move(next), keepShown);
}

void MediaImage::load(CachedMediaImage provider, bool keepShown) {
    const std::uint64_t generation = ++generation_;
    provider_ = provider;
    frameTimer_->stop();
    if (options_.url.isEmpty()) {
        decoded_.reset();
        phase_ = Phase::failed;
        update();
        if (onFailed) onFailed();
        return;
    }
    if (auto known = MediaImageMemory::instance().find(provider)) {
        showDecoded(std::move(known), true);
        return;
    }
    if (!keepShown || phase_ != Phase::shown) {
        decoded_.reset();
        phase_ = Phase::loading;
        fade_->stop();
        opacity_ = 0;
        update();
    }
    auto run = [](CachedMediaImage image, QPointer<MediaImage> self, state::AliveToken alive,
                  std::uint64_t generation) -> QCoro::Task<> {
        std::shared_ptr<const DecodedMedia> decoded;
        try {
            auto resolving = image.resolve();
            decoded = co_await std::move(resolving);
        } catch (const std::exception&) {
            decoded.reset();
        }
        if (!alive || !self || self->generation_ != generation) co_return;
        if (!decoded || decoded->frames.empty()) {
            self->decoded_.reset();
            self->phase_ = Phase::failed;
            self->update();
            if (self->onFailed) self->onFailed();
            co_return;
        }
        self->showDecoded(std::move(decoded), false);
    };
    state::spawn(run(std::move(provider), QPointer<MediaImage>(this), lifetime_.token(), generation),
                 QStringLiteral("media image"));
}

void MediaImage::showDecoded(std::shared_ptr<const DecodedMedia> decoded, bool atOnce) {
    const bool wasShown = phase_ == Phase::shown;
    decoded_ = std::move(decoded);
    phase_ = Phase::shown;
    frame_ = 0;
    const bool once = options_.once && decoded_->frames.size() > 1;
    loopsLeft_ = once ? 0 : decoded_->loopCount < 0 ? -1 : decoded_->loopCount;
    // Shown at once: from memory, or in place of a frame already shown; else it fades in over the plate.
    shownAtOnce_ = atOnce;
    if (atOnce || wasShown || !options_.fade) {
        fade_->stop();
        opacity_ = 1;
    } else {
        opacity_ = 0;
        fade_->start(0, 1, std::chrono::milliseconds(fadeMs), ui::curves::easeOut);
    }
    update();
    scheduleNextFrame();
    if (onShown) onShown();
}

void MediaImage::scheduleNextFrame() {
    if (!decoded_ || decoded_->frames.size() < 2) return;
    int delay = frame_ < static_cast<int>(decoded_->delaysMs.size()) ? decoded_->delaysMs[frame_] : 0;
    if (delay < kShortestFrameMs) delay = kShortFrameMs;
    frameTimer_->start(delay);
}

void MediaImage::nextFrame() {
    if (!decoded_) return;
    const int count = static_cast<int>(decoded_->frames.size());
    if (frame_ + 1 < count) {
        ++frame_;
    } else {
        if (loopsLeft_ == 0) return;  // played through: the last frame stays
        if (loopsLeft_ > 0) --loopsLeft_;
        frame_ = 0;
    }
    update();
    scheduleNextFrame();
}

bool MediaImage::fading() const {
    return fade_ && fade_->running();
}

int MediaImage::frameCount() const {
    return decoded_ ? static_cast<int>(decoded_->frames.size()) : 0;
}

bool MediaImage::playing() const {
    return frameTimer_->isActive();
}

QSize MediaImage::pictureSize() const {
    return decoded_ && !decoded_->frames.empty() ? decoded_->frames.front().size() : QSize();
}

void MediaImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    if (options_.radius > 0) {
        QPainterPath shape;
        shape.addRoundedRect(box, options_.radius, options_.radius);
        p.setClipPath(shape);
    }
    if (phase_ == Phase::failed) {
        if (options_.paintError) options_.paintError(p, box);
        return;
    }
    const bool picture =
        phase_ == Phase::shown && decoded_ && frame_ < static_cast<int>(decoded_->frames.size());
    if (options_.fade && (!picture || opacity_ < 1)) {
        p.save();
        p.setOpacity(picture ? 1 - opacity_ : 1);
        p.fillRect(box, mediaPlateColour(ui::tokensOf(this)));
        p.restore();
    }
    if (!picture) return;
    const QImage& frame = decoded_->frames[static_cast<std::size_t>(frame_)];
    p.setOpacity(opacity_);
    p.drawImage(pictureRect(frame.size(), box, options_.fit), frame);
}

// ---- the reserved box

ReservedMediaImage::ReservedMediaImage(ReservedMediaImageOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
    setObjectName(QStringLiteral("reserved-media-image"));
    const QSizeF box = mediaBoxSize(options_.width, options_.height, options_.maxWidth, options_.maxHeight);
    reserved_ = QSize(static_cast<int>(std::round(box.width())), static_cast<int>(std::round(box.height())));
    box_ = reserved_;
    setFixedSize(box_);
    glide_ = std::make_unique<ui::Tween>([this](double t) {
        const QSize target = property("talemo.glideTo").toSize();
        const QSize from = property("talemo.glideFrom").toSize();
        setBox(QSize(static_cast<int>(std::round(from.width() + (target.width() - from.width()) * t)),
                     static_cast<int>(std::round(from.height() + (target.height() - from.height()) * t))));
    });
    // Made outside the box and placed once its callbacks are set: a picture in memory shows at once.
    image_ = new MediaImage({.url = options_.url,
                             .fit = MediaFit::cover,
                             .animate = true,
                             .once = false,
                             .gapless = false,
                             .fade = true,
                             .spinner = true,
                             .radius = options_.radius,
                             .paintError = options_.paintError});
    // The spinner's plate stands until the first frame; a failed picture shows its error instead.
    plate_ = new MediaLoadingPlate(true, image_);
    image_->onShown = [this] {
        if (plate_) plate_->hide();
        loaded();
    };
    image_->onFailed = [this] {
        if (plate_) plate_->hide();
    };
    image_->setParent(this);
    image_->setGeometry(rect());
    plate_->setGeometry(image_->rect());
    image_->show();
    plate_->setVisible(image_->phase() == MediaImage::Phase::loading);
}

ReservedMediaImage::~ReservedMediaImage() = default;

void ReservedMediaImage::loaded() {
    if (options_.width && options_.height && *options_.width > 0 && *options_.height > 0) return;
    // Without a record size the picture takes its natural size within the limits, never enlarged.
    const QSize natural = image_->pictureSize();
    if (natural.isEmpty()) return;
    const double scale =
        std::min({options_.maxWidth / natural.width(), options_.maxHeight / natural.height(), 1.0});
    const QSize target(std::max(1, static_cast<int>(std::round(natural.width() * scale))),
                       std::max(1, static_cast<int>(std::round(natural.height() * scale))));
    if (target == box_) return;
    setProperty("talemo.glideFrom", box_);
    setProperty("talemo.glideTo", target);
    glide_->start(0, 1, std::chrono::milliseconds(glideMs), ui::curves::easeOutCubic);
}

void ReservedMediaImage::setBox(QSize box) {
    if (box == box_) return;
    box_ = box;
    setFixedSize(box_);
    updateGeometry();
}

void ReservedMediaImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    image_->setGeometry(rect());
    if (plate_) plate_->setGeometry(image_->rect());
}

}  // namespace talemo::media
