// GoogleTest entry shared by every test executable: creates the application (offscreen unless a display is
// asked for) and refuses every outside host name before any test runs.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "core/state/application.h"
#include "outside_names.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each run keeps its preferences, settings, stored data and run-time files in folders of its own, removed
    // when it ends: what one run stores (a push-to-talk choice, a member muted for me) never changes what the
    // next run shows. The cache folder stays shared (it holds nothing of ours, and the media framework's
    // plugin registry is slow to rebuild).
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "test_main: no temporary folder: %s\n", qPrintable(home.errorString()));
        return 1;
    }
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
        qputenv(name, (home.path() + QLatin1Char('/') + QString::fromLatin1(name)).toUtf8());
    // The run-time folder too (0700): what a run keeps there (the safes' open-with copies, wiped whenever a
    // keyring starts or a safe locks) is never wiped by another test run at the same time.
    const QByteArray runtime = QFile::encodeName(home.path() + QStringLiteral("/XDG_RUNTIME_DIR"));
    if (::mkdir(runtime.constData(), 0700) != 0) {
        std::fprintf(stderr, "test_main: no run-time folder: %s\n", std::strerror(errno));
        return 1;
    }
    qputenv("XDG_RUNTIME_DIR", runtime);
    ::testing::InitGoogleTest(&argc, argv);
    talemo::state::Application app(argc, argv);
    // No test asks the machine's resolver for an outside name: each is refused unless the test answers it.
    talemo::test::refuseOutsideNames();
    return RUN_ALL_TESTS();
}
