#include "features/calls/channel/voice_call_view.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/net/rest/rest_client.h"
#include "core/permissions/permissions.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/channel/call_controls_bar.h"
#include "features/calls/channel/call_texts.h"
#include "features/calls/channel/phone_call_layouts.h"
#include "features/calls/channel/voice_call_view_metrics.h"
#include "features/calls/channel/voice_join.h"
#include "features/calls/channel/voice_view_header.h"
#include "features/calls/common/mobile_ptt_hold.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/calls/rooms/screens/stage/call_room_stage.h"
#include "features/calls/rooms/screens/stage/guest_marks.h"
#include "features/servers/server_display_names.h"
#include "features/servers/servers_controller.h"
#include "features/voice/away/afk_indicators.h"
#include "features/voice/transport/video_frame_source.h"
#include "features/voice/transport/voice_transport.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/voice_engine.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::calls {

namespace {

// The invite cell at the end of the grid: a dashed rounded box with a user-plus icon.
class InviteCellFace : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        QPen pen(t.step(600), 1);
        pen.setDashPattern({3, 2});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        using M = VoiceCallViewMetrics;
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), M::inviteRadius, M::inviteRadius);
        const QRectF box(rect());
        const QRectF icon(box.center().x() - M::inviteIcon / 2.0, box.center().y() - M::inviteIconRise,
                          M::inviteIcon, M::inviteIcon);
        ui::paintAppIcon(p, icon, ui::AppIconName::userPlus, M::inviteIcon, t.step(400));
        const auto tr = trOf(this);
        ui::paintText(p, QRectF(0, icon.bottom() + M::inviteTextGap, box.width(), M::inviteTextHeight),
                      tr.t("mobile.voice.inviteMore"),
                      ui::TextStyle::of(M::inviteTextSize).lines(1).aligned(Qt::AlignHCenter), t.step(400));
    }
};

}  // namespace

// ---- tiles area

CallTilesArea::CallTilesArea(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("voice-tiles"));
    grid_ = new QWidget(this);
    grid_->setObjectName(QStringLiteral("voice-grid"));
    grid_->setAttribute(Qt::WA_TransparentForMouseEvents);
    strip_ = new QScrollArea(this);
    strip_->setObjectName(QStringLiteral("voice-strip"));
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setStyleSheet(QStringLiteral("background: transparent"));
    stripRow_ = new QWidget;
    stripRow_->setObjectName(QStringLiteral("voice-strip-row"));
    strip_->setWidget(stripRow_);
    strip_->hide();
    chevron_ = new ui::ChromeButton(this);
    chevron_->setFixedSize(VoiceCallViewMetrics::chevron, VoiceCallViewMetrics::chevron);
    chevron_->setBackground(QColor::fromRgba(kPlateFill));
    chevron_->setGroundOf([](const ui::ChromeState& s) {
        return std::optional<QColor>(QColor::fromRgba(s.hovered || s.pressed ? kPlateHover : kPlateFill));
    });
    constexpr int caretSize = VoiceCallViewMetrics::chevronCaret;
    auto* caret = new ui::AppIcon(ui::AppIconName::caretDown, caretSize, QColor::fromRgba(kPlateInkDim));
    caret->setObjectName(QStringLiteral("voice-strip-caret"));
    caret->setFixedSize(caretSize, caretSize);
    caret->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron_->contentLayout()->setContentsMargins(0, 0, 0, 0);
    chevron_->contentLayout()->addWidget(caret, 0, Qt::AlignCenter);
    chevron_->setOnState([caret](const ui::ChromeState& s) {
        caret->setColor(QColor::fromRgba(s.hovered || s.pressed ? kPlateInk : kPlateInkDim));
    });
    chevron_->hide();
    invite_ = new ui::ChromeButton(this);
    invite_->setObjectName(QStringLiteral("voice-invite-cell"));
    invite_->setRadius(VoiceCallViewMetrics::inviteRadius);
    auto* face = new InviteCellFace(invite_);
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    invite_->contentLayout()->setContentsMargins(0, 0, 0, 0);
    invite_->contentLayout()->addWidget(face);
    invite_->hide();
}

QString CallTilesArea::keyOf(const voice::VoiceTileModel& model, bool strip) {
    return (strip ? QStringLiteral("voice-strip-tile:") : QStringLiteral("voice-tile:")) + model.key();
}

CallTile* CallTilesArea::tile(const QString& key) const {
    const auto it = tiles_.find(key);
    return it == tiles_.end() ? nullptr : it->second;
}

void CallTilesArea::apply(
    Plan plan,
    const std::function<std::shared_ptr<voice::VideoFrameSource>(const voice::VoiceTileModel&)>& frames,
    const std::function<std::pair<QString, QString>(const voice::VoiceTileModel&)>& describe,
    const TileActions& actions, std::function<void()> toggleStrip, std::function<void()> invite) {
    plan_ = std::move(plan);
    const bool stage = plan_.focused.has_value();
    std::map<QString, CallTile*> next;
    auto place = [&](const voice::VoiceTileModel& model, TileSize size, bool focused, QWidget* parent) {
        const QString key =
            size == TileSize::stage ? QStringLiteral("voice-stage") : keyOf(model, size == TileSize::strip);
        // The stage tile is keyed by its place; a tile changing size is a new tile.
        CallTile* t = nullptr;
        if (auto it = tiles_.find(key); it != tiles_.end() && it->second->tileSize() == size) {
            t = it->second;
            tiles_.erase(it);
        } else {
            t = new CallTile(size, parent);
            t->setObjectName(key);
        }
        if (t->parentWidget() != parent) t->setParent(parent);
        t->setActions(actions);
        const auto [name, avatar] = describe(model);
        t->setFrames(frames(model));
        t->setModel(model, plan_.facts, focused, name, avatar);
        t->show();
        next[key] = t;
    };
    if (stage) {
        place(*plan_.focused, TileSize::stage, true, this);
        for (const auto& m : plan_.tiles) place(m, TileSize::strip, false, stripRow_);
    } else {
        for (const auto& m : plan_.tiles) place(m, TileSize::grid, false, this);
    }
    for (auto& [key, t] : tiles_) delete t;
    tiles_ = std::move(next);
    const auto tr = trOf(this);
    const int others = static_cast<int>(plan_.tiles.size());
    chevron_->setVisible(stage && others > 0);
    chevron_->setOnTap(std::move(toggleStrip));
    if (auto* caret = chevron_->findChild<ui::AppIcon*>(QStringLiteral("voice-strip-caret")))
        caret->setIcon(plan_.stripShown ? ui::AppIconName::caretDown : ui::AppIconName::caretUp);
    chevron_->setObjectName(plan_.stripShown ? QStringLiteral("voice-strip-hide")
                                             : QStringLiteral("voice-strip-show"));
    chevron_->setTooltip(plan_.stripShown ? tr.t("voice.stream.hideParticipants")
                                          : tr.plural("voice.stream.showParticipants", others));
    invite_->setVisible(!stage && plan_.inviteCell);
    invite_->setOnTap(std::move(invite));
    relayout();
}

void CallTilesArea::relayout() {
    const QRectF area(rect());
    if (plan_.focused) {
        const bool stripShown = plan_.stripShown && !plan_.tiles.empty();
        const int n = static_cast<int>(plan_.tiles.size());
        const int rowW = int(n * kStripTileWidth + (n - 1) * kStripGap);
        // Tiles wider than the strip: a scroll bar under them, inside the area (the stage gives room).
        const bool overflow = stripShown && rowW > int(voiceStageBoxes(area, true).strip.width());
        const int barH = overflow ? strip_->horizontalScrollBar()->sizeHint().height() : 0;
        const VoiceStageBoxes boxes = voiceStageBoxes(area, stripShown, barH);
        if (CallTile* t = tile(QStringLiteral("voice-stage"))) t->setGeometry(boxes.stage.toRect());
        grid_->setGeometry(boxes.stage.toRect());
        using M = VoiceCallViewMetrics;
        chevron_->move(int(boxes.stage.center().x() - M::chevron / 2),
                       int(boxes.stage.bottom() - M::chevronBottom - M::chevron));
        chevron_->raise();
        strip_->setVisible(stripShown);
        if (stripShown) {
            stripRow_->resize(rowW, int(kStripHeight));
            int x = 0;
            for (const auto& m : plan_.tiles) {
                if (CallTile* t = tile(keyOf(m, true)))
                    t->setGeometry(x, 0, int(kStripTileWidth), int(kStripHeight));
                x += int(kStripTileWidth + kStripGap);
            }
            const int w = std::min(rowW, int(boxes.strip.width()));
            strip_->setGeometry(int(boxes.strip.center().x() - w / 2.0), int(boxes.strip.top()), w,
                                int(kStripHeight) + barH);
        }
        return;
    }
    strip_->hide();
    const int cells = static_cast<int>(plan_.tiles.size()) + (plan_.inviteCell ? 1 : 0);
    const std::vector<QRectF> boxes = voiceGridCells(cells, plan_.columns, area);
    QRectF block;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        block = block.united(boxes[i]);
        const QRect r = boxes[i].toRect();
        if (i < plan_.tiles.size()) {
            if (CallTile* t = tile(keyOf(plan_.tiles[i], false))) t->setGeometry(r);
        } else {
            invite_->setGeometry(r);
        }
    }
    grid_->setGeometry(block.toRect());
}

void CallTilesArea::resizeEvent(QResizeEvent*) {
    relayout();
}

// ---- the view

VoiceCallView::VoiceCallView(QString channelId, QString channelName, bool standalone, QWidget* parent)
    : Screen(parent),
      channelId_(std::move(channelId)),
      channelName_(std::move(channelName)),
      standalone_(standalone) {
    setObjectName(QStringLiteral("voice-call-view"));
    setFocusPolicy(Qt::StrongFocus);
    // Filled with the ground (paintEvent): the content column under it is not painted as well.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (standalone_) {
        header_ = new VoiceViewHeader(channelId_, channelName_, this);
        column->addWidget(header_);
    }
    area_ = new CallTilesArea(this);
    column->addWidget(area_, 1);
    if (platform::isMobileShell(parent)) {
        area_->hide();
        phoneArea_ = new PhoneTilesArea(this);
        column->addWidget(phoneArea_, 1);
    }
    const auto tr = trOf(parent);
    empty_ = new QWidget(this);
    empty_->setObjectName(QStringLiteral("voice-empty-channel"));
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->addStretch(1);
    using M = VoiceCallViewMetrics;
    emptyIcon_ = new ui::AppIcon(ui::AppIconName::speakerHigh, M::emptyIcon, std::nullopt, empty_);
    emptyIcon_->setObjectName(QStringLiteral("voice-empty-icon"));
    emptyIcon_->setInk(ui::Ink::n400);
    emptyIcon_->setFixedSize(M::emptyIcon, M::emptyIcon);
    emptyColumn->addWidget(emptyIcon_, 0, Qt::AlignHCenter);
    emptyColumn->addSpacing(M::emptyGap);
    emptyText_ = new ui::TextBox(
        {}, ui::TextStyle::of(M::emptyTextSize).aligned(Qt::AlignHCenter).ink(ui::Ink::n300), empty_);
    emptyText_->setObjectName(QStringLiteral("voice-empty-text"));
    emptyColumn->addWidget(emptyText_, 0, Qt::AlignHCenter);
    emptyColumn->addSpacing(M::emptyGap);
    emptyJoin_ = new ui::AppButton(tr.t("voice.call.join"), [this] { onJoin(); }, {});
    emptyJoin_->setObjectName(QStringLiteral("voice-join"));
    emptyColumn->addWidget(emptyJoin_, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    column->addWidget(empty_, 1);
    // In a call room with nobody else: the room's card in place of the one tile.
    auto* aloneScroll = new QScrollArea(this);
    aloneScroll->setObjectName(QStringLiteral("call-room-alone-area"));
    aloneScroll->setFrameShape(QFrame::NoFrame);
    aloneScroll->setWidgetResizable(true);
    aloneScroll->viewport()->setAutoFillBackground(false);
    auto* aloneBody = new QWidget(aloneScroll);
    aloneBody->setAutoFillBackground(false);
    auto* aloneColumn = new QVBoxLayout(aloneBody);
    aloneColumn->setContentsMargins(M::aloneInset, M::aloneInset, M::aloneInset, M::aloneInset);
    aloneColumn->addStretch(1);
    aloneCard_ = new CallRoomAloneCard(this);
    // Centred, as wide as the stage gives up to its 440 (without the alignment a card narrower than the
    // stage would stand at its left).
    aloneColumn->addWidget(aloneCard_, 0, Qt::AlignHCenter);
    aloneScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    aloneColumn->addStretch(1);
    aloneScroll->setWidget(aloneBody);
    aloneBody->setAutoFillBackground(false);  // the view's own ground shows through
    alone_ = aloneScroll;
    alone_->hide();
    column->addWidget(alone_, 1);
    joinBar_ = new QWidget(this);
    joinBar_->setObjectName(QStringLiteral("voice-join-bar"));
    auto* joinRow = new QVBoxLayout(joinBar_);
    joinRow->setContentsMargins(0, M::joinBarTop, 0, M::joinBarBottom);
    joinBarButton_ = new ui::AppButton(tr.t("voice.call.join"), [this] { onJoin(); }, {});
    joinBarButton_->setObjectName(QStringLiteral("voice-join-bar-button"));
    joinRow->addWidget(joinBarButton_, 0, Qt::AlignHCenter);
    column->addWidget(joinBar_);
    if (standalone_ && phoneArea_) {
        // The phone's hold-to-talk control above the bar: only while joined here, and only in push-to-talk
        // mode (the control itself takes no space otherwise).
        pttBox_ = new QWidget(this);
        pttBox_->setObjectName(QStringLiteral("voice-ptt-box"));
        auto* pttColumn = new QVBoxLayout(pttBox_);
        pttColumn->setContentsMargins(0, 0, 0, 0);
        pttColumn->addWidget(
            new MobilePttHold(QMargins(M::pttSide, M::pttTop, M::pttSide, M::pttBottom), pttBox_));
        column->addWidget(pttBox_);
    }
    if (standalone_) {
        controls_ = new CallControlsBar(channelId_, this);
        column->addWidget(controls_);
    }
    watch(voice::voiceControllerProvider);
    watch(voice::afkProvider);
    watch(voice::afkUsersProvider);
    watch(accounts::selfUserIdProvider);
    watch(callRoomOfChannelProvider(channelId_));
    watch(callRoomsControllerProvider);
    watch(calls::voiceGuestsOf);
    if (standalone_) {
        // The invite cell follows the open server (its channels, the user's rights there).
        try {
            watch(servers::activeServerDetailProvider);
        } catch (const std::exception&) {
        }
    }
    // The tiles name people as the open server does (a graph without servers names them by the roster).
    try {
        watch(servers::serverDisplayNamesProvider);
        serverNames_ = true;
    } catch (const std::exception&) {
    }
    knocks_ = new CallRoomKnockCards(this);
    knocks_->installEventFilter(this);  // a card that opens or closes its list moves the alone card
    refresh();
}

VoiceCallView::~VoiceCallView() {
    *alive_ = false;
    if (stopTransport_) stopTransport_();
}

void VoiceCallView::syncTransport() {
    voice::VoiceTransport* transport = nullptr;
    try {
        auto& engine = container().read(voice::voiceEngineProvider.notifier());
        if (engine.ready()) transport = engine.transport();
    } catch (const std::exception&) {
        transport = nullptr;
    }
    if (transport == transport_) return;
    if (stopTransport_) stopTransport_();
    stopTransport_ = nullptr;
    transport_ = transport;
    if (!transport) return;
    // Tracks come and go without a change of the voice state: every remote change, and the own camera or
    // share published or unpublished, asks for a refresh.
    std::weak_ptr<bool> alive = alive_;
    voice::VoiceTransportSubscription sub;
    sub.onRemoteChange = [this, alive] {
        if (auto a = alive.lock(); a && *a) markDirty();
    };
    sub.onLocalChange = sub.onRemoteChange;
    stopTransport_ = transport->subscribe(std::move(sub));
}

void VoiceCallView::refresh() {
    syncTransport();
    const voice::VoiceUiState& s = read(voice::voiceControllerProvider);
    const std::optional<QString> selfId = read(accounts::selfUserIdProvider);
    const std::vector<contracts::VoiceParticipant> participants = s.rosterOf(channelId_);
    const QSet<QString> watched = voice::idSetOf(s.presence.watchedStreamUserIds);
    const std::vector<voice::VoiceTileModel> tiles =
        voice::createVoiceTileModels(participants, watched, s.ownStreamShown, selfId.value_or(QString()),
                                     voice::idSetOf(s.presence.endedStreamUserIds));
    std::optional<voice::VoiceTileModel> focused;
    if (s.focusedStreamUserId) {
        for (const auto& t : tiles) {
            if (t.userId() != *s.focusedStreamUserId) continue;
            if (t.kind == voice::VoiceTileKind::stream || t.kind == voice::VoiceTileKind::video ||
                t.kind == voice::VoiceTileKind::streamEnded) {
                focused = t;
                break;
            }
        }
    }
    const bool inThisChannel = s.active && s.active->id == channelId_;
    const bool controls =
        standalone_ && inThisChannel &&
        (s.phase == voice::VoiceSessionPhase::joined || s.phase == voice::VoiceSessionPhase::switching ||
         s.phase == voice::VoiceSessionPhase::rejoining ||
         s.connection == voice::VoiceConnectionState::reconnecting);
    TileFacts facts;
    facts.selfId = selfId;
    facts.watched = watched;
    if (!s.deafened) facts.speaking = voice::idSetOf(s.presence.speakingUserIds);
    // Every away member of the server wears the chip, the user too.
    facts.afk = read(voice::afkUsersProvider);
    if (read(voice::afkProvider) && selfId) facts.afk.insert(*selfId);
    facts.poppedOutUserId = s.poppedOutStreamUserId;
    facts.ownCameraFront = s.camera.frontFacing;
    facts.controls = controls;
    facts.call = inThisChannel && s.active->kind == voice::VoiceSurfaceKind::call;
    facts.channelId = channelId_;
    facts.guests = read(calls::voiceGuestsOf);
    if (const auto room = read(callRoomOfChannelProvider(channelId_))) {
        facts.callRoom = true;
        facts.hostId = room->hostId;
    }
    facts.focusedUserId = s.focusedStreamUserId;
    for (const auto& [id, ms] : s.presence.endedStreamLengths) facts.endedLengths.insert(id, ms);
    // Who watches whom: the stage's pill counts a streamer's viewers, the strip marks the user's own.
    for (const auto& p : participants) {
        const auto* viewers = p.streaming ? s.presence.viewersByStreamer.find(p.userId) : nullptr;
        if (!viewers) continue;
        facts.viewerCounts.insert(p.userId, int(viewers->size()));
        if (selfId && p.userId == *selfId)
            for (const QString& v : *viewers) facts.viewers.insert(v);
    }
    facts.ownShareTitle = s.screenShare.title;
    facts.ownShareLive = s.screenShare.live;

    const std::optional<QString> inviteServer =
        standalone_ && !facts.call ? inviteServerId(selfId) : std::optional<QString>();
    // A stage that opens takes the keyboard focus (after this frame), so that Escape reaches the view.
    if (s.focusedStreamUserId && !hadFocusedStream_ && !platform::isMobileShell(this)) {
        QPointer<VoiceCallView> self(this);
        ui::afterNextFrame(this, [self] {
            if (self) self->setFocus(Qt::OtherFocusReason);
        });
    }
    hadFocusedStream_ = s.focusedStreamUserId.has_value();
    CallTilesArea::Plan plan;
    plan.facts = facts;
    plan.stripShown = !s.focusedStripVisible;
    bool anybodyStreams = false;
    for (const auto& p : participants) anybodyStreams = anybodyStreams || p.streaming;
    if (focused) {
        plan.focused = focused;
        for (const auto& t : tiles)
            if (!(t.userId() == focused->userId() && t.kind == focused->kind)) plan.tiles.push_back(t);
    } else {
        plan.tiles = tiles;
        const voice::VoiceGridPlan grid =
            voice::voiceGridPlan(standalone_ && !facts.call && inviteServer.has_value(), anybodyStreams,
                                 static_cast<int>(tiles.size()));
        plan.inviteCell = grid.invite;
        plan.columns = grid.columns;
    }

    voice::VoiceTransport* transport = static_cast<voice::VoiceTransport*>(const_cast<void*>(transport_));
    std::shared_ptr<net::RestClient> rest;
    try {
        rest = read(accounts::sharedRestClientProvider);
    } catch (const std::exception&) {
        rest.reset();  // a graph without a REST client (tests) shows the letters
    }
    const auto tr = trOf(this);
    auto frames = [transport, inThisChannel](
                      const voice::VoiceTileModel& m) -> std::shared_ptr<voice::VideoFrameSource> {
        if (!transport || !inThisChannel) return nullptr;
        if (m.kind == voice::VoiceTileKind::video)
            return voice::videoFramesOf(*transport, m.userId(), voice::VoiceVideoKind::camera);
        if (m.kind == voice::VoiceTileKind::stream)
            return voice::videoFramesOf(*transport, m.userId(), voice::VoiceVideoKind::screen);
        return nullptr;
    };
    const servers::DisplayNames names =
        serverNames_ ? read(servers::serverDisplayNamesProvider) : servers::DisplayNames();
    auto describe = [&](const voice::VoiceTileModel& m) {
        const auto& p = m.participant;
        const QString* inServer = names.find(p.userId);
        const QString display = inServer && !inServer->isEmpty() ? *inServer : p.username;
        const QString shown = selfId && p.userId == *selfId ? tr.t("call.stage.youTile") : display;
        QString avatar;
        if (rest && p.avatarId) avatar = rest->mediaObjectUrl(*p.avatarId).value_or(QString());
        return std::pair<QString, QString>(shown, avatar);
    };
    const QPointer<VoiceCallView> self(this);
    TileActions actions;
    auto& voice = container().read(voice::voiceControllerProvider.notifier());
    actions.watchStream = [self](const QString& id) {
        if (self) self->onWatchStream(id);
    };
    actions.focus = [&voice](std::optional<QString> id) { voice.setFocusedStream(std::move(id)); };
    actions.stopWatching = [&voice](const QString& id) { voice.stopWatchingStream(id); };
    actions.setOwnStreamShown = [&voice](bool shown) { voice.setOwnStreamShown(shown); };
    actions.dismissEnded = [&voice](const QString& id) { voice.dismissEndedStream(id); };
    actions.popIn = [&voice] {
        const state::Owner owner(voice.aliveToken());
        state::spawnFor(owner)(voice.closeStreamPopout(), QStringLiteral("voice.popIn"));
    };
    actions.shareSettings = [self](QWidget* trigger) {
        if (self && trigger)
            shell_slots::openShell(shell_slots::ShellOpener::screenShareSettings, self->container(), trigger,
                                   {.id = QStringLiteral("end"), .section = QStringLiteral("below")});
    };
    actions.participantMenu = [self](const QString& id, const QString& name, QPoint at) {
        if (!self) return;
        shell_slots::ShellSlotArgs args;
        args.userId = id;
        args.channelId = self->channelId_;
        args.name = name;
        args.at = at;
        shell_slots::openShell(shell_slots::ShellOpener::voiceParticipantMenu, self->container(), self, args);
    };
    const std::optional<QString> serverId = inviteServer;
    auto invite = [self, serverId] {
        if (!self || !serverId) return;
        shell_slots::ShellSlotArgs args;
        args.serverId = *serverId;
        args.channelId = self->channelId_;
        shell_slots::openShell(shell_slots::ShellOpener::inviteDialog, self->container(), self, args);
    };
    const bool body = !tiles.empty();
    // Alone in a call room (and nothing on the stage): the room's card, which offers its link.
    const std::optional<contracts::CallRoomPayload> callRoom = read(callRoomOfChannelProvider(channelId_));
    const bool alone = callRoom && inThisChannel && !focused && participants.size() == 1 && selfId &&
                       participants.front().userId == *selfId;
    alone_->setVisible(alone);
    const bool host = callRoom && callRoom->hostId && selfId && *callRoom->hostId == *selfId;
    if (alone) aloneCard_->setRoom(*callRoom, host);
    // The knocks on the room float over the call area while the room is the channel's, for its host.
    if (callRoom)
        knocks_->setKnocks(*callRoom, read(callRoomsControllerProvider).knocksOf(callRoom->id), host);
    else
        knocks_->setKnocks({}, {}, false);
    placeKnocks();
    if (alone) {
        area_->hide();
        if (phoneArea_) phoneArea_->hide();
    } else if (phoneArea_) {
        PhoneTilesArea::Plan phone;
        phone.tiles = tiles;
        phone.focused = focused;
        phone.stripVisible = s.focusedStripVisible;
        phone.facts.selfId = selfId;
        phone.facts.watched = watched;
        phone.facts.speaking = facts.speaking;
        phone.facts.poppedOut = s.poppedOutStreamUserId;
        phone.facts.ownShareLive = s.screenShare.live;
        phone.facts.ownCameraFront = s.camera.frontFacing;
        phone.facts.ownPreset = s.screenShare.preset;
        phone.facts.ownFps = s.screenShare.fps;
        phone.facts.endedLengths = facts.endedLengths;
        if (selfId) {
            try {
                auto& engine = read(voice::voiceEngineProvider.notifier());
                if (engine.ready())
                    if (const auto* viewers = engine.presence().state().viewersByStreamer.find(*selfId)) {
                        phone.facts.ownViewers = int(viewers->size());
                        for (const QString& v : *viewers)
                            for (const auto& p : participants)
                                if (p.userId == v) {
                                    QString avatar;
                                    if (rest && p.avatarId && !p.avatarId->isEmpty())
                                        avatar = rest->mediaObjectUrl(*p.avatarId).value_or(QString());
                                    phone.facts.ownViewersFound.push_back({p.displayName, avatar});
                                    break;
                                }
                    }
            } catch (const std::exception&) {
            }
        }
        PhoneTileActions pa;
        pa.watchStream = actions.watchStream;
        pa.focus = actions.focus;
        pa.stopWatching = actions.stopWatching;
        pa.dismissEnded = actions.dismissEnded;
        pa.participantMenu = actions.participantMenu;
        pa.popIn = [&voice] {
            const state::Owner owner(voice.aliveToken());
            state::spawnFor(owner)(voice.closeStreamPopout(), QStringLiteral("voice.popIn"));
        };
        pa.setOwnStreamShown = actions.setOwnStreamShown;
        pa.stopShare = [&voice] {
            const state::Owner owner(voice.aliveToken());
            state::spawnFor(owner)(voice.stopScreenShare(), QStringLiteral("voice.stopShare"));
        };
        pa.cameraOff = [&voice] {
            const state::Owner owner(voice.aliveToken());
            state::spawnFor(owner)(voice.toggleCamera(), QStringLiteral("voice.camera"));
        };
        pa.fullscreen = [&voice](const QString& id) { voice.setFullscreenStream(id); };
        pa.popOut = [&voice](const QString& id) {
            const state::Owner owner(voice.aliveToken());
            state::spawnFor(owner)(voice.popOutStream(id), QStringLiteral("voice.popOut"));
        };
        pa.shareSettings = [self](QWidget* trigger) {
            if (self && trigger)
                shell_slots::openShell(shell_slots::ShellOpener::screenShareSettings, self->container(),
                                       trigger,
                                       {.id = QStringLiteral("end"), .section = QStringLiteral("below")});
        };
        int others = 0;
        for (const auto& t : tiles)
            if (!(focused && t.userId() == focused->userId() && t.kind == focused->kind)) ++others;
        const QString pillLabel = s.focusedStripVisible ? tr.t("voice.stream.hideParticipants")
                                                        : tr.plural("voice.stream.showParticipants", others);
        phoneArea_->setVisible(body || inThisChannel);
        phoneArea_->apply(
            std::move(phone), frames, describe, pa, [&voice] { voice.toggleFocusedStrip(); }, pillLabel);
    } else {
        area_->setVisible(body || inThisChannel);
        area_->apply(
            std::move(plan), frames, describe, actions, [&voice] { voice.toggleFocusedStrip(); }, invite);
    }
    empty_->setVisible(!body && !inThisChannel);
    // The head count: the listed people, or the hidden count the server reported for a channel whose
    // members the user may not see.
    const int headcount = s.presence.headcountOf(channelId_);
    emptyText_->setText(headcount < 1 ? tr.t("voice.call.nobodyHere")
                                      : tr.plural("channel.membersHidden", headcount));
    // The speaker for an empty channel; people inside that the user may not see: the people icon.
    emptyIcon_->setIcon(headcount < 1 ? ui::AppIconName::speakerHigh : ui::AppIconName::friends);
    const QString joinLabel =
        read(callRoomOfChannelProvider(channelId_)) ? tr.t("callRoom.join") : tr.t("voice.call.join");
    emptyJoin_->setLabel(joinLabel);
    joinBarButton_->setLabel(joinLabel);
    joinBar_->setVisible(!inThisChannel && body);
    if (pttBox_) pttBox_->setVisible(inThisChannel);
    if (controls_) {
        controls_->setVisible(controls);
        std::optional<QString> stage;
        if (focused && focused->kind == voice::VoiceTileKind::stream)
            stage = focused->userId();
        else if (s.presence.watchedStreamUserIds.size() == 1)
            stage = s.presence.watchedStreamUserIds.ids().front();
        controls_->setStageStreamUserId(stage);
    }
}

void VoiceCallView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ui::tokensOf(this).bg);
}

bool VoiceCallView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == knocks_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::Hide))
        clearAloneOfKnocks();
    return Screen::eventFilter(watched, event);
}

void VoiceCallView::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    placeKnocks();
}

void VoiceCallView::placeKnocks() {
    if (!knocks_ || !knocks_->isVisible()) {
        clearAloneOfKnocks();
        return;
    }
    // 16 from the top of the call area (under the header) and 16 from its right.
    constexpr int in = VoiceCallViewMetrics::knocksInset;
    const int top = (header_ ? header_->height() : 0) + in;
    if (platform::isMobileShell(this)) {
        knocks_->setFixedWidth(std::max(0, width() - 2 * in));
        knocks_->move(in, top);
    } else {
        knocks_->move(width() - in - knocks_->width(), top);
    }
    knocks_->adjustSize();
    knocks_->raise();
    clearAloneOfKnocks();
}

void VoiceCallView::clearAloneOfKnocks() {
    auto* scroll = qobject_cast<QScrollArea*>(alone_);
    QLayout* column = scroll && scroll->widget() ? scroll->widget()->layout() : nullptr;
    if (!column) return;
    // The alone card keeps below the floating knocks where the two would meet.
    constexpr int in = VoiceCallViewMetrics::aloneInset;
    int top = in;
    if (alone_->isVisible() && knocks_ && knocks_->isVisible()) {
        const QRect knocks(knocks_->mapTo(this, QPoint()), knocks_->size());
        const QPoint area = alone_->mapTo(this, QPoint());
        const int cardLeft = area.x() + (alone_->width() - aloneCard_->width()) / 2;
        const int cardRight = cardLeft + aloneCard_->width();
        if (knocks.left() < cardRight && knocks.right() >= cardLeft)
            top = std::max(top, knocks.bottom() + 1 + VoiceCallViewMetrics::knocksInset - area.y());
    }
    const QMargins margins = column->contentsMargins();
    if (margins.top() != top)
        column->setContentsMargins(margins.left(), top, margins.right(), margins.bottom());
}

std::optional<QString> VoiceCallView::inviteServerId(const std::optional<QString>& selfId) {
    servers::DetailPtr detail;
    try {
        detail = read(servers::activeServerDetailProvider);
    } catch (const std::exception&) {
        return std::nullopt;  // a graph without servers (tests of the bare view)
    }
    if (!detail) return std::nullopt;
    const auto& channels = detail->channels;
    const bool holds = std::any_of(channels.begin(), channels.end(), [&](const contracts::ChannelPayload& c) {
        return c.id == channelId_ && !c.callRoomId;
    });
    if (!holds || !permissions::can(detail.get(), selfId, QStringLiteral("create_invite")))
        return std::nullopt;
    return detail->id;
}

void VoiceCallView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && read(voice::voiceControllerProvider).focusedStreamUserId) {
        container().read(voice::voiceControllerProvider.notifier()).setFocusedStream(std::nullopt);
        event->accept();
        return;
    }
    event->ignore();
}

void VoiceCallView::onJoin() {
    state::spawnFor(this)(requestJoinVoice(QPointer<QWidget>(this), channelId_, channelName_),
                          QStringLiteral("voice.view.join"));
}

namespace {
// Joins when needed, then watches the stream and puts it on the stage.
QCoro::Task<> watchStreamFrom(QPointer<VoiceCallView> view, QString channelId, QString channelName,
                              QString userId) {
    if (!view) co_return;
    auto inChannel = [&] {
        const auto& s = view->container().read(voice::voiceControllerProvider);
        return s.active && s.active->id == channelId;
    };
    if (!inChannel()) {
        auto join = requestJoinVoice(QPointer<QWidget>(view.data()), channelId, channelName);
        const bool joined = co_await std::move(join);
        if (!joined || !view || !inChannel()) co_return;
    }
    auto& voice = view->container().read(voice::voiceControllerProvider.notifier());
    voice.watchStream(userId);
    voice.setFocusedStream(userId);
}
}  // namespace

void VoiceCallView::onWatchStream(const QString& userId) {
    state::spawnFor(this)(watchStreamFrom(QPointer<VoiceCallView>(this), channelId_, channelName_, userId),
                          QStringLiteral("voice.view.watch"));
}

}  // namespace talemo::calls
