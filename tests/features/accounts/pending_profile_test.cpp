// The pending profile: offered links, the stored copy and its day of validity, and the launch link that
// only one reader takes.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/config/app_config.h"
#include "core/platform/preferences.h"
#include "core/platform/prefs_store.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/accounts/profile/launch_links.h"
#include "features/accounts/profile/pending_profile.h"
#include "manual_clock.h"

using namespace talemo;
using namespace talemo::accounts;

namespace {

class PendingProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Preferences::instance().useStore(
            std::make_shared<platform::PrefsFileStore>(platform::livePrefsFilePath(dir.path())));
        LaunchLinkSource::instance().setInitial(std::nullopt);
    }
    void TearDown() override {
        container.reset();
        LaunchLinkSource::instance().setInitial(std::nullopt);
        platform::Preferences::instance().useStore({});
    }
    // A new account graph, as after a restart or a switch; its pending profile has booted.
    PendingProfile& boot() {
        container.reset();
        container = std::make_unique<state::ProviderContainer>(
            std::vector{state::clockProvider.overrideWithValue(static_cast<state::Clock*>(&clock))});
        PendingProfile& pending = container->read(pendingProfileProvider.notifier());
        state::drainMicrotasks();
        return pending;
    }
    std::optional<QString> pendingNow() { return container->read(pendingProfileProvider); }
    std::optional<QString> stored() {
        return platform::Preferences::instance().text(QString::fromLatin1(PendingProfile::idKey));
    }

    QTemporaryDir dir;
    test::ManualClock clock;
    std::unique_ptr<state::ProviderContainer> container;
};

}  // namespace

TEST_F(PendingProfileTest, AnOfferIsKeptForADay) {
    PendingProfile& pending = boot();
    pending.offer(QStringLiteral("talemo://open?user=4a2"));
    EXPECT_EQ(pendingNow(), std::nullopt);
    pending.offer(QStringLiteral("talemo://open?user=42"));
    pending.offer(QStringLiteral("talemo://u/43"));  // a later link replaces the earlier one
    EXPECT_EQ(pendingNow(), QStringLiteral("43"));
    EXPECT_EQ(stored(), QStringLiteral("43"));

    clock.advance(std::chrono::hours(23));
    boot();
    EXPECT_EQ(pendingNow(), QStringLiteral("43"));
    EXPECT_EQ(container->read(pendingProfileProvider.notifier()).take(), QStringLiteral("43"));
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(container->read(pendingProfileProvider.notifier()).take(), std::nullopt);

    boot().offer(QStringLiteral("talemo://u/44"));
    clock.advance(std::chrono::hours(25));
    boot();
    EXPECT_EQ(pendingNow(), std::nullopt);
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(platform::Preferences::instance().integer(QString::fromLatin1(PendingProfile::atKey)),
              std::nullopt);
}

TEST_F(PendingProfileTest, TheLaunchLinkIsTakenByOneReaderOnly) {
    auto& source = LaunchLinkSource::instance();
    // An invite link is not a profile's: the pending profile leaves it for the pending invite.
    source.setInitial(QStringLiteral("https://talemo.example/invite/abc"));
    boot();
    EXPECT_EQ(pendingNow(), std::nullopt);
    EXPECT_EQ(source.takeInitial([](const QString&) { return true; }),
              QStringLiteral("https://talemo.example/invite/abc"));

    source.setInitial(QStringLiteral("talemo://u/7"));
    boot();
    EXPECT_EQ(pendingNow(), QStringLiteral("7"));
    EXPECT_EQ(source.takeInitial([](const QString&) { return true; }), std::nullopt);
    // The next graph (a switch) restores the stored id, not the launch link a second time.
    container->read(pendingProfileProvider.notifier()).take();
    boot();
    EXPECT_EQ(pendingNow(), std::nullopt);
}

TEST_F(PendingProfileTest, LinksDeliveredWhileRunning) {
    boot();
    LaunchLinkSource::instance().deliver(QStringLiteral("talemo://open?user=42"));
    EXPECT_EQ(pendingNow(), QStringLiteral("42"));
}
