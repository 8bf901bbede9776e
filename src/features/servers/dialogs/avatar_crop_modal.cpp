#include "features/servers/dialogs/avatar_crop_modal.h"
#include "features/servers/dialogs/dialog_metrics.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/logging/app_logger.h"
#include "core/media/fetch/cached_media_image.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/rest/api_exception.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/servers/avatar_crop.h"
#include "features/servers/dialogs/dialog_common.h"
#include "features/servers/name_rules.h"
#include "shared/error_texts/refusal_texts.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"

namespace talemo::servers::dialogs {

using AC = AvatarCropModalMetrics;

CropMetrics cropMetrics(QSize image, QPointF offset, double zoom) {
    CropMetrics m;
    if (image.isEmpty()) return m;
    m.scale = std::max(kCropStage / image.width(), kCropStage / image.height()) * zoom;
    m.shown = QSizeF(image.width() * m.scale, image.height() * m.scale);
    const double roomX = std::max(0.0, (m.shown.width() - kCropStage) / 2);
    const double roomY = std::max(0.0, (m.shown.height() - kCropStage) / 2);
    m.offset = QPointF(std::clamp(offset.x(), -roomX, roomX), std::clamp(offset.y(), -roomY, roomY));
    return m;
}

QString cropFailureText(const i18n::Translator& tr, const std::exception_ptr& failure, bool ownText) {
    if (const auto refusal = net::gatewayRefusal(failure)) {
        if (auto link = error_texts::linkFailureText(tr, failure)) return *link;
        return *refusal;
    }
    if (const auto refusal = net::apiRefusal(failure))
        return tr.t(avatarErrorKey(refusal->code.value_or(QString())));
    if (ownText && state::caughtAs<std::exception>(failure)) return state::errorText(failure);
    return tr.t(i18n::trKey("avatar.uploadFailed"));
}

namespace {

class CropStage : public QWidget {
public:
    explicit CropStage(AvatarCropModal* modal) : modal_(modal) {
        setObjectName(QStringLiteral("avatar-crop-stage"));
        setFixedSize(int(kCropStage), int(kCropStage));
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), AC::stageRadius, AC::stageRadius);
        p.setClipPath(clip);
        const ui::Tokens& t = ui::tokensOf(this);
        p.fillRect(rect(), t.sunken);
        if (!modal_->decoded()) {
            // The progress ring while decoding.
            p.setPen(QPen(t.step(400), AC::ringWidth, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(QRectF(width() / 2.0 - AC::ring / 2, height() / 2.0 - AC::ring / 2, AC::ring, AC::ring),
                      90 * 16, -270 * 16);
            return;
        }
        const CropMetrics m = modal_->metrics();
        const QRectF target((width() - m.shown.width()) / 2 + m.offset.x(),
                            (height() - m.shown.height()) / 2 + m.offset.y(), m.shown.width(),
                            m.shown.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, modal_->image());
    }
    void mousePressEvent(QMouseEvent* e) override {
        last_ = e->position();
        dragging_ = true;
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!dragging_) return;
        modal_->pan(e->position() - last_);
        last_ = e->position();
    }
    void mouseReleaseEvent(QMouseEvent*) override { dragging_ = false; }

private:
    AvatarCropModal* modal_;
    QPointF last_;
    bool dragging_ = false;
};

}  // namespace

AvatarCropModal::AvatarCropModal(ui::Layer& modal, i18n::Translator tr, QString file, QString title,
                                 CropAction action, QWidget* parent)
    : QWidget(parent),
      modal_(&modal),
      tr_(std::move(tr)),
      file_(std::move(file)),
      action_(std::move(action)) {
    setObjectName(QStringLiteral("avatar-crop-modal"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new ui::ModalHeader(title));
    stage_ = new CropStage(this);
    column->addWidget(stage_, 0, Qt::AlignHCenter);
    column->addSpacing(AC::hintGap);
    column->addWidget(new ui::TextBox(tr_.t(i18n::trKey("avatar.cropHint")),
                                      ui::TextStyle::of(AC::hintText).ink(ui::Ink::n400)));
    column->addSpacing(AC::sliderGap);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName(QStringLiteral("avatar-crop-zoom"));
    slider_->setRange(100, 400);
    slider_->setValue(100);
    connect(slider_, &QSlider::valueChanged, this, [this](int v) { setZoom(v / 100.0); });
    column->addWidget(slider_);
    error_ = new ErrorLine;
    error_->layout()->setContentsMargins(0, AC::errorTop, 0, 0);
    column->addWidget(error_);
    cancel_ = ui::makeSecondaryButton(tr_.t(i18n::trKey("common.cancel")), nullptr);
    cancel_->setObjectName(QStringLiteral("avatar-crop-cancel"));
    save_ = ui::makePrimaryButton(tr_.t(i18n::trKey("avatar.save")), nullptr);
    save_->setObjectName(QStringLiteral("avatar-crop-save"));
    column->addWidget(new ui::ModalFooter({cancel_, save_}));
    restyle();
    // Decoded after the modal is on screen, so the ring shows first.
    QTimer::singleShot(0, this, [this] { decode(); });
}

AvatarCropModal::~AvatarCropModal() = default;

CropMetrics AvatarCropModal::metrics() const {
    return cropMetrics(image_.size(), offset_, zoom_);
}

void AvatarCropModal::pan(QPointF delta) {
    if (!decoded()) return;
    offset_ += delta;
    stage_->update();
}

void AvatarCropModal::setZoom(double zoom) {
    if (!decoded()) return;
    zoom_ = std::clamp(zoom, 1.0, 4.0);
    stage_->update();
}

void AvatarCropModal::decode() {
    state::spawnFor(this)(decodeFile(QPointer<AvatarCropModal>(this), file_),
                          QStringLiteral("avatarCrop decode"));
}

// The picked file is read and decoded on a worker thread, under the limits of pictures from outside.
QCoro::Task<> AvatarCropModal::decodeFile(QPointer<AvatarCropModal> self, QString file) {
    std::optional<QImage> image;
    try {
        auto decoding = media::decodeMediaFile(file, false);
        media::DecodedMedia decoded = co_await std::move(decoding);
        image = std::move(decoded.frames.front());
    } catch (const std::exception& e) {
        logging::AppLogger::root().warning(QStringLiteral("avatarCrop decode.error: ") +
                                           QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    if (!image) {
        self->error_->setText(self->tr_.t(i18n::trKey("avatar.error.invalid_image")));
        co_return;
    }
    self->image_ = std::move(*image);
    self->restyle();
    self->stage_->update();
}

void AvatarCropModal::restyle() {
    slider_->setEnabled(decoded() && !busy_);
    cancel_->setOnTap(busy_ ? std::function<void()>() : [this] {
        if (modal_) modal_->close();
    });
    save_->setLabel(busy_ ? tr_.t(i18n::trKey("common.loading")) : tr_.t(i18n::trKey("avatar.save")));
    save_->setOnTap(busy_ || !decoded() ? std::function<void()>() : [this] {
        const state::Owner owner(this);
        state::spawnFor(owner)(confirm(), QStringLiteral("avatar crop confirm"));
    });
}

QCoro::Task<> AvatarCropModal::confirm() {
    if (!decoded() || busy_) co_return;
    const contracts::AvatarCrop crop = computeAvatarCrop(image_.width(), image_.height(), offset_, zoom_);
    busy_ = true;
    error_->setText({});
    restyle();
    QPointer<AvatarCropModal> self(this);
    const CropAction action = action_;
    std::exception_ptr failure;
    try {
        QCoro::Task<> run = action(crop);
        co_await std::move(run);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (!failure) {
        if (modal_) modal_->close();
        co_return;
    }
    error_->setText(cropFailureText(tr_, failure));
    busy_ = false;
    restyle();
}

QCoro::Task<> showAvatarCropModal(QPointer<QWidget> context, i18n::Translator tr, QString file, QString title,
                                  CropAction action) {
    if (!context) co_return;
    ui::ModalOptions options;
    options.dismissible = false;
    options.width = AC::width;
    auto outcome = ui::showAppModal<bool>(
        context,
        [tr, file, title, action](ui::Layer& modal) -> QWidget* {
            return new AvatarCropModal(modal, tr, file, title, action);
        },
        options);
    co_await std::move(outcome);
}

}  // namespace talemo::servers::dialogs
