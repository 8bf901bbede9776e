// Review pictures of the frame: the root window as start-up leaves it (the route's page in two schemes, and
// with a modal and a toast above it) and the window of a failed start-up. Written as PNG files to
// $TALEMO_REVIEW_DIR/frame; skipped without it (the frame.review test runs them under Xvfb).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "app/root_window.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/platform/preferences.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/preferences/settings_controller.h"
#include "run_task.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"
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

// The root window showing the root application of a container in `scheme` and `language`, as start-up
// joins them.
struct ReviewWindow {
    QTemporaryDir folder;
    platform::Preferences prefs{std::make_shared<platform::PrefsFileStore>(folder.filePath("prefs.json"))};
    std::shared_ptr<state::ProviderContainer> container;
    RootWindow window;

    ReviewWindow(const char* scheme, const char* language) {
        ui::loadAppFonts();
        container = std::make_shared<state::ProviderContainer>(std::vector<state::Override>{
            preferences::settingsPreferencesProvider.overrideWithValue(&prefs),
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load()))});
        container->read(preferences::settingsControllerProvider.notifier())
            .setSchemeId(QString::fromLatin1(scheme));
        state::drainMicrotasks();
        window.setRootView(new TalemoApp(container));
        window.useContainer(container);
        // The interface language, now that the window watches it.
        container->read(i18n::localeControllerProvider.notifier()).setState(QString::fromLatin1(language));
        state::drainMicrotasks();
        window.resize(1400, 900);
    }
    QWidget* authGate() { return window.findChild<QWidget*>(QStringLiteral("AuthGate")); }
};

TEST(FrameReview, RootWindowInTwoSchemes) {
    if (reviewFolder().isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR is not set";
    for (const auto& [scheme, language] : {std::pair{"graphite", "ru"}, std::pair{"steel", "en"}}) {
        ReviewWindow review(scheme, language);
        EXPECT_TRUE(save(review.window, QStringLiteral("root-window-") + QString::fromLatin1(scheme)));
    }
}

TEST(FrameReview, RootWindowWithAModalAndAToastAboveIt) {
    if (reviewFolder().isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR is not set";
    ReviewWindow review("steel", "en");
    review.window.show();
    test::spinFor(std::chrono::milliseconds(100));
    ui::openAppModal(review.authGate(), [](ui::Layer&) {
        auto* body = new QWidget;
        auto* layout = new QVBoxLayout(body);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new ui::ModalHeader(QStringLiteral("Leave the server?"),
                                              QStringLiteral("You can join again with an invite.")));
        return body;
    });
    ui::ToastOptions success;
    success.kind = ui::StatusToastKind::success;
    ui::showStatusToast(review.authGate(), QStringLiteral("Invite link copied"), success);
    EXPECT_TRUE(save(review.window, QStringLiteral("root-window-modal-toast")));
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
