#include "features/calls/channel/mobile_voice_channel_screen.h"

#include "features/calls/channel/mobile_voice_channel_build.h"
#include "features/calls/channel/mobile_voice_channel_parts.h"

#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/rest/rest_client.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/channel/call_controls_bar.h"
#include "features/calls/channel/voice_join.h"
#include "features/calls/common/live_clock.h"
#include "features/calls/common/mobile_ptt_hold.h"
#include "features/calls/common/phone_call_parts.h"
#include "features/calls/common/pinch_zoom_view.h"
#include "features/calls/common/stream_ended_card.h"
#include "features/calls/common/stream_video.h"
#include "features/calls/common/voice_marks.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/calls/rooms/screens/stage/call_room_stage.h"
#include "features/conversations/data/read_state.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/servers/server_display_names.h"
#include "features/servers/server_members.h"
#include "features/servers/servers_controller.h"
#include "features/voice/away/afk_indicators.h"
#include "features/voice/transport/screen_share_quality.h"
#include "features/voice/transport/video_frame_source.h"
#include "features/voice/transport/voice_transport.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/voice_engine.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/surfaces.h"

namespace talemo::calls {

using contracts::VoiceParticipant;
using voice::VoiceUiState;

state::Plug<void(SystemUiMode mode)> systemUiModeHandler;

// ---- the screen

MobileVoiceChannelScreen::MobileVoiceChannelScreen(Inputs inputs, QWidget* parent)
    : PhoneCallScaffold(QStringLiteral("voice.camera.orientation"), parent), in_(std::move(inputs)) {
    setObjectName(QStringLiteral("call-screen:") + in_.channelId);
    watch(voice::voiceControllerProvider);
    watch(i18n::translatorProvider);
    watch(accounts::selfUserIdProvider);
    watch(callRoomOfChannelProvider(in_.channelId));
    watch(callRoomsControllerProvider);
    try {
        watch(servers::activeServerDetailProvider);
        watch(servers::serverDisplayNamesProvider);
        watch(servers::serverMembersProvider);
        watch(servers::serverChannelsProvider);
    } catch (const std::exception&) {
    }
    try {
        watch(conversations::readStateControllerProvider);
        watch(conversations::mutesControllerProvider);
    } catch (const std::exception&) {
    }
    markDirty();
}

MobileVoiceChannelScreen::~MobileVoiceChannelScreen() {
    *alive_ = false;
    if (immersive_) systemUiModeHandler(SystemUiMode::edgeToEdge);
}

void MobileVoiceChannelScreen::refresh() {
    // A new transport is followed in place of the old one; a track that comes or goes looks the pictures up
    // again.
    followTransport();
    Build b = derive();
    fullscreenShown_ = b.showFullscreen;
    // The full-screen chrome: hidden 3 s after it shows; shown again (without a timer) once the view ends.
    if (fullscreenShown_ && !hideTimerActive()) armHide();
    if (!fullscreenShown_) {
        stopHide();
        setControlsVisible(true);
    }
    if (takeKey(b.key)) {
        shownPeople_ = b.peopleKey;
        rebuild(b);
    } else if (b.peopleKey != shownPeople_) {
        // Only what people show changed (somebody speaks, mutes, is renamed): an overview grid replaces
        // their tiles in place; any other body is built again (around the kept tiles).
        shownPeople_ = b.peopleKey;
        if (!retile_ || !retile_(b)) rebuild(b);
    }
    applyControls();
    QPointer<MobileVoiceChannelScreen> self(this);
    const bool wanted = fullscreenShown_;
    ui::afterNextFrame(this, [self, wanted] {
        if (self && self->alive()) self->setImmersive(wanted);
    });
    lookupUnknown(b);
}

void MobileVoiceChannelScreen::lookupUnknown(const Build& b) {
    QStringList unknown;
    try {
        const auto& members = read(servers::serverMembersProvider);
        const auto& servers = read(servers::serversControllerProvider);
        if (!members.holds(servers.activeServerId())) return;
        QSet<QString> known;
        for (const auto& m : members.members) known.insert(m.id);
        for (const auto& p : b.participants)
            if (!known.contains(p.userId) && !askedMembers_.contains(p.userId)) unknown << p.userId;
    } catch (const std::exception&) {
        return;
    }
    if (unknown.isEmpty()) return;
    for (const QString& id : unknown) askedMembers_.insert(id);
    QPointer<MobileVoiceChannelScreen> self(this);
    ui::afterNextFrame(this, [self, unknown] {
        if (!self || !self->alive()) return;
        auto& members = self->container().read(servers::serverMembersProvider.notifier());
        state::spawnFor(members.aliveToken())(members.lookupMembers(unknown),
                                              QStringLiteral("voice.members.lookup"));
    });
}

void MobileVoiceChannelScreen::setImmersive(bool immersive) {
    if (immersive == immersive_) return;
    immersive_ = immersive;
    systemUiModeHandler(immersive ? SystemUiMode::immersiveSticky : SystemUiMode::edgeToEdge);
}

void MobileVoiceChannelScreen::toggleControls() {
    flipControls(true);
}

void MobileVoiceChannelScreen::applyControls() {
    if (!chrome_) return;
    const bool visible = controlsVisible();
    chrome_->setAttribute(Qt::WA_TransparentForMouseEvents, !visible);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(chrome_->graphicsEffect());
    if (!effect) return;
    const double target = visible ? 1.0 : 0.0;
    for (QWidget* w : chrome_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        w->setEnabled(visible);
    if (effect->opacity() == target) return;
    QPointer<QGraphicsOpacityEffect> fx(effect);
    chromeFade_ = std::make_unique<ui::Tween>([fx](double v) {
        if (fx) fx->setOpacity(v);
    });
    chromeFade_->start(effect->opacity(), target, std::chrono::milliseconds(phone_voice::kFadeMs));
}

void MobileVoiceChannelScreen::join() {
    state::spawnFor(this)(requestJoinVoice(QPointer<QWidget>(this), in_.channelId, in_.channelName),
                          QStringLiteral("voice.phone.join"));
}

void MobileVoiceChannelScreen::watchStream(const QString& userId) {
    auto run = [](QPointer<MobileVoiceChannelScreen> self, QString channelId, QString channelName,
                  QString userId) -> QCoro::Task<> {
        const auto inHere = [&] {
            const auto& s = self->read(voice::voiceControllerProvider);
            return s.active && s.active->id == channelId;
        };
        if (!inHere()) {
            auto asking = requestJoinVoice(QPointer<QWidget>(self.data()), channelId, channelName);
            const bool joined = co_await std::move(asking);
            // A declined switch, a page that closed meanwhile or a session still elsewhere watches nothing.
            if (!joined || !self || !self->alive() || !inHere()) co_return;
        }
        auto& voice = phone_voice::controllerOf(self->container());
        voice.watchStream(userId);
        voice.setFocusedStream(userId);
    };
    state::spawnFor(this)(
        run(QPointer<MobileVoiceChannelScreen>(this), in_.channelId, in_.channelName, userId),
        QStringLiteral("voice.phone.watch"));
}

void MobileVoiceChannelScreen::stageCamera(const QString& userId) {
    phone_voice::controllerOf(container()).setFocusedStream(userId);
    fullscreen_ = true;
    markDirty();
}

void MobileVoiceChannelScreen::closeFullscreen(const Build& b) {
    fullscreen_ = false;
    auto& voice = phone_voice::controllerOf(container());
    if (b.subject && !b.subjectCamera && !b.isSelf(b.subject->userId))
        voice.stopWatchingStream(b.subject->userId);
    voice.setFocusedStream(std::nullopt);
    markDirty();
}

void MobileVoiceChannelScreen::showParticipants() {
    if (in_.onParticipants) {
        in_.onParticipants();
        return;
    }
    const Build b = derive();
    QPointer<MobileVoiceChannelScreen> self(this);
    ui::openPhoneSheet(
        this,
        [self, b](ui::Layer& sheet) -> QWidget* {
            auto* list = new QWidget(&sheet);
            list->setObjectName(QStringLiteral("voice-participants-sheet"));
            auto* col = new QVBoxLayout(list);
            col->setContentsMargins(16, 14, 16, 16);
            col->setSpacing(8);
            if (self)
                for (const auto& p : b.participants)
                    col->addWidget(phone_voice::compactPersonCard(self, b, p, list));
            return list;
        },
        QStringLiteral("voice-participants"));
}

void MobileVoiceChannelScreen::showOverflowMenu(QWidget* from, RailFold fold) {
    const Build b = derive();
    ui::MenuOptions options;
    options.anchorRect = QRectF(from->mapToGlobal(QPoint(0, 0)), from->size());
    QPointer<MobileVoiceChannelScreen> self(this);
    state::ProviderContainer* graph = &container();
    ui::openAdaptiveMenu(
        this,
        [self, b, fold, graph](ui::Layer& menu) {
            std::vector<QWidget*> rows;
            QPointer<ui::Layer> layer(&menu);
            const auto run = [layer](std::function<void()> step) {
                if (layer) layer->close();
                step();
            };
            const auto item = [&](const char* label, ui::AppIconName icon, const QString& key, bool checked,
                                  bool enabled, std::function<void()> act) {
                ui::MenuItem m;
                m.label = b.tr.t(label);
                m.icon = icon;
                m.key = key;
                m.checked = checked;
                m.enabled = enabled;
                m.onTap = [layer, act] {
                    if (layer) layer->close();
                    act();
                };
                rows.push_back(new ui::MenuRow(m));
            };
            if (b.room)
                for (QWidget* row : callRoomHeaderItems(menu, self.data(), *b.room, b.host, run))
                    rows.push_back(row);
            const bool camOn = b.s.camera.enabled;
            const bool sharing = b.s.screenShare.live;
            if (fold.camera)
                item("mobile.call.camera",
                     camOn ? ui::AppIconName::videoCameraFill : ui::AppIconName::videoCamera,
                     QStringLiteral("voice-menu-camera"), camOn, !b.noCamera, [graph, self] {
                         if (self) requestCameraOn(*graph, self);
                     });
            if (fold.screen)
                item("mobile.call.screen",
                     sharing ? ui::AppIconName::monitorArrowUpFill : ui::AppIconName::monitorArrowUp,
                     QStringLiteral("voice-menu-screen"), sharing, true,
                     [graph, tr = b.tr, sharing] { phone_voice::toggleShare(*graph, tr, sharing); });
            if (fold.afk)
                item("voice.afk.on", ui::AppIconName::moon, QStringLiteral("voice-menu-afk-folded"), false,
                     true, [graph] { phone_voice::controllerOf(*graph).setAfk(true); });
            if (b.inviteServer)
                item("mobile.voice.invite", ui::AppIconName::userPlus, QStringLiteral("voice-menu-invite"),
                     false, true, [self, server = *b.inviteServer] {
                         if (!self) return;
                         shell_slots::ShellSlotArgs args;
                         args.serverId = server;
                         args.channelId = self->channelId();
                         shell_slots::openShell(shell_slots::ShellOpener::inviteDialog, self->container(),
                                                self, args);
                     });
            if (b.room)
                for (QWidget* row : callRoomCloseItem(self.data(), *b.room, b.host, run)) rows.push_back(row);
            return rows;
        },
        options);
}

QWidget* MobileVoiceChannelScreen::keptTile(const QString& userId, const QString& key,
                                            const std::function<QWidget*()>& make, QWidget* parent) {
    KeptTile& kept = tiles_[userId];
    if (kept.widget && kept.key == key) {
        if (kept.widget->parentWidget() != parent) kept.widget->setParent(parent);
        kept.widget->show();
    } else {
        if (kept.widget) {
            kept.widget->hide();
            kept.widget->deleteLater();
        }
        kept.key = key;
        kept.widget = make();
    }
    kept.build = builds_;
    return kept.widget;
}

void MobileVoiceChannelScreen::releaseTiles() {
    // What the last build showed waits, hidden, for the next one; what it did not show goes.
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        KeptTile& kept = it->second;
        if (!kept.widget || kept.build != builds_) {
            if (kept.widget) {
                kept.widget->hide();
                kept.widget->deleteLater();
            }
            it = tiles_.erase(it);
            continue;
        }
        kept.widget->hide();
        kept.widget->setParent(this);
        ++it;
    }
    ++builds_;
}

void MobileVoiceChannelScreen::dropTiles() {
    for (auto& [id, kept] : tiles_)
        if (kept.widget) {
            kept.widget->hide();
            kept.widget->deleteLater();
        }
    tiles_.clear();
}

void MobileVoiceChannelScreen::syncOrientation() {
    if (!alive()) return;
    syncCutout();
    reportOrientation();
}

void MobileVoiceChannelScreen::syncCutout() {
    auto ask = [](QPointer<MobileVoiceChannelScreen> self) -> QCoro::Task<> {
        platform::CutoutSide side = platform::CutoutSide::unknown;
        try {
            auto asking = platform::ScreenEdges::cutoutSide();
            side = co_await std::move(asking);
        } catch (...) {
            side = platform::CutoutSide::unknown;
        }
        if (!self || !self->alive() || side == self->cutout_) co_return;
        self->cutout_ = side;
        self->rebuildAnew();
    };
    state::spawnFor(this)(ask(QPointer<MobileVoiceChannelScreen>(this)),
                          QStringLiteral("voice.phone.cutout"));
}

void MobileVoiceChannelScreen::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter(this).fillRect(rect(), t.bg);
    // A scheme change repaints the window: the widgets, which took their colours when made, are made anew.
    if (t.bg.rgba() != paintedGround_) {
        if (paintedGround_ != 0) {
            dropTiles();
            rebuildAnew();
        }
        paintedGround_ = t.bg.rgba();
    }
}

}  // namespace talemo::calls
