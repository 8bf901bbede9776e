#pragma once

// The notice that asks for calls on the lock screen: shown while the call lock screen status says calls
// cannot show there, with a button that opens the system's setting. Without a call bridge (this desktop
// program) there is no status and the plaque stays hidden.

#include <QString>
#include <optional>

#include "shared/widgets/kit/screen.h"

namespace talemo::ui {
class AppButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::voice {

struct CallLockScreenStatus;

// Whether the plaque shows for a status, and the key of its body text.
bool callLockOffShown(const std::optional<CallLockScreenStatus>& status);
QString callLockOffBodyKey(const CallLockScreenStatus& status);

class CallLockOffPlaque : public ui::Screen {
public:
    explicit CallLockOffPlaque(QWidget* parent = nullptr);

protected:
    void refresh() override;
    void paintEvent(QPaintEvent*) override;

private:
    ui::TextBox* title_ = nullptr;
    ui::TextBox* body_ = nullptr;
    ui::AppButton* open_ = nullptr;
};

}  // namespace talemo::voice
