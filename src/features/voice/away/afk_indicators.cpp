#include "features/voice/away/afk_indicators.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/provider_container.h"
#include "core/state/ref.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "features/voice/away/afk_metrics.h"
#include "features/voice/mic/mic_gate.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::voice {

namespace {

AfkMetrics::ReturnLook lookOf(AfkReturnSize size) {
    switch (size) {
        case AfkReturnSize::banner:
            return AfkMetrics::bannerReturn;
        case AfkReturnSize::pill:
            return AfkMetrics::pillReturn;
        case AfkReturnSize::strip:
            break;
    }
    return AfkMetrics::stripReturn;
}

constexpr qreal kPulseSpread = AfkMetrics::pulseSpread;
constexpr std::chrono::milliseconds kPulseCycle{1600};

}  // namespace

const state::Provider<bool> afkSilencesProvider("afkSilencesProvider", [](state::Ref& ref) {
    const bool away = ref.watch(afkProvider);
    return away && resolveMicGateMode(ref.watch(preferences::settingsControllerProvider).voiceMode) ==
                       MicGateMode::vad;
});

const state::Provider<bool> afkSpeakingProvider("afkSpeakingProvider", [](state::Ref& ref) {
    // The voice state is watched only while away silences the microphone.
    if (!ref.watch(afkSilencesProvider)) return false;
    return ref.watch(voiceControllerProvider).afkSpeaking;
});

QSet<QString> afkUsersOf(const servers::ServerMembersState& members, bool selfAway,
                         const std::optional<QString>& selfId) {
    QSet<QString> out;
    for (const auto& member : members.members)
        if (member.status == QLatin1String("idle")) out.insert(member.id);
    if (selfAway && selfId) out.insert(*selfId);
    return out;
}

const state::Provider<QSet<QString>> afkUsersProvider("afkUsersProvider", [](state::Ref& ref) {
    const auto& user = ref.watch(accounts::authControllerProvider).user;
    const std::optional<QString> selfId = user ? std::optional<QString>(user->id) : std::nullopt;
    const bool away = ref.watch(afkProvider);
    // Without an open server nobody of it is away.
    if (!ref.select(servers::serversControllerProvider,
                    [](const servers::ServersState& s) { return bool(s.openServer); }))
        return afkUsersOf({}, away, selfId);
    return afkUsersOf(ref.watch(servers::serverMembersProvider), away, selfId);
});

void AfkReturnedToast::dismiss(int id) {
    if (state() == id) setState(std::nullopt);
}

const state::NotifierProvider<AfkReturnedToast> afkReturnedToastProvider("afkReturnedToastProvider");

QString afkReturnSizeName(AfkReturnSize size) {
    switch (size) {
        case AfkReturnSize::banner:
            return QStringLiteral("AfkReturnSize.banner");
        case AfkReturnSize::pill:
            return QStringLiteral("AfkReturnSize.pill");
        case AfkReturnSize::strip:
            break;
    }
    return QStringLiteral("AfkReturnSize.strip");
}

// ---- pulse

AfkPulse::AfkPulse(QWidget* child, qreal radius, int verticalRoom, QWidget* parent)
    : QWidget(parent), child_(child), radius_(radius) {
    setObjectName(QStringLiteral("afk-pulse"));
    auto* row = new QHBoxLayout(this);
    const int m = static_cast<int>(kPulseSpread);
    row->setContentsMargins(m, verticalRoom, m, verticalRoom);
    row->addWidget(child_);
    tween_ = std::make_unique<ui::Tween>([this](double t) {
        phase_ = t;
        update();
        if (t >= 1.0) cycle();
    });
}

AfkPulse::~AfkPulse() = default;

void AfkPulse::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    cycle();
    update();
}

void AfkPulse::cycle() {
    // Under reduced motion the animation rests at 0.7, where no ring shows.
    if (!active_ || !isVisible() || ui::reducedMotion()) {
        tween_->stop();
        phase_ = 0.7;
        return;
    }
    tween_->start(0.0, 1.0, kPulseCycle, ui::curves::linear);
}

void AfkPulse::showEvent(QShowEvent*) {
    cycle();
}

void AfkPulse::hideEvent(QHideEvent*) {
    tween_->stop();
}

void AfkPulse::paintEvent(QPaintEvent*) {
    if (!active_ || phase_ >= 0.7) return;
    const double e = ui::curves::easeOut.valueAt(phase_ / 0.7);
    const qreal spread = kPulseSpread * e;
    const double opacity = (1.0 - e) * 0.45;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF inner = QRectF(child_->geometry());
    QPainterPath band;
    band.addRoundedRect(inner.adjusted(-spread, -spread, spread, spread), radius_ + spread, radius_ + spread);
    QPainterPath hole;
    hole.addRoundedRect(inner, radius_, radius_);
    p.fillPath(band.subtracted(hole), ui::tint(ui::tokensOf(this).afk, opacity));
}

// ---- return button

AfkReturnButton::AfkReturnButton(AfkReturnSize size, QWidget* parent) : ChromeButton(parent), size_(size) {
    const AfkMetrics::ReturnLook look = lookOf(size);
    setFixedHeight(look.height);
    setRadius(look.radius);
    auto* content = contentLayout();
    content->setContentsMargins(look.inset, 0, look.inset, 0);
    content->setSpacing(AfkMetrics::returnSpacing);
    icon_ = new ui::AppIcon(ui::AppIconName::moonFill, look.icon, {}, this);
    label_ = new ui::TextBox(
        {},
        ui::TextStyle::of(size == AfkReturnSize::strip ? AfkMetrics::returnText : AfkMetrics::returnTextLarge,
                          AfkMetrics::returnWeight)
            .lines(1),
        this);
    content->addWidget(icon_, 0, Qt::AlignVCenter);
    content->addWidget(label_, 0, Qt::AlignVCenter);
    setOnTap([this] {
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            if (auto* screen = dynamic_cast<ui::Screen*>(w)) {
                screen->container().read(voiceControllerProvider.notifier()).setAfk(false);
                return;
            }
        }
    });
}

void AfkReturnButton::setLabel(const QString& text) {
    label_->setText(text);
}

void AfkReturnButton::paintEvent(QPaintEvent* event) {
    const auto& t = ui::tokensOf(this);
    // The ink is the away colour pulled toward the text so it reads on the ground it sits on.
    const QColor ink = ui::over(t.afk, t.text, 0.8);
    icon_->setColor(ink);
    label_->setStyle(ui::TextStyle::of(
                         size_ == AfkReturnSize::strip ? AfkMetrics::returnText : AfkMetrics::returnTextLarge,
                         AfkMetrics::returnWeight)
                         .lines(1)
                         .ink(ink));
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ui::tint(t.afk, 0.45), 1));
        p.setBrush(ui::tint(t.afk, 0.16));
        const qreal r = lookOf(size_).radius;
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }
    ChromeButton::paintEvent(event);
}

// ---- banner and pill

AfkBanner::AfkBanner(Form form, QWidget* parent) : Screen(parent), form_(form) {
    key_ = form == Form::banner ? QStringLiteral("afk-banner") : QStringLiteral("afk-pill");
    setObjectName(key_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(form == Form::banner ? AfkMetrics::bannerLeft : AfkMetrics::pillLeft, 0,
                            AfkMetrics::right, 0);
    row->setSpacing(AfkMetrics::spacing);
    moon_ = new ui::AppIcon(ui::AppIconName::moonFill, AfkMetrics::icon, {}, this);
    moon_->setObjectName(key_ + QStringLiteral("-moon"));
    wave_ = new ui::AppIcon(ui::AppIconName::waveform, AfkMetrics::icon, {}, this);
    wave_->setObjectName(key_ + QStringLiteral("-wave"));
    row->addWidget(moon_, 0, Qt::AlignVCenter);
    row->addWidget(wave_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(AfkMetrics::textSpacing);
    title_ = new ui::TextBox(
        {}, ui::TextStyle::of(AfkMetrics::titleText, AfkMetrics::titleWeight).ink(ui::Ink::text).lines(1),
        this);
    texts->addWidget(title_);
    if (form == Form::banner) {
        line_ =
            new ui::TextBox({}, ui::TextStyle::of(AfkMetrics::lineText).ink(ui::Ink::n300).lines(2), this);
        texts->addWidget(line_);
    }
    row->addLayout(texts, 1);
    button_ = new AfkReturnButton(form == Form::banner ? AfkReturnSize::banner : AfkReturnSize::pill);
    button_->setObjectName(key_ + QStringLiteral("-return"));
    const AfkReturnSize size = form == Form::banner ? AfkReturnSize::banner : AfkReturnSize::pill;
    // The pill is 42 high: its ring has room for part of its spread above and below the button.
    const int room = form == Form::banner ? static_cast<int>(kPulseSpread)
                                          : (AfkMetrics::pillHeight - lookOf(size).height) / 2;
    pulse_ = new AfkPulse(button_, lookOf(size).radius, room, this);
    row->addWidget(pulse_, 0, Qt::AlignVCenter);
    if (form == Form::banner)
        setMinimumHeight(AfkMetrics::bannerMinHeight);
    else
        setFixedHeight(AfkMetrics::pillHeight);
    watch(afkSilencesProvider);
    watch(afkSpeakingProvider);
    watch(i18n::translatorProvider);
    refresh();
}

void AfkBanner::refresh() {
    const bool silenced = read(afkSilencesProvider);
    setVisible(silenced);
    if (!silenced) return;
    speaking_ = read(afkSpeakingProvider);
    const auto& tr = read(i18n::translatorProvider);
    moon_->setVisible(!speaking_);
    wave_->setVisible(speaking_);
    title_->setText(speaking_ ? tr.t("voice.afk.banner.speaking") : tr.t("voice.afk.banner.title"));
    if (line_)
        line_->setText(speaking_ ? tr.t("voice.afk.banner.speakingHint") : tr.t("voice.afk.banner.vadOff"));
    button_->setLabel(tr.t("voice.afk.off"));
    pulse_->setActive(speaking_);
    update();
}

void AfkBanner::paintEvent(QPaintEvent*) {
    const auto& t = ui::tokensOf(this);
    moon_->setColor(t.afk);
    wave_->setColor(t.afk);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool banner = form_ == Form::banner;
    const double fill = speaking_ ? 0.14 : (banner ? 0.09 : 0.12);
    const double line = speaking_ ? 0.7 : (banner ? 0.35 : 0.4);
    p.setPen(QPen(ui::tint(t.afk, line), 1));
    p.setBrush(ui::blend(ui::tint(t.afk, fill), t.surface));
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = banner ? AfkMetrics::bannerRadius : box.height() / 2;
    p.drawRoundedRect(box, radius, radius);
}

// ---- back-from-away notice

namespace {

// The notice's card: a moon, the text and the button that keeps the user away.
class AfkToastCard : public QWidget {
public:
    explicit AfkToastCard(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("afk-toast")); }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ui::tint(t.afk, 0.35), 1));
        p.setBrush(ui::blend(ui::tint(t.afk, 0.09), t.surface));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), AfkMetrics::toastRadius,
                          AfkMetrics::toastRadius);
    }
};

}  // namespace

AfkReturnedToastHost::AfkReturnedToastHost(state::ProviderContainer& graph, QWidget* parent)
    : QWidget(parent), graph_(graph) {
    setObjectName(QStringLiteral("AfkReturnedToastHost"));
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    card_ = new AfkToastCard(this);
    auto* row = new QHBoxLayout(card_);
    row->setContentsMargins(AfkMetrics::toastLeft, AfkMetrics::toastInset, AfkMetrics::toastInset,
                            AfkMetrics::toastInset);
    row->setSpacing(AfkMetrics::toastSpacing);
    auto* moon = new ui::AppIcon(ui::AppIconName::moonFill, AfkMetrics::icon, {}, card_);
    moon->setColor(ui::tokensOf(this).afk);
    row->addWidget(moon, 0, Qt::AlignVCenter);
    text_ = new ui::TextBox(
        {}, ui::TextStyle::of(AfkMetrics::toastText, AfkMetrics::toastWeight).ink(ui::Ink::text).lines(2),
        card_);
    row->addWidget(text_, 1, Qt::AlignVCenter);
    ui::AppButton::Options keepLook;
    keepLook.kind = ui::AppButtonKind::text;
    keepLook.size = ui::AppButtonSize::compact;
    keep_ = new ui::AppButton(
        {},
        [this] {
            if (shown_) graph_.read(afkReturnedToastProvider.notifier()).dismiss(*shown_);
            graph_.read(voiceControllerProvider.notifier()).setAfk(true);
        },
        keepLook, card_);
    keep_->setObjectName(QStringLiteral("afk-toast-keep"));
    row->addWidget(keep_, 0, Qt::AlignVCenter);
    card_->hide();
    timer_ = ui::kitClock().createTimer([this] {
        if (shown_) graph_.read(afkReturnedToastProvider.notifier()).dismiss(*shown_);
    });
    subscriptions_.push_back(graph_.listen(
        afkReturnedToastProvider,
        [this](const std::optional<int>*, const std::optional<int>& id) { follow(id); }, true));
    subscriptions_.push_back(
        graph_.listen(i18n::translatorProvider, [this](const auto*, const auto&) { follow(shown_); }));
}

AfkReturnedToastHost::~AfkReturnedToastHost() {
    for (auto& subscription : subscriptions_) subscription.close();
}

void AfkReturnedToastHost::follow(std::optional<int> id) {
    // Every change restarts the wait: a newer notice gets its own 5 s.
    timer_->stop();
    shown_ = id;
    const bool show = id.has_value() && platform::isMobileShell(this);
    if (show) {
        const auto& tr = graph_.read(i18n::translatorProvider);
        text_->setText(tr.t("voice.afk.toast.text"));
        keep_->setLabel(tr.t("voice.afk.toast.keep"));
        timer_->start(showFor);
    }
    card_->setVisible(show);
    // Only the card takes presses; the rest of the window stays reachable.
    setAttribute(Qt::WA_TransparentForMouseEvents, !show);
    place();
}

void AfkReturnedToastHost::place() {
    if (!card_->isVisible()) {
        clearMask();
        return;
    }
    const int top = static_cast<int>(platform::simulatedSafeArea().value_or(QMarginsF()).top()) +
                    AfkMetrics::toastTopBar + AfkMetrics::toastTopGap;
    // 12 from both sides, at most 420 wide, centred.
    const int cardWidth =
        std::max(0, std::min(width() - 2 * AfkMetrics::toastSide, AfkMetrics::toastMaxWidth));
    card_->setGeometry((width() - cardWidth) / 2, top, cardWidth,
                       std::max(AfkMetrics::toastMinHeight, card_->sizeHint().height()));
    setMask(QRegion(card_->geometry()));
}

bool AfkReturnedToastHost::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) place();
    return handled;
}

QWidget* makeAfkReturnedToastHost(state::ProviderContainer& graph, QWidget* parent) {
    return new AfkReturnedToastHost(graph, parent);
}

}  // namespace talemo::voice
