#include "features/shell/phone/mobile_voice_bar.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/net_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/friends/friends_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/server_display_names.h"
#include "features/servers/servers_controller.h"
#include "features/shell/phone/mobile_root_chrome.h"
#include "features/shell/phone/phone_shell_metrics.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/surfaces.h"

namespace talemo::shell {

namespace {

using Strip = MobileVoiceBarMetrics;

ui::TextBox* lineText(const QString& text, const QColor& colour, const QString& key = {}) {
    auto* box = new ui::TextBox(text, ui::TextStyle::of(Strip::lineText).lines(1).ink(colour));
    if (!key.isEmpty()) box->setObjectName(key);
    return box;
}

ui::AppIcon* lineIcon(ui::AppIconName icon, const QColor& colour) {
    return new ui::AppIcon(icon, Strip::lineIcon, colour);
}

// The call's duration as m:ss or h:mm:ss.
QString durationText(std::int64_t ms) {
    const std::int64_t s = std::max<std::int64_t>(0, ms / 1000);
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg((s / 60) % 60, 2, 10, QChar('0'))
            .arg(s % 60, 2, 10, QChar('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
}

// The second line of a healthy call: its duration, ticking every second.
class CallClock : public ui::TextBox {
public:
    CallClock(std::int64_t startedAtMs, QString pattern, QColor colour)
        : TextBox({}, ui::TextStyle::of(Strip::lineText).lines(1).ink(colour)),
          started_(startedAtMs),
          pattern_(std::move(pattern)) {
        setObjectName(QStringLiteral("mobile-voice-bar-call"));
        tick();
        auto* timer = new QTimer(this);
        timer->setInterval(1000);
        connect(timer, &QTimer::timeout, this, [this] { tick(); });
        timer->start();
    }

private:
    void tick() {
        QString text = pattern_;
        text.replace(QStringLiteral("{duration}"),
                     durationText(QDateTime::currentMSecsSinceEpoch() - started_));
        setText(text);
    }
    std::int64_t started_;
    QString pattern_;
};

}  // namespace

DockedStrip::DockedStrip(QWidget* child, int height, QWidget* parent) : QWidget(parent) {
    setFixedHeight(height);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 1, 0, 0);
    row->setSpacing(0);
    child->setMaximumWidth(Strip::rowMostWidth);
    row->addStretch(1);
    row->addWidget(child, 1000);
    row->addStretch(1);
}

void DockedStrip::setFill(std::optional<QColor> fill) {
    fill_ = fill;
    update();
}

void DockedStrip::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.fillRect(rect(), fill_.value_or(t.surface));
    p.fillRect(QRectF(0, 0, width(), 1), t.divider);
}

StripSquareButton::StripSquareButton(QWidget* parent) : QWidget(parent) {
    setFixedSize(Strip::button, Strip::button);
    setCursor(Qt::PointingHandCursor);
}

void StripSquareButton::setLook(QColor fill, ui::AppIconName icon, QColor ink, bool dimmed) {
    fill_ = fill;
    icon_ = icon;
    ink_ = ink;
    dimmed_ = dimmed;
    update();
}

void StripSquareButton::activate() {
    if (!onTap_) return;
    auto tap = onTap_;
    tap();
}

void StripSquareButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(dimmed_ ? Strip::dimmedOpacity : 1);
    ui::paintRoundedBox(p, QRectF(rect()), Strip::buttonRadius,
                        pressed_ && onTap_ ? ui::blend(ui::tint(ink_, 0.12), fill_) : fill_, std::nullopt);
    ui::paintAppIcon(p,
                     QRectF((Strip::button - Strip::buttonIcon) / 2, (Strip::button - Strip::buttonIcon) / 2,
                            Strip::buttonIcon, Strip::buttonIcon),
                     icon_, Strip::buttonIcon, ink_);
}

void StripSquareButton::mousePressEvent(QMouseEvent* event) {
    event->accept();  // an inert button still keeps the press from opening the call screen
    pressed_ = true;
    update();
}

void StripSquareButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const bool was = pressed_;
    pressed_ = false;
    update();
    if (was && rect().contains(event->position().toPoint())) activate();
}

QString voiceBarStatus(const voice::VoiceUiState& state, const std::optional<QString>& selfId,
                       const std::function<QString(const QString&, const QString&)>& nameOf,
                       const i18n::Translator& tr) {
    if (!state.active) return {};
    const bool connected = state.connection == voice::VoiceConnectionState::connected;
    if (connected && state.degradedPath()) return tr.t(i18n::trKey("voice.path.degraded"));
    if (connected) {
        std::vector<QString> others;
        for (const auto& p : state.activeRoster()) {
            if (selfId && p.userId == *selfId) continue;
            others.push_back(nameOf(p.userId, p.displayName));
        }
        QString who;
        if (others.empty())
            who = tr.t(i18n::trKey("mobile.voiceBar.you"));
        else if (others.size() == 1)
            who = tr.t(i18n::trKey("mobile.voiceBar.youAnd"), {{"name", others[0]}});
        else if (others.size() == 2)
            who = tr.t(i18n::trKey("mobile.voiceBar.youTwo"), {{"a", others[0]}, {"b", others[1]}});
        else
            who = tr.t(i18n::trKey("mobile.voiceBar.youMore"),
                       {{"name", others[0]}, {"count", QString::number(others.size() - 1)}});
        return tr.t(i18n::trKey("mobile.voiceBar.inVoice"), {{"who", who}});
    }
    switch (state.connection) {
        case voice::VoiceConnectionState::reconnecting:
            return tr.t(i18n::trKey("voice.reconnecting"));
        case voice::VoiceConnectionState::connecting:
            return tr.t(i18n::trKey("voice.connecting"));
        default:
            return tr.t(i18n::trKey("voice.disconnected"));
    }
}

MobileVoiceBar::MobileVoiceBar(QWidget* parent) : Screen(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    row_ = new QWidget;
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(Strip::side, 0, Strip::right, 0);
    row->setSpacing(Strip::spacing);
    auto* avatarBox = new QWidget;
    avatarBox->setFixedSize(Strip::avatarBox, Strip::avatarBox);
    ui::AvatarSpec initial;
    initial.size = Strip::avatar;
    avatar_ = new ui::Avatar(initial, avatarBox);
    avatar_->setGeometry(Strip::avatarInset, Strip::avatarInset, Strip::avatar, Strip::avatar);
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    class AfkBadge : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override {
            const ui::Tokens& t = ui::tokensOf(this);
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(property("ring").value<QColor>(), Strip::awayRing));
            p.setBrush(t.idleDot);
            p.drawEllipse(QRectF(Strip::awayRing / 2, Strip::awayRing / 2, Strip::awayDisc, Strip::awayDisc));
            ui::paintAppIcon(
                p,
                QRectF((Strip::awayBadge - Strip::awayMoon) / 2, (Strip::awayBadge - Strip::awayMoon) / 2,
                       Strip::awayMoon, Strip::awayMoon),
                ui::AppIconName::moonFill, Strip::awayMoon, t.bg);
        }
    };
    afkBadge_ = new AfkBadge(avatarBox);
    afkBadge_->setObjectName(QStringLiteral("mobile-voice-bar-afk-badge"));
    afkBadge_->setGeometry(Strip::awayBadgeAt, Strip::awayBadgeAt, Strip::awayBadge, Strip::awayBadge);
    row->addWidget(avatarBox);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(Strip::lineGap);
    texts->addStretch();
    title_ = new ui::TextBox({}, ui::TextStyle::of(Strip::title, 500).lines(1).ink(ui::Ink::text));
    title_->setObjectName(QStringLiteral("mobile-voice-bar-title"));
    // The place follows the title in the muted text colour.
    place_ = new ui::TextBox({}, ui::TextStyle::of(Strip::title, 500).lines(1).ink(ui::Ink::n400));
    place_->setObjectName(QStringLiteral("mobile-voice-bar-place"));
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);
    titleRow->addWidget(title_, 1);
    titleRow->addWidget(place_, 0);
    texts->addLayout(titleRow);
    line_ = new QWidget;
    lineLayout_ = new QHBoxLayout(line_);
    lineLayout_->setContentsMargins(0, 0, 0, 0);
    lineLayout_->setSpacing(Strip::lineSpacing);
    texts->addWidget(line_);
    texts->addStretch();
    row->addLayout(texts, 1);
    first_ = new StripSquareButton;
    leave_ = new StripSquareButton;
    leave_->setObjectName(QStringLiteral("mobile-voice-bar-leave"));
    row->addWidget(first_);
    row->addWidget(leave_);
    strip_ = new DockedStrip(row_, Strip::height);
    strip_->setObjectName(QStringLiteral("mobile-voice-bar"));
    outer->addWidget(strip_);
    setVisible(false);  // until a voice session has a surface
    watch(voice::voiceControllerProvider);
    watch(voice::afkProvider);
    watch(accounts::selfUserIdProvider);
    watch(state::select(friends::directChatsProvider,
                        [](const friends::DirectChatsState& s) { return s.dms; }));
    watch(state::select(servers::serversControllerProvider,
                        [](const servers::ServersState& s) { return s.servers; }));
    watch(servers::serverDisplayNamesProvider);
    watch(i18n::translatorProvider);
    refresh();
}

MobileVoiceBar::~MobileVoiceBar() = default;

QSize MobileVoiceBar::sizeHint() const {
    return shown_ ? QSize(Strip::width, Strip::height) : QSize(0, 0);
}

void MobileVoiceBar::refresh() {
    const voice::VoiceUiState s = read(voice::voiceControllerProvider);
    const bool shown = s.active.has_value();
    if (shown != shown_) {
        shown_ = shown;
        setVisible(shown);
        updateGeometry();
    }
    if (!shown) return;
    const ui::Tokens& t = ui::tokensOf(this);
    const i18n::Translator tr = read(i18n::translatorProvider);
    const std::optional<QString> self = read(accounts::selfUserIdProvider);
    const auto& surface = *s.active;
    const bool recording = s.recordingVoiceNote;
    const bool speaking = !recording && self && !s.deafened && s.isSpeaking(*self);
    const bool away = !recording && read(voice::afkProvider);
    const bool awaySpeaking = away && s.afkSpeaking;
    const QColor stripColour = awaySpeaking ? ui::over(t.idleDot, t.surface, 0.09) : t.surface;
    const bool isCall = surface.kind == voice::VoiceSurfaceKind::call;
    std::optional<contracts::UserPayload> peer;
    if (isCall) {
        for (const auto& dm : read(friends::directChatsProvider).dms) {
            if (dm.conversationId == surface.id) peer = dm.user;
        }
    }
    QString title = surface.name;
    // A local nickname given to the peer of a call renames the bar's title.
    if (peer) title = shownNames_.nameOf(*this, peer->id, peer->username);
    QString place;
    if (!isCall && surface.serverId) {
        for (const auto& server : read(servers::serversControllerProvider).servers) {
            if (server.id == *surface.serverId) place = server.name;
        }
    }
    const bool connected = s.connection == voice::VoiceConnectionState::connected;
    const bool degraded = connected && s.degradedPath();
    const bool healthy = connected && !degraded;
    const bool micOff = s.muted || s.listenOnly;

    strip_->setFill(stripColour);
    // The avatar: the peer's in a call with a known peer, else the own one.
    ui::AvatarSpec look;
    look.size = Strip::avatar;
    if (peer) {
        look.name = title;
        look.userId = peer->id;
        look.imageUrl = net::mediaObjectUrlIn(container(), peer->avatarId);
    } else {
        const auto auth = read(accounts::authControllerProvider);
        look.userId = self.value_or(QString());
        look.name = auth.user
                        ? (!auth.user->displayName.isEmpty() ? auth.user->displayName : auth.user->username)
                        : QStringLiteral("?");
        if (auth.user) look.imageUrl = net::mediaObjectUrlIn(container(), auth.user->avatarId);
    }
    look.speaking = speaking;
    avatar_->setSpec(look);
    afkBadge_->setVisible(away && !peer);
    static_cast<QWidget*>(afkBadge_)->setProperty("ring", stripColour);
    title_->setText(title);
    // The title keeps its natural width while it fits, so the place stands right after it.
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    place_->setText(place.isEmpty() ? QString() : QStringLiteral(" · ") + place);
    place_->setVisible(!place.isEmpty());

    // The second line, rebuilt.
    while (QLayoutItem* item = lineLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    line_->setObjectName({});
    if (recording) {
        auto* dot = new QWidget;
        dot->setFixedSize(Strip::recordingDot, Strip::recordingDot);
        dot->setObjectName(QStringLiteral("mobile-voice-bar-recording-dot"));
        dot->setStyleSheet(QStringLiteral("background:%1;border-radius:3px").arg(t.danger.name()));
        // The dot pulses while the note records.
        auto* pulse = new ui::MrecPulse(dot, std::chrono::milliseconds(1200));
        pulse->setParent(dot);
        pulse->setActive(true);
        lineLayout_->addWidget(dot);
        lineLayout_->addWidget(lineText(tr.t(i18n::trKey("voiceMsg.recordingMuted")), t.danger));
        line_->setObjectName(QStringLiteral("mobile-voice-bar-recording"));
    } else if (away) {
        const QColor ink = ui::pillInk(t, t.idleDot, stripColour);
        lineLayout_->addWidget(
            lineIcon(awaySpeaking ? ui::AppIconName::waveform : ui::AppIconName::moonFill, ink));
        lineLayout_->addWidget(lineText(tr.t(awaySpeaking ? i18n::trKey("voice.afk.strip.speaking")
                                                          : i18n::trKey("voice.afk.strip.line")),
                                        ink));
        line_->setObjectName(awaySpeaking ? QStringLiteral("mobile-voice-bar-afk-speaking")
                                          : QStringLiteral("mobile-voice-bar-afk"));
    } else if (isCall && healthy) {
        lineLayout_->addWidget(lineIcon(ui::AppIconName::phoneFill, t.online));
        lineLayout_->addWidget(
            new CallClock(surface.startedAtMs, tr.t(i18n::trKey("mobile.voiceBar.call")), t.online));
    } else {
        const QColor statusColour = degraded ? t.idleDot : healthy ? t.online : t.step(400);
        if (healthy) lineLayout_->addWidget(lineIcon(ui::AppIconName::signalFull, statusColour));
        const auto names = read(servers::serverDisplayNamesProvider);
        const QString status = voiceBarStatus(
            s, self,
            [&names](const QString& id, const QString& fallback) {
                return names.value(id).value_or(fallback);
            },
            tr);
        lineLayout_->addWidget(lineText(status, statusColour, QStringLiteral("mobile-voice-bar-status")));
        if (healthy && s.serverNode) {
            const QString node = s.serverNode->region && !s.serverNode->region->isEmpty()
                                     ? *s.serverNode->region
                                     : s.serverNode->id;
            lineLayout_->addWidget(
                lineText(QStringLiteral(" · ") + node, t.step(400), QStringLiteral("mobile-voice-bar-node")));
        }
    }
    lineLayout_->addStretch();

    // The buttons.
    auto& c = container();
    if (recording) {
        first_->setObjectName(QStringLiteral("mobile-voice-bar-rec"));
        first_->setLook(ui::tint(t.danger, 0.16), ui::AppIconName::recordFill, t.danger, false);
        first_->setOnTap(nullptr);
    } else if (away) {
        first_->setObjectName(QStringLiteral("mobile-voice-bar-afk-return"));
        first_->setLook(ui::tint(t.idleDot, awaySpeaking ? 0.3 : 0.18), ui::AppIconName::moonFill, t.idleDot,
                        false);
        first_->setOnTap([&c] { c.read(voice::voiceControllerProvider.notifier()).setAfk(false); });
    } else {
        first_->setObjectName(QStringLiteral("mobile-voice-bar-mic"));
        if (micOff)
            first_->setLook(ui::tint(t.danger, 0.16), ui::AppIconName::micSlash, t.danger, s.deafened);
        else
            first_->setLook(ui::tint(t.text, 0.06), ui::AppIconName::mic, t.text, s.deafened);
        if (s.deafened)
            first_->setOnTap(nullptr);
        else
            first_->setOnTap([&c] { c.read(voice::voiceControllerProvider.notifier()).toggleMute(); });
    }
    leave_->setLook(ui::tint(t.danger, 0.16), ui::AppIconName::signOut, t.danger, false);
    leave_->setOnTap([&c] { c.read(voice::voiceControllerProvider.notifier()).leaveChannel(); });
}

void MobileVoiceBar::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void MobileVoiceBar::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (!rect().contains(event->position().toPoint())) return;
    const auto s = read(voice::voiceControllerProvider);
    if (!s.active) return;
    // A direct call opens its own phone page, where the call screens registered one.
    if (s.active->kind == voice::VoiceSurfaceKind::call &&
        shell_slots::shellOpeners.has(shell_slots::ShellOpener::phoneCallScreen)) {
        shell_slots::ShellSlotArgs args;
        args.conversationId = s.active->id;
        args.name = s.active->name;
        shell_slots::openShell(shell_slots::ShellOpener::phoneCallScreen, container(), this, args);
        return;
    }
    openCallScreen(this, *s.active);
}

const voice::ActiveVoiceChannel& followCall(const voice::ActiveVoiceChannel& shown,
                                            const std::optional<voice::ActiveVoiceChannel>& active) {
    if (active && active->kind == voice::VoiceSurfaceKind::channel) return *active;
    return shown;
}

namespace {

// Pushes a layer that `page` fills at every size.
ui::Layer* pushFullPage(QWidget* context, const QString& name,
                        const std::function<QWidget*(ui::Layer*)>& make) {
    ui::Env& env = ui::envOf(context);
    auto* layer = new ui::Layer(name);
    env.layers().push(layer);  // first, so that the hosted screen finds the window
    QWidget* page = make(layer);
    struct Fill : QObject {
        QWidget* page;
        bool eventFilter(QObject* watched, QEvent* e) override {
            if (e->type() == QEvent::Resize) page->setGeometry(static_cast<QWidget*>(watched)->rect());
            return false;
        }
    };
    auto* fill = new Fill;
    fill->page = page;
    fill->setParent(layer);
    layer->installEventFilter(fill);
    page->setGeometry(layer->rect());
    page->show();
    return layer;
}

// The chat of a voice channel over its call page, with a back button that returns to the call.
class ChannelChatPage : public QWidget {
public:
    ChannelChatPage(state::ProviderContainer& graph, shell_slots::ShellSlotArgs args, ui::Layer* layer)
        : QWidget(layer) {
        setObjectName(QStringLiteral("call-chat-page"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(Strip::callPagePadding, Strip::callPagePadding, Strip::callPagePadding, 0);
        auto* back = new MobileBackButton(ui::envOf(this).text(i18n::trKey("mobile.back")),
                                          [layer = QPointer<ui::Layer>(layer)] {
                                              if (layer) layer->close();
                                          });
        back->setObjectName(QStringLiteral("call-chat-back"));
        column->addWidget(back, 0, Qt::AlignLeft);
        column->addWidget(shell_slots::makeShellSlot(shell_slots::ShellSlot::chatArea, graph, args, this), 1);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ui::tokensOf(this).bg); }
};

// The call screen's page: a voice channel's own phone page (with its back control), else the back button
// over the hosted call view. A channel page follows the session when it moves to another voice channel,
// made anew for that channel; a direct call, or the end of the session, leaves it as it is.
class CallScreenPage : public ui::Screen {
public:
    CallScreenPage(voice::ActiveVoiceChannel surface, ui::Layer* layer)
        : Screen(layer), shown_(std::move(surface)), layer_(layer) {
        auto* column = new QVBoxLayout(this);
        own_ = shown_.kind == voice::VoiceSurfaceKind::channel &&
               shell_slots::shellSlotMakers.has(shell_slots::ShellSlot::phoneVoiceChannel);
        if (own_) {
            column->setContentsMargins(0, 0, 0, 0);
        } else {
            column->setContentsMargins(Strip::callPagePadding, Strip::callPagePadding, Strip::callPagePadding,
                                       0);
            auto* back = new MobileBackButton(ui::envOf(this).text(i18n::trKey("mobile.back")),
                                              [layer = QPointer<ui::Layer>(layer)] {
                                                  if (layer) layer->close();
                                              });
            column->addWidget(back, 0, Qt::AlignLeft);
        }
        if (shown_.kind == voice::VoiceSurfaceKind::channel) {
            watch(state::select(voice::voiceControllerProvider,
                                [](const voice::VoiceUiState& s) { return s.active; }));
        }
        showSurface(shown_);
    }
    const voice::ActiveVoiceChannel& shownSurface() const { return shown_; }

protected:
    void refresh() override {
        const auto next = followCall(shown_, read(voice::voiceControllerProvider).active);
        if (next.id != shown_.id) showSurface(next);
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ui::tokensOf(this).bg); }

private:
    void showSurface(voice::ActiveVoiceChannel surface) {
        shown_ = std::move(surface);
        setObjectName(QStringLiteral("call-screen:") + shown_.id);
        shell_slots::ShellSlotArgs args;
        args.name = shown_.name;
        if (shown_.kind == voice::VoiceSurfaceKind::call) {
            args.conversationId = shown_.id;
        } else {
            args.channelId = shown_.id;
            args.serverId = shown_.serverId.value_or(QString());
        }
        auto* column = static_cast<QVBoxLayout*>(layout());
        if (view_) {
            column->removeWidget(view_);
            delete view_;
        }
        if (own_) {
            args.onBack = [layer = layer_] {
                if (layer) layer->close();
            };
            // The header's chat button opens the channel's chat over the call.
            args.onOpenChat = [self = QPointer<CallScreenPage>(this), chat = args] {
                if (!self) return;
                state::ProviderContainer* graph = &self->container();
                pushFullPage(self, QStringLiteral("call-chat"), [graph, chat](ui::Layer* layer) -> QWidget* {
                    return new ChannelChatPage(*graph, chat, layer);
                });
            };
            view_ = shell_slots::makeShellSlot(shell_slots::ShellSlot::phoneVoiceChannel, container(), args,
                                               this);
            view_->setObjectName(QStringLiteral("call-screen:") + shown_.id);
            setObjectName(QStringLiteral("call-screen-page"));
            column->addWidget(view_, 1);
            return;
        }
        view_ = shell_slots::makeShellSlot(shell_slots::ShellSlot::voiceCallView, container(), args, this);
        column->addWidget(view_, 1);
    }
    voice::ActiveVoiceChannel shown_;
    QPointer<ui::Layer> layer_;
    bool own_ = false;  // the channel's own phone page
    QWidget* view_ = nullptr;
};

}  // namespace

ui::Layer* openCallScreen(QWidget* context, const voice::ActiveVoiceChannel& surface) {
    return pushFullPage(context, QStringLiteral("call-screen"), [&surface](ui::Layer* layer) -> QWidget* {
        return new CallScreenPage(surface, layer);
    });
}

}  // namespace talemo::shell
