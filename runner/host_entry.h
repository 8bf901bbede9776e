#pragma once

// What the program `talemo` hands to the application library, which it loads once its first frame is on
// screen (or at once for a start that shows no main window), through the one entry the library exports.

#include <future>

class QEvent;
class QObject;
class QWidget;

namespace talemo::runner {

class InstanceLock;

struct HostStart {
    int argc = 0;
    char** argv = nullptr;
    // The single-instance lock the program took (first instance or not); none for a start that only asks
    // for information or names an invalid profile (the application answers those on its own).
    InstanceLock* instance = nullptr;
    // The main window the program made and painted, with the application object; none when the program
    // made neither (a second start, a stream pop-out): the library makes its own application object.
    QWidget* window = nullptr;
    // Set by the library before it builds anything: how the program's application object delivers every
    // event from then on (exceptions caught and logged, the microtasks drained after each event).
    bool (**deliver)(QObject* receiver, QEvent* event) = nullptr;
    // The registration of the application's fonts, which the program began on a thread of its own right
    // after its first frame (theme::registerAppFonts); the library takes it and waits for it before its
    // first screen. None when the program made no window.
    std::future<bool>* appFonts = nullptr;
};

// The entry: runs the client to its end and answers the process's exit code.
using HostMain = int (*)(HostStart* start);
inline constexpr const char* kHostMainSymbol = "talemo_host_main";

}  // namespace talemo::runner
