#pragma once

// The block at the foot of the desktop sidebar while the user is in a voice channel or a direct call: the
// connection status in one line, the channel (with its server) or the call, leaving, and once joined the
// camera and screen-share buttons, and under them the user's own panel in a framed card (the sidebar's voice
// slot moves its user panel into "voice-panel-user-card" while a session runs). Zero size while no voice
// session runs.

#include <QPointer>

#include "features/preferences/local_name.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::ui {
class TextBox;
}

namespace talemo::calls {

class VoicePanel : public ui::Screen {
public:
    explicit VoicePanel(QWidget* parent = nullptr);

protected:
    void refresh() override;
    void paintEvent(QPaintEvent*) override;

private:
    QString shownKey_;
    QWidget* content_ = nullptr;
    QPointer<ui::TextBox> ping_;          // the round trip, updated in place as it changes
    QWidget* userCard_ = nullptr;         // outlives the rebuilt content: it holds the slot's user panel
    preferences::ShownNames shownNames_;  // the call peers whose nickname the headline follows
};

// Registers the panel with the sidebar's voice slot.
void registerVoicePanel();

}  // namespace talemo::calls
