// The application library's entry for the host program (runner/main.cpp): serves the single-instance
// hand-overs and the native channels, starts the raw input thread and runs the application, in the main
// window the program made when it made one.
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QWindow>
#include <cstdio>
#include <memory>

#include "app_main.h"
#include "core/platform/app_paths.h"
#include "core/state/application.h"
#include "global_shortcuts.h"
#include "host_channels.h"
#include "host_entry.h"
#include "raw_input.h"
#include "shared/widgets/kit/text.h"
#include "single_instance.h"
#include "window_raise.h"

namespace {

using namespace talemo;

// Made before the application object exists (or before the library knew of the program's); used once it
// does.
std::unique_ptr<runner::SingleInstance> gInstance;
std::unique_ptr<runner::RawInput> gRawInput;
bool gWayland = false;
std::optional<QString> gProfile;
QString gFolder;
bool gServing = false;
QPointer<QObject> gChannels;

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

// Once the application object exists: from here on the event loop serves hand-overs and the channels;
// both end with the application object.
void onApplicationCreated() {
    if (gServing || !gInstance || !gInstance->isFirst() ||
        !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    gServing = true;
    // The application's icon: the one drawn beside the program (the build's and the installed copy's), else
    // the icon theme's; the window manager and the launcher find the desktop entry by its name.
    QGuiApplication::setDesktopFileName(QStringLiteral("talemo"));
    // The program's window has it already, read off the UI thread before the window mapped.
    if (QGuiApplication::windowIcon().isNull()) {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/icons/graphite.ico");
        const QIcon icon =
            QFileInfo::exists(beside) ? QIcon(beside) : QIcon::fromTheme(QStringLiteral("talemo"));
        if (!icon.isNull()) QGuiApplication::setWindowIcon(icon);
    }
    auto* channels = new runner::HostChannels(
        {.dataFolder = gFolder, .rawInput = gRawInput.get(), .profile = gProfile, .waylandSession = gWayland},
        QCoreApplication::instance());
    gChannels = channels;
    gInstance->startServing();
    gInstance->setReceiver([channels](const QStringList& arguments) {
        raiseMainWindow();
        channels->deliverHandOver(arguments);
    });
}
// An application object made by the library itself (a stream pop-out) runs this inside its construction.
Q_COREAPP_STARTUP_FUNCTION(onApplicationCreated)

}  // namespace

extern "C" __attribute__((visibility("default"))) int talemo_host_main(runner::HostStart* start) {
    const int argc = start->argc;
    char** argv = start->argv;
    // An information request or an invalid profile: the application answers.
    if (!start->instance) return appMain(argc, argv);
    if (!start->instance->isFirst()) {
        QCoreApplication app(start->argc, start->argv);
        // The running program takes the arguments (a link among them) and says so; without its receipt the
        // link is not delivered, and this start says so instead of ending as if it were.
        if (!runner::SingleInstance(std::move(*start->instance)).forward(argumentsOf(argc, argv))) {
            std::fputs("talemo: the running program did not take the hand-over in time\n", stderr);
            return 1;
        }
        return 0;
    }
    gInstance = std::make_unique<runner::SingleInstance>(std::move(*start->instance));
    gProfile = platform::AppPaths::profile();
    gFolder = platform::AppPaths::applicationFolder();
    // On a Wayland desktop the X display is XWayland, which hears only what is aimed at its own windows: raw
    // input there would say it works and stay deaf while another program has the focus. The desktop portal
    // serves the global keys instead.
    gWayland = runner::isWaylandSession();
    gRawInput = std::make_unique<runner::RawInput>();
    if (!gWayland) gRawInput->start();
    // The program's application object delivers events as the application's own does from now on.
    if (start->deliver) *start->deliver = &state::Application::deliver;
    if (start->appFonts) ui::takeAppFontsLoad(std::move(*start->appFonts));
    onApplicationCreated();

    const int rc = appMain(argc, argv, start->window);
    // The channels go with the application object, or here when it is the program's (it outlives this
    // entry); the input thread stops before the process ends.
    delete gChannels;
    gRawInput.reset();
    gInstance.reset();
    return rc;
}
