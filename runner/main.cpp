// The host program: makes sure one instance runs per profile, installs the crash dumps and a pending update,
// then shows the main window with the sign-in screen's backdrop at once, and only then loads the application
// library (libtalemo_app.so and the libraries it needs), which builds the client into that same window. The
// program itself links only Qt's core, GUI and widgets modules.
#include <dlfcn.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>

#include "core/platform/app_paths.h"
#include "core/platform/memory_setup.h"
#include "core/platform/process_figures.h"
#include "core/theme/app_fonts.h"
#include "crash_dumps.h"
#include "host_entry.h"
#include "instance_lock.h"
#include "pending_update.h"
#include "start_failure.h"
#include "start_window.h"

namespace {

using namespace talemo;

// The longest the program waits for its first frame before it goes on without it (a window the desktop
// never exposes).
constexpr int kFirstFrameWaitMs = 2000;
// The longest the window waits for its logo and icon before it maps (they are read in a millisecond or two
// on the thread the window starts first), and after its first frame before the library loads and holds
// the UI thread.
constexpr std::chrono::milliseconds kArtBeforeMap{25};
constexpr std::chrono::milliseconds kArtBeforeLibrary{250};

// The application object; until the library is loaded it delivers events as Qt does.
class HostApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool (*deliver)(QObject*, QEvent*) = nullptr;
    bool notify(QObject* receiver, QEvent* event) override {
        return deliver ? deliver(receiver, event) : QApplication::notify(receiver, event);
    }
};

bool asksOnlyForInformation(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--version" || argument == "-v" || argument == "--help" || argument == "-h")
            return true;
    }
    return false;
}

// The application library: beside the program (the build tree and the installed layout alike), loaded with
// the dynamic loader itself so that a failure names the file, or the library it needs, as the loader does.
// Its symbols stay its own; it is never unloaded (the process ends with it).
runner::HostMain loadLibrary(runner::LibraryFailure& failure) {
    failure.path = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath() +
                   QStringLiteral("/libtalemo_app.so");
    ::dlerror();
    void* handle =
        ::dlopen(QFile::encodeName(failure.path).constData(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        failure.error = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    void* entry = ::dlsym(handle, runner::kHostMainSymbol);
    if (!entry) {
        const char* said = ::dlerror();
        failure.error = said ? QString::fromLocal8Bit(said)
                             : QStringLiteral("%1: no entry %2").arg(failure.path, runner::kHostMainSymbol);
        return nullptr;
    }
    return reinterpret_cast<runner::HostMain>(entry);
}

// A library that does not load: one line on stderr and in the client's log; with the program's window, the
// window says so until the user closes it.
int reportFailure(const runner::LibraryFailure& failure, runner::StartWindow* window) {
    std::fprintf(stderr, "talemo: cannot load the application library %s: %s\n", qPrintable(failure.path),
                 qPrintable(failure.error));
    const bool logged = runner::appendToClientLog(
        QStringLiteral("library.loadFailed path=%1 error=%2").arg(failure.path, failure.error));
    if (!window) return 1;
    window->showFailure(
        runner::libraryFailureText(failure, logged ? std::optional(runner::clientLogFile()) : std::nullopt));
    QApplication::exec();
    return 1;
}

int runLibrary(runner::HostStart& start, runner::StartWindow* window = nullptr) {
    runner::LibraryFailure failure;
    const runner::HostMain entry = loadLibrary(failure);
    if (!entry) return reportFailure(failure, window);
    return entry(&start);
}

// TALEMO_FIRST_FRAME_EXIT=1 (the start-up benchmark): the first frame is reported as the plain window's is.
void reportFirstFrame() {
    if (qEnvironmentVariable("TALEMO_FIRST_FRAME_EXIT") != QStringLiteral("1")) return;
    std::printf("first-frame rss_kb=%ld\n", platform::residentKilobytes());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // The allocator's arenas are limited before any thread is made.
    platform::setUpProcessMemory();
    QCoreApplication::setApplicationName(QStringLiteral("talemo"));
    runner::HostStart start{.argc = argc, .argv = argv};
    std::optional<QString> profile;
    try {
        profile = platform::AppPaths::profile();
    } catch (const platform::ProfileNameError&) {
        // The application refuses the name with its message and exit code.
        return runLibrary(start);
    }
    if (asksOnlyForInformation(argc, argv)) return runLibrary(start);

    const std::optional<QString> instanceFolder = runner::InstanceLock::defaultFolder();
    if (!instanceFolder) {
        std::fputs(
            "talemo: no private folder for the single-instance lock: $XDG_RUNTIME_DIR is unset or not "
            "private, the temporary folder's talemo-<uid> belongs to somebody else or may be entered by "
            "others, and no talemo/run folder of your own could be made in the cache folder\n",
            stderr);
        return 1;
    }
    runner::InstanceLock instance(runner::InstanceLock::instanceName(profile), *instanceFolder);
    start.instance = &instance;
    // A second start hands its command line over and shows nothing.
    if (!instance.isFirst()) return runLibrary(start);

    const QString folder = platform::AppPaths::applicationFolder();
    runner::CrashDumps::install(folder + QStringLiteral("/crashes"));
    runner::PendingUpdate::Options pending{folder, profile.has_value(), QStringLiteral(TALEMO_VERSION)};
    // The program's own folder (there is no application object yet to ask).
    pending.installDir =
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
    if (runner::PendingUpdate::launch(pending)) return 0;

    // A stream pop-out has a window of its own: the library makes everything.
    if (argc > 1 && QByteArray(argv[1]) == "multi_window") return runLibrary(start);

    HostApplication app(start.argc, start.argv);
    start.deliver = &app.deliver;
    const theme::StartLook look =
        theme::StartLook::keptIn(platform::AppPaths::profileFolder() + u'/' + theme::StartLook::fileName());
    // Named before it maps, as the client names it: the taskbar's entry has the name and the icon from the
    // start.
    QGuiApplication::setDesktopFileName(QStringLiteral("talemo"));
    const QString beside = QCoreApplication::applicationDirPath();
    auto window = std::make_unique<runner::StartWindow>(
        look, beside + QStringLiteral("/assets/icon/talemo-icon-mark-256.png"),
        runner::StartWindow::iconFiles(platform::AppPaths::profileFolder(), beside));
    window->setWindowTitle(QStringLiteral("talemo"));
    window->setGeometry(runner::launchRectangle(look.place));
    window->setOnFirstFrame(reportFirstFrame);
    const bool artFirst = window->waitForArt(kArtBeforeMap);
    if (look.place && look.place->maximized) {
        window->showMaximized();
    } else {
        window->show();
    }
    // The library loads once the first frame is on screen.
    bool waited = false;
    QTimer::singleShot(kFirstFrameWaitMs, &app, [&waited] { waited = true; });
    while (!window->painted() && !waited) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Pictures that came after the map are painted before the library holds the UI thread.
    if (!artFirst) window->waitForArt(kArtBeforeLibrary);
    QCoreApplication::processEvents();
    start.window = window.get();
    // The application's fonts are registered while the library loads; its first screen waits for them.
    std::future<bool> fonts = std::async(std::launch::async, theme::registerAppFonts);
    start.appFonts = &fonts;
    const int rc = runLibrary(start, window.get());
    window.reset();
    return rc;
}
