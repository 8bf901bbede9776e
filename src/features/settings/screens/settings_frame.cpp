#include "features/settings/screens/settings_frame.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include "core/config/app_identity.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/profile/profile_links.h"
#include "features/accounts/screens/profile_actions.h"
#include "features/accounts/views/profile_editor.h"
#include "features/folders/dm_folders_controller.h"
#include "features/preferences/account_name_draft.h"
#include "features/preferences/keys/key_bind_capture.h"
#include "features/preferences/privacy/privacy_controller.h"
#include "features/settings/kit/settings_kit.h"
#include "features/settings/screens/mic_self_test.h"
#include "features/support/support_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/hardware_keyboard.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/page_layer.h"
#include "shared/widgets/placeholder_card.h"
#include "shared/widgets/surfaces.h"

namespace talemo::settings {

namespace {

constexpr const char* kNames[] = {"voice",      "controls", "devices",  "sounds",   "notifications",
                                  "appearance", "folders",  "sessions", "stickers", "privacy",
                                  "account",    "ai",       "support"};
static_assert(std::size(kNames) == shell_slots::kSettingsSectionCount);

struct Heading {
    const char* title;
    const char* note;
};

Heading headingKeys(shell_slots::SettingsSection s) {
    switch (s) {
        case shell_slots::SettingsSection::account:
            return {i18n::trKey("settings.account.section"), i18n::trKey("settings.account.note")};
        case shell_slots::SettingsSection::voice:
            return {i18n::trKey("settings.voice.section"), i18n::trKey("settings.voice.note")};
        case shell_slots::SettingsSection::controls:
            return {i18n::trKey("settings.controls.section"), i18n::trKey("settings.controls.note")};
        case shell_slots::SettingsSection::devices:
            return {i18n::trKey("settings.devices.section"), i18n::trKey("settings.devices.note")};
        case shell_slots::SettingsSection::sounds:
            return {i18n::trKey("settings.sounds.section"), i18n::trKey("settings.sounds.note")};
        case shell_slots::SettingsSection::notifications:
            return {i18n::trKey("settings.notifications.section"),
                    i18n::trKey("settings.notifications.note")};
        case shell_slots::SettingsSection::appearance:
            return {i18n::trKey("settings.appearance.section"), i18n::trKey("settings.appearance.note")};
        case shell_slots::SettingsSection::folders:
            return {i18n::trKey("folders.title"), i18n::trKey("folders.note")};
        case shell_slots::SettingsSection::ai:
            return {i18n::trKey("settings.ai.section"), i18n::trKey("settings.ai.note")};
        case shell_slots::SettingsSection::sessions:
            return {i18n::trKey("settings.sessions.section"), i18n::trKey("settings.sessions.note")};
        case shell_slots::SettingsSection::stickers:
            return {i18n::trKey("stickers.settings.title"), i18n::trKey("stickers.settings.subtitle")};
        case shell_slots::SettingsSection::privacy:
            return {i18n::trKey("settings.privacy.section"), i18n::trKey("settings.privacy.note")};
        case shell_slots::SettingsSection::support:
            return {i18n::trKey("support.title"), i18n::trKey("support.subtitle")};
    }
    return {"", ""};
}

constexpr int kNavWidth = 250;

// The full-window route (desktop) or page (phone) holding the screen. Its own key handler is the screen's.
class SettingsLayer : public ui::PageLayer {
public:
    SettingsLayer() : ui::PageLayer(QStringLiteral("settings")) {
        setObjectName(QStringLiteral("settings-route"));
    }
    SettingsScreen* screen = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (screen && screen->onKey(*event)) {
            event->accept();
            return;
        }
        ui::PageLayer::keyPressEvent(event);
    }
    void resizeEvent(QResizeEvent*) override {
        if (screen) screen->setGeometry(rect());
    }
};

}  // namespace

QString settingsSectionName(shell_slots::SettingsSection section) {
    return QString::fromLatin1(kNames[static_cast<int>(section)]);
}

QString toString(shell_slots::SettingsSection section) {
    return QStringLiteral("SettingsSection.") + settingsSectionName(section);
}

std::optional<shell_slots::SettingsSection> settingsSectionFromName(const QString& name) {
    for (int i = 0; i < shell_slots::kSettingsSectionCount; ++i)
        if (name == QLatin1String(kNames[i])) return static_cast<shell_slots::SettingsSection>(i);
    return std::nullopt;
}

ui::AppIconName settingsSectionIcon(shell_slots::SettingsSection section) {
    using I = ui::AppIconName;
    switch (section) {
        case shell_slots::SettingsSection::account:
            return I::userCircle;
        case shell_slots::SettingsSection::voice:
            return I::microphone;
        case shell_slots::SettingsSection::controls:
            return I::keyboard;
        case shell_slots::SettingsSection::devices:
            return I::headphones;
        case shell_slots::SettingsSection::sounds:
            return I::speakerHigh;
        case shell_slots::SettingsSection::notifications:
            return I::bell;
        case shell_slots::SettingsSection::appearance:
            return I::palette;
        case shell_slots::SettingsSection::folders:
            return I::folders;
        case shell_slots::SettingsSection::ai:
            return I::compass;
        case shell_slots::SettingsSection::sessions:
            return I::devices;
        case shell_slots::SettingsSection::stickers:
            return I::sticker;
        case shell_slots::SettingsSection::privacy:
            return I::lockKey;
        case shell_slots::SettingsSection::support:
            return I::help;
    }
    return I::help;
}

std::pair<QString, QString> settingsSectionHeading(const i18n::Translator& tr,
                                                   shell_slots::SettingsSection section) {
    const Heading keys = headingKeys(section);
    return {tr.t(keys.title), tr.t(keys.note)};
}

std::vector<shell_slots::SettingsSection> settingsNavSections(bool guest, bool phone, bool folders) {
    using S = shell_slots::SettingsSection;
    if (guest) return {S::voice, S::devices, S::sounds};
    std::vector<S> out = {S::account, S::voice};
    if (!phone) out.push_back(S::controls);
    for (S s : {S::devices, S::sounds, S::notifications, S::appearance}) out.push_back(s);
    if (folders) out.push_back(S::folders);
    for (S s : {S::ai, S::sessions, S::stickers, S::privacy, S::support}) out.push_back(s);
    return out;
}

QString SettingsLayout::toString() const {
    return QStringLiteral("SettingsLayout(inset: %1, column: %2, stacked: %3)")
        .arg(inset)
        .arg(column)
        .arg(stacked ? QStringLiteral("true") : QStringLiteral("false"));
}

SettingsLayout settingsLayoutFor(double width) {
    SettingsLayout out;
    out.column = std::min(width - 96, 720.0);
    out.inset = 48;
    if (out.column < 560) {
        out.column = std::min(width - 48, 720.0);
        out.inset = 24;
    }
    if (out.column < 320) out.column = 320;
    out.stacked = out.column < 520;
    return out;
}

state::PlugTable<shell_slots::SettingsSection, QWidget*(QWidget* parent)> settingsSectionMakers;

QWidget* makeSettingsSection(shell_slots::SettingsSection section, QWidget* parent) {
    if (QWidget* made = settingsSectionMakers(section, parent)) return made;
    auto* card = ui::makeNamedPlaceholderCard(
        QStringLiteral("settings-section-placeholder:") + settingsSectionName(section),
        headingKeys(section).title, i18n::trKey("shell.slot.note"), parent);
    card->setMinimumHeight(240);
    return card;
}

// --- route ---

const state::NotifierProvider<SettingsRoute> settingsRouteProvider("settingsRouteProvider");

void SettingsRoute::opened(ui::Layer* route) {
    if (!mounted()) return;
    route_ = route;
    setState({true, std::nullopt, state().serial});
}

void SettingsRoute::closed(ui::Layer* route) {
    if (!mounted() || route_.data() != route || !route) return;
    route_ = nullptr;
    setState({false, std::nullopt, state().serial});
}

void SettingsRoute::request(shell_slots::SettingsSection section) {
    if (!mounted()) return;
    setState({state().isOpen, section, state().serial + 1});
}

bool SettingsRoute::close() {
    if (!route_ || route_->isClosed() || !route_->parentWidget()) return false;
    QPointer<ui::Layer> route = route_;
    // What was opened over the settings goes with them, so no dialog of theirs is left over the next screen.
    if (auto* host = dynamic_cast<ui::LayerHost*>(route->parentWidget())) {
        const std::vector<ui::Layer*> layers = host->layers();
        bool above = false;
        std::vector<QPointer<ui::Layer>> over;
        for (ui::Layer* layer : layers) {
            if (layer == route)
                above = true;
            else if (above)
                over.emplace_back(layer);
        }
        for (auto it = over.rbegin(); it != over.rend(); ++it)
            if (*it && !(*it)->isClosed()) (*it)->close();
    }
    if (route && !route->isClosed()) route->close();
    return true;
}

namespace {

// The navigation's footer: the version and the credits.
QString footerText(const i18n::Translator& tr) {
    const QString version = config::AppIdentity::version();
    QStringList footer;
    footer << (version.isEmpty() ? QString() : QStringLiteral("talemo ") + version)
           << tr.t("settings.about.twemoji") << tr.t("settings.about.dbip");
    footer.removeAll(QString());
    return footer.join(QStringLiteral(" · "));
}

SettingsLayer* pushSettings(QWidget* context, shell_slots::SettingsSection section) {
    QToolTip::hideText();
    auto* layer = new SettingsLayer;
    // On the desktop the route sits under the window's title bar, which stays usable while it is open.
    layer->setBelowTitleBar(!platform::isMobileShell(context));
    ui::envOf(context).layers().push(layer);
    layer->screen = new SettingsScreen(section, layer, layer);
    layer->screen->setGeometry(layer->rect());
    layer->screen->show();
    layer->screen->setFocus(Qt::OtherFocusReason);
    // The route fades in over the short transition and leaves over it too (at once under reduced motion).
    layer->fadeIn();
    return layer;
}

}  // namespace

QCoro::Task<> showSettingsModal(QWidget* context, std::optional<shell_slots::SettingsSection> section) {
    QPointer<QWidget> from(context);
    if (!from) co_return;
    const shell_slots::SettingsSection shown = section.value_or(shell_slots::SettingsSection::account);
    state::ProviderContainer* before = ui::envOf(from).container();
    if (!before) co_return;
    if (shown == shell_slots::SettingsSection::account) {
        const std::optional<QString> userId = before->read(accounts::selfUserIdProvider);
        if (userId && !before->read(accounts::userProfileProvider(*userId)).value()) {
            auto waiting = accounts::prefetchProfile(from, *userId);
            co_await std::move(waiting);
            if (!from) co_return;
        }
    }
    if (!from) co_return;
    if (platform::isMobileShell(from)) {
        SettingsLayer* page = pushSettings(from, shown);
        auto done = page->result<bool>();
        co_await std::move(done);
        co_return;
    }
    // Read again after the wait: the window may show another account by now.
    state::ProviderContainer* graph = ui::envOf(from).container();
    if (!graph) co_return;
    SettingsRoute& route = graph->read(settingsRouteProvider.notifier());
    if (route.route()) {
        route.request(shown);
        co_return;
    }
    SettingsLayer* layer = pushSettings(from, shown);
    route.opened(layer);
    QObject::connect(layer, &ui::Layer::closed, layer, [alive = route.aliveToken(), r = &route, layer] {
        if (alive.alive()) r->closed(layer);
    });
    auto done = layer->result<bool>();
    co_await std::move(done);
}

void registerSettingsOpener() {
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::settings,
        [](state::ProviderContainer&, QWidget* from, const shell_slots::ShellSlotArgs& args) {
            const auto section = settingsSectionFromName(args.section);
            state::spawnFor(from)(
                showSettingsModal(from, section.value_or(shell_slots::SettingsSection::account)),
                QStringLiteral("settings.open"));
        });
}

// --- screen ---

SettingsScreen::SettingsScreen(shell_slots::SettingsSection section, ui::Layer* route, QWidget* parent)
    : ui::Screen(parent), category_(section), route_(route) {
    setObjectName(QStringLiteral("settings-screen"));
    setFocusPolicy(Qt::StrongFocus);
    bindWhenPlaced();
}

SettingsScreen::~SettingsScreen() {
    if (watchId_) ui::HardwareKeyboard::remove(watchId_);
    // A running self-test never outlives the settings. The stop outlives the screen going now: it is not
    // owned by it, so a stop that fails is still logged.
    if (selfTest_ && selfTestAlive_.alive())
        state::spawn(selfTest_->stop(), QStringLiteral("settings.selfTest.stop"));
}

bool SettingsScreen::phone() const {
    return platform::isMobileShell(this);
}

void SettingsScreen::bind() {
    state::ProviderContainer& c = container();
    selfTest_ = &c.read(micSelfTestProvider.notifier());
    selfTestAlive_ = selfTest_->aliveToken();
    QPointer<SettingsScreen> self(this);
    watchId_ = ui::HardwareKeyboard::add(
        [self](const QKeyEvent& event) { return self && self->watchCapture(event); });
    accounts::holdProfileDraft(c, this);
    preferences::holdAccountNameDraft(c, this);
    watch(i18n::translatorProvider);
    watch(state::select(accounts::authControllerProvider,
                        [](const accounts::AuthState& s) { return s.user && s.user->guestAccount; }));
    watch(state::select(folders::dmFoldersControllerProvider,
                        [](const folders::DmFoldersState& s) { return s.loaded; }));
    watch(settingsRouteProvider);
    // The support entry carries the unseen staff answers.
    watch(state::select(support::supportControllerProvider,
                        [](const support::SupportState& s) { return s.unreadCount(); }));
    lastSerial_ = c.read(settingsRouteProvider).serial;
    category_ = resolve(category_);
    // The first section's data, after the first frame.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->isVisible()) self->ensureSectionData(self->category_);
        },
        Qt::QueuedConnection);
    refresh();
}

shell_slots::SettingsSection SettingsScreen::resolve(shell_slots::SettingsSection section) const {
    const accounts::AuthState& auth = read(accounts::authControllerProvider);
    if (auth.user && auth.user->guestAccount) {
        if (section == shell_slots::SettingsSection::voice ||
            section == shell_slots::SettingsSection::devices ||
            section == shell_slots::SettingsSection::sounds)
            return section;
        return shell_slots::SettingsSection::voice;
    }
    if (section == shell_slots::SettingsSection::folders &&
        !read(folders::dmFoldersControllerProvider).loaded)
        return shell_slots::SettingsSection::account;
    return section;
}

void SettingsScreen::selectCategory(shell_slots::SettingsSection section) {
    category_ = section;
    markDirty();
    ensureSectionData(section);
}

void SettingsScreen::ensureSectionData(shell_slots::SettingsSection section) {
    ++loads_[static_cast<int>(section)];
    if (!bound()) return;
    state::ProviderContainer& c = container();
    if (section == shell_slots::SettingsSection::account) {
        if (const auto userId = c.read(accounts::selfUserIdProvider)) accounts::refreshProfile(c, *userId);
    }
    if (section == shell_slots::SettingsSection::privacy || section == shell_slots::SettingsSection::account)
        state::spawnFor(this)(c.read(preferences::privacyControllerProvider.notifier()).load(),
                              QStringLiteral("settings privacy.load"));
}

bool SettingsScreen::watchCapture(const QKeyEvent& event) {
    if (event.type() != QEvent::KeyPress || event.key() != Qt::Key_Escape || event.isAutoRepeat())
        return false;
    if (!bound() || !route_ || route_->isClosed()) return false;
    if (container().read(preferences::keyBindCaptureProvider) >= 1) {
        passedToCapture_ = SeenKey{&event, event.timestamp()};
        return false;
    }
    if (ui::envOf(route_).layers().top() != route_) return false;
    usedToClose_ = SeenKey{&event, event.timestamp()};
    pop();
    return true;
}

bool SettingsScreen::onKey(const QKeyEvent& event) {
    if (event.type() != QEvent::KeyPress || event.key() != Qt::Key_Escape || event.isAutoRepeat())
        return false;
    if (passedToCapture_ && passedToCapture_->matches(event)) {
        passedToCapture_.reset();
        return true;
    }
    if (usedToClose_ && usedToClose_->matches(event)) {
        usedToClose_.reset();
        return true;
    }
    pop();
    return true;
}

void SettingsScreen::pop() {
    if (route_ && !route_->isClosed()) route_->close();
}

void SettingsScreen::refresh() {
    if (!bound()) return;
    const SettingsRouteState& route = read(settingsRouteProvider);
    if (route.serial != lastSerial_) {
        lastSerial_ = route.serial;
        if (route.section) {
            category_ = resolve(*route.section);
            ensureSectionData(category_);
        }
    }
    const bool onPhone = phone();
    if (!built_ || onPhone != phoneBuilt_) build();
    const i18n::Translator tr = read(i18n::translatorProvider);
    if (tr.language() != textsLanguage_) retranslate(tr);
    rebuildNav();
    showBody();
    applyLayout();
}

void SettingsScreen::build() {
    built_ = true;
    phoneBuilt_ = phone();
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    delete layout();
    rows_.clear();
    navShown_.clear();
    bodyShown_.reset();
    body_ = nullptr;
    nav_ = nullptr;
    heading_ = nullptr;
    phoneTitle_ = nullptr;
    title_ = nullptr;
    logoutText_ = nullptr;
    footer_ = nullptr;
    close_ = nullptr;
    back_ = nullptr;
    const i18n::Translator tr = read(i18n::translatorProvider);
    textsLanguage_ = tr.language();
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QPointer<SettingsScreen> self(this);
    if (!phoneBuilt_) {
        // The navigation panel, scrolling as a whole when the window is short.
        auto* navScroll = new QScrollArea;
        navScroll->setObjectName(QStringLiteral("settings-nav"));
        navScroll->setFrameShape(QFrame::NoFrame);
        navScroll->setWidgetResizable(true);
        navScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        navScroll->setFixedWidth(kNavWidth);
        // The kit's thin bar, also where a large interface scale makes the panel scroll.
        ui::styleThinScrollBar(navScroll->verticalScrollBar(), ui::tokensOf(this).step(700));
        navScroll->viewport()->setAutoFillBackground(false);
        nav_ = new QWidget;
        nav_->setAutoFillBackground(false);
        auto* navColumn = new QVBoxLayout(nav_);
        navColumn->setContentsMargins(12, 20, 12, 14);
        navColumn->setSpacing(2);
        title_ =
            new ui::TextBox(tr.t("settings.title"), ui::TextStyle::of(18, 600).lines(1).ink(ui::Ink::text));
        title_->setObjectName(QStringLiteral("settings-title"));
        auto* titleRow = new QHBoxLayout;
        titleRow->setContentsMargins(10, 0, 10, 0);
        titleRow->addWidget(title_);
        navColumn->addLayout(titleRow);
        navColumn->addSpacing(12);
        auto* rowsBox = new QWidget;
        navRows_ = new QVBoxLayout(rowsBox);
        navRows_->setContentsMargins(0, 0, 0, 0);
        navRows_->setSpacing(2);
        navColumn->addWidget(rowsBox);
        navColumn->addStretch(1);
        auto* logout = new ui::ChromeButton;
        logout->setObjectName(QStringLiteral("settings-nav:logout"));
        logout->setRadius(8);
        logout->setMinimumHeight(36);
        logout->contentLayout()->setContentsMargins(10, 0, 10, 0);
        logout->contentLayout()->setSpacing(10);
        auto* outIcon = new ui::AppIcon(ui::AppIconName::signOut, 18);
        outIcon->setFixedSize(18, 18);
        outIcon->setInk(ui::Ink::dangerInk);
        outIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
        logout->contentLayout()->addWidget(outIcon);
        logoutText_ = new ui::TextBox(tr.t("settings.account.logout"),
                                      ui::TextStyle::of(14, 500).lines(1).ink(ui::Ink::dangerInk));
        logoutText_->setAttribute(Qt::WA_TransparentForMouseEvents);
        logout->contentLayout()->addWidget(logoutText_, 1, Qt::AlignVCenter);
        logout->setOnTap([self] {
            if (!self) return;
            state::ProviderContainer* graph = &self->container();
            auto& accounts = graph->read(accounts::accountsControllerProvider.notifier());
            self->pop();
            const state::Owner owner(self.data());
            state::spawnFor(owner)(accounts.logoutCurrent(), QStringLiteral("settings.logout"));
        });
        navColumn->addWidget(logout);
        auto* footerTap = new ui::ChromeButton;
        footerTap->setObjectName(QStringLiteral("settings-footer"));
        footerTap->setRadius(6);
        footerTap->contentLayout()->setContentsMargins(10, 6, 10, 0);
        footer_ = new ui::TextBox(footerText(tr), ui::TextStyle::of(11.5).ink(ui::Ink::n500));
        footer_->setAttribute(Qt::WA_TransparentForMouseEvents);
        footerTap->contentLayout()->addWidget(footer_, 1);
        footerTap->setOnTap(
            [] { QDesktopServices::openUrl(QUrl(QStringLiteral("https://github.com/jdecked/twemoji"))); });
        navColumn->addWidget(footerTap);
        navScroll->setWidget(nav_);
        // The scroll area fills what it holds by default: the screen's own ground shows through instead.
        nav_->setAutoFillBackground(false);
        outer->addWidget(navScroll);
    }
    content_ = new QWidget;
    auto* contentColumn = new QVBoxLayout(content_);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    header_ = new QWidget;
    header_->setObjectName(QStringLiteral("settings-header"));
    auto* headRow = new QHBoxLayout(header_);
    headRow->setSpacing(12);
    if (phoneBuilt_) {
        headRow->setContentsMargins(8, 8, 16, 8);
        back_ = new SettingsIconButton(ui::AppIconName::caretLeft,
                                       [self] {
                                           if (self) self->pop();
                                       },
                                       tr.t("common.back"), {.boxSize = 44, .iconSize = 20});
        back_->setObjectName(QStringLiteral("settings-back"));
        headRow->addWidget(back_);
        phoneTitle_ = new ui::TextBox({}, ui::TextStyle::of(20, 500).lines(1).ink(ui::Ink::text));
        phoneTitle_->setObjectName(QStringLiteral("settings-page-title"));
        headRow->addWidget(phoneTitle_, 1, Qt::AlignVCenter);
    } else {
        headRow->setContentsMargins(48, 28, 24, 12);
        auto* texts = new QWidget;
        headTexts_ = new QVBoxLayout(texts);
        headTexts_->setContentsMargins(0, 0, 0, 0);
        headRow->addWidget(texts, 1, Qt::AlignTop);
        auto* closeBox = new QWidget;
        auto* closeColumn = new QVBoxLayout(closeBox);
        closeColumn->setContentsMargins(0, 0, 0, 0);
        closeColumn->setSpacing(4);
        close_ = new ui::ChromeButton;
        auto* close = close_;
        close->setObjectName(QStringLiteral("settings-close"));
        close->setCircle(true);
        close->setFixedSize(36, 36);
        close->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.step(700)); });
        close->setTooltip(tr.t("common.close"));
        auto* cross = new ui::AppIcon(ui::AppIconName::x, 16);
        cross->setFixedSize(16, 16);
        cross->setInk(ui::Ink::n400);
        cross->setAttribute(Qt::WA_TransparentForMouseEvents);
        close->contentLayout()->addWidget(cross, 0, Qt::AlignCenter);
        close->setOnState([cross](const ui::ChromeState& s) {
            cross->setInk(s.hovered || s.pressed ? ui::Ink::text : ui::Ink::n400);
        });
        close->setOnTap([self] {
            if (self) self->pop();
        });
        closeColumn->addWidget(close, 0, Qt::AlignHCenter);
        auto* esc = new ui::TextBox(QStringLiteral("Esc"), ui::TextStyle::of(11).lines(1).ink(ui::Ink::n500));
        esc->setObjectName(QStringLiteral("settings-close-caption"));
        closeColumn->addWidget(esc, 0, Qt::AlignHCenter);
        headRow->addWidget(closeBox, 0, Qt::AlignTop);
    }
    contentColumn->addWidget(header_);
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("settings-scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui::styleThinScrollBar(scroll_->verticalScrollBar(), ui::tokensOf(this).step(700));
    scroll_->viewport()->setAutoFillBackground(false);
    column_ = new QWidget;
    column_->setAutoFillBackground(false);
    auto* columnRow = new QHBoxLayout(column_);
    columnRow->setContentsMargins(48, 8, 0, 32);
    columnRow->setSpacing(0);
    jump_ = new shell_slots::SettingsJump([self](shell_slots::SettingsSection s) {
        if (self) self->selectCategory(s);
    });
    auto* jumpColumn = new QVBoxLayout(jump_);
    jumpColumn->setContentsMargins(0, 0, 0, 0);
    columnRow->addWidget(jump_, 0, Qt::AlignTop);
    columnRow->addStretch(1);
    scroll_->setWidget(column_);
    column_->setAutoFillBackground(false);
    contentColumn->addWidget(scroll_, 1);
    outer->addWidget(content_, 1);
}

void SettingsScreen::retranslate(const i18n::Translator& tr) {
    textsLanguage_ = tr.language();
    if (title_) title_->setText(tr.t("settings.title"));
    if (logoutText_) logoutText_->setText(tr.t("settings.account.logout"));
    if (footer_) footer_->setText(footerText(tr));
    if (close_) close_->setTooltip(tr.t("common.close"));
    if (back_) back_->setTooltip(tr.t("common.back"));
    // The rows and the heading are made again with the new texts.
    navShown_.clear();
    headingShown_.reset();
}

void SettingsScreen::rebuildNav() {
    if (phoneBuilt_ || !navRows_) return;
    const bool guest = [&] {
        const accounts::AuthState& a = read(accounts::authControllerProvider);
        return a.user && a.user->guestAccount;
    }();
    const auto sections =
        settingsNavSections(guest, false, read(folders::dmFoldersControllerProvider).loaded);
    const i18n::Translator tr = read(i18n::translatorProvider);
    if (sections != navShown_) {
        navShown_ = sections;
        for (auto& [s, row] : rows_) delete row;
        rows_.clear();
        QPointer<SettingsScreen> self(this);
        for (shell_slots::SettingsSection s : sections) {
            auto* row = new ui::ChromeButton;
            row->setObjectName(QStringLiteral("settings-nav:") + settingsSectionName(s));
            row->setRadius(8);
            row->setMinimumHeight(36);
            row->contentLayout()->setContentsMargins(10, 0, 10, 0);
            row->contentLayout()->setSpacing(10);
            auto* icon = new ui::AppIcon(settingsSectionIcon(s), 18);
            icon->setObjectName(QStringLiteral("settings-nav-icon"));
            icon->setFixedSize(18, 18);
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->contentLayout()->addWidget(icon);
            auto* label =
                new ui::TextBox(settingsSectionHeading(tr, s).first, ui::TextStyle::of(14, 500).lines(1));
            label->setObjectName(QStringLiteral("settings-nav-label"));
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->contentLayout()->addWidget(label, 1, Qt::AlignVCenter);
            if (s == shell_slots::SettingsSection::support) {
                auto* badge = new ui::CountBadge(0, {}, row);
                badge->setObjectName(QStringLiteral("settings-nav-count"));
                badge->setAttribute(Qt::WA_TransparentForMouseEvents);
                badge->hide();
                row->contentLayout()->addWidget(badge, 0, Qt::AlignVCenter);
            }
            row->setOnTap([self, s] {
                if (self) self->selectCategory(s);
            });
            navRows_->addWidget(row);
            rows_.emplace_back(s, row);
        }
    }
    for (auto& [s, row] : rows_) {
        const bool active = s == category_;
        row->setActive(active);
        row->setBackgroundOf([active](const ui::Tokens& t) {
            return active ? std::optional<QColor>(t.surface) : std::nullopt;
        });
        if (auto* icon = row->findChild<ui::AppIcon*>(QStringLiteral("settings-nav-icon")))
            icon->setInk(active ? ui::Ink::accent : ui::Ink::n400);
        if (auto* label = row->findChild<ui::TextBox*>(QStringLiteral("settings-nav-label")))
            label->setStyle(ui::TextStyle::of(14, 500).lines(1).ink(active ? ui::Ink::text : ui::Ink::n400));
        if (auto* badge = row->findChild<ui::CountBadge*>(QStringLiteral("settings-nav-count"))) {
            const auto unread = read(support::supportControllerProvider).unreadCount();
            badge->setCount(static_cast<int>(std::min<std::int64_t>(unread, 999)));
            badge->setVisible(unread > 0);
        }
    }
}

void SettingsScreen::showBody() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const auto [title, note] = settingsSectionHeading(tr, category_);
    if (phoneTitle_) phoneTitle_->setText(title);
    if (headTexts_ && !phoneBuilt_ && (headingShown_ != category_ || !heading_)) {
        headingShown_ = category_;
        delete heading_;
        heading_ = settingsSectionTitle(title, note);
        heading_->setObjectName(QStringLiteral("settings-heading"));
        headTexts_->addWidget(heading_);
    }
    if (bodyShown_ == category_ && body_) return;
    if (!body_ && !firstBodyDue_) {
        // The first section is built in an event of its own, after the one that built the frame: the two
        // builds in one event held the UI thread for a frame and more at a large scale. The opening fade
        // shows the window's last picture meanwhile.
        firstBodyDue_ = true;
        markDirty();
        return;
    }
    bodyShown_ = category_;
    delete body_;
    body_ = makeSettingsSection(category_, jump_);
    body_->setProperty("settingsSection", settingsSectionName(category_));
    jump_->layout()->addWidget(body_);
    body_->show();
    ui::bindPlacedScreens(body_);
    if (scroll_) scroll_->verticalScrollBar()->setValue(0);
}

void SettingsScreen::applyLayout() {
    if (!content_ || !column_ || !jump_) return;
    if (phoneBuilt_) {
        column_->layout()->setContentsMargins(16, 4, 16, 24);
        jump_->setFixedWidth(std::max(0, width() - 32));
        return;
    }
    const SettingsLayout l = settingsLayoutFor(std::max(0, width() - kNavWidth));
    const int inset = static_cast<int>(l.inset);
    column_->layout()->setContentsMargins(inset, 8, inset, 32);
    jump_->setFixedWidth(static_cast<int>(l.column));
    if (header_) header_->layout()->setContentsMargins(inset, 28, 24, 12);
}

void SettingsScreen::resizeEvent(QResizeEvent* event) {
    ui::Screen::resizeEvent(event);
    applyLayout();
}

void SettingsScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ui::Tokens& t = ui::tokensOf(this);
    p.fillRect(rect(), t.bg);
    if (!phoneBuilt_ && built_) {
        p.fillRect(QRect(0, 0, kNavWidth, height()), t.headerSurface);
        p.fillRect(QRect(kNavWidth - 1, 0, 1, height()), t.divider);
    }
}

}  // namespace talemo::settings
