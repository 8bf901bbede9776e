// The pending invite: links from outside, typed codes, the stored copy and its day, the launch link, and
// the host that opens its preview once the shell is up and connected.
#include <gtest/gtest.h>

#include <QCoroSignal>
#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/preferences.h"
#include "core/platform/prefs_store.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/accounts/profile/launch_links.h"
#include "features/invites/pending_invite.h"
#include "features/invites/screens/pending_invite_host.h"
#include "manual_clock.h"
#include "shared/widgets/kit/env.h"

using namespace talemo;
using namespace talemo::invites;

namespace {

class Online : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        net::GatewayConnectionState s;
        s.connected = true;
        s.ready = true;
        return s;
    }
};

class PendingInviteTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Preferences::instance().useStore(
            std::make_shared<platform::PrefsFileStore>(platform::livePrefsFilePath(dir.path())));
        accounts::LaunchLinkSource::instance().setInitial(std::nullopt);
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        container.reset();
        accounts::LaunchLinkSource::instance().setInitial(std::nullopt);
        accounts::LaunchLinkSource::instance().takeUnclaimed([](const QString&) { return true; });
        platform::Preferences::instance().useStore({});
    }
    // A new account graph, as after a restart or a switch; its pending invite has booted.
    PendingInvite& boot() {
        window.reset();
        container.reset();
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            state::clockProvider.overrideWithValue(static_cast<state::Clock*>(&clock)),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Online>(); }),
        });
        PendingInvite& pending = container->read(pendingInviteProvider.notifier());
        state::drainMicrotasks();
        return pending;
    }
    std::optional<QString> pendingNow() { return container->read(pendingInviteProvider); }
    std::optional<QString> stored() {
        return platform::Preferences::instance().text(QString::fromLatin1(PendingInvite::codeKey));
    }
    void store(const QString& code, std::int64_t at) {
        platform::Preferences::instance().setText(QString::fromLatin1(PendingInvite::codeKey), code);
        platform::Preferences::instance().setInteger(QString::fromLatin1(PendingInvite::atKey), at);
    }
    // The shell of a full account with its host; previews "open" into `opened` and close when `close`
    // is called with the outcome.
    void placeHost() {
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        ui::installEnv(window.get()).setContainer(container.get());
        host = new PendingInviteHost(
            new QWidget,
            [this](QString code) -> QCoro::Task<> {
                opened.append(code);
                co_await qCoro(this->closer.get(), &QTimer::timeout);
            },
            window.get());
        host->resize(window->size());
        const qsizetype before = opened.size();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        (void)QTest::qWaitFor([&] { return opened.size() > before; });
    }
    void closePreview() {
        bool fired = false;
        auto once = QObject::connect(closer.get(), &QTimer::timeout, [&fired] { fired = true; });
        closer->setSingleShot(true);
        closer->start(0);
        ASSERT_TRUE(QTest::qWaitFor([&fired] { return fired; }));
        QObject::disconnect(once);
        QCoreApplication::processEvents();
        state::drainMicrotasks();
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    test::ManualClock clock;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    PendingInviteHost* host = nullptr;
    QStringList opened;
    std::unique_ptr<QTimer> closer = std::make_unique<QTimer>();
};

}  // namespace

TEST_F(PendingInviteTest, OutsideLinksAndTypedCodes) {
    PendingInvite& pending = boot();
    pending.offer(QStringLiteral("K7Q2"));  // a bare code never comes from outside
    pending.offer(QStringLiteral("https://elsewhere.example/invite/bad_code"));
    EXPECT_EQ(pendingNow(), std::nullopt);
    EXPECT_EQ(stored(), std::nullopt);
    pending.offer(QStringLiteral("talemo://invite/First"));
    pending.offer(QStringLiteral("https://talemo.example/join?invite=Second"));  // replaces the first
    EXPECT_EQ(pendingNow(), QStringLiteral("Second"));
    EXPECT_EQ(stored(), QStringLiteral("Second"));
    pending.offerTyped(QStringLiteral(" Typed "));
    EXPECT_EQ(pendingNow(), QStringLiteral("Typed"));
    accounts::LaunchLinkSource::instance().deliver(QStringLiteral("talemo://invite/Handed"));
    EXPECT_EQ(pendingNow(), QStringLiteral("Handed"));
}

// A later start hands its link over while this one still starts: no screen follows links yet. The invite
// waits for the pending invite, and a link of another kind stays for its own follower.
TEST_F(PendingInviteTest, ALinkHandedOverBeforeTheInviteFollowsLinksIsOfferedOnceItDoes) {
    auto& links = accounts::LaunchLinkSource::instance();
    links.deliver(QStringLiteral("talemo://u/42"));
    links.deliver(QStringLiteral("talemo://invite/Early"));
    boot();
    state::drainMicrotasks();
    EXPECT_EQ(pendingNow(), QStringLiteral("Early"));
    EXPECT_EQ(stored(), QStringLiteral("Early"));
    const auto rest = links.takeUnclaimed([](const QString&) { return true; });
    EXPECT_EQ(rest, std::vector<QString>{QStringLiteral("talemo://u/42")});
    // Taken once: the next account's graph does not get it again.
    boot();
    state::drainMicrotasks();
    EXPECT_TRUE(links.takeUnclaimed([](const QString&) { return true; }).empty());
}

TEST_F(PendingInviteTest, TheStoredPairLastsADay) {
    const std::int64_t now = clock.wallNowMs();
    struct Case {
        std::int64_t at;
        std::optional<QString> restored;
    };
    const std::vector<Case> cases = {
        {now - 23LL * 3600 * 1000, "Kept"},
        {now - 24LL * 3600 * 1000, "Kept"},
        {now - 25LL * 3600 * 1000, std::nullopt},
        {now + 60 * 1000, std::nullopt},  // dated in the future
    };
    for (const Case& c : cases) {
        store(QStringLiteral("Kept"), c.at);
        boot();
        EXPECT_EQ(pendingNow(), c.restored) << c.at - now;
        // A void pair is removed; a restored one is left as it was.
        EXPECT_EQ(stored(), c.restored) << c.at - now;
    }
}

TEST_F(PendingInviteTest, TheLaunchLinkIsOfferedOnce) {
    auto& source = accounts::LaunchLinkSource::instance();
    source.setInitial(QStringLiteral("Bare"));  // a bare code: not taken, the stored pair counts
    store(QStringLiteral("Stored"), clock.wallNowMs());
    boot();
    EXPECT_EQ(pendingNow(), QStringLiteral("Stored"));

    source.setInitial(QStringLiteral("talemo://invite/Garden"));
    boot();
    EXPECT_EQ(pendingNow(), QStringLiteral("Garden"));
    EXPECT_EQ(container->read(pendingInviteProvider.notifier()).take(), QStringLiteral("Garden"));
    container->read(pendingInviteProvider.notifier()).settled(QStringLiteral("Garden"));
    boot();  // an account switch: the launch link is not offered again
    EXPECT_EQ(pendingNow(), std::nullopt);
}

TEST_F(PendingInviteTest, QuittingWithThePreviewOpenKeepsTheInvite) {
    boot().offer(QStringLiteral("talemo://invite/Garden"));
    placeHost();
    ASSERT_EQ(opened, QStringList{"Garden"});
    EXPECT_EQ(pendingNow(), std::nullopt);
    // The program quits while the preview is open: the next start opens it again.
    EXPECT_EQ(stored(), QStringLiteral("Garden"));
    boot();
    EXPECT_EQ(pendingNow(), QStringLiteral("Garden"));
    placeHost();
    ASSERT_EQ(opened, (QStringList{"Garden", "Garden"}));
    closePreview();  // joined or dismissed
    EXPECT_EQ(stored(), std::nullopt);
    boot();
    EXPECT_EQ(pendingNow(), std::nullopt);
}

TEST_F(PendingInviteTest, ALinkArrivingWhileAPreviewIsOpenWaitsForIt) {
    boot().offer(QStringLiteral("talemo://invite/First"));
    placeHost();
    ASSERT_EQ(opened, QStringList{"First"});
    accounts::LaunchLinkSource::instance().deliver(QStringLiteral("talemo://invite/Second"));
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, QStringList{"First"});
    closePreview();
    EXPECT_EQ(opened, (QStringList{"First", "Second"}));
    // The first preview's close leaves the second code's stored pair alone.
    EXPECT_EQ(stored(), QStringLiteral("Second"));
}
