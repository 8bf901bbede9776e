#include "features/settings/screens/mic_meter.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "core/logging/app_logger.h"
#include "core/platform/mic_level.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "features/settings/kit/settings_kit.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::settings {

namespace {

constexpr int kSegments = 40;
constexpr double kSegGap = 3;
constexpr double kStripHeight = 10;
constexpr double kReadoutWidth = 46;
constexpr double kGap = 12;
constexpr double kPhoneFull = 0.3;
constexpr auto kThrottle = std::chrono::milliseconds(33);
constexpr auto kSilence = std::chrono::milliseconds(3000);

double roundHalfAway(double v) {
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

}  // namespace

double amplitudeToDb(double a) {
    if (!(a > 0.001)) return -60;
    return std::clamp(20 * std::log10(a), -60.0, 0.0);
}

double dbToAmplitude(double d) {
    return std::pow(10.0, d / 20);
}

double meterFraction(double d) {
    return std::clamp((d + 60) / 49.5, 0.0, 1.0);
}

int litMeterSegments(double a) {
    return std::clamp(static_cast<int>(std::ceil(meterFraction(amplitudeToDb(a)) * kSegments)), 0, kSegments);
}

int meterSegmentsBelow(double a) {
    return std::clamp(static_cast<int>(std::ceil(meterFraction(amplitudeToDb(a)) * kSegments)) - 1, 0,
                      kSegments);
}

std::optional<int> meterReadoutDb(double a) {
    if (!(a > 0.001)) return std::nullopt;
    return static_cast<int>(roundHalfAway(std::clamp(20 * std::log10(a), -60.0, 0.0)));
}

QString signedDb(int n) {
    if (n < 0) return QString(QChar(0x2212)) + QString::number(-n);
    return QString::number(n);
}

MicMeter::MicMeter(MicMeterParams params, platform::MicLevelSource* source, QWidget* parent)
    : QWidget(parent),
      params_(std::move(params)),
      source_(source ? source : &platform::MicLevelSource::instance()) {
    setObjectName(QStringLiteral("mic-meter"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    start();
}

MicMeter::~MicMeter() {
    silence_.reset();
    levels_.reset();
}

void MicMeter::setParams(MicMeterParams params) {
    const bool restart = params.deviceId != params_.deviceId;
    params_ = std::move(params);
    if (restart) {
        stop();
        start();
    }
    changed();
}

bool MicMeter::phone() const {
    return platform::isMobileShell(this);
}

void MicMeter::start() {
    if (starting_ || subscribed_) return;
    starting_ = true;
    try {
        stream_ = source_->levels(params_.deviceId);
        levels_ = stream_->listen({[this](const double& level) { onLevel(level); },
                                   [this](const platform::ChannelError& e) {
                                       logging::AppLogger::root().warning(
                                           QStringLiteral("[settings] mic level failed: ") + e.code +
                                           QStringLiteral(" ") + e.message);
                                       error_ = true;
                                       changed();
                                   },
                                   {}});
        subscribed_ = true;
        error_ = source_->lastError().has_value();
        changed();
        watchForSilence();
    } catch (const std::exception& e) {
        logging::AppLogger::root().warning(QStringLiteral("[settings] mic meter start failed: ") +
                                           QString::fromUtf8(e.what()));
        stop();
        error_ = true;
        changed();
    }
    starting_ = false;
}

void MicMeter::stop() {
    silence_.reset();
    levels_.reset();
    stream_.reset();
    subscribed_ = false;
    level_ = 0;
    changed();
}

void MicMeter::onLevel(double level) {
    noteLevelSeen();
    // The monotonic clock: a step of the wall clock neither freezes nor floods the meter.
    const std::int64_t now = ui::kitClock().monotonicNow().count();
    if (lastAccepted_ && now - *lastAccepted_ < kThrottle.count()) return;
    lastAccepted_ = now;
    level_ = level;
    error_ = false;
    changed();
}

void MicMeter::watchForSilence() {
    silence_.reset();
    seen_ = false;
    silent_ = false;
    changed();
    silence_ = ui::kitClock().createTimer([this] {
        if (seen_) return;
        logging::AppLogger::root().warning(
            QStringLiteral("[settings] mic meter silent — source started but produced no level in 3000ms"));
        silent_ = true;
        changed();
    });
    silence_->start(kSilence);
}

void MicMeter::noteLevelSeen() {
    if (seen_) return;
    seen_ = true;
    silence_.reset();
    if (silent_) {
        silent_ = false;
        changed();
    }
}

void MicMeter::changed() {
    updateGeometry();
    update();
}

std::optional<QString> MicMeter::hint() const {
    if (error_) return params_.unavailableHint;
    if (silent_) return params_.silentHint;
    return std::nullopt;
}

QString MicMeter::readout() const {
    const auto db = meterReadoutDb(level_);
    if (!db) return params_.silentReadout;
    return params_.formatDb ? params_.formatDb(*db) : QString::number(*db);
}

int MicMeter::segmentLook(int i) const {
    const int lit = litMeterSegments(level_);
    const int below = params_.showThreshold ? meterSegmentsBelow(params_.threshold) : 0;
    if (i >= lit) return 0;
    return i < below ? 1 : 2;
}

QSize MicMeter::sizeHint() const {
    const int row = 18;
    const auto h = hint();
    const int hintHeight =
        h ? static_cast<int>(std::ceil(
                ui::measureText(*h, ui::TextStyle::of(12.5), width() > 0 ? width() : 400).height())) +
                10
          : 0;
    return {320, row + hintHeight};
}

QRectF MicMeter::stripRect() const {
    if (phone()) {
        const double left = 16 + kGap;
        return {left, 5, std::max(0.0, width() - left - kGap - kReadoutWidth), 8};
    }
    return {0, 4, std::max(0.0, width() - kGap - kReadoutWidth), kStripHeight};
}

QRectF MicMeter::readoutRect() const {
    return {width() - kReadoutWidth, 0, kReadoutWidth, 18};
}

std::vector<ui::ListItem::Part> MicMeter::paintedParts() const {
    std::vector<ui::ListItem::Part> out;
    out.push_back({QStringLiteral("mic-meter-readout"), readoutRect().toRect(), readout()});
    if (!phone()) {
        const QRectF strip = stripRect();
        const double seg = (strip.width() - kSegGap * (kSegments - 1)) / kSegments;
        for (int i = 0; i < kSegments; ++i)
            out.push_back(
                {QStringLiteral("mic-meter-seg:") + QString::number(i),
                 QRectF(strip.left() + i * (seg + kSegGap), strip.top(), seg, strip.height()).toRect(),
                 QString::number(segmentLook(i))});
    }
    if (params_.showThreshold) out.push_back({QStringLiteral("mic-meter-threshold"), QRect(0, 0, 2, 18), {}});
    return out;
}

void MicMeter::paintEvent(QPaintEvent*) {
    ++repaints_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    const QRectF strip = stripRect();
    if (phone()) {
        ui::paintAppIcon(p, QRectF(0, 1, 16, 16), ui::AppIconName::microphone, 16, t.accent);
        const double r = strip.height() / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(t.step(900));
        p.drawRoundedRect(strip, r, r);
        const double share = std::clamp(level_ / kPhoneFull, 0.0, 1.0);
        if (share > 0) {
            QLinearGradient g(strip.topLeft(), strip.topRight());
            g.setColorAt(0, settingsPalette(this).accent700());
            g.setColorAt(1, t.accent);
            p.setBrush(g);
            p.drawRoundedRect(QRectF(strip.left(), strip.top(), strip.width() * share, strip.height()), r, r);
        }
        if (params_.showThreshold) {
            const double x = std::clamp(std::clamp(params_.threshold / kPhoneFull, 0.0, 1.0) * strip.width(),
                                        0.0, std::max(strip.width() - 2, 0.0));
            p.setBrush(t.text);
            p.drawRoundedRect(QRectF(strip.left() + x, strip.top() - 2, 2, strip.height() + 4), 1, 1);
        }
    } else {
        const double seg = (strip.width() - kSegGap * (kSegments - 1)) / kSegments;
        const QColor green = t.online;
        const QColor dim = ui::tint(green, 0.4);
        const QColor unlit = t.step(800);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < kSegments; ++i) {
            const int look = segmentLook(i);
            p.setBrush(look == 2 ? green : look == 1 ? dim : unlit);
            p.drawRoundedRect(QRectF(strip.left() + i * (seg + kSegGap), strip.top(), seg, strip.height()), 2,
                              2);
        }
        if (params_.showThreshold) {
            const double x = std::clamp(meterFraction(amplitudeToDb(params_.threshold)) * strip.width() - 1,
                                        0.0, std::max(strip.width() - 2, 0.0));
            p.setBrush(t.text);
            p.drawRoundedRect(QRectF(strip.left() + x, strip.top() - 4, 2, strip.height() + 8), 1, 1);
        }
    }
    ui::TextStyle readoutStyle =
        ui::TextStyle::of(12.5).lines(1).figures().aligned(Qt::AlignRight | Qt::AlignVCenter);
    p.setFont(ui::fontFor(readoutStyle));
    p.setPen(t.step(400));
    p.drawText(readoutRect(), Qt::AlignRight | Qt::AlignVCenter, readout());
    if (const auto h = hint()) {
        p.setFont(ui::fontFor(ui::TextStyle::of(12.5)));
        p.setPen(params_.neutralHint ? t.step(400) : t.dangerInk);
        p.drawText(QRectF(0, 18 + (phone() ? 4 : 10), width(), height()), Qt::TextWordWrap, *h);
    }
}

}  // namespace talemo::settings
