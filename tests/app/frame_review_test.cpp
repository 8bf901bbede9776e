// Review pictures of the frame: the root window as start-up leaves it (the route's page in two schemes) and
// the window of a failed start-up. Written as PNG files to $TALEMO_REVIEW_DIR/frame; skipped without it
// (the frame.review test runs them under Xvfb).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>

#include "app/root_window.h"
#include "core/platform/preferences.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/settings/settings_controller.h"
#include "run_task.h"
#include "talemo_app.h"

namespace talemo::app {
namespace {

QString reviewFolder() {
    const QString root = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (root.isEmpty()) return {};
    const QString folder = root + QStringLiteral("/frame");
    QDir().mkpath(folder);
    return folder;
}

bool save(QWidget& window, const QString& name) {
    window.show();
    test::spinFor(std::chrono::milliseconds(300));  // the first paint and the theme's animation
    const QString path = reviewFolder() + u'/' + name + QStringLiteral(".png");
    return window.grab().save(path) && QFile::exists(path);
}

TEST(FrameReview, RootWindowInTwoSchemes) {
    if (reviewFolder().isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR is not set";
    for (const char* scheme : {"graphite", "steel"}) {
        QTemporaryDir folder;
        platform::Preferences prefs(
            std::make_shared<platform::PrefsFileStore>(folder.filePath("prefs.json")));
        auto container = std::make_shared<state::ProviderContainer>(
            std::vector<state::Override>{settings::settingsPreferencesProvider.overrideWithValue(&prefs)});
        container->read(settings::settingsControllerProvider.notifier())
            .setSchemeId(QString::fromLatin1(scheme));
        state::drainMicrotasks();
        RootWindow window;
        window.setRootView(new TalemoApp(container));
        window.resize(1400, 900);
        EXPECT_TRUE(save(window, QStringLiteral("root-window-") + QString::fromLatin1(scheme)));
    }
}

TEST(FrameReview, FailedStartUp) {
    if (reviewFolder().isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR is not set";
    for (const char* language : {"en", "ru"}) {
        RootWindow window;
        window.showFailure(QStringLiteral("translations: ru.json is not valid UTF-8"),
                           QStringLiteral("/home/user/.local/share/talemo/logs/talemo.log"),
                           QString::fromLatin1(language));
        EXPECT_TRUE(save(window, QStringLiteral("startup-failure-") + QString::fromLatin1(language)));
    }
}

}  // namespace
}  // namespace talemo::app
