#pragma once

class QWidget;

namespace talemo::accounts {

// Places the menu, sheet or dialog that holds `content` again after the content changed its size (these
// views fill in once they are shown in their window, after their layer measured them).
void refitLayerOf(QWidget* content);

}  // namespace talemo::accounts
