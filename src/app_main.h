#pragma once

class QWidget;

namespace talemo {

// The application's entry, called with the program's command line. With `window` (the main window the host
// program made and painted, with its application object) the client is built into that window; without it
// the application makes its own application object and window.
int appMain(int argc, char** argv, QWidget* window = nullptr);

}  // namespace talemo
