// A second process for the host's tests.
//   host_probe forward <folder> <name> <argument>...  hands the arguments over as a second instance; exits 0
//                                                      when the running instance took them, 3 when this
//                                                      process was the first instance, 4 when nobody answered
//   host_probe crash <folder>                          writes two dumps by hand, then raises SIGSEGV
#include <QCoreApplication>
#include <csignal>
#include <cstring>

#include "crash_dumps.h"
#include "single_instance.h"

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
    return 64;
}
