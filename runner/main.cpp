// The host program: makes sure one instance runs per profile, installs the crash dumps and a pending update,
// starts the raw input thread, and hands control to the application library.
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QWindow>
#include <cstdio>
#include <memory>

#include "app_main.h"
#include "core/platform/app_paths.h"
#include "core/platform/memory_setup.h"
#include "crash_dumps.h"
#include "global_shortcuts.h"
#include "host_channels.h"
#include "pending_update.h"
#include "raw_input.h"
#include "single_instance.h"
#include "window_raise.h"

namespace {

using namespace talemo;

// Made in main before the application object exists; used once it does.
std::unique_ptr<runner::SingleInstance> gInstance;
std::unique_ptr<runner::RawInput> gRawInput;
bool gWayland = false;
std::optional<QString> gProfile;
QString gFolder;

QStringList argumentsOf(int argc, char** argv) {
    QStringList out;
    for (int i = 1; i < argc; ++i) out << QString::fromLocal8Bit(argv[i]);
    return out;
}

// Brings the running instance's main window to the front when another start handed over its link.
// A handed-over link's preview opens in the root window: it comes to front, also out of the tray.
void raiseMainWindow() {
    runner::raiseWindow(runner::windowToRaise(QGuiApplication::topLevelWindows()));
}

// Runs inside the application object's construction: from here on the event loop serves hand-overs and
// the channels; both end with the application object.
void onApplicationCreated() {
    if (!gInstance || !gInstance->isFirst() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    // The application's icon: the one drawn beside the program (the build's and the installed copy's), else
    // the icon theme's; the window manager and the launcher find the desktop entry by its name.
    QGuiApplication::setDesktopFileName(QStringLiteral("talemo"));
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/icons/graphite.ico");
    const QIcon icon = QFileInfo::exists(beside) ? QIcon(beside) : QIcon::fromTheme(QStringLiteral("talemo"));
    if (!icon.isNull()) QGuiApplication::setWindowIcon(icon);
    auto* channels = new runner::HostChannels(
        {.dataFolder = gFolder, .rawInput = gRawInput.get(), .profile = gProfile, .waylandSession = gWayland},
        QCoreApplication::instance());
    gInstance->startServing();
    gInstance->setReceiver([channels](const QStringList& arguments) {
        raiseMainWindow();
        channels->deliverHandOver(arguments);
    });
}
Q_COREAPP_STARTUP_FUNCTION(onApplicationCreated)

bool asksOnlyForInformation(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--version") || argument == QLatin1String("-v") ||
            argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts: the allocator's arenas and thresholds.
    platform::setUpProcessMemory();
    QCoreApplication::setApplicationName(QStringLiteral("talemo"));
    const QStringList arguments = argumentsOf(argc, argv);
    std::optional<QString>& profile = gProfile;
    try {
        profile = platform::AppPaths::profile();
    } catch (const platform::ProfileNameError&) {
        // The application refuses the name with its message and exit code.
        return appMain(argc, argv);
    }
    if (asksOnlyForInformation(arguments)) return appMain(argc, argv);

    const std::optional<QString> instanceFolder = runner::SingleInstance::defaultFolder();
    if (!instanceFolder) {
        std::fputs(
            "talemo: no private folder for the single-instance lock: $XDG_RUNTIME_DIR is unset or not "
            "private, the temporary folder's talemo-<uid> belongs to somebody else or may be entered by "
            "others, and no talemo/run folder of your own could be made in the cache folder\n",
            stderr);
        return 1;
    }
    gInstance = std::make_unique<runner::SingleInstance>(runner::SingleInstance::instanceName(profile),
                                                         *instanceFolder);
    if (!gInstance->isFirst()) {
        QCoreApplication app(argc, argv);
        gInstance->forward(arguments);
        return 0;
    }

    const QString folder = gFolder = platform::AppPaths::applicationFolder();
    runner::CrashDumps::install(folder + QStringLiteral("/crashes"));
    runner::PendingUpdate::Options pending{folder, profile.has_value(), QStringLiteral(TALEMO_VERSION)};
    // The program's own folder (there is no application object yet to ask).
    pending.installDir =
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
    if (runner::PendingUpdate::launch(pending)) return 0;

    // On a Wayland desktop the X display is XWayland, which hears only what is aimed at its own windows: raw
    // input there would say it works and stay deaf while another program has the focus. The desktop portal
    // serves the global keys instead.
    gWayland = runner::isWaylandSession();
    gRawInput = std::make_unique<runner::RawInput>();
    if (!gWayland) gRawInput->start();

    const int rc = appMain(argc, argv);
    // The channels went with the application object; the input thread stops before the process ends.
    gRawInput.reset();
    gInstance.reset();
    return rc;
}
