#pragma once

#include <QString>

#include "core/json/map.h"

namespace talemo::preferences {

// User id -> nickname the user gave that person on this machine.
using NicknameMap = json::Map<QString>;

// The process-wide nicknames that name displays read without watching a provider. The settings controller
// replaces the map whole whenever the settings' nicknames are read from the store or changed, so readers may
// memoise on the map's identity. UI thread.
class LocalNicknames {
public:
    static const NicknameMap& current();
    static void setCurrent(NicknameMap nicknames);
};

// The nickname as it is stored: trimmed, with control characters (C0, C1) and the bidi embedding, override
// and isolate controls dropped, so no nickname can reorder the text around it to pose as another name.
QString cleanNickname(const QString& text);

}  // namespace talemo::preferences
