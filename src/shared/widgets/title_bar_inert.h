#pragma once

class QWidget;

namespace talemo::ui {

// The title bar's inert flag: the shell sets it on the widget around the title bar's actions while a menu or
// a dialog covers the window; the actions then ignore the pointer and leave keyboard focus alone, and panels
// hosted in the title bar read it.
void setTitleBarInert(QWidget* around, bool inert);
// The flag of the nearest enclosing widget that carries one; false when none does.
bool titleBarInert(const QWidget* widget);

}  // namespace talemo::ui
