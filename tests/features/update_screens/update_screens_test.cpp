// The update screens, pressed through the window at each control's place: the title bar's update plaque in
// each state (spinner, ring, dot), what a tap does, the confirmation and its downgrade form, the tray's
// install, and the download menu with its versions and copied links.
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <functional>

#include "../../shared/widgets/kit_fixture.h"
#include "../../shared/widgets/window_tap.h"
#include "core/config/app_config.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/state/spawn.h"
#include "features/update/screens/update_screens.h"
#include "features/update/update_downloads.h"
#include "features/update/updater_controller.h"
#include "review_support.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::update {
namespace {

using talemo::test::spinUntil;

// The updater as the screens see it: its state set by the test, its calls counted.
class FakeUpdater final : public UpdaterController {
public:
    void check() override { ++checks; }
    void checkThen(std::function<void()> ended) override {
        ++checks;
        this->ended = std::move(ended);
    }
    void install() override { ++installs; }
    void show(DesktopUpdateState s) { setState(std::move(s)); }
    // The end of the last asked check, run by the test when that check returns.
    std::function<void()> ended;
    int checks = 0;
    int installs = 0;
};

DesktopUpdateState stateOf(DesktopUpdateStatus status, std::optional<QString> version = std::nullopt) {
    DesktopUpdateState s;
    s.status = status;
    s.supported = true;
    s.currentVersion = QStringLiteral("0.1.0");
    s.version = std::move(version);
    return s;
}

class UpdateScreensTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        graph = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            i18n::translatorProvider.overrideWithValue(translator),
            updaterControllerProvider.overrideWith([this] {
                auto made = std::make_shared<FakeUpdater>();
                updater = made.get();
                return made;
            }),
            latestVersionsProvider.overrideWith([](state::Ref) -> QCoro::Task<LatestVersions> {
                LatestVersions v;
                v.versions[DownloadPlatform::windows] = QStringLiteral("0.1.1");
                v.versions[DownloadPlatform::android] = std::nullopt;
                v.versions[DownloadPlatform::linux] = QStringLiteral("0.1.1");
                co_return v;
            }),
        });
        ui::envOf(window.get()).setContainer(graph.get());
        graph->read(updaterControllerProvider);
        auto* row = new QWidget(window.get());
        auto* layout = new QHBoxLayout(row);
        layout->addWidget(new DownloadTopBarButton(row));
        layout->addWidget(new UpdateTopBarButton(row));
        layout->addStretch(1);
        row->setGeometry(0, 0, window->width(), 40);
        row->show();
        settle();
    }
    void TearDown() override {
        for (ui::Layer* layer : layers().layers()) layer->close();
        settle();
        KitTest::TearDown();
        graph->dispose();
        graph.reset();
    }
    void show(DesktopUpdateState s) {
        updater->show(std::move(s));
        settle();
        settle();
    }
    void tap(const QString& key) {
        test::tapInWindow(window.get(), key);
        settle();
    }
    // The message of the status toast shown now (empty: none).
    QString toast() const {
        const auto t = graph->read(ui::statusToastsProvider).toast;
        return t ? t->message : QString();
    }
    // Shows the state of an ended check at 10:00 and presses the button: a check is asked.
    void askFromUpToDate() {
        auto before = stateOf(DesktopUpdateStatus::notAvailable, QStringLiteral("0.1.0"));
        before.lastCheckedAt = QStringLiteral("10:00");
        show(before);
        tap(QStringLiteral("update-button"));
    }
    bool shown(const QString& key) {
        QWidget* w = find(key);
        return w && w->isVisibleTo(window.get());
    }
    bool waitShown(const QString& key) {
        return spinUntil([&] {
            settle();
            return shown(key);
        });
    }
    bool waitGone(const QString& key) {
        return spinUntil([&] {
            settle();
            return !shown(key);
        });
    }
    QString tooltip() { return find<ui::ChromeButton>(QStringLiteral("update-button"))->tooltipText(); }

    i18n::Translator translator;
    std::unique_ptr<state::ProviderContainer> graph;
    FakeUpdater* updater = nullptr;
};

}  // namespace

TEST_F(UpdateScreensTest, ThePlaqueShowsTheSpinnerTheRingAndTheDotAndNothingWhereUpdatesAreNotSupported) {
    EXPECT_FALSE(shown(QStringLiteral("update-button")));
    show(stateOf(DesktopUpdateStatus::checking));
    ASSERT_TRUE(shown(QStringLiteral("update-button")));
    EXPECT_TRUE(shown(QStringLiteral("update-spinner")));
    EXPECT_EQ(tooltip(), translator.t("desktopUpdate.action.checking"));
    auto downloading = stateOf(DesktopUpdateStatus::downloading, QStringLiteral("0.1.1"));
    downloading.progress = DesktopUpdateProgress{41.6, 416, 1000, 100};
    show(downloading);
    EXPECT_FALSE(find(QStringLiteral("update-spinner")));
    auto* ring = find<ui::UploadRing>(QStringLiteral("update-progress"));
    ASSERT_TRUE(ring && ring->isVisible());
    EXPECT_DOUBLE_EQ(*ring->progress(), 0.42);
    EXPECT_EQ(tooltip(),
              translator.t("desktopUpdate.action.downloading", {{"percent", QStringLiteral("42")}}));
    EXPECT_FALSE(shown(QStringLiteral("update-dot")));
    show(stateOf(DesktopUpdateStatus::ready, QStringLiteral("0.1.1")));
    EXPECT_TRUE(shown(QStringLiteral("update-dot")));
    EXPECT_FALSE(find(QStringLiteral("update-progress")));
    show(stateOf(DesktopUpdateStatus::notAvailable, QStringLiteral("0.1.0")));
    EXPECT_FALSE(shown(QStringLiteral("update-dot")));
    EXPECT_EQ(tooltip(), translator.t("desktopUpdate.action.check"));
}

TEST_F(UpdateScreensTest, ATapChecksExceptWhileBusyAndAReadyUpdateIsInstalledOnlyAfterTheConfirmation) {
    show(stateOf(DesktopUpdateStatus::error));
    tap(QStringLiteral("update-button"));
    EXPECT_EQ(updater->checks, 1);
    show(stateOf(DesktopUpdateStatus::downloading));
    tap(QStringLiteral("update-button"));
    show(stateOf(DesktopUpdateStatus::checking));
    tap(QStringLiteral("update-button"));
    EXPECT_EQ(updater->checks, 1);

    show(stateOf(DesktopUpdateStatus::ready, QStringLiteral("0.1.1")));
    tap(QStringLiteral("update-button"));
    ASSERT_TRUE(waitShown(QStringLiteral("update-confirm")));
    EXPECT_TRUE(shown(QStringLiteral("update-confirm-install")));
    tap(QStringLiteral("update-confirm-later"));
    ASSERT_TRUE(waitGone(QStringLiteral("update-confirm")));
    EXPECT_EQ(updater->installs, 0);
    EXPECT_EQ(updater->checks, 1);

    tap(QStringLiteral("update-button"));
    ASSERT_TRUE(waitShown(QStringLiteral("update-confirm-install")));
    tap(QStringLiteral("update-confirm-install"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return updater->installs == 1;
    }));
}

// A check the user asked for ends in words: up to date, an update that did not take, or the failure; a
// check that only ran on its own says nothing.
TEST_F(UpdateScreensTest, ACheckAskedByATapTellsHowItEnded) {
    const auto ended = [&](DesktopUpdateStatus status, const char* version, const char* at) {
        auto s = stateOf(status, QString::fromLatin1(version));
        s.lastCheckedAt = QString::fromLatin1(at);
        return s;
    };
    auto before = ended(DesktopUpdateStatus::notAvailable, "0.1.0", "10:00");
    show(before);
    // The periodic check: no words.
    show(ended(DesktopUpdateStatus::checking, "0.1.0", "10:01"));
    show(ended(DesktopUpdateStatus::notAvailable, "0.1.0", "10:01"));
    EXPECT_EQ(toast(), QString());

    tap(QStringLiteral("update-button"));
    EXPECT_EQ(updater->checks, 1);
    show(ended(DesktopUpdateStatus::checking, "0.1.0", "10:02"));
    EXPECT_EQ(toast(), QString());
    show(ended(DesktopUpdateStatus::notAvailable, "0.1.0", "10:02"));
    EXPECT_EQ(toast(), QStringLiteral("Talemo is up to date"));

    // 0.1.1 was installed and 0.1.0 still runs: the check says so rather than "up to date".
    tap(QStringLiteral("update-button"));
    auto refused = ended(DesktopUpdateStatus::notAvailable, "0.1.1", "10:03");
    refused.notTaken = QStringLiteral("0.1.1");
    show(refused);
    EXPECT_EQ(toast(), translator.t("desktopUpdate.notTaken", {{"version", "0.1.1"}, {"current", "0.1.0"}}));
    EXPECT_TRUE(toast().contains(QStringLiteral("0.1.0")));

    // A newer version the feed does not offer to this client, never installed: up to date.
    tap(QStringLiteral("update-button"));
    show(ended(DesktopUpdateStatus::notAvailable, "0.1.1", "10:03:30"));
    EXPECT_EQ(toast(), QStringLiteral("Talemo is up to date"));

    tap(QStringLiteral("update-button"));
    show(ended(DesktopUpdateStatus::error, "", "10:04"));
    EXPECT_EQ(toast(), translator.t("desktopUpdate.action.error"));
    EXPECT_EQ(updater->checks, 4);
}

// An asked check that returned without running leaves nothing waiting: the next periodic check, which
// ends up to date, says nothing.
TEST_F(UpdateScreensTest, AnAskedCheckThatDidNotRunLeavesTheNextPeriodicCheckSilent) {
    askFromUpToDate();
    ASSERT_EQ(updater->checks, 1);
    ASSERT_TRUE(updater->ended);
    updater->ended();
    settle();
    EXPECT_EQ(toast(), QString());
    auto periodic = updater->state();
    periodic.status = DesktopUpdateStatus::checking;
    periodic.lastCheckedAt = QStringLiteral("10:30");
    show(periodic);
    periodic.status = DesktopUpdateStatus::notAvailable;
    show(periodic);
    EXPECT_EQ(toast(), QString());
}

// An asked check whose end the button hears by its return first tells that end once.
TEST_F(UpdateScreensTest, AnAskedCheckIsToldOnceWhenItReturns) {
    askFromUpToDate();
    ASSERT_TRUE(updater->ended);
    auto after = updater->state();
    after.lastCheckedAt = QStringLiteral("10:01");
    updater->show(after);
    updater->ended();
    settle();
    EXPECT_EQ(toast(), QStringLiteral("Talemo is up to date"));
}

TEST_F(UpdateScreensTest, ADowngradeIsAskedInItsOwnWordsAndASecondRequestAnswersNoAtOnce) {
    std::optional<bool> first;
    std::optional<bool> second;
    auto ask = [](QWidget* at, std::optional<bool>* out) -> QCoro::Task<> {
        auto asking = confirmUpdateInstall(at, QStringLiteral("0.0.9"), QStringLiteral("0.1.0"));
        *out = co_await std::move(asking);
    };
    state::spawn(ask(window.get(), &first), QStringLiteral("test"));
    ASSERT_TRUE(waitShown(QStringLiteral("update-confirm")));
    state::spawn(ask(window.get(), &second), QStringLiteral("test"));
    ASSERT_TRUE(spinUntil([&] { return second.has_value(); }));
    EXPECT_FALSE(*second);
    EXPECT_EQ(window->findChildren<QWidget*>(QStringLiteral("update-confirm")).size(), 1);
    auto* install = find<ui::ChromeButton>(QStringLiteral("update-confirm-install"));
    ASSERT_TRUE(install);
    bool titled = false;
    for (auto* w : find(QStringLiteral("update-confirm"))->findChildren<QWidget*>()) {
        auto* box = dynamic_cast<ui::TextBox*>(w);
        titled = titled || (box && box->text() == translator.t("desktopUpdate.confirm.downgradeTitle",
                                                               {{"version", QStringLiteral("0.0.9")}}));
    }
    EXPECT_TRUE(titled);
    tap(QStringLiteral("update-confirm-install"));
    ASSERT_TRUE(spinUntil([&] { return first.has_value(); }));
    EXPECT_TRUE(*first);
}

TEST_F(UpdateScreensTest, TheTrayInstallsAnUpgradeAtOnceAndAsksBeforeADowngrade) {
    int installs = 0;
    int shows = 0;
    QWidget* at = window.get();
    state::spawn(installFromTray(
                     stateOf(DesktopUpdateStatus::ready, QStringLiteral("0.1.1")), [at] { return at; },
                     [&installs] { ++installs; }, [&shows] { ++shows; }),
                 QStringLiteral("test"));
    settle();
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(shows, 0);
    EXPECT_FALSE(find(QStringLiteral("update-confirm")));

    state::spawn(installFromTray(
                     stateOf(DesktopUpdateStatus::ready, QStringLiteral("0.0.9")), [at] { return at; },
                     [&installs] { ++installs; }, [&shows] { ++shows; }),
                 QStringLiteral("test"));
    ASSERT_TRUE(waitShown(QStringLiteral("update-confirm")));
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(installs, 1);
    tap(QStringLiteral("update-confirm-install"));
    ASSERT_TRUE(spinUntil([&] { return installs == 2; }));
}

TEST_F(UpdateScreensTest, TheDownloadMenuListsThreePlatformsWithTheirVersionsAndCopiesALink) {
    tap(QStringLiteral("download-button"));
    ASSERT_TRUE(waitShown(QStringLiteral("download-platform:linux")));
    EXPECT_TRUE(find<ui::ChromeButton>(QStringLiteral("download-button"))->state().active);
    const auto y = [&](const char* key) {
        return find(QString::fromLatin1(key))->mapTo(window.get(), QPoint()).y();
    };
    EXPECT_LT(y("download-platform:windows"), y("download-platform:android"));
    EXPECT_LT(y("download-platform:android"), y("download-platform:linux"));
    ASSERT_TRUE(waitShown(QStringLiteral("download-version:linux")));
    EXPECT_EQ(find<ui::TextBox>(QStringLiteral("download-version:linux"))->text(), QStringLiteral("v0.1.1"));
    EXPECT_FALSE(shown(QStringLiteral("download-version:android")));

    tap(QStringLiteral("download-copy:linux"));
    EXPECT_EQ(QApplication::clipboard()->text(), downloadLinkFor(DownloadPlatform::linux));
    EXPECT_TRUE(QApplication::clipboard()->text().endsWith(QStringLiteral("/api/media/download/linux")));
    EXPECT_TRUE(shown(QStringLiteral("download-copied:linux")));
    EXPECT_FALSE(shown(QStringLiteral("download-copied:windows")));
    clock.advance(std::chrono::milliseconds(2100));
    settle();
    EXPECT_FALSE(shown(QStringLiteral("download-copied:linux")));
}

TEST_F(UpdateScreensTest, PlaquesAndMenuReviewPicture) {
    QString dir;
    TALEMO_REVIEW_SETUP(dir);
    window->resize(700, 360);
    test::addReviewGround(window.get())->setGeometry(window->rect());
    auto downloading = stateOf(DesktopUpdateStatus::downloading, QStringLiteral("0.1.1"));
    downloading.progress = DesktopUpdateProgress{64, 640, 1000, 100};
    show(downloading);
    EXPECT_TRUE(test::writeReviewPicture(window->grab(), dir, QStringLiteral("update_plaque_ring")));
    show(stateOf(DesktopUpdateStatus::ready, QStringLiteral("0.1.1")));
    tap(QStringLiteral("download-button"));
    ASSERT_TRUE(waitShown(QStringLiteral("download-version:linux")));
    EXPECT_TRUE(
        test::writeReviewPicture(window->grab(), dir, QStringLiteral("update_plaque_dot_download_menu")));
    for (ui::Layer* layer : layers().layers()) layer->close();
    settle();
    tap(QStringLiteral("update-button"));
    ASSERT_TRUE(waitShown(QStringLiteral("update-confirm")));
    EXPECT_TRUE(test::writeReviewPicture(window->grab(), dir, QStringLiteral("update_confirm")));
}

}  // namespace talemo::update
