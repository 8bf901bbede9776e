#include "features/call_screens/common/camera_preview_box.h"

#include <QPointer>
#include <exception>

#include "core/i18n/i18n_providers.h"
#include "core/logging/app_logger.h"
#include "core/state/error_text.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/call_screens/common/call_common_metrics.h"
#include "features/call_screens/common/voice_marks.h"
#include "features/voice/mic/voice_gains.h"
#include "features/voice/video/camera_manager.h"
#include "features/voice/video/own_media_client.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::call_screens {

namespace {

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
    : QWidget(parent), graph_(graph), deviceId_(std::move(deviceId)) {
    setAttribute(Qt::WA_StyledBackground, false);
    video_ = new AdaptiveVideoBox(this);
    video_->setObjectName(QStringLiteral("camera-preview-video"));
    video_->setMirror(true);
    video_->hide();
    spinner_ = new ui::SpinningIcon(ui::AppIconName::circleNotch, 22, QColor(0xF2, 0xF3, 0xF5, 0xB8),
                                    std::chrono::seconds(1), this);
    spinner_->setObjectName(QStringLiteral("camera-preview-spinner"));
    spinner_->hide();
    const i18n::Translator tr = graph_ ? graph_->read(i18n::translatorProvider) : i18n::Translator();
    failed_ = new ui::TextBox(tr.t("settings.camera.failed"),
                              ui::TextStyle::of(CameraPreviewBoxMetrics::noticeSize)
                                  .aligned(Qt::AlignCenter)
                                  .ink(QColor(0xD0, 0xD0, 0xD0, 184)),
                              this);
    failed_->setObjectName(QStringLiteral("camera-preview-failed"));
    failed_->hide();
    // Starts by itself once it has been drawn.
    starting_ = true;
    sync();
    QPointer<CameraPreviewBox> self(this);
    ui::afterNextFrame(this, [self] {
        if (self && !self->track_ && self->generation_ == 0) self->start();
    });
}

CameraPreviewBox::~CameraPreviewBox() {
    ++generation_;
    stopQuietly(track_);
    track_.reset();
}

void CameraPreviewBox::start() {
    const int generation = ++generation_;
    auto old = std::move(track_);
    track_.reset();
    starting_ = true;
    failure_.reset();
    video_->setSource(nullptr);
    sync();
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
    state::spawn(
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

void CameraPreviewBox::sync() {
    video_->setVisible(track_ != nullptr);
    spinner_->setVisible(starting_ && !track_);
    failed_->setVisible(!starting_ && !track_ && failure_.has_value());
    resizeEvent(nullptr);
}

void CameraPreviewBox::resizeEvent(QResizeEvent*) {
    video_->setGeometry(rect());
    const QSize s = spinner_->sizeHint();
    spinner_->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
    const int textHigh = failed_->heightForWidth(std::max(0, width() - 24));
    failed_->setGeometry(12, (height() - textHigh) / 2, std::max(0, width() - 24), textHigh);
}

}  // namespace talemo::call_screens
