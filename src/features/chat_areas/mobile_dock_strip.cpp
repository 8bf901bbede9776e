#include "features/chat_areas/mobile_dock_strip.h"

#include <QVBoxLayout>

#include "features/call_screens/channel/voice_side_panels.h"
#include "features/shell/phone/mobile_voice_bar.h"
#include "features/voice/ui_state/voice_ui_state.h"

namespace talemo::chat_areas {

MobileDockStrip::MobileDockStrip(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("mobile-dock-strip"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Each shows itself only while it applies.
    bar_ = new shell::phone::MobileVoiceBar(this);
    lost_ = new call_screens::VoiceLostRow(this);
    column->addWidget(bar_);
    column->addWidget(lost_);
    watch(state::select(voice::voiceControllerProvider,
                        [](const voice::VoiceUiState& s) { return s.active.has_value(); }));
    refresh();
}

void MobileDockStrip::refresh() {
    // In a voice channel or call the bar wins over an offer to reconnect.
    lost_->setVisible(!read(voice::voiceControllerProvider).active.has_value());
}

}  // namespace talemo::chat_areas
