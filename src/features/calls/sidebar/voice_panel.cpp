#include "features/calls/sidebar/voice_panel.h"
#include <cmath>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/calls/common/camera_roster.h"
#include "features/calls/common/show_voice_channel.h"
#include "features/calls/common/stream_on_air.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/calls/rooms/screens/stage/call_room_stage.h"
#include "features/calls/sidebar/voice_sidebar_metrics.h"
#include "features/friends/friends_controller.h"
#include "features/friends/screens/friends_rules.h"
#include "features/home/now_block.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::calls {

namespace {

struct PanelFacts {
    std::optional<voice::ActiveVoiceChannel> active;
    voice::VoiceConnectionState connection = voice::VoiceConnectionState::idle;
    bool muted = false, deafened = false, recording = false, afk = false, degraded = false, inCall = false;
    bool sharing = false, cameraOn = false;
    std::optional<QString> nodeId, nodeRegion;
    std::optional<std::int64_t> rttMs;
    bool operator==(const PanelFacts&) const = default;
};

PanelFacts factsOf(const voice::VoiceUiState& s) {
    PanelFacts f;
    f.active = s.active;
    f.connection = s.connection;
    f.muted = s.muted;
    f.deafened = s.deafened;
    f.recording = s.recordingVoiceNote;
    f.degraded = s.degradedPath();
    if (s.serverNode) f.nodeId = s.serverNode->id, f.nodeRegion = s.serverNode->region;
    f.rttMs = s.rttMs;
    f.sharing = s.screenShare.live;
    f.cameraOn = s.camera.enabled;
    f.inCall = s.active && (s.phase == voice::VoiceSessionPhase::joined ||
                            s.phase == voice::VoiceSessionPhase::switching);
    return f;
}

ui::ChromeButton* panelButton(QWidget* parent, const QString& key, ui::AppIconName icon, const QString& label,
                              const QString& tooltip, std::function<void()> onTap) {
    using M = VoicePanelMetrics;
    auto* button = new ui::ChromeButton(parent);
    button->setObjectName(key);
    button->setRadius(M::buttonRadius);
    button->setFixedHeight(M::buttonHeight);
    button->setTooltip(tooltip);
    button->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.divider); });
    auto* row = button->contentLayout();
    row->setSpacing(M::buttonIconGap);
    row->addStretch(1);
    auto* glyph = new ui::AppIcon(icon, M::buttonIcon, std::nullopt, button);
    glyph->setFixedSize(M::buttonIcon, M::buttonIcon);
    row->addWidget(glyph, 0, Qt::AlignVCenter);
    auto* text =
        new ui::TextBox(label, ui::TextStyle::of(M::buttonTextSize).lines(1).ink(ui::Ink::n200), button);
    row->addWidget(text, 0, Qt::AlignVCenter);
    row->addStretch(1);
    button->setOnTap(std::move(onTap));
    return button;
}

// The 3-pixel round dot between the parts of the status line.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent) {
        setFixedSize(VoicePanelMetrics::statusDot, VoicePanelMetrics::statusDot);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tokensOf(this).step(400));
        p.drawEllipse(QRectF(rect()));
    }
};

// The framed card of the user's own panel.
class UserCard : public QWidget {
public:
    explicit UserCard(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("voice-panel-user-card"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(1, 1, 1, 1);
        column->setSpacing(0);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setPen(QPen(t.divider, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), VoicePanelMetrics::userCardRadius,
                          VoicePanelMetrics::userCardRadius);
    }
};

}  // namespace

VoicePanel::VoicePanel(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("voice-panel"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto* cardBox = new QWidget(this);
    auto* cardRow = new QVBoxLayout(cardBox);
    cardRow->setContentsMargins(VoicePanelMetrics::sideInset, 0, VoicePanelMetrics::sideInset,
                                VoicePanelMetrics::userCardBottom);
    userCard_ = new UserCard(cardBox);
    cardRow->addWidget(userCard_);
    cardBox->hide();
    box->addWidget(cardBox);
    watch(state::select(voice::voiceControllerProvider, &factsOf));
    watch(voice::afkProvider);
    watch(i18n::translatorProvider);
    watch(state::select(servers::serversControllerProvider,
                        [](const servers::ServersState& s) { return s.servers; }));
    watch(callRoomsControllerProvider);
    watch(voiceLeaveLabelProvider);
    watch(state::select(friends::directChatsProvider,
                        [](const friends::DirectChatsState& s) { return s.dms; }));
    refresh();
}

void VoicePanel::paintEvent(QPaintEvent*) {
    if (!content_) return;
    QPainter p(this);
    const ui::Tokens& t = ui::tokensOf(this);
    p.setPen(t.divider);
    p.drawLine(0, 0, width(), 0);
}

void VoicePanel::refresh() {
    PanelFacts f = factsOf(read(voice::voiceControllerProvider));
    f.afk = read(voice::afkProvider);
    const i18n::Translator tr = read(i18n::translatorProvider);
    QString headline, caption;
    const bool call = f.active && f.active->kind == voice::VoiceSurfaceKind::call;
    const std::optional<contracts::CallRoomPayload> room =
        f.active && !call ? read(callRoomOfChannelProvider(f.active->id)) : std::nullopt;
    if (f.active) {
        headline = f.active->name;
        if (call) {
            for (const auto& dm : read(friends::directChatsProvider).dms)
                if (dm.conversationId == f.active->id)
                    headline = shownNames_.nameOf(*this, dm.user.id, dm.user.username);
            caption = tr.t("voice.panel.dmCall");
        } else if (room) {
            headline = room->name;
            caption = tr.t("callRoom.panelCaption");
        } else if (f.active->serverId) {
            for (const auto& server : read(servers::serversControllerProvider).servers)
                if (server.id == *f.active->serverId) caption = server.name;
        }
    }
    const QString leaveLabel = read(voiceLeaveLabelProvider);
    QString word;
    ui::AppIconName icon = ui::AppIconName::signalFull;
    bool alert = false, positive = false;
    if (f.connection == voice::VoiceConnectionState::connected) {
        if (f.recording) {
            word = tr.t("voiceMsg.recordingMuted"), icon = ui::AppIconName::recordFill, alert = true;
        } else if (f.deafened) {
            word = tr.t("voice.status.soundOff"), icon = ui::AppIconName::speakerSlash, alert = true;
        } else if (f.muted) {
            word = tr.t("voice.status.micOff"), icon = ui::AppIconName::micSlash, alert = true;
        } else if (f.afk) {
            word = tr.t("voice.status.afk"), icon = ui::AppIconName::moonFill;
        } else {
            word = tr.t("voice.status.inVoice"), positive = true;
        }
    } else if (f.connection == voice::VoiceConnectionState::reconnecting) {
        word = tr.t("voice.reconnecting");
    } else if (f.connection == voice::VoiceConnectionState::connecting) {
        word = tr.t("voice.connecting");
    } else {
        word = tr.t("voice.disconnected");
    }
    const QString key = f.active ? headline + QLatin1Char('|') + caption + QLatin1Char('|') + leaveLabel +
                                       QLatin1Char('|') + word + QString::number(f.inCall) +
                                       QString::number(f.degraded) + QString::number(f.sharing) +
                                       f.nodeId.value_or(QString()) + f.nodeRegion.value_or(QString()) +
                                       QString::number(static_cast<int>(f.connection)) + QLatin1Char('|') +
                                       QString::number(f.rttMs.has_value())
                                 : QString();
    const QString pingText =
        f.rttMs ? tr.t("voice.status.ping", {{"ms", QString::number(*f.rttMs)}}) : QString();
    if (key == shownKey_) {
        if (ping_) ping_->setText(pingText);
        return;
    }
    shownKey_ = key;
    delete content_;
    content_ = nullptr;
    userCard_->parentWidget()->setVisible(bool(f.active));
    if (!f.active) {
        updateGeometry();
        update();
        return;
    }
    state::ProviderContainer* graph = &container();
    QPointer<VoicePanel> self(this);
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    using M = VoicePanelMetrics;
    column->setContentsMargins(M::sideInset, M::topInset, M::sideInset, M::bottomInset);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setSpacing(M::rowGap);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(M::stackGap);
    auto* status = new QWidget(content_);
    status->setObjectName(QStringLiteral("voice-panel-status"));
    status->setFixedHeight(M::statusHeight);
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(M::statusGap);
    const bool connected = f.connection == voice::VoiceConnectionState::connected;
    if (connected) {
        auto* glyph = new ui::AppIcon(icon, M::statusIcon, std::nullopt, status);
        glyph->setFixedSize(M::statusIcon, M::statusIcon);
        const ui::Tokens& t = ui::tokensOf(this);
        glyph->setColor(alert ? t.danger : positive ? t.online : t.afk);
        statusRow->addWidget(glyph, 0, Qt::AlignVCenter);
    }
    ui::TextStyle wordStyle = ui::TextStyle::of(M::statusTextSize, 600).lines(1);
    wordStyle.upper = true;
    wordStyle.letterSpacing = M::statusLetterSpacing;
    auto* wordBox = new ui::TextBox(
        word, wordStyle.ink(connected ? (alert ? ui::Ink::text : ui::Ink::n200) : ui::Ink::n400), status);
    wordBox->setObjectName(QStringLiteral("voice-panel-status-word"));
    statusRow->addWidget(wordBox, 0, Qt::AlignVCenter);
    // The plain in-voice line adds the round trip and the media node, each after a small dot.
    const auto dot = [&] {
        auto* d = new StatusDot(status);
        d->setObjectName(QStringLiteral("voice-panel-status-dot"));
        statusRow->addWidget(d, 0, Qt::AlignVCenter);
    };
    if (connected && positive && f.rttMs) {
        dot();
        ping_ = new ui::TextBox(pingText, wordStyle.figures().ink(ui::Ink::n400), status);
        ping_->setObjectName(QStringLiteral("voice-panel-ping"));
        statusRow->addWidget(ping_, 0, Qt::AlignVCenter);
    }
    if (connected && positive && f.nodeId) {
        dot();
        const QString region = f.nodeRegion && !f.nodeRegion->isEmpty() ? *f.nodeRegion : *f.nodeId;
        auto* node = new ui::TextBox(region, wordStyle.ink(ui::Ink::n400), status);
        node->setObjectName(QStringLiteral("voice-panel-node"));
        node->setToolTip(tr.t("voice.status.nodeTooltip",
                              {{"region", f.nodeRegion.value_or(QStringLiteral("—"))}, {"id", *f.nodeId}}));
        statusRow->addWidget(node, 0, Qt::AlignVCenter);
    }
    statusRow->addStretch(1);
    stack->addWidget(status);

    auto* path = new ui::ChromeButton(content_);
    path->setObjectName(QStringLiteral("voice-panel-path"));
    path->setRadius(M::pathRadius);
    auto* pathRow = path->contentLayout();
    pathRow->setContentsMargins(0, 0, 0, 0);
    pathRow->setSpacing(M::pathGap);
    const ui::TextStyle headStyle = ui::TextStyle::of(M::headlineSize, 500).lines(1).ink(ui::Ink::text);
    auto* head = new ui::TextBox(headline, headStyle, path);
    head->setObjectName(QStringLiteral("voice-panel-headline"));
    // The headline is underlined while the pointer is over the identity (its whole line is the target).
    path->setOnState(
        [head, headStyle](const ui::ChromeState& s) { head->setStyle(headStyle.underlined(s.hovered)); });
    head->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pathRow->addWidget(head, 1, Qt::AlignBaseline);
    if (!caption.isEmpty()) {
        auto* cap =
            new ui::TextBox(caption, ui::TextStyle::of(M::captionSize).lines(1).ink(ui::Ink::n400), path);
        cap->setObjectName(QStringLiteral("voice-panel-caption"));
        pathRow->addWidget(cap, 0, Qt::AlignBaseline);
    }
    const voice::ActiveVoiceChannel active = *f.active;
    path->setOnTap([graph, active] {
        auto& view = graph->read(view::viewControllerProvider.notifier());
        if (active.kind == voice::VoiceSurfaceKind::call) {
            view.selectDm(active.id);
            return;
        }
        // A call room's channel: the room is opened, without joining (the user is in it already).
        if (const auto room = graph->read(callRoomOfChannelProvider(active.id))) {
            auto& rooms = graph->read(callRoomsControllerProvider.notifier());
            state::spawnFor(rooms.aliveToken())(rooms.open(*room, false),
                                                QStringLiteral("voice.panel.openRoom"));
            return;
        }
        // A channel of a server the view is not on: that server is opened first.
        if (active.serverId) {
            const state::AliveToken voiceAlive =
                graph->read(voice::voiceControllerProvider.notifier()).aliveToken();
            state::spawnFor(voiceAlive)(showVoiceChannel(graph, voiceAlive, *active.serverId, active.id,
                                                         QStringLiteral("voice.panel.open.failed: ")),
                                        QStringLiteral("voice.panel.open"));
        }
    });
    stack->addWidget(path);
    top->addLayout(stack, 1);
    if (f.inCall) {
        auto* leave = new ui::ChromeButton(content_);
        leave->setObjectName(QStringLiteral("voice-panel-leave"));
        leave->setCircle(true);
        leave->setFixedSize(M::leaveSize, M::leaveSize);
        leave->setTooltip(leaveLabel);
        leave->setBackgroundOf(
            [](const ui::Tokens& t) { return std::optional<QColor>(ui::tint(t.danger, 0.18)); });
        auto* glyph = new ui::AppIcon(ui::AppIconName::signOut, M::leaveIcon, std::nullopt, leave);
        glyph->setFixedSize(M::leaveIcon, M::leaveIcon);
        leave->setOnState(
            [leave, glyph](const ui::ChromeState&) { glyph->setColor(ui::tokensOf(leave).dangerInk); });
        leave->contentLayout()->addWidget(glyph, 0, Qt::AlignCenter);
        leave->setOnTap([graph] { graph->read(voice::voiceControllerProvider.notifier()).leaveChannel(); });
        top->addWidget(leave, 0, Qt::AlignVCenter);
    }
    column->addLayout(top);
    if (f.degraded) {
        column->addSpacing(M::degradedGap);
        auto* line = new QWidget(content_);
        line->setObjectName(QStringLiteral("voice-panel-degraded"));
        line->setToolTip(tr.t("voice.path.degradedHint"));
        // Widgets take whole pixels: the line's 18.6 is rounded up so that its text is never cut.
        line->setFixedHeight(static_cast<int>(std::ceil(M::degradedLineHeight)));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(M::degradedGap);
        auto* glyph = new ui::AppIcon(ui::AppIconName::warning, M::degradedIcon, std::nullopt, line);
        glyph->setFixedSize(M::degradedIcon, M::degradedIcon);
        row->addWidget(glyph);
        row->addWidget(
            new ui::TextBox(tr.t("voice.path.degraded"),
                            ui::TextStyle::of(M::degradedTextSize).lines(1).ink(ui::Ink::n300), line),
            1);
        column->addWidget(line);
    }
    if (f.inCall) {
        column->addSpacing(M::buttonsGap);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(M::buttonSpacing);
        const QString channelId = active.id;
        // The camera: off when on, else asked for with a preview; without any camera it does nothing.
        const bool noCamera = noCameraListed(*graph);
        auto* camera =
            panelButton(content_, QStringLiteral("voice-panel-camera"),
                        f.cameraOn ? ui::AppIconName::videoCameraFill : ui::AppIconName::videoCamera,
                        tr.t("voice.actions.video"),
                        f.cameraOn ? tr.t("voice.camera.turnOff") : tr.t("voice.camera.turnOn"),
                        noCamera ? std::function<void()>() : std::function<void()>([graph, self] {
                            if (self)
                                shell_slots::openShell(shell_slots::ShellOpener::cameraOn, *graph, self);
                        }));
        camera->setActive(f.cameraOn);
        if (noCamera) ui::setPlainToolTip(camera, tr.t("voice.camera.none"));
        buttons->addWidget(camera, 1);
        auto* screen =
            panelButton(content_, QStringLiteral("voice-panel-golive"),
                        f.sharing ? ui::AppIconName::monitorArrowUpFill : ui::AppIconName::monitorArrowUp,
                        f.sharing ? tr.t("voice.share.onAir") : tr.t("voice.actions.screen"),
                        f.sharing ? QString() : tr.t("voice.stream.goLive"), {});
        if (f.sharing) {
            screen->setActive(true);
            screen->setAccessibleName(tr.t("voice.stream.menuTooltip"));
            streamOnAirTooltip(tr, screen, true);
            // On air: the pulsing live dot stands where the screen glyph was.
            if (auto* glyph = screen->findChild<ui::AppIcon*>()) {
                auto* dot = new LiveDot(screen);
                dot->setObjectName(QStringLiteral("voice-panel-live-dot"));
                delete screen->contentLayout()->replaceWidget(glyph, dot);
                delete glyph;
            }
        }
        QPointer<QWidget> screenButton = screen;
        screen->setOnTap([graph, self, screenButton, channelId] {
            if (!self || !screenButton) return;
            const bool live = graph->read(voice::voiceControllerProvider).screenShare.live;
            if (live && !(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier)) {
                shell_slots::openShell(shell_slots::ShellOpener::screenShareSettings, *graph, screenButton,
                                       {.id = QStringLiteral("start"), .section = QStringLiteral("above")});
            } else if (live) {
                auto& voice = graph->read(voice::voiceControllerProvider.notifier());
                state::spawnFor(voice.aliveToken())(voice.stopScreenShare(),
                                                    QStringLiteral("voice.panel.stopShare"));
            } else {
                shell_slots::openShell(shell_slots::ShellOpener::screenSharePick, *graph, self,
                                       {.channelId = channelId});
            }
        });
        buttons->addWidget(screen, 1);
        column->addLayout(buttons);
    }
    column->addSpacing(M::cardGap);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, content_);
    updateGeometry();
    update();
}

void registerVoicePanel() {
    home::sidebarVoicePanelMaker.set([](QWidget* parent) -> QWidget* { return new VoicePanel(parent); });
}

}  // namespace talemo::calls
