#pragma once

#include <functional>

// Two small pieces of the sidebar column: the block of voice channels where friends talk now, at the top
// of the chats list, and the slot at the column's foot that holds the user panel (inside the voice panel
// in a voice session, under the voice resume card otherwise).

#include <QWidget>
#include <memory>
#include <optional>

#include "core/state/plug.h"
#include "features/friends/peer_voice.h"
#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::state {
class ProviderContainer;
}  // namespace talemo::state

namespace talemo::voice {
struct VoiceUiState;
}  // namespace talemo::voice

namespace talemo::ui {
class KeyedRows;
}  // namespace talemo::ui

namespace talemo::home {

// Whether the now block shows: never on the friends home (it has voice cards of its own), else while some
// friend talks in a voice channel.
bool nowBlockShows(state::ProviderContainer& container);

class NowBlock : public ui::Screen {
public:
    explicit NowBlock(QWidget* parent = nullptr);
    ~NowBlock() override;

protected:
    void refresh() override;

private:
    QVBoxLayout* cards_;
    std::unique_ptr<ui::KeyedRows> keyed_;  // the cards by channel
};

// What the user panel at the foot of the sidebar is given, from the voice state.
struct SidebarVoiceRecord {
    bool inVoice = false;
    bool muted = false;  // muted, or a session that only listens
    bool deafened = false;
    bool speaking = false;
    bool operator==(const SidebarVoiceRecord&) const = default;
};
SidebarVoiceRecord sidebarVoiceRecord(const voice::VoiceUiState& state, const std::optional<QString>& ownId);
// The user panel is wide from 279 px of column on.
bool sidebarVoiceWide(int width);

// The voice panel the slot shows above the user panel while the user is in voice (made by the call screens,
// which register the maker at start; without one the slot shows the user panel alone).
extern state::Plug<QWidget*(QWidget* parent)> sidebarVoicePanelMaker;

class SidebarVoiceSlot : public ui::Screen {
public:
    explicit SidebarVoiceSlot(QWidget* parent = nullptr);
    const SidebarVoiceRecord& record() const { return record_; }
    bool wide() const { return wide_; }

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent*) override;

private:
    QVBoxLayout* column_;
    QWidget* resume_ = nullptr;
    QWidget* voicePanel_ = nullptr;
    QWidget* panel_ = nullptr;
    SidebarVoiceRecord record_;
    bool wide_ = false;
};

}  // namespace talemo::home
