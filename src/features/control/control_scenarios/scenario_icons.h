#pragma once

// The pictures of scenario events and catalog nodes, wherever they are shown (the scenario list, the run
// rows, node views).

#include <QString>

#include "shared/widgets/app_icon.h"

namespace talemo::control {

// The icon of an event code ("on_button", ...); `flowArrow` for any other code. Exact, case included.
ui::AppIconName controlEventIcon(const QString& event);
// The icon of a catalog icon key ("hand-tap", ...); `cube` for any other key and for none.
ui::AppIconName controlNodeIcon(const QString& key);

}  // namespace talemo::control
