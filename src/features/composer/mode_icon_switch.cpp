#include "features/composer/mode_icon_switch.h"

#include <QGraphicsOpacityEffect>
#include <chrono>

#include "shared/widgets/kit/motion.h"

namespace talemo::composer {

ModeIconSwitch::ModeIconSwitch(ui::AppIcon* icon)
    : QObject(icon), icon_(icon), effect_(new QGraphicsOpacityEffect(icon)) {
    effect_->setOpacity(1.0);
    icon->setGraphicsEffect(effect_);
    tween_ = std::make_unique<ui::Tween>([this](double v) {
        value_ = v;
        apply();
    });
}

ModeIconSwitch::~ModeIconSwitch() = default;

void ModeIconSwitch::show(ui::AppIconName name, qreal size) {
    size_ = size;
    if (!icon_) return;
    const bool changed = shown_ && *shown_ != name;
    shown_ = name;
    icon_->setIcon(name);
    if (changed && !ui::reducedMotion()) {
        value_ = 0;
        tween_->start(0, 1, std::chrono::milliseconds(160), ui::curves::easeOut);
    } else if (!tween_->running()) {
        value_ = 1;
    }
    apply();
}

void ModeIconSwitch::showStill(ui::AppIconName name, qreal size) {
    size_ = size;
    shown_ = name;
    tween_->stop();
    value_ = 1;
    if (icon_) icon_->setIcon(name);
    apply();
}

void ModeIconSwitch::apply() {
    if (!icon_) return;
    effect_->setOpacity(value_);
    icon_->setSize(size_ * (0.6 + 0.4 * value_));
}

}  // namespace talemo::composer
