#include "features/chat/areas/mobile_dock_strip.h"

#include <QVBoxLayout>

#include "features/calls/channel/voice_side_panels.h"
#include "features/safes/screens/dm_call_return_row.h"
#include "features/shell/phone/mobile_voice_bar.h"
#include "features/voice/ui_state/dm_calls.h"
#include "features/voice/ui_state/voice_ui_state.h"

namespace talemo::chat {

MobileDockStrip::MobileDockStrip(QWidget* parent) : MobileDockStrip(QString(), std::nullopt, parent) {}

MobileDockStrip::MobileDockStrip(QString conversationId, std::optional<contracts::UserPayload> peer,
                                 QWidget* parent)
    : Screen(parent), conversationId_(std::move(conversationId)) {
    setObjectName(QStringLiteral("mobile-dock-strip"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!conversationId_.isEmpty() && peer) {
        callRow_ = new safes::DmCallReturnRow(conversationId_, *peer, this);
        column->addWidget(callRow_);
    }
    // Each shows itself only while it applies.
    bar_ = new shell::MobileVoiceBar(this);
    lost_ = new calls::VoiceLostRow(this);
    column->addWidget(bar_);
    column->addWidget(lost_);
    watch(state::select(voice::voiceControllerProvider, [](const voice::VoiceUiState& s) {
        return s.active ? std::optional(s.active->id) : std::nullopt;
    }));
    if (callRow_) {
        const QString id = conversationId_;
        watch(state::select(voice::dmCallsProvider, [id](const voice::DmCallsState& calls) {
            return voice::dmCallRunning(calls, id);
        }));
    }
    refresh();
}

void MobileDockStrip::refresh() {
    const auto& active = read(voice::voiceControllerProvider).active;
    // The chat's own call going on without the user wins; then the bar of where the user is; then an
    // offer to reconnect.
    const bool callRow = callRow_ && voice::dmCallRunning(read(voice::dmCallsProvider), conversationId_) &&
                         !(active && active->id == conversationId_);
    if (callRow_) callRow_->setVisible(callRow);
    bar_->setVisible(!callRow && active.has_value());
    lost_->setVisible(!callRow && !active.has_value());
}

void registerMobileDockStripSlot() {
    safes::safeDockStripMaker.set(
        [](const QString& conversationId, const contracts::UserPayload& user, QWidget* parent) -> QWidget* {
            return new MobileDockStrip(conversationId, user, parent);
        });
}

}  // namespace talemo::chat
