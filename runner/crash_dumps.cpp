#include "crash_dumps.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/platform/thread_signal_stack.h"

namespace talemo::runner {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// Set once before the handlers are installed; only read afterwards.
char gFolder[1024];
// The handlers that were installed before ours (another library's, a sanitizer's, or the default action).
struct sigaction gPrevious[kSignalCount];
bool gInstalled = false;

// A small fixed buffer of text, filled without allocating.
struct Text {
    char data[512];
    size_t size = 0;

    void add(const char* s) {
        while (*s && size < sizeof(data)) data[size++] = *s++;
    }
    void addNumber(unsigned long long value, unsigned base = 10, int width = 0) {
        char digits[32];
        int n = 0;
        do {
            const unsigned d = static_cast<unsigned>(value % base);
            digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
            value /= base;
        } while (value != 0 && n < 32);
        while (n < width && n < 32) digits[n++] = '0';
        while (n > 0 && size < sizeof(data)) data[size++] = digits[--n];
    }
    void flush(int fd) {
        size_t done = 0;
        while (done < size) {
            const ssize_t written = ::write(fd, data + done, size - done);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;
            done += static_cast<size_t>(written);
        }
        size = 0;
    }
};

const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        case SIGTRAP:
            return "SIGTRAP";
        default:
            return "signal";
    }
}

// Civil date of a day count since 1970-01-01 (Howard Hinnant's algorithm); gmtime is not signal-safe.
void civil(long long days, long long& y, unsigned& m, unsigned& d) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

// Opens the first free "talemo-<stamp>-<pid>-<n>.txt" of the folder.
int openDumpFile() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long secs = now.tv_sec;
    long long y = 0;
    unsigned m = 0, d = 0;
    civil(secs / 86400, y, m, d);
    const long long rest = secs % 86400;
    for (unsigned sequence = 0; sequence < 1000; ++sequence) {
        Text path;
        path.add(gFolder);
        path.add("/talemo-");
        path.addNumber(static_cast<unsigned long long>(y), 10, 4);
        path.addNumber(m, 10, 2);
        path.addNumber(d, 10, 2);
        path.add("-");
        path.addNumber(static_cast<unsigned long long>(rest / 3600), 10, 2);
        path.addNumber(static_cast<unsigned long long>(rest / 60 % 60), 10, 2);
        path.addNumber(static_cast<unsigned long long>(rest % 60), 10, 2);
        path.add("-");
        path.addNumber(static_cast<unsigned long long>(::getpid()));
        path.add("-");
        path.addNumber(sequence);
        path.add(".txt");
        if (path.size >= sizeof(path.data)) return -1;
        path.data[path.size] = '\0';
        const int fd = ::open(path.data, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Copies the lines of /proc/self/maps that map executable code from a file: the loaded modules with their
// addresses, which the backtrace's offsets refer to.
void writeModules(int out) {
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) return;
    char line[1024];
    size_t used = 0;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(maps, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            if (used < sizeof(line) - 1) line[used++] = chunk[i];
            if (chunk[i] != '\n') continue;
            // "start-end perms offset dev inode path": keep executable mappings that name a file.
            const char* perms = static_cast<const char*>(std::memchr(line, ' ', used));
            if (perms && perms + 3 < line + used && perms[3] == 'x' && std::memchr(line, '/', used)) {
                (void)!::write(out, line, used);
            }
            used = 0;
        }
    }
    ::close(maps);
}

// Hands the signal on to the handler that was there before ours, with the same information. That handler is
// put back first, so a fault that happens again after it returns reaches it directly. The default action (or
// an ignored fatal signal) ends the process with the signal once this handler returns.
void chain(int signal, siginfo_t* info, void* context) {
    size_t index = 0;
    while (index < kSignalCount && kSignals[index] != signal) ++index;
    struct sigaction previous {};
    if (index < kSignalCount) previous = gPrevious[index];
    const bool function = (previous.sa_flags & SA_SIGINFO)
                              ? previous.sa_sigaction != nullptr
                              : previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN;
    if (!function) {
        previous.sa_handler = SIG_DFL;
        previous.sa_flags = 0;
        sigemptyset(&previous.sa_mask);
    }
    ::sigaction(signal, &previous, nullptr);
    if (!function) {
        ::raise(signal);  // blocked while this handler runs: delivered, with the default action, on return
    } else if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(signal, info, context);
    } else {
        previous.sa_handler(signal);
    }
}

void onFatalSignal(int signal, siginfo_t* info, void* context) {
    CrashDumps::writeDump(signal, info);
    chain(signal, info, context);
}

}  // namespace

bool CrashDumps::writeDump(int signal, const siginfo_t* info) {
    if (gFolder[0] == '\0') return false;
    const int fd = openDumpFile();
    if (fd < 0) return false;
    Text text;
    text.add("talemo crash\nsignal: ");
    text.addNumber(static_cast<unsigned>(signal));
    text.add(" (");
    text.add(signalName(signal));
    text.add(")\ncode: ");
    text.addNumber(info ? static_cast<unsigned>(info->si_code) : 0u);
    text.add("\naddress: 0x");
    text.addNumber(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0u, 16);
    text.add("\nprocess: ");
    text.addNumber(static_cast<unsigned long long>(::getpid()));
    text.add("\nthread: ");
    text.addNumber(static_cast<unsigned long long>(::syscall(SYS_gettid)));
    text.add("\n\nbacktrace:\n");
    text.flush(fd);
    void* frames[64];
    const int depth = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, depth, fd);
    text.add("\nmodules:\n");
    text.flush(fd);
    writeModules(fd);
    ::close(fd);
    return true;
}

void CrashDumps::install(const QString& folder) {
    QDir().mkpath(folder);
    const QByteArray path = QFile::encodeName(folder);
    if (path.size() >= static_cast<qsizetype>(sizeof(gFolder)) - 64) return;
    std::memcpy(gFolder, path.constData(), static_cast<size_t>(path.size()));
    gFolder[path.size()] = '\0';
    // backtrace() loads its unwinder on first use, which allocates: do it now, not in a handler.
    void* warmUp[2];
    ::backtrace(warmUp, 2);
    // A handler for a stack overflow needs a stack of its own: this thread's here, every other thread the
    // program starts takes one with platform::useOwnSignalStack().
    platform::useOwnSignalStack();
    if (gInstalled) return;
    gInstalled = true;
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &action, &gPrevious[i]);
}

}  // namespace talemo::runner
