#pragma once

#include <QString>
#include <csignal>

namespace talemo::runner {

// Fatal-signal handlers that leave a text dump in a crashes folder and then hand the signal on to the handler
// that was installed before them (by default: the process ends with the signal). They run on the crashing
// thread's alternate signal stack, so a stack overflow leaves a dump too on every thread that took one
// (platform::useOwnSignalStack: the installing thread and each thread the program starts).
// A dump names the signal, its code and faulting address, the process and thread, a backtrace of the
// crashing thread and the loaded modules (the executable mappings of the process); it holds no memory
// contents, which may hold tokens and keys. Files are named "talemo-<UTC date>-<UTC time>-<pid>-<n>.txt",
// where n is the first sequence number not taken, so several crashes in one second keep every dump.
class CrashDumps {
public:
    // Creates `folder` and installs the handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and SIGTRAP
    // (once; a second call only changes the folder).
    static void install(const QString& folder);

    // Writes one dump for `signal` into the installed folder; true when a file was written.
    // Async-signal-safe: called from the handlers, and by tests.
    static bool writeDump(int signal, const siginfo_t* info);
};

}  // namespace talemo::runner
