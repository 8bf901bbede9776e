#include "features/calls/common/camera_roster.h"

#include <exception>

namespace talemo::calls {

state::Plug<bool(state::ProviderContainer& graph)> noCameraReader;
state::Plug<std::vector<CameraEntry>(state::ProviderContainer& graph)> cameraListReader;
state::Plug<state::ProviderSubscription(state::ProviderContainer& graph, std::function<void()> onChange)>
    cameraListWatcher;

state::ProviderSubscription watchListedCameras(state::ProviderContainer& graph,
                                               std::function<void()> onChange) {
    if (!cameraListWatcher) return {};
    try {
        return cameraListWatcher(graph, std::move(onChange));
    } catch (const std::exception&) {
        return {};  // a container without the device list
    }
}

std::vector<CameraEntry> listedCameras(state::ProviderContainer& graph) {
    if (!cameraListReader) return {};
    try {
        return cameraListReader(graph);
    } catch (const std::exception&) {
        return {};  // a container without the device list
    }
}

bool noCameraListed(state::ProviderContainer& graph) {
    if (!noCameraReader) return false;
    try {
        return noCameraReader(graph);
    } catch (const std::exception&) {
        return false;  // a container without the device list
    }
}

}  // namespace talemo::calls
