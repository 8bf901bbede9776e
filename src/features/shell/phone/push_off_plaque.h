#pragma once

// The warning the notifications settings show in the phone shell while the system refuses the application
// notifications ("notifications-push-off"): the crossed bell, a title and a body, and the button that opens
// the application's page of the system settings.

#include <QMargins>
#include <functional>

#include "core/state/plug.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::ui {
class PhoneSheetButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::shell {

// Asks the system to open this application's notification settings. This desktop build has no such page:
// the request is logged ("pushOff.openSettings unavailable") and nothing else happens. Tests put their
// own in place.
extern state::Plug<void()> notificationSettingsOpener;

class PushOffPlaque : public ui::Screen {
public:
    explicit PushOffPlaque(QMargins margin = {}, QWidget* parent = nullptr);
    ui::PhoneSheetButton* button() const { return button_; }

protected:
    void refresh() override;
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* box_;
    ui::TextBox* title_;
    ui::TextBox* body_;
    ui::PhoneSheetButton* button_;
};

}  // namespace talemo::shell
