#include "app/startup.h"

#include <exception>
#include <stdexcept>

#include "app/background_alerts.h"
#include "app/boot/boot_providers.h"
#include "core/config/app_config.h"
#include "core/i18n/i18n_providers.h"
#include "core/logging/app_logger.h"
#include "core/media/fetch/media_cache_provider.h"
#include "core/media/playback/app_sound_player.h"
#include "core/net/gateway/gateway_client.h"
#include "core/net/net_providers.h"
#include "core/net/rest/rest_client.h"
#include "core/platform/app_paths.h"
#include "core/state/error_text.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/profile/launch_links.h"
#include "features/accounts/screens/profile_actions.h"
#include "features/chat/dialogs/forward_dialog.h"
#include "features/chat/media/gif_video_player.h"
#include "features/chat/voice_notes/voice_note_storage.h"
#include "features/control/control_history_store.h"
#include "features/conversations/controller/reactions.h"
#include "features/conversations/data/composer_drafts.h"
#include "features/conversations/outbox/outbox_store.h"
#include "features/expressions/default_reaction_source.h"
#include "features/expressions/emoji/custom_emoji.h"
#include "features/expressions/expression_pictures.h"
#include "features/preferences/settings_controller.h"
#include "features/safes/safe_key_store.h"
#include "features/shell/last_place/last_place_keeper.h"
#include "features/shell/last_place/last_place_store.h"
#include "features/voice/media/livekit_transport.h"

namespace talemo::app {

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

// The profile named by TALEMO_PROFILE (validated before start-up), or the empty text.
QString profileText() {
    return platform::AppPaths::profile().value_or(QString());
}

}  // namespace

namespace {

// The steps that wipe a signed-out account's data from this device, each on the graph's own store. The
// composer drafts, the outbox, the voice notes and the safe keys join (in that order around the place) as
// their stores are built.
std::vector<accounts::AccountWipeStep> accountWipeSteps(state::Ref& ref) {
    const std::shared_ptr<shell::LastPlaceStore> places = ref.read(shell::lastPlaceStoreProvider);
    const std::shared_ptr<conversations::ComposerDraftStore> drafts =
        ref.read(conversations::composerDraftStoreProvider);
    const std::shared_ptr<conversations::OutboxStore> outboxStore =
        ref.read(conversations::outboxStoreProvider);
    const std::shared_ptr<chat::VoiceNoteStorage> recordings = ref.read(chat::voiceNoteStorageProvider);
    const std::shared_ptr<control::ControlHistoryStore> consoles =
        ref.read(control::controlHistoryStoreProvider);
    const std::shared_ptr<safes::SafeKeyStore> safeKeys = ref.read(safes::safeKeyStoreProvider);
    return {
        {QStringLiteral("accounts wipe.drafts "),
         [drafts](QString userId) { return conversations::removeAccountDrafts(drafts, std::move(userId)); }},
        // Unsent messages are not sent at the next sign-in, and their recordings go with them.
        {QStringLiteral("accounts wipe.outbox "),
         [outboxStore](QString userId) -> QCoro::Task<> {
             const conversations::OutboxFuture<conversations::Done> wiped = outboxStore->wipe(userId);
             co_await wiped;
         }},
        {QStringLiteral("accounts wipe.voiceNotes "),
         [recordings](QString userId) -> QCoro::Task<> {
             if (recordings) recordings->sweep(userId, {});
             co_return;
         }},
        // The keys of the account's open safes.
        {QStringLiteral("accounts wipe.safeKeys "),
         [safeKeys](QString userId) { return safeKeys->removeUser(std::move(userId)); }},
        {QStringLiteral("accounts wipe.place "),
         [places](QString userId) { return shell::removeAccountLastPlace(places, std::move(userId)); }},
        // The console history can hold passwords typed into a game console.
        {QStringLiteral("accounts wipe.controlHistory "),
         [consoles](QString userId) {
             return control::removeAccountControlHistory(consoles, std::move(userId));
         }},
    };
}

// The master volume and the event entries, read from the container at each sound while it lives.
media::AppSoundSettingsSource appSoundSettings(state::Ref& ref) {
    state::ProviderContainer* container = &ref.container();
    const state::AliveToken alive = ref.aliveToken();
    auto current = [container, alive]() -> std::optional<preferences::SettingsState> {
        if (!alive) return std::nullopt;
        return container->read(preferences::settingsControllerProvider);
    };
    return {[current] {
                const auto state = current();
                return state ? state->soundVolume : 0.0;
            },
            [current](media::AppSoundEvent event) {
                const auto state = current();
                return state ? state->soundEvent(QString::fromLatin1(media::appSoundEventName(event)))
                             : settings::SoundEventSettings{};
            }};
}

// The profile's "Share contact" (and any other forward of a text) through the conversations' forward dialog:
// the number of chats that received it, 0 when it was closed.
QCoro::Task<int> forwardThroughDialog(QWidget* context, accounts::ForwardRequest request) {
    std::optional<QString> share;
    if (!request.shareUrl.isEmpty()) {
        share = request.shareUrl;
    } else if (!request.text.isEmpty()) {
        share = request.text;
    }
    auto shown = chat::showForwardDialog(context, QString(), request.messageIds, share);
    const std::optional<chat::ForwardResult> result = co_await std::move(shown);
    co_return result ? result->forwarded : 0;
}

}  // namespace

std::vector<state::Override> rootOverrides(const StartContext& context, const StartSession& session,
                                           SettingsBoot settings) {
    return {
        accountsHubProvider.overrideWithValue(context.hub),
        startSessionProvider.overrideWithValue(session),
        accountListBootProvider.overrideWithValue(context.accounts),
        i18n::i18nDataProvider.overrideWithValue(context.translations),
        preferences::settingsBootProvider.overrideWithValue(std::move(settings)),
        net::restClientProvider.overrideWithValue(context.rest),
        audioStackBootProvider.overrideWithValue(context.audio),
        outboxStoreProvider.overrideWithValue(context.outbox),
        accounts::accountWipeStepsProvider.overrideWith(accountWipeSteps),
        // The reaction gate learns a server's own custom emoji from the emoji feature.
        conversations::serverEmojiSourceProvider.overrideWithValue(
            conversations::ServerEmojiSource(&expressions::serverEmojiTokens)),
        // The sticker settings show and change the default reaction that the reactions keep.
        expressions::defaultReactionSourceProvider.overrideWithValue(expressions::DefaultReactionSource{
            .watch = [](state::Ref& ref) { return ref.watch(conversations::defaultReactionProvider); },
            .set =
                [](state::ProviderContainer& container, QString emoji) {
                    return container.read(conversations::defaultReactionProvider.notifier())
                        .set(std::move(emoji));
                }}),
        accounts::backgroundAlertsProvider.overrideWith(
            [](state::Ref& ref) { return makeBackgroundAlerts(ref.container()); }),
        // The media cache and the interface sounds follow the settings record.
        media::mediaCacheLimitMbProvider.overrideWith([](state::Ref& ref) {
            return ref.watch(preferences::settingsControllerProvider).effectiveMediaCacheLimitMb();
        }),
        media::appSoundSettingsProvider.overrideWith(appSoundSettings),
        // Video stickers play through the video player of messages.
        expressions::stickerVideoMakerProvider.overrideWith([](state::Ref& ref) {
            return chat::stickerVideoMaker(ref.read(chat::mediaVideoFactoryProvider));
        }),
        // So do the GIFs of the GIF tab under the pointer.
        expressions::gifUrlVideoMakerProvider.overrideWith(
            [](state::Ref& ref) -> expressions::GifUrlVideoMaker {
                state::ProviderContainer* container = &ref.container();
                return [container](const QString& url) {
                    contracts::AttachmentPayload gif{.url = url,
                                                     .filename = QStringLiteral("gif.mp4"),
                                                     .type = QStringLiteral("video/mp4"),
                                                     .size = 0};
                    gif.videoUrl = url;
                    gif.gif = true;
                    return chat::gifVideoMaker(container, gif);
                };
            }),
        accounts::forwardDialogProvider.overrideWithValue(accounts::ForwardDialog(&forwardThroughDialog)),
    };
}

std::shared_ptr<state::ProviderContainer> graph(const StartContext& context, const StartSession& session,
                                                SettingsBoot settings) {
    return std::make_shared<state::ProviderContainer>(rootOverrides(context, session, std::move(settings)));
}

namespace {
// The steps while the program runs; a container asked for after they went (the program is ending) fails.
std::shared_ptr<StartupSteps> lockedSteps(const std::weak_ptr<StartupSteps>& weak) {
    std::shared_ptr<StartupSteps> steps = weak.lock();
    if (!steps) throw std::runtime_error("the application is ending");
    return steps;
}
}  // namespace

ContainerBuilder containerBuilder(std::shared_ptr<StartContext> context) {
    return [context](StartSession session) -> QCoro::Task<std::shared_ptr<state::ProviderContainer>> {
        const std::shared_ptr<StartupSteps> steps = lockedSteps(context->steps);
        SettingsBoot settings = co_await steps->preloadSettings(false);
        co_return graph(*context, session, std::move(settings));
    };
}

bool isStreamPopout(const QStringList& arguments) {
    return !arguments.isEmpty() && arguments.front() == QStringLiteral("multi_window");
}

std::int64_t popoutWindowId(const QStringList& arguments) {
    if (arguments.size() < 2)
        throw std::invalid_argument("FormatException: multi_window without a window id");
    const QString& text = arguments.at(1);
    // An optional sign and decimal digits, nothing else.
    const int digitsFrom = (text.startsWith(u'-') || text.startsWith(u'+')) ? 1 : 0;
    bool ok = text.size() > digitsFrom;
    for (int i = digitsFrom; ok && i < text.size(); ++i) ok = text.at(i) >= u'0' && text.at(i) <= u'9';
    const qlonglong id = ok ? text.toLongLong(&ok, 10) : 0;
    if (!ok) throw std::invalid_argument("FormatException: invalid window id \"" + text.toStdString() + "\"");
    return id;
}

// The steps, in order. "await" steps finish before the next begins; the others are started and left running.
QCoro::Task<> runStartup(QStringList arguments, std::shared_ptr<StartupSteps> steps) {
    StartupSteps& s = *steps;
    s.initToolkit();                                                            // 1
    s.registerFontLicences();                                                   // 2
    s.initMediaPlayback();                                                      // 3
    s.installConnectivityOverride();                                            // 4
    const std::optional<QString> profileReport = co_await s.useProfilePrefs();  // 5

    if (isStreamPopout(arguments)) {  // 6: a pop-out runs nothing below
        popoutWindowId(arguments);
        co_await s.runStreamPopout(arguments);
        co_return;
    }

    // The link this start was given (a profile or an invite); links of later starts come from the host.
    accounts::LaunchLinkSource::instance().setInitial(accounts::LaunchLinkSource::linkOf(arguments));

    const std::optional<QString> guardReport = co_await s.guardPrefsFile();  // 7
    const bool firstRun = co_await s.isFirstRun();                           // 8
    co_await s.initWindowManager();                                          // 9
    auto context = std::make_shared<StartContext>();
    context->steps = steps;
    context->geometry = co_await s.loadWindowGeometry();

    WindowOptions options;  // 10
    options.size = context->geometry ? context->geometry->bounds.size().toSize() : kDefaultWindowSize;
    options.minimumSize = kMinimumWindowSize;
    options.titleBarHidden = true;
    s.prepareWindow(options, context->geometry);

    co_await s.initLogging();                                                                        // 11
    log().info(QStringLiteral("Booting talemo \u2022 ") + config::AppConfig::current().toString());  // 12
    if (guardReport) log().warning(*guardReport);                                                    // 13
    if (profileReport) log().info(*profileReport);

    s.startNetworkWatch();                                                      // 14
    for (const GuardReport report : kGuardReports) s.startGuardReport(report);  // 15
    s.startAudioEngineHold();                                                   // 16
    s.startCaptureCapabilities();
    co_await s.prepareKeyboardHook();  // 17
    co_await s.handleSystemBack();     // 18

    context->translations = co_await s.loadTranslations();                      // 19
    co_await s.initIdentity();                                                  // 20
    for (const SmallRecord record : kSmallRecords) co_await s.preload(record);  // 21
    SettingsBoot settings = co_await s.preloadSettings(firstRun);               // 22
    context->accounts = co_await s.loadAccountList();                           // 23

    const std::optional<QString> jar = context->accounts.activeJar();  // 24
    context->rest = co_await s.createRestClient(jar);                  // 25
    context->audio = co_await s.bootAudioStack();                      // 26
    context->outbox = s.createOutboxStore(profileText());              // 27

    const std::weak_ptr<StartContext> weak = context;  // 28
    const AccountsHub::RestGetter shared = [weak]() -> std::shared_ptr<net::RestClient> {
        const auto held = weak.lock();
        return held ? std::dynamic_pointer_cast<net::RestClient>(held->rest) : nullptr;
    };
    // The hub lives in the window's session host, which the steps own: it holds them weakly.
    const std::weak_ptr<StartupSteps> weakSteps = steps;
    const AccountsHub::RestFactory restFactory =
        [weakSteps](QString jarName) -> QCoro::Task<std::shared_ptr<net::RestClient>> {
        const std::shared_ptr<StartupSteps> held = lockedSteps(weakSteps);
        auto made = held->createRestClient(std::move(jarName));
        std::shared_ptr<net::TokenSource> client = co_await std::move(made);
        co_return std::dynamic_pointer_cast<net::RestClient>(client);
    };
    const AccountsHub::GatewayFactory gatewayFactory = [weakSteps](std::shared_ptr<net::RestClient> rest,
                                                                   QString id) {
        return lockedSteps(weakSteps)->backgroundGateway(std::move(rest),
                                                         QStringLiteral("bg ") + id);  // log tag, not active
    };
    context->hub = std::make_shared<AccountsHub>(context->accounts, shared, restFactory, gatewayFactory,
                                                 AccountJars::shared(), &PrefsAccountListStore::shared());

    // With no account stored and no session cookie in the jar there is nothing to restore: the sign-in form
    // is the first screen, without a round trip to the server (and offline too).
    StartSession start = RestoreSession{};
    if (const auto rest = std::dynamic_pointer_cast<net::RestClient>(context->rest);
        rest && context->accounts.accounts.empty() && !co_await rest->holdsSession()) {
        log().info(QStringLiteral("auth restore.none: no stored session"));
        start = SignInScreen{};
    }
    context->firstContainer = graph(*context, start, std::move(settings));  // 29
    s.startUserInterface(context);                                          // 30
}

QCoro::Task<> startApplication(QStringList arguments, std::shared_ptr<StartupSteps> steps) {
    // Voice rooms carry media through our media-server client, from the first voice engine on.
    voice::media::registerLiveKitTransport();
    std::exception_ptr failure;
    try {
        co_await runStartup(std::move(arguments), steps);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    state::logUncaughtAsyncError({}, failure);
    steps->showStartupFailure(state::errorText(failure));
}

}  // namespace talemo::app
