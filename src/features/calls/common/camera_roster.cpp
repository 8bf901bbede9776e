#include "features/calls/common/camera_roster.h"

#include <exception>

namespace talemo::calls {

namespace {
NoCameraReader& reader() {
    static NoCameraReader current;
    return current;
}
CameraListReader& listReader() {
    static CameraListReader current;
    return current;
}
CameraListWatcher& listWatcher() {
    static CameraListWatcher current;
    return current;
}
}  // namespace

void setCameraListReader(CameraListReader next) {
    listReader() = std::move(next);
}

void setCameraListWatcher(CameraListWatcher next) {
    listWatcher() = std::move(next);
}

state::ProviderSubscription watchListedCameras(state::ProviderContainer& graph,
                                               std::function<void()> onChange) {
    if (!listWatcher()) return {};
    try {
        return listWatcher()(graph, std::move(onChange));
    } catch (const std::exception&) {
        return {};  // a container without the device list
    }
}

std::vector<CameraEntry> listedCameras(state::ProviderContainer& graph) {
    if (!listReader()) return {};
    try {
        return listReader()(graph);
    } catch (const std::exception&) {
        return {};  // a container without the device list
    }
}

void setNoCameraReader(NoCameraReader next) {
    reader() = std::move(next);
}

bool noCameraListed(state::ProviderContainer& graph) {
    if (!reader()) return false;
    try {
        return reader()(graph);
    } catch (const std::exception&) {
        return false;  // a container without the device list
    }
}

}  // namespace talemo::calls
