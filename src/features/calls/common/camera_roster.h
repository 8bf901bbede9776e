#pragma once

// The one no-camera test of every camera control: the device list has been enumerated and holds no camera.
// The start-up wiring says where the list is; without it (a test, a build without devices) a camera is
// assumed, as before the first enumeration.

#include <QString>
#include <functional>
#include <vector>

#include "core/state/plug.h"
#include "core/state/provider_subscription.h"

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::calls {

extern state::Plug<bool(state::ProviderContainer& graph)> noCameraReader;
bool noCameraListed(state::ProviderContainer& graph);

// The cameras the device list holds (empty before it has been enumerated, or without one).
struct CameraEntry {
    QString id;
    QString label;  // may be empty
};
extern state::Plug<std::vector<CameraEntry>(state::ProviderContainer& graph)> cameraListReader;
std::vector<CameraEntry> listedCameras(state::ProviderContainer& graph);
// Calls `onChange` whenever the listed cameras may have changed, for as long as the subscription lives
// (nothing without the start-up wiring).
extern state::Plug<state::ProviderSubscription(state::ProviderContainer& graph,
                                               std::function<void()> onChange)>
    cameraListWatcher;
state::ProviderSubscription watchListedCameras(state::ProviderContainer& graph,
                                               std::function<void()> onChange);

}  // namespace talemo::calls
