#pragma once

// Small parts shared by the sections of the control settings: the outline button look, the success toast
// and the text link.

#include <QString>
#include <functional>
#include <optional>

#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::ui {
class ChromeButton;
}  // namespace talemo::ui

namespace talemo::control {

// An outline button of medium size, with an optional icon.
ui::AppButton::Options outlinedButton(std::optional<ui::AppIconName> icon = std::nullopt);
ui::ToastOptions successToast();
// A text link keyed `key`: accent text (danger with `danger`) that runs `onTap`; none disables it.
ui::ChromeButton* settingsTextLink(const QString& label, const QString& key, std::function<void()> onTap,
                                   bool danger = false);
// A small text action keyed `key`, its label keyed `key` + ":label": a danger action always reads in the
// danger colour, a plain one brightens to the strong text colour under the pointer. No action until set.
ui::ChromeButton* settingsTextAction(const QString& label, const QString& key, bool danger);

}  // namespace talemo::control
