#pragma once

// The settings of a server rail folder on the phone: a bottom sheet with the folder's head (its colour
// square, its name and the number of its servers), the name and colour editor, and the folder's actions
// (mark its servers read, ungroup it). Done saves the look after the sheet has closed.

#include <QString>

class QWidget;

namespace talemo::folders {

// Opens the sheet for the folder with that key; nothing for a key without a folder.
void showRailFolderSheet(QWidget* context, const QString& folderKey);

}  // namespace talemo::folders
