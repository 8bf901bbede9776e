#pragma once

#include <QString>
#include <optional>

namespace talemo::shell {

// Registers the user panel and the reconnect overlay with the shell; `curtainConfig` is the stored
// reconnect curtain configuration read at start (none when absent).
void registerShellChromeScreens(std::optional<QString> curtainConfig);

}  // namespace talemo::shell
