#include "shared/shell_slots/settings_jump.h"

namespace talemo::shell_slots {

SettingsJump::SettingsJump(std::function<void(SettingsSection)> onJump, QWidget* parent)
    : QWidget(parent), onJump_(std::move(onJump)) {
    setObjectName(QStringLiteral("settings-jump"));
}

const SettingsJump* SettingsJump::maybeOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* jump = dynamic_cast<const SettingsJump*>(w)) return jump;
    return nullptr;
}

}  // namespace talemo::shell_slots
