#pragma once

// Small parts the folder screens share: swapping a rebuilt part and the foot row of their phone sheets.

#include <QPointer>
#include <QWidget>

namespace talemo::ui {
class PhoneSheetButton;
}  // namespace talemo::ui

namespace talemo::folders {

// Takes the shown part out of the tree at once, so that keys find its successor only, and deletes it
// later; the pointer is cleared.
void retireShown(QPointer<QWidget>& shown);

// A phone sheet's foot: the cancel button as wide as its label, 10, and the main button filling the rest.
QWidget* sheetFootRow(ui::PhoneSheetButton* cancel, ui::PhoneSheetButton* main);

}  // namespace talemo::folders
