#include "features/calls/common/voice_marks.h"

#include <QHBoxLayout>
#include <QPainter>

#include "core/i18n/translator.h"
#include "core/state/clock.h"
#include "features/calls/common/call_common_metrics.h"
#include "features/calls/common/stream_video.h"
#include "features/voice/transport/video_frame_source.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"

namespace talemo::calls {

VoiceStateKind voiceStateKindOf(bool deafened, bool muted, bool speaking) {
    if (deafened) return VoiceStateKind::deafened;
    if (muted) return VoiceStateKind::muted;
    if (speaking) return VoiceStateKind::speaking;
    return VoiceStateKind::none;
}

VoiceStateMark::VoiceStateMark(VoiceStateMarkLook look, QWidget* parent) : QWidget(parent), look_(look) {
    setObjectName(QStringLiteral("voice-state-mark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    icon_ = new ui::AppIcon(ui::AppIconName::micSlashFill, look_.iconSize, look_.iconColour, this);
    icon_->setFixedSize(qRound(look_.iconSize), qRound(look_.iconSize));
    label_ = new ui::TextBox({}, ui::TextStyle::of(look_.textSize, 500).lines(1), this);
    label_->setObjectName(QStringLiteral("voice-state-mark-label"));
    label_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    bars_ = new ui::SpeakingBars(look_.speakingColour, look_.barsSize, 2, 2, this);
    bars_->setObjectName(QStringLiteral("voice-state-mark-bars"));
    sync();
}

void VoiceStateMark::setState(const contracts::VoiceParticipant& participant, bool speaking) {
    setState(voiceStateKindOf(participant, speaking));
}

void VoiceStateMark::setState(VoiceStateKind kind) {
    if (kind == kind_) return;
    kind_ = kind;
    sync();
}

void VoiceStateMark::sync() {
    auto* row = static_cast<QHBoxLayout*>(layout());
    while (row->count() > 0) delete row->takeAt(0);
    icon_->hide();
    label_->hide();
    bars_->hide();
    auto text = [this](const char* key) { return ui::envOf(this).text(key); };
    switch (kind_) {
        case VoiceStateKind::none:
            break;
        case VoiceStateKind::speaking:
            if (look_.withLabel) {
                label_->setStyle(label_->style().ink(look_.speakingColour));
                label_->setText(text(i18n::trKey("mobile.voice.speaking")));
                row->addWidget(label_, 0, Qt::AlignVCenter);
                row->addSpacing(VoiceStateMarkMetrics::speakingLabelGap);
                label_->show();
            }
            row->addWidget(bars_, 0, Qt::AlignVCenter);
            bars_->show();
            break;
        case VoiceStateKind::deafened:
        case VoiceStateKind::muted:
            icon_->setIcon(kind_ == VoiceStateKind::deafened ? ui::AppIconName::speakerSlash
                                                             : ui::AppIconName::micSlashFill);
            row->addWidget(icon_, 0, Qt::AlignVCenter);
            icon_->show();
            if (look_.withLabel) {
                label_->setStyle(label_->style().ink(look_.iconColour));
                label_->setText(kind_ == VoiceStateKind::deafened ? text(i18n::trKey("mobile.voice.soundOff"))
                                                                  : text(i18n::trKey("mobile.voice.micOff")));
                row->addSpacing(look_.iconGap);
                row->addWidget(label_, 0, Qt::AlignVCenter);
                label_->show();
            }
            break;
    }
    setVisible(kind_ != VoiceStateKind::none);
    row->activate();
    adjustSize();
    updateGeometry();
}

VoiceLivePill::VoiceLivePill(const QString& label, std::optional<QColor> ground, bool overMedia,
                             QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("voice-live-pill"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    chip_ = new ui::ClassicChip(ui::ClassicChipKind::live, label, ground, overMedia, this);
    row->addWidget(chip_);
}

QSize VoiceLivePill::sizeHint() const {
    return chip_->sizeHint();
}

QRectF containRect(const QSizeF& picture, const QRectF& box) {
    if (picture.isEmpty() || box.isEmpty()) return box;
    const QSizeF scaled = picture.scaled(box.size(), Qt::KeepAspectRatio);
    return {box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2, scaled.width(),
            scaled.height()};
}

QRectF coverRect(const QSizeF& picture, const QRectF& box) {
    if (picture.isEmpty() || box.isEmpty()) return box;
    const QSizeF scaled = picture.scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    return {box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2, scaled.width(),
            scaled.height()};
}

namespace {

// A cheap blur of a small picture: three box passes each way approximate a Gaussian.
QImage blurredSmall(const QImage& frame) {
    QImage small = frame.scaled(64, 36, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                       .convertToFormat(QImage::Format_RGB32);
    const int w = small.width(), h = small.height();
    QImage tmp(w, h, QImage::Format_RGB32);
    constexpr int r = 3;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            const auto* src = reinterpret_cast<const QRgb*>(small.constScanLine(y));
            auto* dst = reinterpret_cast<QRgb*>(tmp.scanLine(y));
            for (int x = 0; x < w; ++x) {
                int rr = 0, gg = 0, bb = 0, n = 0;
                for (int k = std::max(0, x - r); k <= std::min(w - 1, x + r); ++k, ++n) {
                    rr += qRed(src[k]);
                    gg += qGreen(src[k]);
                    bb += qBlue(src[k]);
                }
                dst[x] = qRgb(rr / n, gg / n, bb / n);
            }
        }
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y) {
                int rr = 0, gg = 0, bb = 0, n = 0;
                for (int k = std::max(0, y - r); k <= std::min(h - 1, y + r); ++k, ++n) {
                    const QRgb c = reinterpret_cast<const QRgb*>(tmp.constScanLine(k))[x];
                    rr += qRed(c);
                    gg += qGreen(c);
                    bb += qBlue(c);
                }
                reinterpret_cast<QRgb*>(small.scanLine(y))[x] = qRgb(rr / n, gg / n, bb / n);
            }
        }
    }
    return small;
}

}  // namespace

AdaptiveVideoBox::AdaptiveVideoBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("adaptive-video-box"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    contentMark_ = new QWidget(this);
    contentMark_->setObjectName(QStringLiteral("adaptive-video-content"));
    contentMark_->setAttribute(Qt::WA_TransparentForMouseEvents);
    contentMark_->hide();
}

AdaptiveVideoBox::~AdaptiveVideoBox() {
    unlisten();
}

void AdaptiveVideoBox::setSource(std::shared_ptr<voice::VideoFrameSource> source) {
    if (source == source_) return;
    unlisten();
    source_ = std::move(source);
    frame_ = source_ ? source_->latest() : QImage();
    backdrop_ = QImage();
    backdropAtMs_ = -1;
    if (isVisible()) listen();
    placeContentMark();
    update();
}

void AdaptiveVideoBox::setMirror(bool mirror) {
    if (mirror_ == mirror) return;
    mirror_ = mirror;
    update();
}

void AdaptiveVideoBox::setFill(bool fill) {
    if (fill_ == fill) return;
    fill_ = fill;
    if (stopListening_) reportShownBox(source_.get(), *this, fill_);
    placeContentMark();
    update();
}

void AdaptiveVideoBox::setBands(bool bands) {
    if (bands_ == bands) return;
    bands_ = bands;
    update();
}

bool AdaptiveVideoBox::hasPicture() const {
    return !frame_.isNull();
}

void AdaptiveVideoBox::setOnFrame(std::function<void()> onFrame) {
    onFrame_ = std::move(onFrame);
}

void AdaptiveVideoBox::listen() {
    if (!source_ || stopListening_) return;
    stopListening_ = source_->listen([this] { onFrame(); });
    frame_ = source_->latest();
    placeContentMark();
    reportShownBox(source_.get(), *this, fill_);
}

void AdaptiveVideoBox::unlisten() {
    withdrawShownBox(source_.get(), *this);
    if (stopListening_) {
        auto stop = std::move(stopListening_);
        stopListening_ = nullptr;
        stop();
    }
}

void AdaptiveVideoBox::onFrame() {
    if (!source_) return;
    const QSize before = frame_.size();
    frame_ = source_->ended() ? QImage() : source_->latest();
    if (frame_.size() != before) placeContentMark();
    update();
    if (onFrame_) onFrame_();
}

void AdaptiveVideoBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (stopListening_) reportShownBox(source_.get(), *this, fill_);
    placeContentMark();
}

void AdaptiveVideoBox::placeContentMark() {
    if (fill_ || frame_.isNull()) {
        contentMark_->hide();
        return;
    }
    contentMark_->setGeometry(containRect(frame_.size(), QRectF(rect())).toAlignedRect());
    contentMark_->show();
}

void AdaptiveVideoBox::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    listen();
}

void AdaptiveVideoBox::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    unlisten();
    // A hidden box holds no picture (a decoded picture holds its decoder's buffer): the source keeps the
    // newest, and showing the box again takes it from there.
    frame_ = QImage();
    scaled_ = QImage();
    scaledFrom_ = 0;
    backdrop_ = QImage();
    backdropAtMs_ = -1;
    content_ = QRectF();
    contentMark_->hide();
}

const QImage& AdaptiveVideoBox::scaledFor(const QSize& size) {
    // One scaled copy per picture and size: a coarse sample to twice the size, then a smooth step down,
    // instead of a smooth scale of the whole picture on every paint.
    if (scaledFrom_ != frame_.cacheKey() || scaled_.size() != size) {
        const QSize twice = size * 2;
        const QImage coarse = frame_.width() > twice.width() * 1.5
                                  ? frame_.scaled(twice, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                  : frame_;
        scaled_ = coarse.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaledFrom_ = frame_.cacheKey();
    }
    return scaled_;
}

void AdaptiveVideoBox::paintEvent(QPaintEvent*) {
    if (frame_.isNull()) {
        content_ = QRectF();
        return;
    }
    QPainter painter(this);
    painter.setClipRect(rect());
    const QRectF box(rect());
    if (mirror_) {
        painter.translate(box.width(), 0);
        painter.scale(-1, 1);
    }
    const qreal dpr = devicePixelRatioF();
    auto drawScaled = [&](const QRectF& target) {
        const QSize pixels = (target.size() * dpr).toSize();
        if (pixels.isEmpty()) return;
        QImage picture = scaledFor(pixels);
        picture.setDevicePixelRatio(dpr);
        painter.drawImage(target.topLeft(), picture);
    };
    if (fill_) {
        content_ = coverRect(frame_.size(), box);
        drawScaled(content_);
        return;
    }
    content_ = containRect(frame_.size(), box);
    const bool banded =
        bands_ && (content_.width() + 1.5 < box.width() || content_.height() + 1.5 < box.height());
    if (banded) {
        const qint64 now = ui::kitClock().monotonicNow().count();
        if (backdrop_.isNull() || backdropAtMs_ < 0 || now - backdropAtMs_ >= 100) {
            backdrop_ = blurredSmall(frame_);
            backdropAtMs_ = now;
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(coverRect(frame_.size(), box), backdrop_);
        painter.fillRect(box, QColor(0, 0, 0, 0x59));
    }
    drawScaled(content_);
}

}  // namespace talemo::calls
