#include "features/voice/ui_state/popout_window_host.h"

namespace talemo::voice {

namespace {

std::shared_ptr<PopoutWindowHost>& installedHost() {
    static std::shared_ptr<PopoutWindowHost> host;
    return host;
}

}  // namespace

void installPopoutWindowHost(std::shared_ptr<PopoutWindowHost> host) {
    installedHost() = std::move(host);
}

std::shared_ptr<PopoutWindowHost> installedPopoutWindowHost() {
    return installedHost();
}

const state::Provider<std::shared_ptr<PopoutWindowHost>> popoutWindowHostProvider(
    "popoutWindowHostProvider", [](state::Ref&) { return installedPopoutWindowHost(); });

}  // namespace talemo::voice
