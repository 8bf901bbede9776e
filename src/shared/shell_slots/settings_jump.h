#pragma once

// The settings' sections, and how a view shown inside the settings moves them to another section.

#include <QWidget>
#include <functional>

namespace talemo::shell_slots {

// In declaration order; the navigation order is settingsNavSections'.
enum class SettingsSection {
    voice,
    controls,
    devices,
    sounds,
    notifications,
    appearance,
    folders,
    sessions,
    stickers,
    privacy,
    account,
    ai,
    support
};
inline constexpr int kSettingsSectionCount = 13;

// Around the section body: how a view inside the settings moves them to another section.
class SettingsJump : public QWidget {
public:
    SettingsJump(std::function<void(SettingsSection)> onJump, QWidget* parent = nullptr);
    const std::function<void(SettingsSection)>& onJump() const { return onJump_; }
    // The nearest jump above `widget`, none outside the settings.
    static const SettingsJump* maybeOf(const QWidget* widget);

private:
    std::function<void(SettingsSection)> onJump_;
};

}  // namespace talemo::shell_slots
