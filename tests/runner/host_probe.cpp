// A second process for the host's tests.
//   host_probe forward <folder> <name> <argument>...  hands the arguments over as a second instance; exits 0
//                                                      when the running instance took them, 3 when this
//                                                      process was the first instance, 4 when nobody answered
//   host_probe crash <folder>                          writes two dumps by hand, then raises SIGSEGV
//   host_probe chain <folder>                          a handler of its own for SIGSEGV (it exits with 7),
//   then
//                                                      the crash dumps, then raises SIGSEGV
//   host_probe overflow <folder>                       the crash dumps, then a thread of its own (which takes
//                                                      its signal stack) overflows its stack
#include <unistd.h>
#include <QCoreApplication>
#include <csignal>
#include <cstring>
#include <thread>

#include "core/platform/thread_signal_stack.h"
#include "crash_dumps.h"
#include "single_instance.h"

namespace {

// Never set: the recursion has a way out as far as the compiler can tell.
volatile bool gStop = false;

// Recurses until the stack is gone; the volatile buffer keeps every frame.
int recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (gStop) return depth;
    return recurse(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "forward") == 0) {
        QCoreApplication app(argc, argv);
        talemo::runner::SingleInstance instance(QString::fromLocal8Bit(argv[3]),
                                                QString::fromLocal8Bit(argv[2]));
        if (instance.isFirst()) return 3;
        QStringList arguments;
        for (int i = 4; i < argc; ++i) arguments << QString::fromUtf8(argv[i]);
        return instance.forward(arguments) ? 0 : 4;
    }
    if (argc == 3 && std::strcmp(argv[1], "crash") == 0) {
        talemo::runner::CrashDumps::install(QString::fromLocal8Bit(argv[2]));
        talemo::runner::CrashDumps::writeDump(SIGSEGV, nullptr);
        talemo::runner::CrashDumps::writeDump(SIGSEGV, nullptr);
        std::raise(SIGSEGV);
        return 5;
    }
    if (argc == 3 && std::strcmp(argv[1], "chain") == 0) {
        struct sigaction own {};
        own.sa_handler = [](int) { ::_exit(7); };
        sigemptyset(&own.sa_mask);
        ::sigaction(SIGSEGV, &own, nullptr);
        talemo::runner::CrashDumps::install(QString::fromLocal8Bit(argv[2]));
        std::raise(SIGSEGV);
        return 5;
    }
    if (argc == 3 && std::strcmp(argv[1], "overflow") == 0) {
        talemo::runner::CrashDumps::install(QString::fromLocal8Bit(argv[2]));
        std::thread([] {
            talemo::platform::useOwnSignalStack();
            recurse(0);
        }).join();
        return 5;
    }
    return 64;
}
