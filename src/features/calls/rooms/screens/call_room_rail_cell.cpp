#include "features/calls/rooms/screens/call_room_rail_cell.h"

#include <QPointer>
#include <QVBoxLayout>

#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/calls/rooms/screens/stage/call_room_stage.h"
#include "features/shell/rail/rail_parts.h"
#include "features/view/view_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::calls {

namespace {

using R = shell::RailMetrics;

std::optional<QString> activeVoiceChannel(const voice::VoiceUiState& s) {
    return s.active ? std::optional<QString>(s.active->id) : std::nullopt;
}

std::optional<QString> openServerChannel(const view::ViewState& v) {
    return v.view == view::AppView::server ? v.channelId : std::nullopt;
}

class CallRoomRailCell final : public ui::Screen {
public:
    explicit CallRoomRailCell(QWidget* parent) : Screen(parent) {
        setObjectName(QStringLiteral("rail-call-room-cell"));
        setFixedWidth(R::width);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, R::gap);
        column->setSpacing(0);
        button_ = new ui::ChromeButton;
        button_->setObjectName(QStringLiteral("rail-call-room"));
        button_->setFixedSize(R::tile, R::tile);
        glyph_ = new CallRoomGlyph(R::tile, R::tileRadius, 22, false, button_);
        button_->setRadius(R::tileRadius);
        cell_ = new shell::RailCell(button_);
        column->addWidget(cell_);
        watch(myCallRoomProvider);
        watch(state::select(view::viewControllerProvider, &openServerChannel));
        watch(state::select(voice::voiceControllerProvider, &activeVoiceChannel));
        refresh();
    }

protected:
    void refresh() override {
        const std::optional<contracts::CallRoomPayload> room = read(myCallRoomProvider);
        // Without a room of the user's own the rail keeps no room for the cell.
        setVisible(room.has_value());
        if (!room) return;
        const bool selected = openServerChannel(read(view::viewControllerProvider)) == room->channelId;
        const bool inVoice = activeVoiceChannel(read(voice::voiceControllerProvider)) == room->channelId;
        const qreal radius = selected ? R::openRadius : R::tileRadius;
        glyph_->setRadius(radius);
        button_->setRadius(radius);
        cell_->setPip(selected ? shell::RailPip::selected : shell::RailPip::none);
        cell_->setCorner(inVoice ? shell::RailCorner::selfVoice : shell::RailCorner::none,
                         QStringLiteral("rail-call-room-voice"));
        const contracts::CallRoomPayload shown = *room;
        QPointer<QWidget> self(this);
        auto* graph = &container();
        button_->setOnTap([self, graph, shown, inVoice] {
            if (!self) return;
            CallRoomsController* rooms = &graph->read(callRoomsControllerProvider.notifier());
            QPointer<QWidget> context = self;
            // Joining opens the voice chat too; already in the room's voice, only its channel shows.
            auto open = [rooms, shown, inVoice, context]() -> QCoro::Task<> {
                return rooms->open(shown, !inVoice, !inVoice, context);
            };
            const state::Owner owner(self.data());
            state::spawnFor(owner)(callRoomAct(self, open), QStringLiteral("callRooms rail"));
        });
        button_->setTooltip(room->name);
    }

private:
    ui::ChromeButton* button_;
    CallRoomGlyph* glyph_;
    shell::RailCell* cell_;
};

}  // namespace

QWidget* makeCallRoomRailCell(state::ProviderContainer&, QWidget* parent) {
    return new CallRoomRailCell(parent);
}

}  // namespace talemo::calls
