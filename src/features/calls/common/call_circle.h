#pragma once

// The round call button of the call screens (the controls bar, the direct-call stage), coloured by what the
// control means right now.

#include <QString>
#include <functional>
#include <optional>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"

namespace talemo::calls {

// rest: the feature is off; danger: a protective state is on (muted, deafened, listen-only); accent: a
// feature is on (camera, screen share); idle: the user is away; hangUp: leaves or ends the call.
enum class CallCircleTone { rest, danger, accent, idle, hangUp };

// "CallCircleTone.rest" ...
QString callCircleToneText(CallCircleTone tone);

struct CallCircleColours {
    QColor fill, border, icon;
};
CallCircleColours callCircleColours(const ui::Tokens& tokens, CallCircleTone tone);

// A chrome button in circle shape with underlay feedback: a face of `size` with a 1-pixel border and the
// icon centred at `iconSize`. Without a tap action it is disabled and shows no tooltip; with
// `dimWhenDisabled` it is then drawn at 45 % opacity.
class CallCircle : public ui::ChromeButton {
public:
    CallCircle(ui::AppIconName icon, CallCircleTone tone, qreal size = 48, qreal iconSize = 20,
               QWidget* parent = nullptr);

    void setIcon(ui::AppIconName icon);
    void setTone(CallCircleTone tone);
    void setLabel(std::optional<QString> label);
    // None disables the button.
    void setAction(std::function<void()> onTap);
    void setCircleSize(qreal size, qreal iconSize);

    ui::AppIconName icon() const { return icon_; }
    CallCircleTone tone() const { return tone_; }
    const std::optional<QString>& label() const { return label_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void syncTooltip();

    ui::AppIconName icon_;
    CallCircleTone tone_;
    qreal size_, iconSize_;
    std::optional<QString> label_;
};

}  // namespace talemo::calls
