#pragma once

// One full-width line of the phone layout of a control channel's settings: a leading icon, a title that
// wraps, an optional one-line subtitle and, unless it stands for a destructive action, a trailing caret;
// at least 56 high, a hairline along its bottom edge only, the raised surface while pressed.

#include <QString>
#include <functional>
#include <optional>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"

namespace talemo::ui {
class TextBox;
}

namespace talemo::control {

class ControlSettingsPhoneRow : public ui::ChromeButton {
public:
    static constexpr int kMinHeight = 56;

    ControlSettingsPhoneRow(ui::AppIconName icon, const QString& title,
                            const std::optional<QString>& subtitle, std::function<void()> onTap, bool danger,
                            QWidget* parent = nullptr);

    bool hasCaret() const { return caret_ != nullptr; }
    bool hasSubtitle() const { return subtitle_ != nullptr; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool danger_;
    ui::AppIcon* icon_;
    ui::TextBox* title_;
    ui::TextBox* subtitle_ = nullptr;
    ui::AppIcon* caret_ = nullptr;
};

}  // namespace talemo::control
