#pragma once

// The column of a settings section that is made anew when what it shows changes.

class QVBoxLayout;
class QWidget;

namespace talemo::settings {

// Takes every row out of the column (deleted later) and keeps the settings' scroll where it was once the
// new rows are laid out.
void clearSectionColumn(QWidget* section, QVBoxLayout* column);

}  // namespace talemo::settings
