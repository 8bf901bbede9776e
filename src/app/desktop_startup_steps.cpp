#include "app/desktop_startup_steps.h"

#include <dlfcn.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/auth_gate_layer.h"
#include "app/boot/record_preloads.h"
#include "app/first_frame_report.h"
#include "app/frame_layers.h"
#include "app/root_navigator.h"
#include "app/root_window.h"
#include "app/startup.h"
#include "core/config/app_identity.h"
#include "core/diagnostics/file_log.h"
#include "core/diagnostics/global_diagnostics.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/json/codec.h"
#include "core/logging/app_logger.h"
#include "core/media/fetch/media_http.h"
#include "core/net/gateway/gateway_client.h"
#include "core/net/net_providers.h"
#include "core/net/network_watch.h"
#include "core/net/rest/rest_client.h"
#include "core/platform/app_paths.h"
#include "core/platform/audio_devices.h"
#include "core/platform/connectivity.h"
#include "core/platform/file_pages.h"
#include "core/platform/file_picker.h"
#include "core/platform/global_hooks.h"
#include "core/platform/lazy_library.h"
#include "core/platform/memory_setup.h"
#include "core/platform/preferences.h"
#include "core/platform/prefs_guard.h"
#include "core/platform/profile_prefs_store.h"
#include "core/platform/window_geometry.h"
#include "core/platform/window_state.h"
#include "core/record_helpers/links.h"
#include "core/state/named_pool.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "core/theme/start_look.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/profile/launch_links.h"
#include "features/accounts/views/account_views.h"
#include "features/ai/chat/ai_chat_screens.h"
#include "features/ai/chat/ai_settings_section.h"
#include "features/calls/channel/call_screens_wiring.h"
#include "features/calls/common/camera_roster.h"
#include "features/calls/dm/dm_call_screens.h"
#include "features/calls/incoming/incoming_call_overlay.h"
#include "features/calls/rooms/guest_call_room_entry.h"
#include "features/calls/rooms/screens/call_room_actions.h"
#include "features/calls/streams/call_stream_screens.h"
#include "features/calls/streams/stream_fullscreen_overlay.h"
#include "features/chat/areas/chat_areas.h"
#include "features/chat/list/message_list_screens.h"
#include "features/chat/media/media_viewer.h"
#include "features/chat/media/viewer_items.h"
#include "features/composer/wiring/composer_screens.h"
#include "features/control/control_records_seen_source.h"
#include "features/control/dialogs/control_dialogs.h"
#include "features/control/machine_terminal/machine_terminal_open.h"
#include "features/control/machines/screens/machines_view.h"
#include "features/control/scenario_editor/scenario_editor_page.h"
#include "features/control/screens/control_screen.h"
#include "features/control/workshop/screens/workshop_screen.h"
#include "features/control/workshop/screens/workshop_updates.h"
#include "features/expressions/packs/sticker_settings_tab.h"
#include "features/expressions/panel/expression_panel.h"
#include "features/folders/screens/folder_screens.h"
#include "features/folders/screens/folders_section.h"
#include "features/friends/screens/dm_profile_panel.h"
#include "features/friends/screens/friends_screens.h"
#include "features/home/home_sidebar.h"
#include "features/home/mute_menu.h"
#include "features/invites/screens/invite_dialog.h"
#include "features/logs/log_buffer.h"
#include "features/logs/screens/logs_view.h"
#include "features/members/member_screens.h"
#include "features/members/roles/role_settings_modal.h"
#include "features/notice/screens/platform_notice_banner.h"
#include "features/notifications/screens/in_app_banner_host.h"
#include "features/notifications/screens/notification_navigation.h"
#include "features/notifications/screens/notifications_inbox.h"
#include "features/notifications/screens/poke_screens.h"
#include "features/notifications/service_chat.h"
#include "features/preferences/settings_controller.h"
#include "features/safes/screens/safes_screens.h"
#include "features/servers/category_fold.h"
#include "features/servers/dialogs/server_dialogs.h"
#include "features/servers/sidebar/server_sidebar.h"
#include "features/settings/screens/controls_section.h"
#include "features/settings/screens/settings_frame.h"
#include "features/settings/screens/voice_section.h"
#include "features/settings/sections/account_section.h"
#include "features/settings/sections/appearance_section.h"
#include "features/settings/sections/devices_section.h"
#include "features/settings/sections/notifications_section.h"
#include "features/settings/sections/privacy_section.h"
#include "features/settings/sections/sessions_section.h"
#include "features/settings/sections/sounds_section.h"
#include "features/shell/chrome/desktop_window_chrome.h"
#include "features/shell/chrome/shell_chrome_screens.h"
#include "features/shell/frame/desktop_shell_binding.h"
#include "features/shell/last_place/last_place_keeper.h"
#include "features/shell/last_place/last_place_store.h"
#include "features/shell/rail/server_rail.h"
#include "features/shell/tap_outside_keyboard.h"
#include "features/support/screens/support_view.h"
#include "features/update/screens/update_screens.h"
#include "features/voice/away/afk_indicators.h"
#include "features/voice/devices/audio_device_service.h"
#include "features/voice/devices/card/new_device_card.h"
#include "features/voice/sidebar_bridge/voice_sidebar_bridge.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"
#include "talemo_app.h"

namespace talemo::app {

namespace {

// The colours the window shows and its place, kept for the program's first frame at the next start of the
// profile (in the program's own window only: a start without it has no first frame of its own). The place
// is the one the window's geometry record was last saved with when given, else the window's own. Written
// on a worker, or at once when the program is ending.
void keepStartLook(const QWidget* window, bool now,
                   std::optional<theme::StartLook::Place> saved = std::nullopt) {
    const ui::Tokens& t = ui::tokensOf(window);
    const QWidget* top = window->window();
    const bool maximized = top->isMaximized();
    const theme::StartLook::Place place = saved.value_or(
        theme::StartLook::Place{maximized ? top->normalGeometry() : top->geometry(), maximized});
    const QByteArray line = theme::StartLook{t.bg, t.sunken, t.divider, t.accent, place}.encode();
    auto write = [line] {
        try {
            const QString folder = platform::AppPaths::profileFolder();
            QDir().mkpath(folder);
            QSaveFile file(folder + u'/' + theme::StartLook::fileName());
            if (file.open(QIODevice::WriteOnly) && file.write(line) == line.size()) file.commit();
        } catch (const std::exception&) {
        }
    };
    if (now) {
        write();
    } else {
        state::workerPool().start(write);
    }
}

// Keeps the look again a second after the window's colours last changed (a scheme chosen, its fade done).
class LookKeeper : public QObject {
public:
    explicit LookKeeper(QWidget* root) : QObject(root), root_(root) {
        settle_.setSingleShot(true);
        settle_.setInterval(1000);
        QObject::connect(&settle_, &QTimer::timeout, this, [this] { keepStartLook(root_, false); });
        root->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ThemeChange) settle_.start();
        return false;
    }

private:
    QWidget* root_;
    QTimer settle_;
};

// The application's fonts, registered by now (initToolkit began it), and Inter the default.
void useAppFonts() {
    if (!ui::loadAppFonts()) logging::AppLogger::root().warning(QStringLiteral("fonts: Inter not found"));
}

// The table of the language the first screen shows, read on a worker while start-up goes on (the first
// text that needs it waits for that read instead of reading it itself).
void readShownTableAhead(const Translations& tables) {
    if (!tables) return;
    const QString language = i18n::startLanguage(i18n::LanguageMemory::bootLanguage());
    state::workerPool().start([tables, language] { tables->table(language); });
}

// The sign-in screen runs little of the application's code; the start ran through much more of it once (the
// features' registrations, the start's steps, every screen maker set), and the system mapped their pages and
// the pages around them. The media framework's start did the same with its plugins and the WebRTC element's
// libraries, which run again only in a call. Once the sign-in screen has shown for a while (and still shows,
// signed out), the pages of the code and constants of those shared objects (the ones the framework's start
// loaded, as the loader listed them before and after it) and of the program's own code are given back on a
// worker: what runs afterwards reads its pages back from the files (from the file cache, as a rule). Signing
// in runs the shell's code whatever was given back.
void releaseStartPages(state::ProviderContainer* graph) {
    if (graph->read(accounts::authControllerProvider).user) return;
    state::workerPool().start([media = voice::AudioEngineHold::startObjects()] {
        if (!media.empty()) platform::releaseObjects(media);
        platform::releaseProgramCode(reinterpret_cast<const void*>(&releaseStartPages));
    });
}

void releaseStartCodeLater(QWidget* view, state::ProviderContainer* graph) {
    QTimer::singleShot(DesktopStartupSteps::kStartCodeReleaseDelay, view, [view, graph] {
        if (!voice::AudioEngineHold::inFlight()) {
            releaseStartPages(graph);
            return;
        }
        // The media framework's start still runs: its pages are given back once it has ended.
        const state::Owner owner(view);
        state::spawnFor(owner)(
            [](state::Owner shown, state::ProviderContainer* held) -> QCoro::Task<> {
                auto starting = state::owned(shown, voice::AudioEngineHold::start());
                co_await starting;
                releaseStartPages(held);  // the view holds the graph
            }(owner, graph),
            QStringLiteral("startPages.release"));
    });
}

// The interface language of texts shown before the language controller exists.
QString earlyLanguage() {
    return i18n::interfaceLanguage(QLocale::system().name().left(2)).value_or(QStringLiteral("en"));
}

}  // namespace

DesktopStartupSteps::DesktopStartupSteps(QWidget* startWindow) : startWindow_(startWindow) {}

std::string DesktopStartupSteps::startCodeFile() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&releaseStartCodeLater), &info) == 0 || !info.dli_fname) return {};
    const QString file = QFileInfo(QFile::decodeName(info.dli_fname)).canonicalFilePath();
    return QFile::encodeName(file).toStdString();
}

DesktopStartupSteps::~DesktopStartupSteps() {
    platform::WindowGeometry::savedListener.reset();
    // The scheme the window ends with is the next start's first frame.
    if (window_ && window_->window() != window_.get() && !window_->failed())
        keepStartLook(window_.get(), true);
}

void DesktopStartupSteps::initToolkit() {
    // The host program has set it up before its first thread; an application started otherwise (the
    // journeys) gets the same here.
    platform::setUpProcessMemory();
    state::boundSharedPool();
    // The application's own workers start now too, before any library is loaded on one of them.
    state::workerPool();
    QApplication::setApplicationName(QStringLiteral("talemo"));
    QApplication::setApplicationVersion(QStringLiteral(TALEMO_VERSION));
    // The application's own fonts, so that every screen looks the same on every machine: registered on a
    // thread of their own while start-up goes on (by the host program while the library loaded, when it
    // made the window), and waited for before the first screen is built.
    ui::startLoadingAppFonts();
    // The toolkit's file dialogs take the scheme of the window they open over.
    platform::FilePicker::dialogLook.set([](QWidget* dialog) {
        const QWidget* over = dialog->parentWidget() ? dialog : QApplication::activeWindow();
        ui::dressInScheme(dialog, ui::tokensOf(over ? over : dialog));
    });
}

void DesktopStartupSteps::registerFontLicences() {}

// The media playback library (libmpv) is linked into the program and each player makes its own handle:
// nothing to load here.
// The media libraries open on their first use (the player, the sticker renderer) and the media framework's
// first start waits for the first painted frame.
void DesktopStartupSteps::initMediaPlayback() {
    voice::holdMediaFrameworkStart();
}

void DesktopStartupSteps::installConnectivityOverride() {
    systemConnectivity_ = platform::installConnectivityOverride();
}

QCoro::Task<std::optional<QString>> DesktopStartupSteps::useProfilePrefs() {
    return platform::useProfilePrefs();
}

// The pop-out's start record is the third argument, a JSON object; its window comes with the call screens.
QCoro::Task<> DesktopStartupSteps::runStreamPopout(QStringList arguments) {
    const QByteArray record = arguments.value(2).toUtf8();
    const Json decoded =
        json::parseJson(std::string_view(record.constData(), static_cast<std::size_t>(record.size())));
    if (!decoded.is_object())
        throw std::invalid_argument("FormatException: the pop-out start record is not an object");
    co_return;
}

QCoro::Task<std::optional<QString>> DesktopStartupSteps::guardPrefsFile() {
    return platform::guardPrefsFile();
}

QCoro::Task<bool> DesktopStartupSteps::isFirstRun() {
    co_return preferences::SettingsController::isFirstRun();
}

QCoro::Task<> DesktopStartupSteps::initWindowManager() {
    if (!window_) window_ = std::make_unique<RootWindow>(startWindow_);
    co_return;
}

QCoro::Task<std::optional<StoredWindowGeometry>> DesktopStartupSteps::loadWindowGeometry() {
    co_return platform::WindowGeometry::load();
}

void DesktopStartupSteps::prepareWindow(WindowOptions options, std::optional<StoredWindowGeometry> stored) {
    // The top-level: the root window itself, or the host program's window it fills (shown already, at the
    // place a new window takes; a stored place moves it).
    QWidget* top = window_->window();
    if (top == window_.get()) top->resize(options.size);
    top->setMinimumSize(options.minimumSize);
    if (top->windowFlags().testFlag(Qt::FramelessWindowHint) != options.titleBarHidden)
        top->setWindowFlag(Qt::FramelessWindowHint, options.titleBarHidden);
    top->setWindowTitle(TalemoApp::title());
    platform::WindowVisibility::track(top);
    // Shown from the event loop once the window can be, while the rest of start-up goes on.
    QPointer<QWidget> window = top;
    QPointer<QWidget> root = window_.get();
    auto show = [](QPointer<QWidget> target, QPointer<QWidget> inside,
                   std::optional<StoredWindowGeometry> geometry) -> QCoro::Task<> {
        if (!target) co_return;
        platform::WindowGeometry::restore(*target, geometry);
        if (inside && inside != target) inside->show();
        target->show();
        target->raise();
        target->activateWindow();
    };
    state::spawn(show(window, root, std::move(stored)), QStringLiteral("window.show"));
}

QCoro::Task<> DesktopStartupSteps::initLogging() {
    logging::AppLogger::init();
    co_await diagnostics::FileLog::initFileSink();
    logs::LogBuffer::install();
    diagnostics::installGlobalDiagnostics();
}

void DesktopStartupSteps::startNetworkWatch() {
    net::NetworkWatch::instance().start(systemConnectivity_ ? systemConnectivity_
                                                            : platform::connectivityMonitor());
    // The media fetches' transfer thread starts now, before workers begin loading libraries.
    media::MediaHttp::startNetworkEarly();
}

// The host's guards answer through their channels; a host without them gives no report.
void DesktopStartupSteps::startGuardReport(GuardReport report) {
    switch (report) {
        case GuardReport::rawCaptureStatus:
            state::spawn(platform::RawCaptureStatus::log(QStringLiteral("startup")),
                         QStringLiteral("rawCapture"));
            break;
        case GuardReport::comGuardLog:
            state::spawn(platform::ComGuard::log(), QStringLiteral("comGuard"));
            break;
        case GuardReport::comGuardWatch:
            platform::ComGuard::watch();
            break;
        case GuardReport::taskWindowGuardLog:
            state::spawn(platform::TaskWindowGuard::log(), QStringLiteral("taskWindowGuard"));
            break;
        case GuardReport::taskWindowGuardWatch:
            platform::TaskWindowGuard::watch();
            break;
    }
}

void DesktopStartupSteps::startAudioEngineHold() {
    // Not waited for here: the audio stack boot waits for it before it enumerates the devices.
    state::spawn(AudioEngineHold::start(), QStringLiteral("voice.engineHold"));
}

void DesktopStartupSteps::startCaptureCapabilities() {
    state::spawn(platform::CaptureCapabilities::rawProcessing(), QStringLiteral("captureCaps"));
}

QCoro::Task<> DesktopStartupSteps::prepareKeyboardHook() {
    return platform::GlobalKeyboardHook::instance().prepare();
}

QCoro::Task<> DesktopStartupSteps::handleSystemBack() {
    co_return;
}

QCoro::Task<Translations> DesktopStartupSteps::loadTranslations() {
    auto tables = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    translations_ = tables;
    co_return tables;
}

QCoro::Task<> DesktopStartupSteps::initIdentity() {
    config::AppIdentity::init();
    co_return;
}

QCoro::Task<> DesktopStartupSteps::preload(SmallRecord record) {
    switch (record) {
        case SmallRecord::mobileCoins:
            return MobileCoins::preload();
        case SmallRecord::collapsedCategories:
            servers::CollapsedCategories::preload();
            break;
        case SmallRecord::callRoomGuests:
            return calls::CallRoomGuestsSwitch::preload();
        case SmallRecord::reconnectCurtain:
            return ReconnectCurtainSettings::preload();
        case SmallRecord::language:
            i18n::LanguageMemory::preload();
            readShownTableAhead(translations_);
            break;
        case SmallRecord::lastPlace:
            return shell::LastPlaceKeeper::preload(std::make_shared<shell::PrefsLastPlaceStore>());
    }
    return []() -> QCoro::Task<> { co_return; }();
}

QCoro::Task<SettingsBoot> DesktopStartupSteps::preloadSettings(bool firstRun) {
    co_return preferences::SettingsController::preload(firstRun);
}

QCoro::Task<AccountList> DesktopStartupSteps::loadAccountList() {
    return PrefsAccountListStore::shared().load();
}

QCoro::Task<std::shared_ptr<net::TokenSource>> DesktopStartupSteps::createRestClient(
    std::optional<QString> jar) {
    std::shared_ptr<net::RestClient> client = co_await net::RestClient::create(std::move(jar));
    co_return client;
}

QCoro::Task<AudioStackBootResult> DesktopStartupSteps::bootAudioStack() {
    return AudioStack::boot();
}

std::shared_ptr<OutboxStore> DesktopStartupSteps::createOutboxStore(QString profile) {
    return createPlatformOutboxStore(profile);
}

std::shared_ptr<net::GatewayClient> DesktopStartupSteps::backgroundGateway(
    std::shared_ptr<net::TokenSource> rest, QString logTag) {
    net::GatewayClient::Options options;
    options.logTag = std::move(logTag);
    options.active = false;
    return std::make_shared<net::GatewayClient>(std::move(rest), std::move(options));
}

void DesktopStartupSteps::startUserInterface(std::shared_ptr<StartContext> context) {
    useAppFonts();
    registerAuthGateLayer();
    shell::registerRailScreens();
    home::registerHomeScreens();
    shell::registerShellChromeScreens(ReconnectCurtainSettings::configuration());
    frameWrapperMakers.set(FrameWrapper::desktopWindowChrome,
                           [](QWidget* child) -> QWidget* { return new shell::DesktopWindowChrome(child); });
    // In the phone layout a short tap outside a text field closes its keyboard.
    frameWrapperMakers.set(FrameWrapper::tapOutsideKeyboard,
                           [](QWidget* child) -> QWidget* { return new shell::TapOutsideKeyboard(child); });
    folders::registerFolderScreens();
    servers::dialogs::registerServerDialogs();
    invites::registerInviteDialog();
    calls::registerCallRoomScreens();
    accounts::registerAccountViews();
    friends::registerFriendsScreens();
    safes::registerSafesScreens();
    // The direct-chat profile panel's mute menu, avatar picture and media viewer.
    friends::dmProfileOpeners.muteMenu.set([](QWidget* from, const QString& peerId, const QString& name) {
        const QRectF anchor(QPointF(from->mapToGlobal(QPoint(0, 0))), QSizeF(from->size()));
        home::showMuteMenu(from, anchor.bottomLeft().toPoint(), name, peerId, contracts::MuteSourceType::user,
                           anchor);
    });
    friends::dmProfileOpeners.avatar.set(
        [](QWidget* from, const contracts::UserPayload& peer, const QString& shownName) {
            state::ProviderContainer* graph = ui::envOf(from).container();
            if (!graph || !peer.avatarId) return;
            chat::showAvatarFullSize(from, peer.id, peer.username, peer.discriminator, shownName,
                                     peer.avatarId, net::mediaObjectUrlIn(*graph, peer.avatarId));
        });
    friends::dmProfileOpeners.media.set(
        [](QWidget* from, const std::vector<contracts::AttachmentPayload>& media, int index) {
            // The viewer shows the viewable ones; any other opens in the system's application.
            if (index < 0 || index >= static_cast<int>(media.size())) return;
            const contracts::AttachmentPayload& tapped = media[static_cast<std::size_t>(index)];
            if (!chat::isViewableMedia(tapped)) {
                QDesktopServices::openUrl(QUrl(media::resolveApiUrl(tapped.url)));
                return;
            }
            std::vector<chat::MediaViewerItem> items;
            int at = 0;
            for (const auto& attachment : media) {
                if (!chat::isViewableMedia(attachment)) continue;
                if (attachment == tapped) at = static_cast<int>(items.size());
                items.push_back(chat::MediaViewerItem{attachment, std::nullopt, std::nullopt, std::nullopt,
                                                      std::nullopt, QString()});
            }
            chat::showMediaViewer(from, at, std::move(items));
        });
    composer::registerComposerScreens();
    ai::registerAiScreens();
    expressions::registerExpressionPanel();
    servers::registerServerSidebarScreens();
    control::registerControlScreens();
    // After the control screens: opening a scenario opens the editor page.
    control::registerScenarioEditor();
    control::registerWorkshopScreens();
    control::registerWorkshopActions();
    // The server settings' machines tab.
    members::machinesTabMaker.set([](const QString& serverId,
                                     std::function<void(std::function<void()>)> closeThen,
                                     const std::optional<QString>& openAgentId, QWidget* parent) -> QWidget* {
        // A machine page opens the terminal in its control channel once the window has closed.
        QPointer<QWidget> from(parent);
        return new control::MachinesView(serverId, openAgentId, parent,
                                         [from, closeThen](const QString& channelId, const QString& agentId) {
                                             if (!from) return;
                                             state::ProviderContainer* graph = ui::envOf(from).container();
                                             if (!graph) return;
                                             closeThen([graph, channelId, agentId] {
                                                 control::openMachineTerminal(*graph, channelId, agentId);
                                             });
                                         });
    });
    control::registerControlDialogs();
    control::registerControlRecordsSeen();
    voice::registerVoiceOpeners();
    voice::registerNewDeviceCard();
    // The settings route and the bodies of the sections drawn elsewhere.
    settings::registerSettingsOpener();
    using shell_slots::SettingsSection;
    settings::settingsSectionMakers.set(SettingsSection::account,
                                        [](QWidget* parent) { return settings::makeAccountSection(parent); });
    settings::settingsSectionMakers.set(
        SettingsSection::appearance, [](QWidget* parent) { return settings::makeAppearanceSection(parent); });
    settings::settingsSectionMakers.set(SettingsSection::voice,
                                        [](QWidget* parent) { return settings::makeVoiceSection(parent); });
    settings::settingsSectionMakers.set(
        SettingsSection::controls, [](QWidget* parent) { return settings::makeControlsSection(parent); });
    settings::settingsSectionMakers.set(SettingsSection::devices,
                                        [](QWidget* parent) { return settings::makeDevicesSection(parent); });
    settings::settingsSectionMakers.set(
        SettingsSection::folders, [](QWidget* parent) { return new folders::DmFoldersSection(parent); });
    settings::settingsSectionMakers.set(SettingsSection::stickers, [](QWidget* parent) {
        return new expressions::StickerSettingsTab(parent);
    });
    settings::settingsSectionMakers.set(SettingsSection::ai,
                                        [](QWidget* parent) { return new ai::AiSettingsSection(parent); });
    settings::settingsSectionMakers.set(SettingsSection::notifications, [](QWidget* parent) {
        return settings::makeNotificationsSection(parent);
    });
    settings::settingsSectionMakers.set(
        SettingsSection::sessions, [](QWidget* parent) { return settings::makeSessionsSection(parent); });
    settings::settingsSectionMakers.set(SettingsSection::sounds,
                                        [](QWidget* parent) { return settings::makeSoundsSection(parent); });
    settings::settingsSectionMakers.set(SettingsSection::privacy,
                                        [](QWidget* parent) { return settings::makePrivacySection(parent); });
    // The "not me" of a sign-in notice in the service chat.
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::sessionsSettings,
        [](state::ProviderContainer& graph, QWidget* from, const shell_slots::ShellSlotArgs& args) {
            graph.read(notifications::sessionsHighlightProvider.notifier())
                .set(args.id.isEmpty() ? std::nullopt : std::optional<QString>(args.id));
            state::spawn(settings::showSettingsModal(from, SettingsSection::sessions),
                         QStringLiteral("settings.open"));
        });
    notifications::registerNotificationsInbox();
    notifications::registerPokeScreens();
    notice::registerNoticeScreens();
    support::registerSupportScreens();
    frameWrapperMakers.set(FrameWrapper::shakeLayer,
                           [](QWidget* child) -> QWidget* { return new notifications::ShakeLayer(child); });
    logs::registerLogsScreens();
    update::registerUpdateScreens();
    notifications::installNotificationNavigation();
    calls::registerCallScreens();
    calls::noCameraReader.set([](state::ProviderContainer& graph) {
        const voice::AudioDevicesState& devices = graph.read(voice::audioDeviceServiceProvider);
        return devices.enumerated && devices.cameras.empty();
    });
    calls::cameraListReader.set([](state::ProviderContainer& graph) {
        std::vector<calls::CameraEntry> out;
        for (const auto& c : graph.read(voice::audioDeviceServiceProvider).cameras)
            out.push_back({c.id, c.label});
        return out;
    });
    calls::cameraListWatcher.set([](state::ProviderContainer& graph, std::function<void()> onChange) {
        return graph.listen(state::select(voice::audioDeviceServiceProvider,
                                          [](const voice::AudioDevicesState& s) {
                                              QStringList ids;
                                              for (const auto& c : s.cameras) ids << c.id + u'\n' + c.label;
                                              return ids;
                                          }),
                            [onChange](const QStringList*, const QStringList&) { onChange(); });
    });
    calls::registerCallStreamScreens();
    members::registerMemberScreens();
    chat::registerMessageListScreens();
    chat::registerChatAreas();
    calls::registerDmCallScreens();
    frameGraphLayerMakers.set(FrameLayer::streamFullscreenOverlay,
                              [](state::ProviderContainer& graph, QWidget* parent) {
                                  return calls::makeStreamFullscreenOverlay(graph, parent);
                              });
    frameGraphLayerMakers.set(FrameLayer::afkReturnedToastHost,
                              [](state::ProviderContainer& graph, QWidget* parent) {
                                  return voice::makeAfkReturnedToastHost(graph, parent);
                              });
    frameGraphLayerMakers.set(FrameLayer::inAppBannerHost,
                              [](state::ProviderContainer& graph, QWidget* parent) {
                                  return notifications::makeInAppBannerHost(graph, parent);
                              });
    frameGraphLayerMakers.set(FrameLayer::incomingCallOverlay,
                              [](state::ProviderContainer& graph, QWidget* parent) {
                                  return calls::makeIncomingCallOverlay(graph, parent);
                              });
    accounts::LaunchLinkSource::instance().listenToHost();
    auto first = std::move(context->firstContainer);
    auto* host = new AppSessionHost(
        context->hub, std::move(first), containerBuilder(context),
        [this, root = QPointer<RootWindow>(window_.get())](
            std::shared_ptr<state::ProviderContainer> container) -> QWidget* {
            // The sign-in screen needs no camera: the cameras are looked for once an account is signed in.
            container->listen(
                accounts::authControllerProvider,
                [](const accounts::AuthState*, const accounts::AuthState& now) {
                    if (now.user) voice::listCameras();
                },
                true);
            state::ProviderContainer* graph = container.get();  // the view holds it
            auto* view = new TalemoApp(std::move(container));
            QObject::connect(view, &TalemoApp::firstFramePainted, view, [this, root, view, graph] {
                voice::releaseMediaFrameworkStart();
                releaseStartCodeLater(view, graph);
                if (!root) return;
                // From the event loop, once the frame is out.
                QTimer::singleShot(0, root, [this] { bindDesktopShell(); });
                root->firstFramePainted();
                if (root->window() == root) return;
                keepStartLook(root, false);
                if (root->property("keepsLook").toBool()) return;
                root->setProperty("keepsLook", true);
                new LookKeeper(root);
                // Every save of the window's place is the next start's place too, however this run ends.
                platform::WindowGeometry::savedListener.set(
                    [root](const QWidget& saved, const platform::WindowGeometry& at) {
                        if (!root || &saved != root->window()) return;
                        keepStartLook(root, false, theme::StartLook::Place{at.bounds.toRect(), at.maximized});
                    });
            });
            reportFirstFrameOf(view);
            return view;
        });
    // The pages pushed on the root navigator of the old account close before every swap.
    host->beforeSwap = [](QWidget* child) {
        if (auto* navigator = child ? child->findChild<RootNavigator*>() : nullptr) navigator->popAll();
    };
    window_->setSessionHost(host);
    // A media library that could not be opened is named to the user, over the window that needed it.
    platform::LazyLibrary::setMissingReporter(
        [window = QPointer<QWidget>(window_.get())](const QString& file, const QString&) {
            QMetaObject::invokeMethod(
                qApp,
                [window, file] {
                    auto* app = window ? window->findChild<TalemoApp*>() : nullptr;
                    if (!app || !ui::envOf(app).container()) return;
                    const i18n::Translator tr = ui::envOf(app).container()->read(i18n::translatorProvider);
                    ui::showStatusToast(
                        app, tr.t("media.library.missing", {{"library", QFileInfo(file).fileName()}}));
                },
                Qt::QueuedConnection);
        });
    // The desktop shell's binding comes after the client's first frame, which shows nothing of it; a window
    // that shows no frame gets it once the longest wait for one has passed.
    QTimer::singleShot(kShellBindingLatest, window_.get(), [this] { bindDesktopShell(); });
}

// The window's title, close to tray, focus and geometry, the tray icon and the scheme-tinted icon; it goes
// with the root window.
void DesktopStartupSteps::bindDesktopShell() {
    if (shellBound_ || !window_) return;
    shellBound_ = true;
    auto* binding = new shell::DesktopShellBinding(window_->window(), {});
    binding->setParent(window_.get());
}

void DesktopStartupSteps::showStartupFailure(QString error) {
    ui::loadAppFonts();  // the failure's text in the application's font too
    if (!window_) window_ = std::make_unique<RootWindow>(startWindow_);
    window_->showFailure(error, diagnostics::FileLog::logFilePath(), earlyLanguage());
}

}  // namespace talemo::app
