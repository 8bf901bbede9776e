// Accounts end to end against the development backend: the real REST client on cookie jars of a temporary
// folder, the hub, the graph host with its container swap, the auth gate and auth controller of each graph,
// and background accounts on real gateway connections.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "../../core/net/rest_fixture.h"
#include "account_stores.h"
#include "core/config/app_config.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_client.h"
#include "core/net/net_providers.h"
#include "core/net/rest/api_exception.h"
#include "core/platform/preferences.h"
#include "core/platform/prefs_store.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/auth/auth_sessions.h"
#include "features/accounts/auth/registration_poll.h"
#include "features/accounts/background_account.h"
#include "features/accounts/profile/pending_profile.h"
#include "features/accounts/profile/profile_links.h"
#include "features/accounts/screens/app_session_host.h"
#include "features/accounts/screens/auth_gate.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "shared/widgets/kit/env.h"

using namespace talemo;
using namespace talemo::accounts;
using namespace talemo::test;

namespace {

struct Person {
    const char* email;
    const char* password;
};
const Person anna{"anna@t.test", "anna-password"};
const Person boris{"boris@t.test", "boris-password"};
const Person vera{"vera@t.test", "vera-password"};
const Person dan{"dan@t.test", "dan-password"};

class AccountsBackendTest : public RestFixture {
protected:
    void SetUp() override {
        RestFixture::SetUp();
        config::AppConfig::setCurrent(config::AppConfig::forBackend(server.baseUrl()));
        platform::Preferences::instance().useStore(
            std::make_shared<platform::PrefsFileStore>(platform::livePrefsFilePath(dir.path())));
        server.control("/features", {{"features", {"unreadCount", "profiles"}}});
        for (const Person& p : {anna, boris, vera, dan}) {
            const QString email = QString::fromLatin1(p.email);
            const auto user =
                server.control("/rest/users", {{"email", p.email},
                                               {"password", p.password},
                                               {"username", email.section('@', 0, 0).toStdString()}});
            ids[p.email] = QString::fromStdString(user["id"].get<std::string>());
        }
    }
    void TearDown() override {
        delete host;
        if (hub) hub->dispose();
        drainMicrotasks();
        platform::Preferences::instance().useStore({});
        RestFixture::TearDown();
    }

    static void drainMicrotasks() { state::drainMicrotasks(); }

    // The hub and the host on the shared REST client of the base jar, the first graph for `start`.
    void startApp(AccountList list = AccountList::empty(), StartSession start = RestoreSession{},
                  QString jar = QStringLiteral("cookies")) {
        shared = client(jar);
        hub = std::make_shared<AccountsHub>(
            list, [rest = shared] { return rest; },
            [this](QString j) -> QCoro::Task<std::shared_ptr<net::RestClient>> {
                net::RestClientOptions options;
                options.baseUrl = server.baseUrl();
                options.registry = registry;
                co_return co_await net::RestClient::create(j, options);
            },
            defaultGatewayFactory(), std::make_shared<RegistryJars>(registry), &store);
        host = new AppSessionHost(
            hub, makeGraph(std::move(start)),
            [this](StartSession s) -> QCoro::Task<std::shared_ptr<state::ProviderContainer>> {
                co_return makeGraph(std::move(s));
            },
            [this](std::shared_ptr<state::ProviderContainer> graph) -> QWidget* {
                // The window's env follows the active graph; the first graph's child is made inside the
                // host's constructor, before `host` is set.
                if (host) ui::installEnv(host).setContainer(graph.get());
                accounts::AuthGate::Screens screens;
                screens.openProfile = [this](QString userId) -> QCoro::Task<> {
                    openedProfiles << userId;
                    co_return;
                };
                return new accounts::AuthGate(screens);
            });
        ui::installEnv(host).setContainer(&host->graph());
        host->resize(640, 480);
        host->show();
    }
    std::shared_ptr<state::ProviderContainer> makeGraph(StartSession start) {
        std::vector<state::Override> overrides = graphOverrides(hub, std::move(start), AccountList::empty());
        std::shared_ptr<net::TokenSource> tokens = shared;
        overrides.push_back(net::restClientProvider.overrideWithValue(tokens));
        overrides.push_back(
            i18n::i18nDataProvider.overrideWithValue(std::make_shared<const i18n::I18nData>()));
        for (const auto& extra : extraOverrides) overrides.push_back(extra);
        return std::make_shared<state::ProviderContainer>(std::move(overrides));
    }

    state::ProviderContainer& graph() { return host->graph(); }
    accounts::AuthState authState() { return graph().read(accounts::authControllerProvider); }
    bool settled() {
        return spinUntil([&] { return authState().resolved; });
    }
    // Signs `p` in on the current graph's sign-in screen.
    void signIn(const Person& p) {
        const auto response =
            runTask(shared->login(QString::fromLatin1(p.email), QString::fromLatin1(p.password)));
        graph().read(accounts::authControllerProvider.notifier()).handleAuth(response);
        ASSERT_TRUE(spinUntil([&] { return graph().read(net::gatewayClientProvider)->connected(); }));
    }
    // Anna signs in and adds Boris: Boris's account is the active one, Anna's is stored.
    void annaThenBoris() {
        startApp();
        ASSERT_TRUE(settled());
        signIn(anna);
        runTask(hub->beginAdd());
        ASSERT_TRUE(settled());
        ASSERT_NO_FATAL_FAILURE(signIn(boris));
    }
    QString idOf(const Person& p) { return ids[p.email]; }
    QStringList storedIds() const {
        QStringList out;
        for (const auto& a : hub->state().list.accounts) out << a.userId;
        return out;
    }
    QStringList jarsOnDisk() {
        QStringList names = runTask(registry->listJars());
        names.sort();
        return names;
    }

    std::map<std::string, QString> ids;
    std::vector<state::Override> extraOverrides;  // added to every graph
    QStringList openedProfiles;                   // what the pending-profile host opened
    ManualClock graphClock;                       // outlives the graphs (deleted in TearDown)
    MemoryStore store;
    std::shared_ptr<net::RestClient> shared;
    std::shared_ptr<AccountsHub> hub;
    AppSessionHost* host = nullptr;
    LogCapture log;
};

}  // namespace

TEST_F(AccountsBackendTest, SignInAddTwoMoreSwitchAndSignOut) {
    startApp();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(authState().user);  // no stored session
    signIn(anna);
    const QString a = idOf(anna), b = idOf(boris), v = idOf(vera);
    EXPECT_EQ(hub->state().list.activeId, a);

    runTask(hub->beginAdd());
    EXPECT_EQ(host->generation(), 1);
    EXPECT_EQ(hub->state().addingFrom, a);
    EXPECT_TRUE(log.has("accounts graph.new #1 SignInScreen"));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(authState().user);
    signIn(boris);
    runTask(hub->beginAdd());
    ASSERT_TRUE(settled());
    signIn(vera);
    EXPECT_EQ(storedIds(), (QStringList{a, b, v}));
    EXPECT_EQ(hub->state().list.activeId, v);
    EXPECT_FALSE(hub->state().addingFrom);
    EXPECT_TRUE(hub->state().full());
    // Three jars: the base one and two of their own.
    EXPECT_EQ(jarsOnDisk().size(), 3);

    // The other two run in the background and count their unread items.
    ASSERT_TRUE(spinUntil([&] { return hub->background(a) && hub->background(b); }));
    server.control("/accounts/unread", {{"userId", a.toStdString()}, {"count", 4}});
    ASSERT_TRUE(spinUntil([&] { return hub->state().unread.count(a) && hub->state().unread.at(a) == 4; }));
    EXPECT_EQ(graph().read(othersUnreadProvider), hub->state().othersUnread());

    // Adding a fourth is refused while three are stored.
    runTask(hub->beginAdd());
    EXPECT_EQ(host->generation(), 2);

    EXPECT_EQ(runTask(hub->switchTo(a)), AccountSwitch::done);
    EXPECT_EQ(host->generation(), 3);
    EXPECT_EQ(hub->state().list.activeId, a);
    EXPECT_EQ(authState().user->id, a);
    EXPECT_FALSE(hub->background(a));
    ASSERT_TRUE(spinUntil([&] { return hub->background(v) != nullptr; }));
    EXPECT_EQ(runTask(hub->switchTo(a)), AccountSwitch::none);  // already active

    // Signing out another account wipes it and deletes its jar.
    const QString borisJar = hub->state().list.byId(b)->jar;
    runTask(hub->logoutOther(b));
    EXPECT_EQ(storedIds(), (QStringList{a, v}));
    EXPECT_FALSE(jarsOnDisk().contains(borisJar));
    EXPECT_TRUE(log.has("accounts logout.other " + b));

    // Signing out the active account hands over to the next one with a live session.
    runTask(hub->logoutCurrent());
    EXPECT_EQ(storedIds(), QStringList{v});
    EXPECT_EQ(hub->state().list.activeId, v);
    EXPECT_EQ(authState().user->id, v);
    EXPECT_EQ(store.saved.back().activeId, v);
    if (HasFailure())
        for (const auto& r : log.records) fprintf(stderr, "LOG %s\n", qPrintable(r.message));
}

TEST_F(AccountsBackendTest, AFourthAccountEvictsTheFirstStoredOne) {
    ASSERT_NO_FATAL_FAILURE(annaThenBoris());
    runTask(hub->beginAdd());
    ASSERT_TRUE(settled());
    signIn(vera);
    const QString annaJar = hub->state().list.byId(idOf(anna))->jar;
    // A fourth user signs in in the current graph (its jar is the shared one).
    const auto response =
        runTask(shared->login(QString::fromLatin1(dan.email), QString::fromLatin1(dan.password)));
    graph().read(accounts::authControllerProvider.notifier()).handleAuth(response);
    EXPECT_EQ(storedIds(), (QStringList{idOf(boris), idOf(vera), idOf(dan)}));
    EXPECT_EQ(hub->state().list.activeId, idOf(dan));
    // Anna was the first stored account other than the new one: gone with her jar.
    EXPECT_FALSE(hub->state().list.byId(idOf(anna)));
    EXPECT_TRUE(spinUntil([&] { return !jarsOnDisk().contains(annaJar); }));
    EXPECT_TRUE(jarsOnDisk().contains(shared->jar()));
}

TEST_F(AccountsBackendTest, SwitchingToARevokedOrUnreachableAccount) {
    ASSERT_NO_FATAL_FAILURE(annaThenBoris());
    const QString a = idOf(anna);
    // Started in the background and through its restore: a switch while that restore is on its way shares
    // its answer, given before the server's trouble below.
    ASSERT_TRUE(spinUntil([&] { return hub->background(a) && hub->background(a)->prefs(); }));

    // The server cannot answer: nothing changes, the notice names the account.
    script("POST", "/api/auth/refresh", 503, {{"message", "busy"}});
    EXPECT_EQ(runTask(hub->switchTo(a)), AccountSwitch::offline);
    ASSERT_TRUE(spinUntil([&] { return hub->state().notice.has_value(); }));
    EXPECT_EQ(hub->state().notice->key, QStringLiteral("accounts.offline"));
    EXPECT_EQ(hub->state().notice->name, QStringLiteral("anna"));
    EXPECT_EQ(hub->state().list.accounts.size(), 2u);

    // Anna signed out everywhere: the switch finds the session gone and forgets the account.
    const QString annaJar = hub->state().list.byId(a)->jar;
    server.control("/accounts/revoke-all", {{"email", anna.email}});
    const auto result = runTask(hub->switchTo(a));
    // The background account may notice first; either way the account is gone with its jar.
    EXPECT_TRUE(result == AccountSwitch::lost || result == AccountSwitch::none);
    ASSERT_TRUE(spinUntil([&] { return !hub->state().list.byId(a); }));
    ASSERT_TRUE(spinUntil([&] { return hub->state().notice.has_value(); }));
    EXPECT_EQ(hub->state().notice->key, QStringLiteral("accounts.ended"));
    EXPECT_TRUE(spinUntil([&] { return !jarsOnDisk().contains(annaJar); }));
    EXPECT_EQ(host->generation(), 1);
}

// The switch waits through the graph it leaves; when that work ends with its own owner (OwnerGone) while
// the hub stays, the switch ends with it: the hub is not left switching, and the next switch goes through.
TEST_F(AccountsBackendTest, ASwitchWhoseGraphWorkEndedWithItsOwnerLeavesTheHubFreeToSwitch) {
    ASSERT_NO_FATAL_FAILURE(annaThenBoris());
    const QString a = idOf(anna);
    ASSERT_TRUE(spinUntil([&] { return hub->background(a) != nullptr; }));

    const AccountsHub::SwapGraph swap = hub->swapGraph;
    hub->swapGraph = [](StartSession) -> QCoro::Task<> {
        throw state::OwnerGone{};
        co_return;
    };
    EXPECT_THROW(runTask(hub->switchTo(a)), state::OwnerGone);
    EXPECT_FALSE(hub->state().switching);

    hub->swapGraph = swap;
    EXPECT_EQ(runTask(hub->switchTo(a)), AccountSwitch::done);
    EXPECT_EQ(hub->state().list.activeId, a);
    EXPECT_EQ(authState().user->id, a);
    EXPECT_FALSE(hub->state().switching);
}

TEST_F(AccountsBackendTest, ALostActiveSessionHandsOverToAnotherAccount) {
    ASSERT_NO_FATAL_FAILURE(annaThenBoris());
    // Boris's session is revoked on the server: the gateway reports it, anna takes over.
    server.control("/accounts/revoke-all", {{"email", boris.email}});
    ASSERT_TRUE(spinUntil([&] { return hub->state().list.activeId == idOf(anna); }));
    EXPECT_TRUE(spinUntil([&] { return authState().user && authState().user->id == idOf(anna); }));
    EXPECT_EQ(storedIds(), QStringList{idOf(anna)});
    ASSERT_TRUE(spinUntil([&] { return hub->state().notice.has_value(); }));
    EXPECT_EQ(hub->state().notice->key, QStringLiteral("accounts.ended"));
    EXPECT_TRUE(log.contains("auth sessionExpired: session revoked"));
}

TEST_F(AccountsBackendTest, RestoreActsOnlyInAGraphStartedToRestore) {
    // A stored session for anna on the base jar, as after an earlier run.
    {
        auto earlier = client();
        runTask(earlier->login(QString::fromLatin1(anna.email), QString::fromLatin1(anna.password)));
    }
    startApp(AccountList::empty(), SignInScreen{});
    ASSERT_TRUE(settled());
    spinFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(authState().user);
    EXPECT_EQ(count("/api/auth/refresh"), 0);
}

TEST_F(AccountsBackendTest, AnAnswerForADisposedGraphTouchesNothing) {
    {
        auto earlier = client();
        runTask(earlier->login(QString::fromLatin1(anna.email), QString::fromLatin1(anna.password)));
    }
    // The restore of the first graph waits on the server while the graph is swapped away; its answer comes
    // for a disposed graph.
    server.control("/rest/script", {{"method", "POST"},
                                    {"path", "/api/auth/refresh"},
                                    {"status", 500},
                                    {"body", {{"message", "late"}}},
                                    {"delayMs", 3000},
                                    {"times", 1}});
    startApp();
    ASSERT_TRUE(spinUntil([&] { return count("/api/auth/refresh") >= 1; }));
    // The answer is held long enough that the swap comes first on a loaded machine too.
    runTask(host->swap(SignInScreen{}));
    EXPECT_EQ(host->generation(), 1);
    spinFor(std::chrono::milliseconds(3500));
    EXPECT_TRUE(authState().resolved);
    EXPECT_FALSE(authState().user);
    EXPECT_FALSE(log.contains("auth restore.unavailable"));
}

TEST_F(AccountsBackendTest, RegistrationIsPolledUntilConfirmed) {
    startApp(AccountList::empty(), SignInScreen{});
    ASSERT_TRUE(settled());
    const auto pending =
        runTask(shared->registerAccount(QStringLiteral("newbie"), QStringLiteral("new@t.test"),
                                        QStringLiteral("new-password"), QString(), QStringLiteral("en")));
    ManualClock clock;
    std::optional<contracts::AuthResponse> verified;
    accounts::RegistrationPoll poll(
        shared, pending, {.onVerified = [&](const contracts::AuthResponse& r) { verified = r; }}, &clock);
    // A slow server: the next question is asked on time all the same.
    server.control("/rest/script", {{"method", "POST"},
                                    {"path", "/api/auth/registration-status"},
                                    {"status", 200},
                                    {"body", {{"status", "pending"}}},
                                    {"delayMs", 10000},
                                    {"times", 1}});
    poll.start();
    clock.advance(accounts::RegistrationPoll::every);
    ASSERT_TRUE(spinUntil([&] { return count("/api/auth/registration-status") == 1; }));
    clock.advance(accounts::RegistrationPoll::every);
    ASSERT_TRUE(spinUntil([&] { return count("/api/auth/registration-status") == 2; }));
    EXPECT_GE(poll.inFlight(), 1) << "the first question is still unanswered";
    EXPECT_FALSE(verified.has_value());
    server.control("/accounts/registration", {{"email", "new@t.test"}, {"action", "verify"}});
    clock.advance(accounts::RegistrationPoll::every);
    ASSERT_TRUE(spinUntil([&] { return verified.has_value(); }));
    graph().read(accounts::authControllerProvider.notifier()).handleAuth(*verified);
    EXPECT_EQ(authState().user->email, QStringLiteral("new@t.test"));
    EXPECT_EQ(hub->state().list.activeId, verified->user.id);
}

TEST_F(AccountsBackendTest, AnExpiredRegistrationStopsThePoll) {
    startApp(AccountList::empty(), SignInScreen{});
    const auto pending =
        runTask(shared->registerAccount(QStringLiteral("late"), QStringLiteral("late@t.test"),
                                        QStringLiteral("late-password"), QString(), std::nullopt));
    ManualClock clock;
    bool expired = false;
    accounts::RegistrationPoll poll(shared, pending, {.onExpired = [&] { expired = true; }}, &clock);
    server.control("/accounts/registration", {{"email", "late@t.test"}, {"action", "expire"}});
    poll.start();
    clock.advance(accounts::RegistrationPoll::every);
    ASSERT_TRUE(spinUntil([&] { return expired; }));
    EXPECT_FALSE(poll.running());
}

TEST_F(AccountsBackendTest, PasswordResetAndRestoreOfAnAccountPendingDeletion) {
    startApp(AccountList::empty(), SignInScreen{});
    ASSERT_TRUE(settled());
    runTask(shared->requestPasswordReset(QString::fromLatin1(vera.email)));
    EXPECT_EQ(server.query("/accounts/resets"), Json::array({vera.email}));
    server.control("/accounts/reset-open", {{"email", vera.email}});
    const auto reset = runTask(shared->confirmPasswordReset(QString(), QStringLiteral("vera-new-password")));
    EXPECT_EQ(reset.user.id, idOf(vera));
    runTask(shared->logout());

    server.control("/accounts/pending-deletion", {{"email", dan.email}, {"days", 10}});
    try {
        runTask(shared->login(QString::fromLatin1(dan.email), QString::fromLatin1(dan.password)));
        ADD_FAILURE() << "signed in to an account pending deletion";
    } catch (const net::ApiException& e) {
        EXPECT_EQ(e.statusCode(), 403);
        EXPECT_EQ(e.code(), QStringLiteral("account_deletion_pending"));
    }
    const auto restored =
        runTask(shared->restoreAccount(QString::fromLatin1(dan.email), QString::fromLatin1(dan.password)));
    graph().read(accounts::authControllerProvider.notifier()).handleAuth(restored);
    EXPECT_EQ(hub->state().list.activeId, idOf(dan));
}

TEST_F(AccountsBackendTest, SessionsAreListedAndRevoked) {
    startApp();
    ASSERT_TRUE(settled());
    auto other = client(net::CookieJarRegistry::newJarName());
    runTask(other->login(QString::fromLatin1(anna.email), QString::fromLatin1(anna.password)));
    signIn(anna);
    auto& sessions = graph().read(accounts::authSessionsProvider.notifier());
    runTask(sessions.refresh());
    auto listed = graph().read(accounts::authSessionsProvider);
    ASSERT_EQ(listed.sessions.size(), 2u);
    EXPECT_TRUE(listed.loaded && listed.hasOthers());
    QString otherId, ownId;
    for (const auto& s : listed.sessions) (s.current ? ownId : otherId) = s.id;
    EXPECT_FALSE(runTask(sessions.revoke(otherId)));
    listed = graph().read(accounts::authSessionsProvider);
    ASSERT_EQ(listed.sessions.size(), 1u);
    EXPECT_FALSE(listed.hasOthers());
    EXPECT_EQ(runTask(other->restoreSession()), std::nullopt);
    // The own session: the answer says so (the caller signs out), and the server ends the gateway session,
    // which takes the app to the sign-in screen of a new graph.
    EXPECT_TRUE(runTask(sessions.revoke(ownId)));
    ASSERT_TRUE(spinUntil([&] { return host->generation() == 1; }));
    EXPECT_TRUE(settled());
    EXPECT_FALSE(authState().user);
    EXPECT_TRUE(hub->state().list.accounts.empty());
}

namespace {

// Records the toasts of background accounts and where their activation led.
class RecordingAlerts final : public BackgroundAlerts {
public:
    void raise(const StoredAccount& account, const contracts::NotificationPayload& notification,
               std::function<void()> open) override {
        raised.push_back(account.username + QLatin1Char(' ') + notification.id);
        activate = std::move(open);
    }
    void open(state::ProviderContainer& graph, const contracts::NotificationPayload& notification) override {
        openedIn = graph.read(accounts::authControllerProvider).user->id;
        opened = notification.id;
    }
    QStringList raised;
    std::function<void()> activate;
    QString openedIn, opened;
};

Json notification(const char* id, const char* type, const QString& userId) {
    return {
        {"id", id}, {"type", type}, {"userId", userId.toStdString()}, {"createdAt", "2027-01-01T00:00:00Z"}};
}

}  // namespace

TEST_F(AccountsBackendTest, ABackgroundAlertOpensItsAccount) {
    auto alerts = std::make_shared<RecordingAlerts>();
    extraOverrides.push_back(backgroundAlertsProvider.overrideWithValue(alerts));
    ASSERT_NO_FATAL_FAILURE(annaThenBoris());
    const QString a = idOf(anna);
    ASSERT_TRUE(spinUntil([&] { return hub->background(a) && hub->background(a)->prefs(); }));

    // A channel message raises nothing; a direct message raises a toast with the account's name.
    const auto push = [&](const Json& payload) {
        server.control("/accounts/push-user",
                       {{"userId", a.toStdString()}, {"event", "notification:new"}, {"data", payload}});
    };
    push(notification("n1", "channel_message", a));
    push(notification("n2", "dm_message", a));
    ASSERT_TRUE(spinUntil([&] { return !alerts->raised.isEmpty(); }));
    EXPECT_EQ(alerts->raised, QStringList{QStringLiteral("anna n2")});

    // Preferences that turn direct messages off: no toast.
    server.control("/accounts/push-user", {{"userId", a.toStdString()},
                                           {"event", "notifications:prefs:updated"},
                                           {"data", {{"dms", false}, {"mentions", true}}}});
    ASSERT_TRUE(spinUntil([&] { return hub->background(a)->prefs() && !hub->background(a)->prefs()->dms; }));
    const logging::Level level = logging::AppLogger::rootLevel();
    logging::AppLogger::setRootLevel(logging::Level::fine);
    push(notification("n3", "dm_message", a));
    const bool decided = spinUntil([&] { return log.contains("notify.alert bg=" + a + " id=n3"); });
    logging::AppLogger::setRootLevel(level);
    ASSERT_TRUE(decided);

    EXPECT_TRUE(log.contains("→ off (prefs)"));
    EXPECT_EQ(alerts->raised.size(), 1);

    // Opening the toast switches to anna and, once her graph is ready, goes to the alert's target.
    alerts->activate();
    ASSERT_TRUE(spinUntil([&] { return !alerts->opened.isEmpty(); }));
    EXPECT_EQ(alerts->openedIn, a);
    EXPECT_EQ(alerts->opened, QStringLiteral("n2"));
    EXPECT_EQ(hub->state().list.activeId, a);
}

TEST_F(AccountsBackendTest, APendingProfileOpensOnceTheGatewayIsConnected) {
    startApp();
    ASSERT_TRUE(settled());
    signIn(anna);
    auto& pending = graph().read(accounts::pendingProfileProvider.notifier());
    auto gateway = graph().read(net::gatewayClientProvider);
    gateway->disconnect();
    ASSERT_TRUE(spinUntil([&] { return !graph().read(net::gatewayConnectionProvider).connected; }));
    pending.offer(QStringLiteral("talemo://u/5"));
    spinFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(openedProfiles.isEmpty());
    EXPECT_EQ(graph().read(accounts::pendingProfileProvider), QStringLiteral("5"));
    gateway->connect(shared->accessToken());
    ASSERT_TRUE(spinUntil([&] { return !openedProfiles.isEmpty(); }));
    EXPECT_EQ(openedProfiles, QStringList{QStringLiteral("5")});
    EXPECT_EQ(graph().read(accounts::pendingProfileProvider), std::nullopt);
}

TEST_F(AccountsBackendTest, AProfileReadBeforeTheServerOffersProfilesIsFetchedOnceItDoes) {
    server.control("/features", {{"features", {"unreadCount"}}});
    startApp();
    ASSERT_TRUE(settled());
    signIn(anna);
    const auto profileOf = accounts::userProfileProvider(idOf(boris));
    // Kept subscribed, as a screen showing the profile would be.
    auto subscription = graph().listen(profileOf, [](const auto*, const auto&) {});
    ASSERT_TRUE(spinUntil([&] { return graph().read(profileOf).hasData(); }));
    EXPECT_FALSE(graph().read(profileOf).value()->has_value());  // no profiles on this server yet
    server.control("/features", {{"features", {"unreadCount", "profiles"}}});
    auto gateway = graph().read(net::gatewayClientProvider);
    gateway->disconnect();
    ASSERT_TRUE(spinUntil([&] { return !graph().read(net::gatewayConnectionProvider).connected; }));
    gateway->connect(shared->accessToken());
    ASSERT_TRUE(spinUntil([&] {
        const auto value = graph().read(profileOf);
        return value.hasData() && value.value()->has_value();
    }));
}

TEST_F(AccountsBackendTest, TheRestoreRetriesAndNamesTheCause) {
    {
        auto earlier = client();
        runTask(earlier->login(QString::fromLatin1(anna.email), QString::fromLatin1(anna.password)));
    }
    ManualClock& clock = graphClock;
    extraOverrides.push_back(state::clockProvider.overrideWithValue(static_cast<state::Clock*>(&clock)));
    script("POST", "/api/auth/refresh", 503, {{"message", "busy"}}, 2);
    startApp();
    ASSERT_TRUE(spinUntil([&] { return log.contains("auth restore.unavailable retry in=2s"); }));
    EXPECT_EQ(authState(), accounts::AuthState{});  // one failure shows nothing
    clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(spinUntil([&] { return authState().restoreNote.has_value(); }));
    EXPECT_EQ(authState().restoreNote, QStringLiteral("auth.restore.serverDown"));
    EXPECT_EQ(authState().restoreDetail, QStringLiteral("HTTP 503"));
    EXPECT_TRUE(log.contains("auth restore.unavailable retry in=4s"));
    clock.advance(std::chrono::seconds(4));
    ASSERT_TRUE(spinUntil([&] { return authState().user.has_value(); }));
    EXPECT_EQ(authState().user->id, idOf(anna));
    clock.advance(std::chrono::seconds(12));  // the watchdog was cancelled
    EXPECT_FALSE(authState().restoreNote);
}

TEST(RestoreDetail, OneShortLine) {
    EXPECT_EQ(
        accounts::restoreDetailFor(std::make_exception_ptr(net::ApiException(QStringLiteral("x"), 503))),
        QStringLiteral("HTTP 503"));
    EXPECT_EQ(accounts::restoreDetailFor(
                  std::make_exception_ptr(std::runtime_error("Exception:   no\n route   to host "))),
              QStringLiteral("no route to host"));
    const QString detail =
        accounts::restoreDetailFor(std::make_exception_ptr(std::runtime_error(std::string(200, 'x'))));
    EXPECT_EQ(detail.size(), 118);
    EXPECT_TRUE(detail.endsWith(QChar(0x2026)));
}

TEST_F(AccountsBackendTest, TheOwnUserFollowsItsEvents) {
    startApp();
    ASSERT_TRUE(settled());
    signIn(anna);
    const QString a = idOf(anna);
    int idChanges = 0;
    auto sub =
        graph().listen(accounts::selfUserIdProvider,
                       [&](const std::optional<QString>*, const std::optional<QString>&) { ++idChanges; });
    const QString discriminator = authState().user->discriminator;
    const auto pushUpdate = [&](const Json& user) {
        server.control("/accounts/push-user",
                       {{"userId", a.toStdString()}, {"event", "user:updated"}, {"data", user}});
    };
    // Another user's record changes nothing.
    pushUpdate({{"id", "1"}, {"username", "other"}, {"displayName", "Other"}});
    pushUpdate({{"id", a.toStdString()},
                {"username", "anna2"},
                {"discriminator", "0000"},
                {"displayName", "ignored"},
                {"avatarId", "av1"}});
    ASSERT_TRUE(spinUntil([&] { return authState().user->username == QLatin1String("anna2"); }));
    EXPECT_EQ(authState().user->displayName, QStringLiteral("anna2"));
    EXPECT_EQ(authState().user->discriminator, discriminator);
    EXPECT_EQ(authState().user->avatarId, QStringLiteral("av1"));
    EXPECT_EQ(hub->state().list.byId(a)->username, QStringLiteral("anna2"));
    EXPECT_EQ(hub->state().list.byId(a)->avatarId, QStringLiteral("av1"));
    EXPECT_EQ(idChanges, 0);
    // The e-mail change event updates the address.
    server.control("/accounts/push-user", {{"userId", a.toStdString()},
                                           {"event", "account:email-changed"},
                                           {"data", {{"email", "anna.new@t.test"}}}});
    ASSERT_TRUE(spinUntil([&] { return authState().user->email == QLatin1String("anna.new@t.test"); }));
    EXPECT_EQ(idChanges, 0);
    sub.close();
}
