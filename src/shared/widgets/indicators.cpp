#include "shared/widgets/indicators.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/state/clock.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/kit/visual_margin.h"

namespace talemo::ui {

namespace {
constexpr std::chrono::milliseconds kFrame{16};
constexpr double kTau = 2 * std::numbers::pi;

struct FlakeRow {
    double position, diameter, period, phase, sway;
};
constexpr std::array<FlakeRow, indicator::kFlakes> kFlakeTable = {{{0.06, 22, 6.8, 1.2, 34},
                                                                   {0.14, 30, 8.4, 4.8, -42},
                                                                   {0.23, 18, 7.2, 2.4, 28},
                                                                   {0.34, 26, 9.1, 6.2, -36},
                                                                   {0.45, 20, 6.5, 3.1, 44},
                                                                   {0.56, 34, 8.8, 5.7, -30},
                                                                   {0.67, 19, 7.7, 0.8, 38},
                                                                   {0.78, 27, 9.6, 7.3, -46},
                                                                   {0.88, 22, 6.9, 4.1, 26},
                                                                   {0.96, 32, 8.2, 2.9, -34}}};

void strokeRing(QPainter& p, const QRectF& box, const indicator::Ring& ring, const QColor& colour) {
    const double radius = std::min(box.width(), box.height()) / 2 + ring.radiusOut;
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(tint(colour, std::clamp(ring.opacity, 0.0, 1.0)), ring.width));
    p.drawEllipse(box.center(), radius, radius);
}
}  // namespace

// --- the phase ticker ---

PhaseTicker::PhaseTicker(QWidget* host, std::chrono::milliseconds period, std::function<void()> onTick)
    : host_(host), period_(period), onTick_(std::move(onTick)), timer_(kitClock().createTimer([this] {
          if (onTick_) onTick_();
      })) {
    if (host) host->installEventFilter(this);
}

PhaseTicker::~PhaseTicker() = default;

double PhaseTicker::value() const {
    if (!running_ || period_.count() <= 0) return base_;
    const auto elapsed = kitClock().monotonicNow() - since_;
    return std::fmod(base_ + double(elapsed.count()) / double(period_.count()), 1.0);
}

void PhaseTicker::start() {
    if (running_) return;
    since_ = kitClock().monotonicNow();
    running_ = true;
    sync();
}

void PhaseTicker::stop(bool reset) {
    base_ = reset ? 0.0 : value();
    running_ = false;
    sync();
}

void PhaseTicker::setPeriod(std::chrono::milliseconds period) {
    base_ = value();
    since_ = kitClock().monotonicNow();
    period_ = period;
}

bool PhaseTicker::ticking() const {
    return timer_->isActive();
}

void PhaseTicker::sync() {
    const bool visible = host_ && host_->isVisible();
    if (running_ && visible) {
        if (!timer_->isActive()) timer_->start(kFrame, true);
    } else {
        timer_->stop();
    }
}

bool PhaseTicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) sync();
    return false;
}

// --- geometry ---

namespace indicator {

std::array<double, 3> speakingBarHeights(double x) {
    std::array<double, 3> h{};
    for (int i = 0; i < 3; ++i) h[std::size_t(i)] = 0.7 + 0.3 * std::sin(kTau * (x - i / 6.0));
    return h;
}

Ring pulseRing(double t) {
    return {2 + 4 * t, 2, std::clamp(0.7 * (1 - t), 0.0, 1.0)};
}

std::optional<Ring> glowHalo(double x, double spread) {
    if (x >= 0.7) return std::nullopt;
    const double p = curves::easeOut.valueAt(x / 0.7);
    const double width = p * spread;
    const double opacity = (1 - p) * 0.45;
    if (width <= 0 || opacity <= 0) return std::nullopt;
    return Ring{width / 2, width, opacity};
}

double recOpacity(double x) {
    const double v = x < 0.5 ? 2 * x : 2 * (1 - x);
    return 1 - 0.7 * curves::easeInOut.valueAt(v);
}

Flake snowflake(int index, double seconds, QSizeF area) {
    const FlakeRow& f = kFlakeTable.at(std::size_t(index));
    const double u = std::fmod((f.phase + seconds) / f.period, 1.0);
    const QPointF centre(f.position * area.width() + f.sway * std::sin(kTau * u),
                         -f.diameter + (2 * f.diameter + area.height()) * u);
    return {centre, f.diameter / 2, std::clamp(0.6 * std::sin(std::numbers::pi * u), 0.0, 1.0)};
}

}  // namespace indicator

// --- SpeakingBars ---

SpeakingBars::SpeakingBars(QColor colour, qreal height, qreal barWidth, qreal gap, QWidget* parent)
    : QWidget(parent),
      colour_(colour),
      height_(height),
      barWidth_(barWidth),
      gap_(gap),
      ticker_(this, std::chrono::milliseconds(900), [this] { update(); }) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    sync();
}

void SpeakingBars::setAnimate(bool settingOn) {
    animate_ = settingOn;
    sync();
    updateGeometry();
    update();
}

double SpeakingBars::phase() const {
    return reducedMotion() ? 0.25 : ticker_.value();
}

QSize SpeakingBars::sizeHint() const {
    if (!animate_) return {0, 0};
    return {int(std::ceil(3 * barWidth_ + 2 * gap_)), int(std::ceil(height_))};
}

void SpeakingBars::showEvent(QShowEvent*) {
    sync();
}

void SpeakingBars::sync() {
    if (animate_ && !reducedMotion())
        ticker_.start();
    else
        ticker_.stop(true);
}

void SpeakingBars::paintEvent(QPaintEvent*) {
    if (!animate_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour_);
    const auto heights = indicator::speakingBarHeights(phase());
    for (int i = 0; i < 3; ++i) {
        const double h = heights[std::size_t(i)] * height_;
        const QRectF bar(i * (barWidth_ + gap_), (height_ - h) / 2, barWidth_, h);
        p.drawRoundedRect(bar, barWidth_ / 2, barWidth_ / 2);
    }
}

// --- PulseRing ---

PulseRing::PulseRing(QWidget* target, QColor colour) : QObject(target), colour_(colour) {
    ticker_ = std::make_unique<PhaseTicker>(target, std::chrono::milliseconds(1600), [this] {
        if (margin_) margin_->update();
    });
    margin_ = new VisualMargin(target, QMargins(8, 8, 8, 8), [this](QPainter& p, const QRectF& box) {
        if (active_) strokeRing(p, box, indicator::pulseRing(ticker_->value()), colour_);
    });
}

void PulseRing::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    if (active)
        ticker_->start();
    else
        ticker_->stop(true);
    if (margin_) margin_->update();
}

// --- MglowHalo ---

MglowHalo::MglowHalo(QWidget* target, QColor colour, qreal spread, std::chrono::milliseconds period)
    : QObject(target), colour_(colour), spread_(spread) {
    ticker_ = std::make_unique<PhaseTicker>(target, period, [this] {
        if (margin_) margin_->update();
    });
    const int m = int(std::ceil(spread)) + 1;
    margin_ = new VisualMargin(target, QMargins(m, m, m, m), [this](QPainter& p, const QRectF& box) {
        if (!ticker_->running()) return;
        if (const auto ring = indicator::glowHalo(ticker_->value(), spread_))
            strokeRing(p, box, *ring, colour_);
    });
    margin_->lower();  // behind the target where they overlap
    target->raise();
}

void MglowHalo::setActive(bool active) {
    active_ = active;
    sync();
}

void MglowHalo::sync() {
    if (active_ && !reducedMotion())
        ticker_->start();
    else
        ticker_->stop(true);
    if (margin_) margin_->update();
}

// --- MrecPulse ---

MrecPulse::MrecPulse(QWidget* target, std::chrono::milliseconds period) : QObject(target), target_(target) {
    ticker_ = std::make_unique<PhaseTicker>(target, period, [this] {
        if (!target_) return;
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(target_->graphicsEffect()))
            effect->setOpacity(opacity());
    });
    auto* effect = new QGraphicsOpacityEffect(target);
    effect->setOpacity(1.0);
    target->setGraphicsEffect(effect);
}

double MrecPulse::opacity() const {
    return ticker_->running() ? indicator::recOpacity(ticker_->value()) : 1.0;
}

void MrecPulse::setActive(bool active) {
    active_ = active;
    sync();
}

void MrecPulse::setPeriod(std::chrono::milliseconds period) {
    ticker_->setPeriod(period);
}

void MrecPulse::sync() {
    if (active_ && !reducedMotion())
        ticker_->start();
    else
        ticker_->stop(true);
    if (target_)
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(target_->graphicsEffect()))
            effect->setOpacity(opacity());
}

// --- UploadRing ---

UploadRing::UploadRing(QWidget* parent, qreal stroke) : QWidget(parent), stroke_(stroke) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void UploadRing::setProgress(std::optional<double> fraction) {
    if (fraction) fraction = std::clamp(*fraction, 0.02, 1.0);
    if (fraction == fraction_ && !isHidden() == fraction.has_value()) return;
    fraction_ = fraction;
    setVisible(fraction_.has_value());
    update();
}

void UploadRing::paintEvent(QPaintEvent*) {
    if (!fraction_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tokens& t = tokensOf(this);
    const qreal half = stroke_ / 2;
    const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(t.divider, stroke_));
    p.drawEllipse(box);
    QPen arc(t.accent, stroke_);
    arc.setCapStyle(Qt::RoundCap);
    p.setPen(arc);
    p.drawArc(box, 90 * 16, -qRound(*fraction_ * 360 * 16));
}

// --- SpinningIcon ---

SpinningIcon::SpinningIcon(AppIconName icon, qreal size, QColor colour, std::chrono::milliseconds period,
                           QWidget* parent)
    : QWidget(parent), icon_(icon), size_(size), colour_(colour), ticker_(this, period, [this] {
          update();
      }) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ticker_.start();
}

QSize SpinningIcon::sizeHint() const {
    const int s = int(std::ceil(size_));
    return {s, s};
}

void SpinningIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    p.translate(c);
    p.rotate(360.0 * ticker_.value());
    p.translate(-c);
    paintAppIcon(p, QRectF(rect()), icon_, size_, colour_);
}

// --- IconSnowfall ---

IconSnowfall::IconSnowfall(QWidget* parent)
    : QWidget(parent), ticker_(this, std::chrono::seconds(600), [this] { update(); }) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ticker_.start();
}

double IconSnowfall::seconds() const {
    return 600.0 * ticker_.value();
}

void IconSnowfall::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double t = seconds();
    for (int i = 0; i < indicator::kFlakes; ++i) {
        const auto flake = indicator::snowflake(i, t, size());
        if (flake.opacity <= 0) continue;
        p.setBrush(QColor::fromRgbF(1, 1, 1, float(flake.opacity)));
        p.drawEllipse(flake.centre, flake.radius, flake.radius);
    }
}

// --- SpeakerGlyph ---

void paintSpeakerGlyph(QPainter& p, const QRectF& box, const QColor& colour) {
    const double u = std::min(box.width(), box.height()) / 16;
    const QPointF o = box.topLeft();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const QPointF body[] = {o + QPointF(3 * u, 6 * u),  o + QPointF(5 * u, 6 * u),
                            o + QPointF(8 * u, 4 * u),  o + QPointF(8 * u, 12 * u),
                            o + QPointF(5 * u, 10 * u), o + QPointF(3 * u, 10 * u)};
    p.drawPolygon(body, 6);
    QPen wave(colour, std::max(1.0, 1.25 * u));
    wave.setCapStyle(Qt::RoundCap);
    p.setPen(wave);
    p.setBrush(Qt::NoBrush);
    for (const double r : {3 * u, 5 * u}) {
        const QRectF arc(o + QPointF(8 * u - r, 8 * u - r), QSizeF(2 * r, 2 * r));
        p.drawArc(arc, -45 * 16, 90 * 16);
    }
    p.restore();
}

SpeakerGlyph::SpeakerGlyph(qreal size, QColor colour, QWidget* parent)
    : QWidget(parent), size_(size), colour_(colour) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize SpeakerGlyph::sizeHint() const {
    const int s = int(std::ceil(size_));
    return {s, s};
}

void SpeakerGlyph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintSpeakerGlyph(p, QRectF(0, 0, size_, size_), colour_);
}

}  // namespace talemo::ui
