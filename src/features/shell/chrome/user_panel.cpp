#include "features/shell/chrome/user_panel.h"
#include "features/preferences/privacy/privacy_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/support/support_controller.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/net_providers.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/servers/server_display_names.h"
#include "features/shell/chrome/chrome_metrics.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::shell {

namespace {

using Panel = UserPanelMetrics;

// A circle in the danger colour with a border in the panel ground.
class PanelDot : public QWidget {
public:
    PanelDot(const QString& key, qreal border, QWidget* parent) : QWidget(parent), border_(border) {
        setObjectName(key);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (border_ > 0) {
            p.setPen(QPen(t.sunken, border_));
        } else {
            p.setPen(Qt::NoPen);
        }
        p.setBrush(t.danger);
        p.drawEllipse(QRectF(rect()).adjusted(border_ / 2, border_ / 2, -border_ / 2, -border_ / 2));
    }

private:
    qreal border_;
};

// The 2-pixel accent ring around the avatar while the user speaks, fading in and out over 150 ms.
class SpeakingRing : public QWidget {
public:
    explicit SpeakingRing(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("user-panel-speaking-ring"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        fade_ = std::make_unique<ui::Tween>([this](double v) {
            opacity_ = v;
            update();
        });
    }
    void setSpeaking(bool speaking) {
        const double target = speaking ? 1 : 0;
        if (speaking == speaking_ && (fade_->running() || opacity_ == target)) return;
        speaking_ = speaking;
        fade_->start(opacity_, target, std::chrono::milliseconds(150), ui::curves::linear);
    }
    double opacity() const { return opacity_; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (opacity_ <= 0) return;
        QPainter p(this);
        p.setOpacity(opacity_);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ui::tokensOf(this).accent, Panel::speakingRing));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    std::unique_ptr<ui::Tween> fade_;
    double opacity_ = 0;
    bool speaking_ = false;
};

constexpr int kDotReach = Panel::dotReach;

bool boolProperty(const QWidget* w, const char* name) {
    return w->property(name).toBool();
}

}  // namespace

UserPanelButton::UserPanelButton(const QString& key, QWidget* parent) : ChromeButton(parent) {
    setObjectName(key);
    setRadius(Panel::buttonRadius);
    setFeedback(ui::ChromeFeedback::underlay);
    setDimWhenDisabled(false);
    setGroundOf([this](const ui::ChromeState& s) -> std::optional<QColor> {
        if (s.active) return ui::tint(activeColour_, 0.16);
        return ChromeButton::groundFor(ui::tokensOf(this), s);
    });
    setOnState([this](const ui::ChromeState&) { update(); });
}

void UserPanelButton::set(Look look, ui::AppIconName icon, ui::AppIconName activeIcon, bool active,
                          QColor activeColour) {
    look_ = look;
    icon_ = icon;
    activeIcon_ = activeIcon;
    activeColour_ = activeColour;
    setFixedSize(look.width, Panel::buttonHeight);
    setActive(active);
    update();
}

void UserPanelButton::setDimmed(bool dimmed) {
    dimmed_ = dimmed;
    update();
}

void UserPanelButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (dimmed_) p.setOpacity(0.4);
    paintChrome(p);
    const ui::Tokens& t = ui::tokensOf(this);
    const ui::ChromeState s = state();
    QColor ink;
    if (s.active) {
        ink = ui::pillInk(t, activeColour_, t.sunken);
    } else {
        ink = (s.hovered || s.pressed) ? t.text : t.step(400);
    }
    ui::paintAppIcon(p, QRectF(rect()), s.active ? activeIcon_ : icon_, look_.icon, ink);
}

QString UserPanel::statusWord(const i18n::Translator& tr, bool invisible,
                              const std::optional<QString>& status) {
    if (invisible || status == QLatin1String("invisible")) return tr.t("status.invisible");
    if (status == QLatin1String("idle")) return tr.t("status.idle");
    if (status == QLatin1String("dnd")) return tr.t("dnd");
    return tr.t("status.online");
}

QString UserPanel::dotStatus(bool invisible, const std::optional<QString>& status) {
    if (invisible) return QStringLiteral("offline");
    return status.value_or(QStringLiteral("online"));
}

UserPanel::UserPanel(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("user-panel"));
    watch(accounts::authControllerProvider);
    watch(servers::selfServerNicknameProvider);
    watch(accounts::othersUnreadProvider);
    watch(state::select(voice::voiceControllerProvider,
                        [](const voice::VoiceUiState& s) { return s.recordingVoiceNote; }));
    watch(i18n::translatorProvider);
    watch(state::select(preferences::privacyControllerProvider,
                        [](const preferences::PrivacyState& s) { return s.invisible(); }));
    watch(preferences::settingsWriteFailedProvider);
    watch(state::select(support::supportControllerProvider,
                        [](const support::SupportState& s) { return s.unreadCount(); }));
    // A click on a staff reply's toast asks for the support section.
    watch(state::select(support::supportControllerProvider,
                        [](const support::SupportState& s) { return s.openRequestSeq; }));
    openRequests_ = read(support::supportControllerProvider).openRequestSeq;
    build();
    refresh();
}

UserPanel::~UserPanel() = default;

void UserPanel::build() {
    row_ = new QHBoxLayout(this);
    row_->setSpacing(0);
    profile_ = new ui::ChromeButton(this);
    profile_->setObjectName(QStringLiteral("user-panel-profile"));
    profile_->setRadius(Panel::radius);
    profile_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* content = profile_->contentLayout();
    content->setContentsMargins(0, Panel::profileTopBottom, Panel::profileRight, Panel::profileTopBottom);
    avatarBox_ = new QWidget(profile_);
    avatar_ = new ui::Avatar({}, avatarBox_);
    avatar_->setObjectName(QStringLiteral("user-panel-avatar"));
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    speakingRing_ = new SpeakingRing(avatarBox_);
    accountsDot_ =
        new PanelDot(QStringLiteral("user-panel-accounts-dot"), Panel::accountsDotBorder, avatarBox_);
    content->addWidget(avatarBox_, 0, Qt::AlignVCenter);
    content->addSpacing(Panel::avatarGap);
    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(Panel::lineGap);
    auto* nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(Panel::nameSpacing);
    name_ = new ui::TextBox({}, {}, profile_);
    name_->setObjectName(QStringLiteral("user-panel-name"));
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nameRow->addWidget(name_, 1);
    bars_ = new ui::SpeakingBars(ui::tokensOf(this).accent, Panel::barsHeight, Panel::barWidth, Panel::barGap,
                                 profile_);
    nameRow->addWidget(bars_, 0, Qt::AlignVCenter);
    lines->addLayout(nameRow);
    status_ = new ui::TextBox({}, {}, profile_);
    status_->setObjectName(QStringLiteral("user-panel-status"));
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lines->addWidget(status_);
    content->addLayout(lines, 1);
    row_->addWidget(profile_, 1);
    row_->addSpacing(Panel::buttonsGap);
    buttons_ = new QHBoxLayout;
    buttons_->setContentsMargins(0, 0, 0, 0);
    mute_ = new UserPanelButton(QStringLiteral("user-panel-mute"), this);
    deafen_ = new UserPanelButton(QStringLiteral("user-panel-deafen"), this);
    afk_ = new UserPanelButton(QStringLiteral("user-panel-afk"), this);
    settings_ = new UserPanelButton(QStringLiteral("open-settings"), this);
    settingsDot_ = new PanelDot(QStringLiteral("open-settings-dot"), 0, settings_);
    for (QWidget* b : {static_cast<QWidget*>(mute_), static_cast<QWidget*>(deafen_),
                       static_cast<QWidget*>(afk_), static_cast<QWidget*>(settings_)})
        buttons_->addWidget(b);
    row_->addLayout(buttons_);

    deafen_->setOnTap([this] { container().read(voice::voiceControllerProvider.notifier()).toggleDeafen(); });
    settings_->setOnTap(
        [this] { shell_slots::openShell(shell_slots::ShellOpener::settings, container(), settings_); });
}

bool UserPanel::event(QEvent* event) {
    // The sidebar voice slot sets the panel's form as properties.
    if (event->type() == QEvent::DynamicPropertyChange) markDirty();
    return Screen::event(event);
}

void UserPanel::refresh() {
    if (const int asked = read(support::supportControllerProvider).openRequestSeq; asked > openRequests_) {
        openRequests_ = asked;
        // While an update is forced nothing opens, not even from the logs view the cover leads to (it hides
        // the cover): the request is used up. The notice banner says whether it forces one.
        bool forced = false;
        for (const QObject* banner : window()->findChildren<QObject*>(QStringLiteral("platformNoticeBanner")))
            forced = forced || banner->property("updateForced").toBool();
        if (!forced) {
            shell_slots::ShellSlotArgs args;
            args.section = QStringLiteral("support");
            shell_slots::openShell(shell_slots::ShellOpener::settings, container(), settings_, args);
        }
    }
    const auto auth = read(accounts::authControllerProvider);
    user_ = auth.user;
    setVisible(user_.has_value());
    if (!user_) return;
    const contracts::AuthUser& user = *user_;
    const i18n::Translator tr = read(i18n::translatorProvider);
    // Every write of the settings failed so far: the changes live until the app closes. Told once; the next
    // change writes the whole record again.
    if (!toldWriteFailure_ && read(preferences::settingsWriteFailedProvider)) {
        toldWriteFailure_ = true;
        ui::ToastOptions notice;
        notice.kind = ui::StatusToastKind::notice;
        container().read(ui::statusToastsProvider.notifier()).show(tr.t("settings.writeFailed"), notice);
    }
    const ui::Tokens& t = ui::tokensOf(this);
    compact_ = boolProperty(this, "inVoice");
    const bool muted = boolProperty(this, "muted");
    const bool deafened = boolProperty(this, "deafened");
    const bool speaking = boolProperty(this, "speaking");
    const bool wide = boolProperty(this, "wide");
    // Invisible mode, as the privacy settings hold it (another device may turn it on).
    const bool invisible = read(preferences::privacyControllerProvider).invisible();
    const bool guest = user.guestAccount;

    const auto nickname = read(servers::selfServerNicknameProvider);
    name_->setText(nickname && !nickname->isEmpty() ? *nickname : user.username);
    name_->setStyle(
        compact_
            ? ui::TextStyle::of(Panel::compactName, 500, Panel::compactLineHeight).lines(1).ink(ui::Ink::text)
            : ui::TextStyle::of(Panel::name, 500).lines(1).ink(ui::Ink::text));
    // The guest session's channel is not known in this build: the bare guest line.
    status_->setText(guest ? tr.t("guest.subtitleBare") : statusWord(tr, invisible, user.status));
    status_->setStyle(compact_ ? ui::TextStyle::of(Panel::compactStatus, 400, Panel::compactLineHeight)
                                     .lines(1)
                                     .ink(ui::Ink::n400)
                               : ui::TextStyle::of(Panel::status).lines(1).ink(ui::Ink::n400));
    bars_->setVisible(speaking);

    const int size = compact_ ? Panel::compactAvatar : Panel::avatar;
    // The box leaves room above and on the left for the accounts dot, which sits 2 px outside the avatar.
    avatarBox_->setFixedSize(size + kDotReach, size + kDotReach);
    ui::AvatarSpec look;
    look.imageUrl = net::mediaObjectUrlIn(container(), user.avatarId);
    look.name = ui::Avatar::letterName(user.displayName, user.username);
    look.userId = user.id;
    look.size = size;
    look.status = dotStatus(invisible, user.status);
    look.dotSize = ui::Avatar::desktopDotSize(size);
    look.dotBorderColor = t.sunken;
    look.dotBorderWidth = size >= Panel::largeAvatarFrom ? Panel::largeDotBorder : Panel::dotBorder;
    avatar_->setSpec(look);
    avatar_->setGeometry(kDotReach, kDotReach, size, size);
    speakingRing_->setGeometry(kDotReach, kDotReach, size, size);
    static_cast<SpeakingRing*>(speakingRing_)->setSpeaking(speaking);
    accountsDot_->setGeometry(0, 0, Panel::accountsDot, Panel::accountsDot);
    accountsDot_->setVisible(read(accounts::othersUnreadProvider) > 0);
    accountsDot_->raise();

    // The guest's button does nothing on a click.
    if (guest) {
        profile_->setOnTap({});
    } else {
        profile_->setOnTap([this] { openOwnProfile(); });
    }
    profile_->contentLayout()->itemAt(1)->spacerItem()->changeSize(
        compact_ ? Panel::compactAvatarGap : Panel::avatarGap, 0);

    const bool large = wide && !compact_;
    const UserPanelButton::Look buttonLook =
        large ? UserPanelButton::Look{Panel::wideButtonWidth, Panel::wideButtonIcon}
              : UserPanelButton::Look{Panel::buttonWidth, Panel::buttonIcon};
    buttons_->setSpacing(compact_ ? Panel::compactButtonSpacing : 0);
    // While a voice note records, the mute slot is a sign that cannot be pressed: the recorder holds the
    // microphone.
    const bool recording = read(voice::voiceControllerProvider).recordingVoiceNote;
    if (recording) {
        mute_->set(buttonLook, ui::AppIconName::recordFill, ui::AppIconName::recordFill, true, t.danger);
        mute_->setTooltip(tr.t("voiceMsg.recordingMuted"));
    } else {
        mute_->set(buttonLook, ui::AppIconName::mic, ui::AppIconName::micSlash, muted, t.danger);
        mute_->setTooltip(tr.t(muted ? i18n::trKey("voice.unmute") : i18n::trKey("voice.mute")));
    }
    mute_->setDimmed(deafened && !recording);
    if (!recordingSign_) {
        recordingSign_ = new QWidget(mute_);
        recordingSign_->setObjectName(QStringLiteral("user-panel-recording"));
        recordingSign_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    recordingSign_->setGeometry(mute_->rect());
    recordingSign_->setVisible(recording);
    if (deafened || recording) {
        mute_->setOnTap({});
    } else {
        mute_->setOnTap([this] { container().read(voice::voiceControllerProvider.notifier()).toggleMute(); });
    }
    deafen_->set(buttonLook, ui::AppIconName::headphones, ui::AppIconName::speakerSlash, deafened, t.danger);
    deafen_->setTooltip(tr.t(deafened ? i18n::trKey("undeafen") : i18n::trKey("deafen")));
    const bool idle = user.status == QLatin1String("idle");
    afk_->set(buttonLook, ui::AppIconName::moon, ui::AppIconName::moonFill, idle, t.afk);
    afk_->setTooltip(tr.t(idle ? i18n::trKey("afk.turnOff") : i18n::trKey("afk.turnOn")));
    afk_->setVisible(wide && !guest);
    afk_->setOnTap([this, idle] {
        auto& auth = container().read(accounts::authControllerProvider.notifier());
        // The status is the account's: it is set whether or not the panel stays.
        const state::Owner owner(auth.aliveToken());
        state::spawnFor(owner)(auth.setManualStatus(idle ? QStringLiteral("online") : QStringLiteral("idle")),
                               QStringLiteral("userPanel.afk"));
    });
    settings_->set(buttonLook, ui::AppIconName::settings, ui::AppIconName::settings, false, t.danger);
    settings_->setTooltip(tr.t("userSettings"));
    // Unseen answers of the support staff.
    settingsDot_->setGeometry(buttonLook.width - Panel::settingsDotInset - Panel::settingsDot,
                              Panel::settingsDotInset, Panel::settingsDot, Panel::settingsDot);
    settingsDot_->setVisible(!guest && read(support::supportControllerProvider).unreadCount() > 0);

    row_->itemAt(1)->spacerItem()->changeSize(compact_ ? Panel::compactButtonsGap : Panel::buttonsGap, 0);
    if (compact_) {
        row_->setContentsMargins(Panel::compactSide, Panel::compactTopBottom, Panel::compactSide,
                                 Panel::compactTopBottom);
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        row_->setContentsMargins(Panel::left, 0, Panel::right, 0);
        setFixedHeight(Panel::height);
    }
    row_->invalidate();
    update();
}

void UserPanel::openOwnProfile() {
    if (!user_) return;
    // The panel itself is the anchor of what opens from the user.
    shell_slots::ShellSlotArgs args;
    args.userId = user_->id;
    shell_slots::openShell(shell_slots::ShellOpener::ownProfileCard, container(), this, args);
}

void UserPanel::paintEvent(QPaintEvent*) {
    if (compact_) return;
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.fillRect(rect(), t.sunken);
    p.fillRect(QRectF(0, 0, width(), 1), t.divider);
}

}  // namespace talemo::shell
