#pragma once

// The small stored records that start-up reads before the first container exists, in the least form their
// features need so far: each preload reads its preference into a process-wide value, catches its own
// failure, logs a warning and keeps its default. The owning features replace these with their full forms.

#include <QCoroTask>
#include <QString>
#include <optional>

namespace talemo::app {

// The phone shell's coin state, key "talemo_mobile_coins" (kept as its stored text).
struct MobileCoins {
    static QCoro::Task<> preload();
    static const std::optional<QString>& stored();
    static bool preloaded();
};

// The reconnect curtain configuration, key "reconnect.curtain.v1" (a JSON object text; none when absent).
struct ReconnectCurtainSettings {
    static QCoro::Task<> preload();
    static const std::optional<QString>& configuration();
};

}  // namespace talemo::app
