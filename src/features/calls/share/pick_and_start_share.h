#pragma once

// The share button's way to go live: the picker, then the share of the chosen source.

#include <QCoroTask>
#include <QPointer>
#include <functional>

#include "core/state/provider.h"
#include "features/voice/transport/screen_share_quality.h"

class QWidget;

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::calls {

// Starts the own share of a source in the voice session. The voice controller's share start plugs in
// here; until it does, the request is logged and nothing is shared.
using ScreenShareStarter = std::function<void(const voice::ScreenShareSource&)>;
extern const state::Provider<ScreenShareStarter> screenShareStarterProvider;

// Opens the picker over `from` and starts the share with its result. Stops without acting when the
// account's container or the widget went away while the picker was open.
QCoro::Task<> pickAndStartScreenShare(state::ProviderContainer* graph, QPointer<QWidget> from);

}  // namespace talemo::calls
