#include "app_main.h"

#include <QStringList>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "app/desktop_startup_steps.h"
#include "app/root_window.h"
#include "app/startup.h"
#include "core/logging/app_logger.h"
#include "core/net/cookies/cookie_store.h"
#include "core/net/cookies/protected_cookie_cipher.h"
#include "core/platform/app_paths.h"
#include "core/platform/preferences.h"
#include "core/platform/prefs_store.h"
#include "core/state/application.h"
#include "core/state/named_pool.h"
#include "core/state/spawn.h"
#include "core/state/stall_probe.h"
#include "features/conversations/outbox/outbox_store.h"

namespace talemo {
namespace {

constexpr std::chrono::milliseconds kPrefsDrainBound{3000};
constexpr std::chrono::milliseconds kOutboxDrainBound{2000};
// A late turn of the main loop from this long on is logged under TALEMO_STALL_LOG=1.
constexpr std::chrono::milliseconds kStallLogFrom{50};

// TALEMO_STALL_LOG=1: the main loop's lateness is measured for the whole run; every stall from
// `kStallLogFrom` on is logged as it happens with the event that held the UI thread, and the run's figures
// at its end.
std::unique_ptr<state::StallProbe> startStallLog() {
    if (qEnvironmentVariable("TALEMO_STALL_LOG") != QLatin1String("1")) return nullptr;
    auto probe = std::make_unique<state::StallProbe>();
    probe->setListener(kStallLogFrom, [](const state::Stall& stall) {
        logging::Logger(QStringLiteral("stall")).warning(QStringLiteral("stall ") + stall.describe());
    });
    probe->start();
    return probe;
}

void logStallSummary(const state::StallProbe& probe) {
    QStringList slowest;
    for (const state::Stall& stall : probe.slowest(5)) slowest << stall.describe();
    logging::Logger(QStringLiteral("stall"))
        .info(QStringLiteral("stall summary ticks=%1 p99=%2ms worst=%3ms slowest: %4")
                  .arg(probe.ticks())
                  .arg(probe.percentile(99).count())
                  .arg(probe.worst().count())
                  .arg(slowest.isEmpty() ? QStringLiteral("none") : slowest.join(QStringLiteral("; "))));
}

}  // namespace

int appMain(int argc, char** argv, QWidget* window) {
    // The profile names folders and files; a name that could lead out of the application folder is refused
    // before anything is made from it.
    try {
        platform::AppPaths::profile();
    } catch (const platform::ProfileNameError& e) {
        std::fprintf(stderr, "talemo: %s\n", e.what());
        return 2;
    }
    // Asked only for information: answered without starting anything.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
            std::printf("talemo %s\n", TALEMO_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "Usage: talemo [options]\n\nOptions:\n  -h, --help     Displays help on commandline "
                "options.\n"
                "  -v, --version  Displays version information.\n");
            return 0;
        }
    }
    // The host program's application object, or one of our own.
    std::optional<state::Application> ownApplication;
    if (!window) ownApplication.emplace(argc, argv);
    const std::unique_ptr<state::StallProbe> stallLog = startStallLog();
    // The cookie jars' cipher is made here and handed to the process-wide registry.
    net::CookieJarRegistry::Options cookies;
    cookies.cipher = net::protectedCookieCiphers();
    net::CookieJarRegistry::installShared(net::CookieJarRegistry::create(std::move(cookies)));
    // One outbox store for the process: it outlives an account switch, and every account container uses it.
    conversations::OutboxStore::installShared(conversations::createPlatformOutboxStore());

    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    auto steps = std::make_shared<app::DesktopStartupSteps>(window);
    state::spawn(app::startApplication(arguments, steps), QStringLiteral("startup"));
    // A pop-out whose window is not built yet leaves nothing to show: the process ends.
    if (app::isStreamPopout(arguments) && QApplication::topLevelWidgets().isEmpty()) return 0;
    const int rc = QApplication::exec();
    if (stallLog) {
        stallLog->stop();
        logStallSummary(*stallLog);
    }
    const bool failed = steps->window() && steps->window()->failed();
    // The window and what it holds go first: they may still change a preference as they are torn down.
    steps.reset();
    // The outbox engines handed their last snapshots to the store as their containers went; what is still
    // being written gets a bounded wait.
    if (!conversations::drainOutboxWrites(kOutboxDrainBound)) {
        platform::printPrefsConsoleLine(QStringLiteral("outbox: quit before the last change was written"));
    }
    // Preferences are written on a worker: what is still queued is written before the process ends, for as
    // long as a slow disk is worth waiting for.
    if (!platform::Preferences::instance().drainWrites(kPrefsDrainBound)) {
        platform::printPrefsConsoleLine(QStringLiteral("prefs: quit before the last change was written"));
    }
    // The application's background work ends before the toolkit does (as an own application object's
    // end waits for it).
    if (!ownApplication) state::waitForWorkers();
    return failed ? 1 : rc;
}

}  // namespace talemo
