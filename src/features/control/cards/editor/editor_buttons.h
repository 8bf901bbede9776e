#pragma once

// The kit button's options as the cards pane and the card editor give them.

#include <optional>

#include "shared/widgets/app_button.h"

namespace talemo::control {

inline ui::AppButton::Options cardButtonOptions(ui::AppButtonKind kind, ui::AppButtonSize size,
                                                std::optional<ui::AppIconName> icon = std::nullopt) {
    ui::AppButton::Options o;
    o.kind = kind;
    o.size = size;
    o.icon = icon;
    return o;
}

}  // namespace talemo::control
