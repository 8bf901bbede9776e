#pragma once

// The screen orientations a full-screen view asks the system for (a phone viewer's rotate button). The
// desktop host has no orientation lock: the request is kept for the process, so views and tests read what
// was asked, and logged.

#include <QList>

namespace talemo::platform {

enum class ScreenOrientation { portraitUp, landscapeLeft, landscapeRight };

class PreferredOrientations {
public:
    // Empty: any orientation.
    static void set(QList<ScreenOrientation> orientations);
    static QList<ScreenOrientation> current();
};

}  // namespace talemo::platform
