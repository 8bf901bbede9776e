#include "features/calls/common/camera_preview_box.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <exception>

#include "core/i18n/i18n_providers.h"
#include "core/logging/app_logger.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/calls/common/call_common_metrics.h"
#include "features/calls/common/camera_roster.h"
#include "features/calls/common/voice_marks.h"
#include "features/voice/mic/voice_gains.h"
#include "features/voice/video/camera_manager.h"
#include "features/voice/video/own_media_client.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::calls {

namespace {

constexpr int kTileWidth = 240;
constexpr int kTileHeight = 135;
constexpr int kControlsHeight = 34;
constexpr int kControlsGap = 8;

const auto& previewLog() {
    return logging::AppLogger::root();
}

void stopQuietly(const std::shared_ptr<voice::OwnVideoTrack>& track) {
    if (!track) return;
    try {
        track->stop();
    } catch (...) {
    }
}

// Opens the preview's track for `box`, generation `generation`; a track that arrives for a box gone or
// superseded is stopped at once.
QCoro::Task<> openPreview(
    QPointer<CameraPreviewBox> box, std::shared_ptr<voice::OwnMediaClient> client,
    std::optional<QString> deviceId, int generation, std::function<bool(int)> stillWanted,
    std::function<void(int, std::shared_ptr<voice::OwnVideoTrack>, std::optional<QString>)> done) {
    std::shared_ptr<voice::OwnVideoTrack> track;
    std::optional<QString> failure;
    try {
        auto asking = voice::ensureCameraPermission();
        const bool allowed = co_await std::move(asking);
        if (!allowed) throw std::runtime_error("camera permission denied");
        if (!client) throw std::runtime_error("no media client");
        const voice::OwnVideoCapture capture{.kind = voice::OwnVideoCapture::Kind::camera,
                                             .sourceId = deviceId,
                                             .width = 1280,
                                             .height = 720,
                                             .frameRate = 30,
                                             .maxBitrate = 1'700'000};
        auto opening = voice::openCameraWithRetry(
            [client, capture] { return client->openCameraPreview(capture); }, &ui::kitClock(),
            [box, generation, stillWanted] { return box && stillWanted(generation); });
        track = co_await std::move(opening);
    } catch (...) {
        failure = state::errorText(std::current_exception());
        previewLog().warning(QStringLiteral("settings.cameraPreview.failed: ") + *failure);
    }
    if (!box || !stillWanted(generation)) {
        stopQuietly(track);
        co_return;
    }
    done(generation, std::move(track), std::move(failure));
}

}  // namespace

CameraPreviewBox::CameraPreviewBox(state::ProviderContainer* graph, std::optional<QString> deviceId,
                                   QWidget* parent)
    : CameraPreviewBox(graph, std::move(deviceId), CameraPreviewOptions{.autoStart = true}, parent) {}

CameraPreviewBox::CameraPreviewBox(state::ProviderContainer* graph, std::optional<QString> deviceId,
                                   CameraPreviewOptions options, QWidget* parent)
    : QWidget(parent), graph_(graph), deviceId_(std::move(deviceId)), options_(options) {
    setAttribute(Qt::WA_StyledBackground, false);
    if (options_.tile) {
        setObjectName(QStringLiteral("devices-camera-tile"));
        setFixedSize(kTileWidth, kTileHeight);
    }
    video_ = new AdaptiveVideoBox(this);
    video_->setObjectName(QStringLiteral("camera-preview-video"));
    video_->setMirror(true);
    video_->hide();
    spinner_ = new ui::SpinningIcon(ui::AppIconName::circleNotch, 22, QColor(0xF2, 0xF3, 0xF5, 0xB8),
                                    std::chrono::seconds(1), this);
    spinner_->setObjectName(QStringLiteral("camera-preview-spinner"));
    spinner_->hide();
    const i18n::Translator tr = graph_ ? graph_->read(i18n::translatorProvider) : i18n::Translator();
    ui::TextStyle failedLook =
        ui::TextStyle::of(CameraPreviewBoxMetrics::noticeSize).aligned(Qt::AlignCenter);
    failedLook =
        options_.tile ? failedLook.ink(ui::Ink::dangerInk) : failedLook.ink(QColor(0xD0, 0xD0, 0xD0, 184));
    failed_ = new ui::TextBox(tr.t("settings.camera.failed"), failedLook, this);
    failed_->setObjectName(QStringLiteral("camera-preview-failed"));
    failed_->hide();
    if (options_.tile) {
        idleIcon_ = new ui::AppIcon(ui::AppIconName::camera, 24, {}, this);
        idleIcon_->setInk(ui::Ink::n400);
        idleIcon_->setObjectName(QStringLiteral("camera-preview-idle"));
    }
    if (options_.tile || options_.showControls) {
        button_ = new ui::ChromeButton(this);
        button_->setObjectName(options_.tile ? QStringLiteral("devices-camera-test")
                                             : QStringLiteral("camera-preview-test"));
        button_->setRadius(8);
        button_->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.step(700)); });
        button_->setBackgroundOf([tile = options_.tile](const ui::Tokens& t) {
            return tile ? std::optional<QColor>(t.bg) : std::nullopt;
        });
        button_->setDimWhenDisabled(true);
        auto* row = button_->contentLayout();
        row->setContentsMargins(10, 0, 10, 0);
        row->setSpacing(6);
        auto* icon = new ui::AppIcon(ui::AppIconName::videoCamera, 14, {}, button_);
        icon->setInk(ui::Ink::n200);
        icon->setFixedSize(14, 14);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        buttonLabel_ = new ui::TextBox({}, ui::TextStyle::of(12, 500).lines(1).ink(ui::Ink::n200), button_);
        row->addWidget(buttonLabel_, 0, Qt::AlignVCenter);
        QPointer<CameraPreviewBox> self(this);
        button_->setOnTap([self] {
            if (self) self->toggle();
        });
    }
    if (options_.picker && options_.showControls && !options_.tile) {
        picker_ = options_.picker;
        picker_->setParent(this);
    }
    sync();
    if (options_.autoStart) {
        starting_ = true;
        sync();
        QPointer<CameraPreviewBox> self(this);
        ui::afterNextFrame(this, [self] {
            if (self && !self->track_ && self->generation_ == 0) self->start();
        });
    }
}

CameraPreviewBox::~CameraPreviewBox() {
    ++generation_;
    stopQuietly(track_);
    track_.reset();
}

void CameraPreviewBox::setDeviceId(std::optional<QString> deviceId) {
    if (deviceId == deviceId_) return;
    deviceId_ = std::move(deviceId);
    if (track_) start();
}

void CameraPreviewBox::toggle() {
    if (starting_) return;
    if (track_)
        stop();
    else
        start();
}

void CameraPreviewBox::start() {
    const int generation = ++generation_;
    auto old = std::move(track_);
    track_.reset();
    starting_ = true;
    failure_.reset();
    video_->setSource(nullptr);
    sync();
    // The old camera is released before the next one opens.
    stopQuietly(old);
    std::shared_ptr<voice::OwnMediaClient> client;
    if (graph_ && !graph_->disposed()) {
        if (const auto factory = graph_->read(voice::ownMediaClientFactoryProvider))
            client = factory(nullptr);
    }
    QPointer<CameraPreviewBox> self(this);
    auto stillWanted = [self](int g) { return self && self->isVisible() && self->generation_ == g; };
    auto done = [self](int g, std::shared_ptr<voice::OwnVideoTrack> track, std::optional<QString> failure) {
        if (!self || self->generation_ != g) {
            stopQuietly(track);
            return;
        }
        self->starting_ = false;
        self->track_ = std::move(track);
        self->failure_ = std::move(failure);
        self->video_->setSource(self->track_ ? self->track_->frames() : nullptr);
        self->sync();
    };
    state::spawnFor(this)(
        openPreview(self, std::move(client), deviceId_, generation, std::move(stillWanted), std::move(done)),
        QStringLiteral("camera.preview"));
}

void CameraPreviewBox::stop() {
    ++generation_;
    auto old = std::move(track_);
    track_.reset();
    starting_ = false;
    video_->setSource(nullptr);
    sync();
    stopQuietly(old);
}

void CameraPreviewBox::setPicker(QWidget* picker) {
    if (options_.tile || !options_.showControls || picker == picker_) return;
    if (picker_) {
        picker_->hide();
        picker_->deleteLater();
    }
    options_.picker = picker;
    picker_ = picker;
    if (picker_) picker_->setParent(this);
    resizeEvent(nullptr);
}

QSize CameraPreviewBox::sizeHint() const {
    if (options_.tile) return {kTileWidth, kTileHeight};
    const int w = width() > 0 ? width() : 480;
    return {w, heightForWidth(w)};
}

int CameraPreviewBox::heightForWidth(int width) const {
    if (options_.tile) return kTileHeight;
    const bool framed = track_ || starting_ || failure_;
    // The confirmation's form is all picture.
    if (!options_.showControls) return width * 9 / 16;
    return (framed ? width * 9 / 16 + kControlsGap : 0) + kControlsHeight;
}

QRect CameraPreviewBox::frameRect() const {
    if (options_.tile || !options_.showControls) return rect();
    const bool framed = track_ || starting_ || failure_;
    return framed ? QRect(0, 0, width(), width() * 9 / 16) : QRect();
}

void CameraPreviewBox::sync() {
    video_->setVisible(track_ != nullptr);
    spinner_->setVisible(starting_ && !track_);
    failed_->setVisible(!starting_ && !track_ && failure_.has_value());
    if (failure_ && graph_ && !graph_->disposed()) {
        // A device list that holds no camera says so, rather than that a camera could not be opened.
        const i18n::Translator tr = graph_->read(i18n::translatorProvider);
        failed_->setText(tr.t(noCameraListed(*graph_) ? "voice.camera.none" : "settings.camera.failed"));
    }
    if (idleIcon_) idleIcon_->setVisible(!starting_ && !track_ && !failure_);
    if (button_) {
        const i18n::Translator tr =
            graph_ && !graph_->disposed() ? graph_->read(i18n::translatorProvider) : i18n::Translator();
        buttonLabel_->setText(tr.t(track_ ? "settings.camera.stopTest" : "settings.camera.test"));
        button_->setEnabled(!starting_);
        button_->setProperty("textKey", track_ ? QStringLiteral("settings.camera.stopTest")
                                               : QStringLiteral("settings.camera.test"));
    }
    if (!options_.tile) {
        setMinimumHeight(heightForWidth(width() > 0 ? width() : 480));
        updateGeometry();
    }
    resizeEvent(nullptr);
    update();
}

void CameraPreviewBox::resizeEvent(QResizeEvent*) {
    const QRect frame = frameRect();
    video_->setGeometry(frame);
    const QSize s = spinner_->sizeHint();
    spinner_->setGeometry(frame.center().x() - s.width() / 2, frame.center().y() - s.height() / 2, s.width(),
                          s.height());
    if (options_.tile) {
        // The text clears the button at the bottom.
        const QRect area = frame.adjusted(12, 12, -12, -44);
        const int textHigh = failed_->heightForWidth(area.width());
        failed_->setGeometry(area.x(), area.y() + (area.height() - textHigh) / 2, area.width(), textHigh);
        idleIcon_->setGeometry(frame.center().x() - 12, frame.center().y() - 12, 24, 24);
        const QSize b = button_->sizeHint();
        button_->setGeometry(8, height() - 8 - 28, std::max(b.width(), 60), 28);
        button_->raise();
        return;
    }
    const int textHigh = failed_->heightForWidth(std::max(0, frame.width() - 24));
    failed_->setGeometry(frame.x() + 12, frame.y() + (frame.height() - textHigh) / 2,
                         std::max(0, frame.width() - 24), textHigh);
    if (!button_) return;
    const int top = frame.isEmpty() ? 0 : frame.bottom() + 1 + kControlsGap;
    const int bw = std::max(button_->sizeHint().width(), 100);
    if (picker_) {
        picker_->setGeometry(0, top, std::max(0, width() - bw - 10), kControlsHeight);
        picker_->show();
    }
    button_->setGeometry(picker_ ? width() - bw : 0, top, bw, kControlsHeight);
}

void CameraPreviewBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    if (options_.tile) {
        p.setPen(QPen(t.step(800), 1));
        p.setBrush(track_ ? QColor(Qt::black) : t.bg);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        return;
    }
    const QRect frame = frameRect();
    if (frame.isEmpty()) return;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const double radius = options_.showControls ? 10 : 0;
    p.drawRoundedRect(QRectF(frame), radius, radius);
}

}  // namespace talemo::calls
