#include "features/members/menu/member_volume_slider.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/platform/window_state.h"
#include "features/members/members_metrics.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::members {

namespace {

constexpr double kSide = MemberMenuMetrics::side;
constexpr double kTop = MemberMenuMetrics::top;
constexpr double kWordsHeight = MemberMenuMetrics::wordsHeight;

QString percentText(int value) {
    return QString::number(value) + QLatin1Char('%');
}

// What assistive technology sees of the slider: a slider with its label and value in percent, the values
// one step up and down, and (while enabled) the increase and decrease actions of one step.
class VolumeSliderAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit VolumeSliderAccessible(MemberVolumeSlider* slider)
        : QAccessibleWidget(slider, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return widget()->accessibleName();
        if (t == QAccessible::Value) return percentText(slider()->value());
        if (t == QAccessible::Description)
            return percentText(
                       std::min(slider()->value() + MemberVolumeSlider::kStep, MemberVolumeSlider::kMax)) +
                   QLatin1Char(' ') + percentText(std::max(slider()->value() - MemberVolumeSlider::kStep, 0));
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return slider()->value(); }
    void setCurrentValue(const QVariant& value) override {
        if (widget()->isEnabled()) slider()->request(value.toInt());
    }
    QVariant maximumValue() const override { return MemberVolumeSlider::kMax; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return MemberVolumeSlider::kStep; }

    QStringList actionNames() const override {
        if (!widget()->isEnabled()) return {};
        return {increaseAction(), decreaseAction()};
    }
    void doAction(const QString& name) override {
        if (!widget()->isEnabled()) return;
        if (name == increaseAction()) slider()->request(slider()->value() + MemberVolumeSlider::kStep);
        if (name == decreaseAction()) slider()->request(slider()->value() - MemberVolumeSlider::kStep);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    MemberVolumeSlider* slider() const { return static_cast<MemberVolumeSlider*>(widget()); }
};

QAccessibleInterface* volumeSliderAccessible(const QString&, QObject* object) {
    if (auto* slider = dynamic_cast<MemberVolumeSlider*>(object)) return new VolumeSliderAccessible(slider);
    return nullptr;
}

}  // namespace

MemberVolumeSlider::MemberVolumeSlider(QString label, int value, bool enabled,
                                       std::function<void(int)> onChanged, QWidget* parent)
    : QWidget(parent),
      label_(std::move(label)),
      value_(std::clamp(value, 0, kMax)),
      onChanged_(std::move(onChanged)) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(volumeSliderAccessible);
        return true;
    }();
    (void)factoryInstalled;
    setObjectName(QStringLiteral("member-volume"));
    setEnabled(enabled);
    setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
    setAccessibleName(label_);
    setAccessibleDescription(percentText(value_));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int MemberVolumeSlider::valueAt(double x, double width) {
    if (width <= 0) return 0;
    return std::clamp(static_cast<int>(std::lround(x / width * kMax)), 0, kMax);
}

void MemberVolumeSlider::setValue(int value) {
    const int shown = std::clamp(value, 0, kMax);
    if (shown == value_) return;
    value_ = shown;
    setAccessibleDescription(percentText(value_));
    QAccessibleValueChangeEvent event(this, value_);
    QAccessible::updateAccessibility(&event);
    update();
}

bool MemberVolumeSlider::phone() const {
    return platform::isMobileShell(this);
}

QRectF MemberVolumeSlider::trackRect() const {
    return QRectF(kSide, kTop + kWordsHeight, std::max(0.0, width() - 2 * kSide),
                  phone() ? MemberMenuMetrics::phoneTrack : MemberMenuMetrics::track);
}

QSize MemberVolumeSlider::sizeHint() const {
    return QSize(MemberMenuMetrics::width,
                 static_cast<int>(kTop + kWordsHeight +
                                  (phone() ? MemberMenuMetrics::phoneTrack : MemberMenuMetrics::track)));
}

void MemberVolumeSlider::set(int value) {
    const int next = std::clamp(value, 0, kMax);
    if (next == value_) return;
    const auto changed = onChanged_;
    if (changed) changed(next);
}

void MemberVolumeSlider::pointAt(double x) {
    setFocus(Qt::MouseFocusReason);
    const QRectF track = trackRect();
    set(valueAt(x - track.left(), track.width()));
}

void MemberVolumeSlider::mousePressEvent(QMouseEvent* event) {
    if (!isEnabled() || event->button() != Qt::LeftButton || !trackRect().contains(event->position())) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    pointAt(event->position().x());
}

void MemberVolumeSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!isEnabled() || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    pointAt(event->position().x());
}

void MemberVolumeSlider::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_Up:
            set(value_ + kStep);
            event->accept();
            return;
        case Qt::Key_Left:
        case Qt::Key_Down:
            set(value_ - kStep);
            event->accept();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void MemberVolumeSlider::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) setFocusPolicy(isEnabled() ? Qt::StrongFocus : Qt::NoFocus);
    QWidget::changeEvent(event);
}

void MemberVolumeSlider::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.45);
    const QRectF words(kSide, kTop, std::max(0.0, width() - 2 * kSide), kWordsHeight);
    const QString percent = percentText(value_);
    using M = MemberMenuMetrics;
    const ui::TextStyle valueStyle = ui::TextStyle::of(M::valueText).lines(1);
    const qreal valueWidth = std::ceil(ui::measureText(percent, valueStyle, 0).width());
    ui::paintText(p,
                  QRectF(words.left(), words.top(), words.width() - valueWidth - M::wordsGap, words.height()),
                  label_, ui::TextStyle::of(M::valueText).lines(1), t.text);
    ui::paintText(p, QRectF(words.right() - valueWidth, words.top(), valueWidth, words.height()), percent,
                  valueStyle, t.step(400));
    const QRectF track = trackRect();
    const double lineTop = track.top() + (phone() ? M::phoneLineTop : M::lineTop);
    const QRectF line(track.left(), lineTop, track.width(), M::line);
    p.setPen(Qt::NoPen);
    p.setBrush(t.step(700));
    p.drawRoundedRect(line, M::lineRadius, M::lineRadius);
    const double fraction = static_cast<double>(value_) / kMax;
    p.setBrush(t.accent);
    p.drawRoundedRect(QRectF(line.left(), line.top(), line.width() * fraction, M::line), M::lineRadius,
                      M::lineRadius);
    const QPointF thumb(line.left() + line.width() * fraction, line.center().y());
    p.setBrush(t.text);
    p.drawEllipse(thumb, M::thumb, M::thumb);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ui::tint(t.accent, 0.6), M::focusStroke));
        p.drawEllipse(thumb, M::focusRing, M::focusRing);
    }
}

}  // namespace talemo::members
