#pragma once

#include <QString>

class QWidget;

namespace talemo::ui {

// A widget named `name` (its objectName) that shows a card of the kit centred on it with a title and a note
// (translation keys, read from the window's translator when it paints): the stand-in of a screen that a later
// part of the client provides.
QWidget* makeNamedPlaceholderCard(const QString& name, const char* titleKey, const char* noteKey,
                                  QWidget* parent);

}  // namespace talemo::ui
