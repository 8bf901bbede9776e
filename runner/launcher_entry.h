#pragma once

#include <QString>

namespace talemo::runner {

// The unread count on the launcher's icon (docks and task bars that follow Unity's launcher API: Plank,
// Dash to Dock, KDE's task manager): the signal com.canonical.Unity.LauncherEntry.Update on the session
// bus, naming the desktop entry and carrying "count", "count-visible" and "urgent". Without a session bus
// nothing is sent. The window icon's badge is drawn apart from it (WindowIcons). The launcher API has no
// quiet dot, and "urgent" makes docks highlight or bounce the icon until it clears, so the plain unread
// dot stays on the window icon only and "urgent" is never raised for it.
class LauncherEntry {
public:
    // `desktopEntry` is the file name of the desktop entry ("talemo.desktop").
    explicit LauncherEntry(QString desktopEntry = QStringLiteral("talemo.desktop"));

    // The count (0 hides it). Sends the signal only when the count shown changes; returns whether it
    // was sent.
    bool show(int count);

    static QString objectPath();
    QString appUri() const { return QStringLiteral("application://") + desktopEntry_; }

private:
    QString desktopEntry_;
    int count_ = -1;
};

}  // namespace talemo::runner
