#pragma once

#include <QString>

namespace talemo::runner {

// The unread count on the launcher's icon (docks and task bars that follow Unity's launcher API: Plank,
// Dash to Dock, KDE's task manager): the signal com.canonical.Unity.LauncherEntry.Update on the session
// bus, naming the desktop entry and carrying "count", "count-visible" and "urgent". Without a session bus
// nothing is sent. The window icon's badge is drawn apart from it (WindowIcons).
class LauncherEntry {
public:
    // `desktopEntry` is the file name of the desktop entry ("talemo.desktop").
    explicit LauncherEntry(QString desktopEntry = QStringLiteral("talemo.desktop"));

    // The count (0 hides it) and the dot (no count: urgent, so the launcher draws attention). Sends the
    // signal only when what it says changes; returns whether it was sent.
    bool show(int count, bool dot);

    static QString objectPath();
    QString appUri() const { return QStringLiteral("application://") + desktopEntry_; }

private:
    QString desktopEntry_;
    int count_ = -1;
    bool dot_ = false;
};

}  // namespace talemo::runner
