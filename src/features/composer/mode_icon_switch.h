#pragma once

// The record button's icon changing between the microphone and the video camera: the new icon fades in
// while it grows from 0.6 of its size to the full size over 160 ms (at once under reduced motion).

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

#include "shared/widgets/app_icon.h"

class QGraphicsOpacityEffect;

namespace talemo::ui {
class Tween;
}

namespace talemo::composer {

class ModeIconSwitch : public QObject {
public:
    explicit ModeIconSwitch(ui::AppIcon* icon);
    ~ModeIconSwitch() override;
    // Shows `name` at `size`; another icon than the one shown runs the switch, the same one only resizes.
    void show(ui::AppIconName name, qreal size);
    // Shows `name` at `size` without the switch (the look while recording).
    void showStill(ui::AppIconName name, qreal size);
    // How far the switch is (1 when none runs).
    double value() const { return value_; }

private:
    void apply();
    QPointer<ui::AppIcon> icon_;
    QGraphicsOpacityEffect* effect_;
    std::unique_ptr<ui::Tween> tween_;
    std::optional<ui::AppIconName> shown_;
    qreal size_ = 0;
    double value_ = 1;
};

}  // namespace talemo::composer
