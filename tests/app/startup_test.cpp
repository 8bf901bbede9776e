#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/boot/boot_providers.h"
#include "app/startup.h"
#include "core/config/app_config.h"
#include "core/logging/app_logger.h"
#include "core/media/fetch/media_cache_provider.h"
#include "core/media/playback/app_sound_player.h"
#include "core/state/provider_container.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/profile/launch_links.h"
#include "features/chat/voice_notes/voice_note_storage.h"
#include "features/control/control_history_store.h"
#include "features/conversations/outbox/outbox_store.h"
#include "features/preferences/settings_controller.h"
#include "features/safes/safe_key_store.h"
#include "features/shell/last_place/last_place_store.h"
#include "log_capture.h"
#include "memory_draft_store.h"
#include "memory_safe_keys.h"
#include "run_task.h"

namespace talemo::app {
namespace {

// Records every step by name; throws from the step named in `failAt`. Its logging step attaches a listener
// standing for the log file, so tests see what reaches the file.
class FakeSteps final : public StartupSteps {
public:
    QStringList calls;
    QString failAt;
    std::optional<QString> profileReport;
    std::optional<QString> guardReport;
    bool firstRun = false;
    std::optional<StoredWindowGeometry> geometry;
    WindowOptions options;
    AccountList accounts;
    std::optional<std::optional<QString>> restJar;
    std::vector<bool> settingsFirstRun;
    QStringList logFile;
    std::optional<QString> failure;
    std::shared_ptr<StartContext> context;
    QStringList popoutArguments;

    ~FakeSteps() override {
        if (fileListener_ != 0) logging::AppLogger::removeListener(fileListener_);
    }

    void initToolkit() override { step("initToolkit"); }
    void registerFontLicences() override { step("registerFontLicences"); }
    void initMediaPlayback() override { step("initMediaPlayback"); }
    void installConnectivityOverride() override { step("installConnectivityOverride"); }
    QCoro::Task<std::optional<QString>> useProfilePrefs() override {
        step("useProfilePrefs");
        co_return std::optional<QString>(profileReport);  // a copy: co_return of an lvalue moves from it
    }
    QCoro::Task<> runStreamPopout(QStringList arguments) override {
        step("runStreamPopout");
        popoutArguments = arguments;
        co_return;
    }
    QCoro::Task<std::optional<QString>> guardPrefsFile() override {
        step("guardPrefsFile");
        co_return std::optional<QString>(guardReport);
    }
    QCoro::Task<bool> isFirstRun() override {
        step("isFirstRun");
        co_return firstRun;
    }
    QCoro::Task<> initWindowManager() override {
        step("initWindowManager");
        co_return;
    }
    QCoro::Task<std::optional<StoredWindowGeometry>> loadWindowGeometry() override {
        step("loadWindowGeometry");
        co_return std::optional<StoredWindowGeometry>(geometry);
    }
    void prepareWindow(WindowOptions o, std::optional<StoredWindowGeometry>) override {
        step("prepareWindow");
        options = o;
    }
    QCoro::Task<> initLogging() override {
        step("initLogging");
        fileListener_ =
            logging::AppLogger::addListener([this](const logging::LogRecord& r) { logFile << r.message; });
        co_return;
    }
    void startNetworkWatch() override { step("startNetworkWatch"); }
    void startGuardReport(GuardReport report) override {
        step(QStringLiteral("startGuardReport%1").arg(static_cast<int>(report)));
    }
    void startAudioEngineHold() override { step("startAudioEngineHold"); }
    void startCaptureCapabilities() override { step("startCaptureCapabilities"); }
    QCoro::Task<> prepareKeyboardHook() override {
        step("prepareKeyboardHook");
        co_return;
    }
    QCoro::Task<> handleSystemBack() override {
        step("handleSystemBack");
        co_return;
    }
    QCoro::Task<Translations> loadTranslations() override {
        step("loadTranslations");
        co_return Translations{};
    }
    QCoro::Task<> initIdentity() override {
        step("initIdentity");
        co_return;
    }
    QCoro::Task<> preload(SmallRecord record) override {
        step(QStringLiteral("preload%1").arg(static_cast<int>(record)));
        co_return;
    }
    QCoro::Task<SettingsBoot> preloadSettings(bool first) override {
        step("preloadSettings");
        settingsFirstRun.push_back(first);
        co_return SettingsBoot{};
    }
    QCoro::Task<AccountList> loadAccountList() override {
        step("loadAccountList");
        co_return AccountList(accounts);
    }
    QCoro::Task<std::shared_ptr<net::TokenSource>> createRestClient(std::optional<QString> jar) override {
        step("createRestClient");
        restJar = jar;
        co_return std::shared_ptr<net::TokenSource>{};
    }
    QCoro::Task<AudioStackBootResult> bootAudioStack() override {
        step("bootAudioStack");
        co_return AudioStackBootResult{};
    }
    std::shared_ptr<OutboxStore> createOutboxStore(QString profile) override {
        step("createOutboxStore");
        return createPlatformOutboxStore(profile);
    }
    std::shared_ptr<net::GatewayClient> backgroundGateway(std::shared_ptr<net::TokenSource>,
                                                          QString tag) override {
        gatewayTags << tag;
        return nullptr;
    }
    void startUserInterface(std::shared_ptr<StartContext> c) override {
        step("startUserInterface");
        context = std::move(c);
    }
    void showStartupFailure(QString error) override { failure = error; }

    QStringList gatewayTags;

private:
    void step(const QString& name) {
        calls << name;
        if (name == failAt) throw std::runtime_error(("failed at " + name).toStdString());
    }
    std::uint64_t fileListener_ = 0;
};

const QStringList kMainSteps = {"initToolkit",
                                "registerFontLicences",
                                "initMediaPlayback",
                                "installConnectivityOverride",
                                "useProfilePrefs",
                                "guardPrefsFile",
                                "isFirstRun",
                                "initWindowManager",
                                "loadWindowGeometry",
                                "prepareWindow",
                                "initLogging",
                                "startNetworkWatch",
                                "startGuardReport0",
                                "startGuardReport1",
                                "startGuardReport2",
                                "startGuardReport3",
                                "startGuardReport4",
                                "startAudioEngineHold",
                                "startCaptureCapabilities",
                                "prepareKeyboardHook",
                                "handleSystemBack",
                                "loadTranslations",
                                "initIdentity",
                                "preload0",
                                "preload1",
                                "preload2",
                                "preload3",
                                "preload4",
                                "preload5",
                                "preloadSettings",
                                "loadAccountList",
                                "createRestClient",
                                "bootAudioStack",
                                "createOutboxStore",
                                "startUserInterface"};

// Breaks the cycle between a fake and the start context it was handed (the context holds its steps).
class StartupTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeSteps> make() {
        made_.push_back(std::make_shared<FakeSteps>());
        return made_.back();
    }
    void TearDown() override {
        for (const auto& steps : made_) {
            if (steps->context) steps->context->steps.reset();
        }
    }

private:
    std::vector<std::shared_ptr<FakeSteps>> made_;
};

QString bootLine() {
    return QStringLiteral("Booting talemo \u2022 ") + config::AppConfig::current().toString();
}

TEST_F(StartupTest, MainWindowRunsEveryStepInOrderAndLogsTheReportsAfterTheBootLine) {
    auto steps = make();
    steps->profileReport = QStringLiteral("prefs.profile \"p\" \u2192 preferences-p.json");
    steps->guardReport = QStringLiteral("prefs.guard damaged file");
    steps->firstRun = true;
    test::LogCapture log;
    test::runTask(startApplication({}, steps));

    EXPECT_EQ(steps->calls, kMainSteps);
    EXPECT_FALSE(steps->failure.has_value());
    ASSERT_GE(steps->logFile.size(), 3);
    EXPECT_EQ(steps->logFile.mid(0, 3),
              QStringList({bootLine(), *steps->guardReport, *steps->profileReport}));
    ASSERT_TRUE(log.find(*steps->guardReport));
    EXPECT_EQ(log.find(*steps->guardReport)->level, logging::Level::warning);
    EXPECT_EQ(log.find(*steps->profileReport)->level, logging::Level::info);
    EXPECT_EQ(steps->settingsFirstRun, std::vector<bool>{true});
    EXPECT_EQ(steps->options, (WindowOptions{QSize(1400, 900), QSize(940, 580), true}));
    ASSERT_TRUE(steps->context);
    EXPECT_TRUE(steps->context->firstContainer);
    EXPECT_EQ(steps->context->outbox->profileSegment(), QStringLiteral("main"));
}

TEST_F(StartupTest, StoredGeometrySizesTheWindow) {
    auto steps = make();
    steps->geometry = StoredWindowGeometry{QRectF(10, 20, 1000, 700), false};
    test::runTask(startApplication({}, steps));
    EXPECT_EQ(steps->options.size, QSize(1000, 700));
    EXPECT_EQ(steps->options.minimumSize, QSize(940, 580));
}

TEST_F(StartupTest, TheActiveAccountsJarOpensTheRestClient) {
    struct Case {
        AccountList accounts;
        std::optional<QString> jar;
    };
    const StoredAccount a{
        QStringLiteral("a"), QStringLiteral("a"), {}, std::nullopt, QStringLiteral("jar-a")};
    const StoredAccount b{
        QStringLiteral("b"), QStringLiteral("b"), {}, std::nullopt, QStringLiteral("jar-b")};
    const std::vector<Case> cases = {
        {AccountList{}, std::nullopt},
        {AccountList{{a, b}, QStringLiteral("b")}, QStringLiteral("jar-b")},
        {AccountList{{a}, QStringLiteral("gone")}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto steps = make();
        steps->accounts = c.accounts;
        test::runTask(startApplication({}, steps));
        ASSERT_TRUE(steps->restJar.has_value());
        EXPECT_EQ(*steps->restJar, c.jar);
        ASSERT_TRUE(steps->context);
        // The first container starts by restoring the session, with or without an active account.
        EXPECT_EQ(steps->context->firstContainer->read(startSessionProvider), StartSession(RestoreSession{}));
        EXPECT_EQ(steps->context->firstContainer->read(accountListBootProvider), c.accounts);
    }
}

TEST_F(StartupTest, TheFirstArgumentChoosesBetweenTheMainWindowAndAPopout) {
    struct Case {
        QStringList arguments;
        bool popout;
        bool fails;
    };
    const std::vector<Case> cases = {
        {{}, false, false},
        {{"MULTI_WINDOW", "1"}, false, false},
        {{"Multi_window"}, false, false},
        {{"other"}, false, false},
        {{"multi_window", "42", "{}"}, true, false},
        {{"multi_window", "-3", "{}"}, true, false},
        {{"multi_window", "4x"}, true, true},
        {{"multi_window", "0x10"}, true, true},
        {{"multi_window", ""}, true, true},
        {{"multi_window"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        auto steps = make();
        test::runTask(startApplication(c.arguments, steps));
        EXPECT_EQ(steps->failure.has_value(), c.fails);
        if (!c.popout) {
            EXPECT_EQ(steps->calls, kMainSteps);
            continue;
        }
        // A pop-out stops after the common first steps: no guard, no logging, no window geometry.
        QStringList expected = kMainSteps.mid(0, 5);
        if (!c.fails) expected << "runStreamPopout";
        EXPECT_EQ(steps->calls, expected);
        EXPECT_TRUE(steps->logFile.isEmpty());
        if (!c.fails) {
            EXPECT_EQ(steps->popoutArguments, c.arguments);
        }
    }
}

TEST_F(StartupTest, AThrowingStepEndsStartUpThereAndIsLoggedOnceLoggingRuns) {
    for (const QString failing :
         {"initMediaPlayback", "initWindowManager", "loadTranslations", "initIdentity", "createRestClient"}) {
        SCOPED_TRACE(failing.toStdString());
        auto steps = make();
        steps->failAt = failing;
        test::LogCapture log;
        test::runTask(startApplication({}, steps));

        const qsizetype at = kMainSteps.indexOf(failing);
        EXPECT_EQ(steps->calls, kMainSteps.mid(0, at + 1));
        EXPECT_FALSE(steps->context);
        ASSERT_TRUE(steps->failure.has_value());
        EXPECT_EQ(*steps->failure, "failed at " + failing);

        const QString line = "Uncaught async error: failed at " + failing;
        ASSERT_TRUE(log.find(line));
        EXPECT_EQ(log.find(line)->level, logging::Level::severe);
        EXPECT_EQ(log.records.back().message, line);
        const bool afterLogging = at > kMainSteps.indexOf("initLogging");
        if (afterLogging) {
            // The file holds the boot line and, last, the error: no start-up line after it.
            ASSERT_FALSE(steps->logFile.isEmpty());
            EXPECT_EQ(steps->logFile.front(), bootLine());
            EXPECT_EQ(steps->logFile.back(), line);
        } else {
            EXPECT_TRUE(steps->logFile.isEmpty());
        }
    }
}

TEST_F(StartupTest, RootOverridesComeInTheirFixedOrder) {
    auto steps = make();
    test::runTask(startApplication({}, steps));
    ASSERT_TRUE(steps->context);
    QStringList names;
    for (const state::Override& o : rootOverrides(*steps->context, SignInScreen{}, SettingsBoot{})) {
        names << QString::fromLatin1(o.provider().name());
    }
    EXPECT_EQ(names, QStringList({"accountsHubProvider", "startSessionProvider", "accountListBootProvider",
                                  "i18nDataProvider", "settingsBootProvider", "restClientProvider",
                                  "audioStackBootProvider", "outboxStoreProvider", "accountWipeStepsProvider",
                                  "serverEmojiSourceProvider", "defaultReactionSourceProvider",
                                  "backgroundAlertsProvider", "mediaCacheLimitMbProvider",
                                  "appSoundSettingsProvider", "stickerVideoMakerProvider",
                                  "gifUrlVideoMakerProvider", "forwardDialogProvider"}));
}

// A last place kept in memory.
class HeldPlace final : public shell::LastPlaceStore {
public:
    explicit HeldPlace(std::optional<QString> text) : text_(std::move(text)) {}
    QCoro::Task<std::optional<QString>> read() override {
        const std::optional<QString> held = text_;
        co_return held;
    }
    QCoro::Task<> write(QString text) override {
        text_ = std::move(text);
        co_return;
    }
    QCoro::Task<> remove() override {
        text_.reset();
        co_return;
    }
    const std::optional<QString>& text() const { return text_; }

private:
    std::optional<QString> text_;
};

// The recordings of each user, as the voice notes keep them; a sweep drops every one not kept.
class HeldRecordings final : public chat::VoiceNoteStorage {
public:
    std::map<QString, QStringList> files;  // user -> paths
    QString newPath(const QString&, const QString&) override { return {}; }
    bool exists(const QString&) const override { return false; }
    std::int64_t sizeOf(const QString&) const override { return 0; }
    std::optional<std::chrono::milliseconds> probeDuration(const QString&) const override { return {}; }
    void remove(const QString&) override {}
    void sweep(const QString& ownerId, const QSet<QString>& keep) override {
        files[ownerId].removeIf([&](const QString& path) { return !keep.contains(path); });
    }
};

conversations::OutboxSnapshot unsentOf(const QString& userId) {
    conversations::OutboxItem item;
    item.clientId = QStringLiteral("c-") + userId;
    item.ownerId = userId;
    item.conversationId = QStringLiteral("conv");
    item.content = QStringLiteral("unsent");
    item.author = conversations::OutboxAuthor{.id = userId, .username = userId, .displayName = userId};
    return {{item}, {}};
}

// The console histories of the accounts, by user.
class HeldConsoleHistory : public control::ControlHistoryStore {
public:
    std::map<QString, control::ControlHistoryMap> stored;
    QCoro::Task<control::ControlHistoryMap> read(QString userId) override { co_return stored[userId]; }
    QCoro::Task<> write(QString userId, control::ControlHistoryMap history) override {
        stored[userId] = std::move(history);
        co_return;
    }
    QCoro::Task<> remove(QString userId) override {
        stored.erase(userId);
        co_return;
    }
};

TEST_F(StartupTest, EveryGraphWipesAnAccountsDraftsOutboxRecordingsAndLastPlaceFromTheirOwnStores) {
    auto steps = make();
    test::runTask(startApplication({}, steps));
    ASSERT_TRUE(steps->context);
    auto place = std::make_shared<HeldPlace>(QStringLiteral(R"({"u":"A","dm":"D"})"));
    auto drafts = std::make_shared<test::MemoryDraftStore>();
    drafts->data[conversations::composerDraftsKeyFor(QStringLiteral("A"))] = QStringLiteral("{}");
    drafts->data[conversations::composerDraftsKeyFor(QStringLiteral("B"))] = QStringLiteral("{}");
    std::vector<state::Override> overrides = rootOverrides(*steps->context, SignInScreen{}, SettingsBoot{});
    overrides.push_back(shell::lastPlaceStoreProvider.overrideWithValue(place));
    overrides.push_back(conversations::composerDraftStoreProvider.overrideWithValue(drafts));
    auto unsent = std::make_shared<conversations::MemoryOutboxStore>();
    for (const QString& user : {QStringLiteral("A"), QStringLiteral("B")}) {
        const auto saved = unsent->save(user, unsentOf(user));
        ASSERT_TRUE(test::spinUntil([&] { return saved.isReady(); }));
    }
    overrides.push_back(conversations::outboxStoreProvider.overrideWithValue(
        std::static_pointer_cast<conversations::OutboxStore>(unsent)));
    auto recordings = std::make_shared<HeldRecordings>();
    recordings->files[QStringLiteral("A")] = {QStringLiteral("/notes/A_1.m4a")};
    recordings->files[QStringLiteral("B")] = {QStringLiteral("/notes/B_1.m4a")};
    overrides.push_back(chat::voiceNoteStorageProvider.overrideWithValue(
        std::static_pointer_cast<chat::VoiceNoteStorage>(recordings)));
    auto consoles = std::make_shared<HeldConsoleHistory>();
    consoles->stored[QStringLiteral("A")] = {{QStringLiteral("c"), {QStringLiteral("status")}}};
    consoles->stored[QStringLiteral("B")] = {{QStringLiteral("c"), {QStringLiteral("rcon_password x")}}};
    overrides.push_back(control::controlHistoryStoreProvider.overrideWithValue(
        std::static_pointer_cast<control::ControlHistoryStore>(consoles)));
    auto safeKeys = std::make_shared<test::RecordingSafeKeyStore>();
    safeKeys->stored[QStringLiteral("A")] = {{QStringLiteral("s1"), QByteArray(32, 'a')}};
    safeKeys->stored[QStringLiteral("B")] = {{QStringLiteral("s2"), QByteArray(32, 'b')}};
    overrides.push_back(safes::safeKeyStoreProvider.overrideWithValue(
        std::static_pointer_cast<safes::SafeKeyStore>(safeKeys)));
    state::ProviderContainer container(std::move(overrides));
    const auto wipe = container.read(accounts::accountWipeStepsProvider);
    ASSERT_EQ(wipe.size(), 6u);
    EXPECT_EQ(wipe[0].prefix, QStringLiteral("accounts wipe.drafts "));
    EXPECT_EQ(wipe[1].prefix, QStringLiteral("accounts wipe.outbox "));
    EXPECT_EQ(wipe[2].prefix, QStringLiteral("accounts wipe.voiceNotes "));
    EXPECT_EQ(wipe[3].prefix, QStringLiteral("accounts wipe.safeKeys "));
    EXPECT_EQ(wipe[4].prefix, QStringLiteral("accounts wipe.place "));
    EXPECT_EQ(wipe[5].prefix, QStringLiteral("accounts wipe.controlHistory "));
    for (const auto& step : wipe) EXPECT_FALSE(step.keysOnly);
    for (const auto& step : wipe) test::runTask(step.run(QStringLiteral("B")));
    EXPECT_TRUE(place->text());  // another account's place, drafts, unsent messages and recordings stay
    EXPECT_EQ(drafts->data.size(), 1u);
    EXPECT_TRUE(drafts->data.count(conversations::composerDraftsKeyFor(QStringLiteral("A"))));
    EXPECT_EQ(unsent->snapshotOf(QStringLiteral("A")).items.size(), 1u);
    EXPECT_TRUE(unsent->snapshotOf(QStringLiteral("B")).items.empty());
    EXPECT_EQ(recordings->files[QStringLiteral("A")].size(), 1);
    EXPECT_TRUE(recordings->files[QStringLiteral("B")].isEmpty());
    EXPECT_TRUE(consoles->stored.count(QStringLiteral("A")));
    EXPECT_FALSE(consoles->stored.count(QStringLiteral("B")));
    EXPECT_EQ(safeKeys->stored.keys(), (QStringList{"A"}));
    for (const auto& step : wipe) test::runTask(step.run(QStringLiteral("A")));
    EXPECT_FALSE(place->text());
    EXPECT_TRUE(drafts->data.empty());
    EXPECT_TRUE(unsent->snapshotOf(QStringLiteral("A")).items.empty());
    EXPECT_TRUE(recordings->files[QStringLiteral("A")].isEmpty());
    EXPECT_TRUE(consoles->stored.empty());
    EXPECT_TRUE(safeKeys->stored.isEmpty());
}

TEST_F(StartupTest, EveryGraphRaisesTheAlertsOfBackgroundAccounts) {
    auto steps = make();
    test::runTask(startApplication({}, steps));
    ASSERT_TRUE(steps->context);
    state::ProviderContainer container(rootOverrides(*steps->context, SignInScreen{}, SettingsBoot{}));
    EXPECT_TRUE(container.read(accounts::backgroundAlertsProvider)) << "alerts would only be logged";
}

TEST_F(StartupTest, EveryGraphsMediaCacheAndSoundsFollowTheSettings) {
    auto steps = make();
    test::runTask(startApplication({}, steps));
    ASSERT_TRUE(steps->context);
    state::ProviderContainer container(rootOverrides(*steps->context, SignInScreen{}, SettingsBoot{}));
    auto& settings = container.read(preferences::settingsControllerProvider.notifier());
    const media::AppSoundSettingsSource sounds = container.read(media::appSoundSettingsProvider);
    EXPECT_EQ(container.read(media::mediaCacheLimitMbProvider), 512);
    settings.setMediaCacheLimitMb(64);
    settings.setSoundVolume(0.2);
    settings.setSoundEventEnabled(QStringLiteral("voiceJoin"), false);
    EXPECT_EQ(container.read(media::mediaCacheLimitMbProvider), 64);
    EXPECT_DOUBLE_EQ(sounds.masterVolume(), 0.2);
    EXPECT_FALSE(sounds.eventSettings(media::AppSoundEvent::voiceJoin).enabled);
    EXPECT_TRUE(sounds.eventSettings(media::AppSoundEvent::voiceLeave).enabled);
}

TEST_F(StartupTest, TheFirstArgumentThatIsNoOptionIsTheLaunchLink) {
    auto& source = accounts::LaunchLinkSource::instance();
    auto steps = make();
    test::runTask(startApplication({QStringLiteral("--verbose"), QStringLiteral("talemo://u/42")}, steps));
    const auto any = [](const QString&) { return true; };
    EXPECT_EQ(source.takeInitial(any), QStringLiteral("talemo://u/42"));
    EXPECT_EQ(source.takeInitial(any), std::nullopt);  // handed out once
}

TEST_F(StartupTest, LaterContainersReadTheSettingsAgainWithoutTheFirstRunFlag) {
    auto steps = make();
    steps->firstRun = true;
    test::runTask(startApplication({}, steps));
    ASSERT_TRUE(steps->context);
    auto container = test::runTask(containerBuilder(steps->context)(SignInScreen{}));
    EXPECT_EQ(steps->settingsFirstRun, (std::vector<bool>{true, false}));
    EXPECT_EQ(container->read(startSessionProvider), StartSession(SignInScreen{}));
    EXPECT_EQ(container->read(accountsHubProvider), steps->context->hub);
}

TEST_F(StartupTest, TheHubHoldsTheListLoadedAtStart) {
    auto steps = make();
    test::runTask(startApplication({}, steps));
    ASSERT_TRUE(steps->context);
    EXPECT_EQ(steps->context->hub->state().list, steps->context->accounts);
}

TEST_F(StartupTest, AStartProviderReadWithoutItsOverrideNamesItself) {
    state::ProviderContainer bare;
    try {
        bare.read(outboxStoreProvider);
        FAIL() << "read without override";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "outboxStoreProvider must be overridden in main()");
    }
}

}  // namespace
}  // namespace talemo::app
