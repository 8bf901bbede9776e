#pragma once

#include <QList>

class QWindow;

namespace talemo::runner {

// The window a later start of the program brings to front: the application's root window, also while it
// is hidden in the tray or minimized; without one, the first shown or minimized window; none without any.
QWindow* windowToRaise(const QList<QWindow*>& windows);
// Shows `window` (restored when minimized, shown when hidden), raises and activates it.
void raiseWindow(QWindow* window);

}  // namespace talemo::runner
