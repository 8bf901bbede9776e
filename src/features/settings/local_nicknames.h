#pragma once

#include <QString>

#include "core/json/map.h"

namespace talemo::settings {

// User id -> nickname the user gave that person on this machine.
using NicknameMap = json::Map<QString>;

// The process-wide nicknames that name displays read without watching a provider. The settings controller
// replaces the map whole whenever the settings' nicknames are read from the store or changed. UI thread.
class LocalNicknames {
public:
    static const NicknameMap& current();
    static void setCurrent(NicknameMap nicknames);
};

}  // namespace talemo::settings
