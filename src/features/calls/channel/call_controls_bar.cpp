#include "features/calls/channel/call_controls_bar.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/logging/app_logger.h"
#include "core/permissions/permissions.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/owner_token.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/channel/call_controls_bar_metrics.h"
#include "features/calls/channel/call_texts.h"
#include "features/calls/common/call_circle.h"
#include "features/calls/common/camera_preview_box.h"
#include "features/calls/common/camera_roster.h"
#include "features/calls/common/stream_on_air.h"
#include "features/calls/common/stream_video.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/calls/rooms/screens/stage/call_room_stage.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "features/settings/kit/settings_kit.h"
#include "features/voice/transport/voice_transport.h"
#include "features/voice/ui_state/listen_only_text.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/voice_engine.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/surfaces.h"

namespace talemo::calls {

QString callSlotName(CallSlot slot) {
    static const char* const names[] = {"popOut", "fullscreen",   "viewDivider", "invite", "mic",
                                        "deafen", "camera",       "screen",      "afk",    "stopsDivider",
                                        "stops",  "leaveDivider", "leave"};
    return QString::fromLatin1(names[static_cast<int>(slot)]);
}

QString callRedPartName(CallRedPart part) {
    switch (part) {
        case CallRedPart::stopWatching:
            return QStringLiteral("stopWatching");
        case CallRedPart::stopShare:
            return QStringLiteral("stopShare");
        case CallRedPart::leave:
            return QStringLiteral("leave");
    }
    return {};
}

std::vector<CallSlot> callRowSlots(bool streamsAround, bool inviteShown) {
    // Built from whole lists: GCC 12 warns (wrongly) about inserting an initializer list in Release.
    static const std::vector<CallSlot> streams{CallSlot::popOut, CallSlot::fullscreen, CallSlot::viewDivider};
    static const std::vector<CallSlot> always{
        CallSlot::mic,          CallSlot::deafen, CallSlot::camera,       CallSlot::screen, CallSlot::afk,
        CallSlot::stopsDivider, CallSlot::stops,  CallSlot::leaveDivider, CallSlot::leave};
    std::vector<CallSlot> out;
    out.reserve(streams.size() + 1 + always.size());
    if (streamsAround)
        for (CallSlot s : streams) out.push_back(s);
    if (inviteShown) out.push_back(CallSlot::invite);
    for (CallSlot s : always) out.push_back(s);
    return out;
}

bool callSlotShown(CallSlot slot, bool sharing, bool watching) {
    switch (slot) {
        case CallSlot::popOut:
        case CallSlot::fullscreen:
        case CallSlot::viewDivider:
            return watching;
        case CallSlot::stopsDivider:
        case CallSlot::stops:
            return watching || sharing;
        default:
            return true;
    }
}

std::vector<CallRedPart> callRedStops(bool sharing, bool watching) {
    std::vector<CallRedPart> out;
    if (watching) out.push_back(CallRedPart::stopWatching);
    if (sharing) out.push_back(CallRedPart::stopShare);
    return out;
}

qreal callSlotWidth(CallSlot slot, bool wide) {
    switch (slot) {
        case CallSlot::viewDivider:
        case CallSlot::stopsDivider:
        case CallSlot::leaveDivider:
            return CallControlsBarMetrics::dividerWidth;
        case CallSlot::screen:
            return CallControlsBarMetrics::screenWidth;
        case CallSlot::stops: {
            const int n = wide ? 2 : 1;
            return n * CallControlsBarMetrics::redPart + 2 * CallControlsBarMetrics::redRim + (n - 1);
        }
        case CallSlot::leave:
            return CallControlsBarMetrics::leaveWidth;
        default:
            return CallControlsBarMetrics::circle;
    }
}

qreal callControlsWidth(const std::vector<CallSlot>& slots, bool wide) {
    qreal sum = 0;
    for (CallSlot s : slots) sum += callSlotWidth(s, wide);
    if (!slots.empty())
        sum += qreal(CallControlsBarMetrics::slotGap) * (static_cast<qreal>(slots.size()) - 1);
    return sum;
}

namespace {

ui::AppButton::Options outlineCameraButton() {
    ui::AppButton::Options o;
    o.kind = ui::AppButtonKind::outline;
    return o;
}

const logging::Logger& barLog() {
    return logging::AppLogger::root();
}

class SlotDivider : public QWidget {
public:
    SlotDivider(qreal k, QWidget* parent) : QWidget(parent), k_(k) {
        setFixedSize(qRound(CallControlsBarMetrics::dividerWidth * k),
                     qRound(CallControlsBarMetrics::dividerHeight * k));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRectF(CallControlsBarMetrics::dividerLine * k_, 0, 1, height()),
                   ui::tokensOf(this).divider);
    }

private:
    qreal k_;
};

// The red pill of the stop group and of leave: parts 44 wide, separated by thin lines.
class RedContour : public QWidget {
public:
    struct Part {
        QString key;
        ui::AppIconName icon;
        qreal iconSize;
        QString label;
        std::function<void()> onTap;
    };
    // `k` scales the pill down uniformly (1: its own size).
    RedContour(const std::vector<Part>& parts, qreal k, QWidget* parent)
        : QWidget(parent), count_(int(parts.size())), k_(k) {
        using M = CallControlsBarMetrics;
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(M::redRim, M::redRim, M::redRim, M::redRim);
        row->setSpacing(0);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) {
                auto* sep = new QWidget(this);
                sep->setFixedSize(1, qRound(M::redSeparator * k));
                sep->setObjectName(QStringLiteral("call-controls-red-separator"));
                sep->setAutoFillBackground(false);
                row->addWidget(sep, 0, Qt::AlignVCenter);
            }
            auto* b = new ui::ChromeButton(this);
            b->setObjectName(parts[i].key);
            b->setFixedSize(qRound(M::redPart * k), qRound(M::redPartHeight * k));
            b->setRadius(M::redPartHeight / 2.0 * k);
            b->setTooltip(parts[i].label);
            b->setAccessibleName(parts[i].label);
            const qreal iconSize = parts[i].iconSize * k;
            auto* icon = new ui::AppIcon(parts[i].icon, iconSize);
            icon->setFixedSize(qRound(iconSize), qRound(iconSize));
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            icons_.push_back(icon);
            b->contentLayout()->setContentsMargins(0, 0, 0, 0);
            b->contentLayout()->addWidget(icon, 0, Qt::AlignCenter);
            b->setOnTap(parts[i].onTap);
            row->addWidget(b);
        }
        setFixedSize(count_ * qRound(M::redPart * k) + (count_ - 1) + 2 * M::redRim,
                     qRound(M::rowHeight * k));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        const QColor fill = ui::over(t.danger, t.surface, 0.14);
        p.setPen(QPen(ui::tint(t.danger, 0.45), 1));
        p.setBrush(fill);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(box, height() / 2.0 - 0.5, height() / 2.0 - 0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tint(t.danger, 0.40));
        using M = CallControlsBarMetrics;
        const int part = qRound(M::redPart * k_);
        for (int i = 1; i < count_; ++i)
            p.drawRect(
                QRectF(M::redRim + i * part + (i - 1), M::redSeparatorTop * k_, 1, M::redSeparator * k_));
        const QColor ink = ui::pillInk(t, t.danger, fill, 0.5);
        for (auto* icon : icons_) icon->setColor(ink);
    }

private:
    int count_;
    qreal k_;
    std::vector<ui::AppIcon*> icons_;
};

// The screen-share pill: icon and, with room, its caption.
class ScreenShareButton : public ui::ChromeButton {
public:
    ScreenShareButton(bool sharing, bool caption, const QString& text, qreal k, QWidget* parent)
        : ChromeButton(parent), sharing_(sharing) {
        setObjectName(QStringLiteral("call-controls-screen-pill"));
        using M = CallControlsBarMetrics;
        setRadius(M::rowHeight / 2.0 * k);
        setFixedHeight(qRound(M::rowHeight * k));
        setBackgroundOf([this](const ui::Tokens& t) {
            return std::optional<QColor>(sharing_ ? ui::over(t.accent, t.surface, 0.22) : t.step(800));
        });
        setBorderColorOf(
            [this](const ui::Tokens& t) { return std::optional<QColor>(sharing_ ? t.accent : t.step(700)); });
        contentLayout()->setContentsMargins(qRound(M::screenPadding * k), 0, qRound(M::screenPadding * k), 0);
        contentLayout()->setSpacing(qRound(M::screenCaptionGap * k));
        icon_ =
            new ui::AppIcon(sharing ? ui::AppIconName::monitorArrowUpFill : ui::AppIconName::monitorArrowUp,
                            M::screenIcon * k);
        icon_->setFixedSize(qRound(M::screenIcon * k), qRound(M::screenIcon * k));
        icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
        icon_->setInk(sharing ? ui::Ink::accent : ui::Ink::text);
        contentLayout()->addWidget(icon_, 0, Qt::AlignVCenter);
        if (caption) {
            auto* label = new ui::TextBox(text, ui::TextStyle::of(M::screenCaptionSize * k, 500)
                                                    .lines(1)
                                                    .ink(sharing ? ui::Ink::accent : ui::Ink::text));
            label->setObjectName(QStringLiteral("call-controls-screen-caption"));
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            contentLayout()->addWidget(label, 0, Qt::AlignVCenter);
            setFixedWidth(
                qRound((M::screenPadding + M::screenIcon + M::screenCaptionGap + M::screenPadding) * k) +
                qCeil(ui::measureText(text, label->style(), 0).width()) + M::captionSlack);
        } else {
            setFixedWidth(qRound(M::screenWidth * k));
        }
    }

private:
    bool sharing_;
    ui::AppIcon* icon_;
};

bool ownVideoLive(state::ProviderContainer& graph, voice::VoiceVideoKind kind) {
    voice::VoiceTransport* transport = callTransportOf(graph);
    return transport && transport->localVideo(kind) != nullptr;
}

}  // namespace

CallControlsBar::CallControlsBar(QString channelId, QWidget* parent)
    : Screen(parent), channelId_(std::move(channelId)) {
    setObjectName(QStringLiteral("call-controls"));
    settleTimer_ = ui::kitClock().createTimer([this] { settling_ = false; });
    pill_ = new QWidget(this);
    pill_->setObjectName(QStringLiteral("call-controls-pill"));
    new QHBoxLayout(pill_);
    pill_->layout()->setContentsMargins(0, 0, 0, 0);
    pill_->layout()->setSpacing(CallControlsBarMetrics::slotGap);
    setFixedHeight(CallControlsBarMetrics::top + CallControlsBarMetrics::rowHeight +
                   CallControlsBarMetrics::bottom);
    watch(voice::voiceControllerProvider);
    watch(accounts::authControllerProvider);
    watch(voiceLeaveLabelProvider);
    watch(callRoomOfChannelProvider(channelId_));
    // The rights arrive with the server's detail (a graph without servers leaves invites off).
    try {
        watch(servers::serversControllerProvider);
        watch(servers::selfRightsDetailProvider);
    } catch (const std::exception&) {
    }
    refresh();
}

CallControlsBar::~CallControlsBar() = default;

void CallControlsBar::setStageStreamUserId(std::optional<QString> userId) {
    if (stageStreamUserId_ == userId) return;
    stageStreamUserId_ = std::move(userId);
    shown_.reset();
    markDirty();
}

CallControlsFacts CallControlsBar::readFacts() const {
    const voice::VoiceUiState& s = read(voice::voiceControllerProvider);
    const accounts::AuthState& auth = read(accounts::authControllerProvider);
    const std::optional<QString> self = auth.user ? std::optional<QString>(auth.user->id) : std::nullopt;
    CallControlsFacts f;
    auto& graph = container();
    f.sharing = ownVideoLive(graph, voice::VoiceVideoKind::screen);
    f.cameraOn = ownVideoLive(graph, voice::VoiceVideoKind::camera);
    f.noCamera = noCameraListed(graph);
    f.watched = voice::idSetOf(s.presence.watchedStreamUserIds);
    f.watching = !f.watched.isEmpty();
    f.poppedOut = s.poppedOutStreamUserId.has_value();
    f.streamsAround = f.watching;
    for (const auto& p : s.rosterOf(channelId_))
        if (p.streaming && (!self || p.userId != *self)) f.streamsAround = true;
    // A call room always offers its link; elsewhere guests invite nobody.
    f.inviteShown =
        read(callRoomOfChannelProvider(channelId_)).has_value() || !(auth.user && auth.user->guestAccount);
    f.leaveLabel = read(voiceLeaveLabelProvider);
    if (const auto room = read(callRoomOfChannelProvider(channelId_))) f.roomLink = callRoomLink(*room);
    // Invites need the right to create them in the active channel's server, once its detail is loaded.
    if (s.active && s.active->serverId) {
        try {
            const auto& detail = read(servers::selfRightsDetailProvider);
            f.mayInvite = detail && detail->id == *s.active->serverId &&
                          permissions::can(detail.get(), self, QStringLiteral("create_invite"));
        } catch (const std::exception&) {
            f.mayInvite = false;
        }
    }
    f.muted = s.muted;
    f.deafened = s.deafened;
    f.listenOnly = s.listenOnly;
    f.listenOnlyReason = s.listenOnlyReason;
    f.away = auth.user && auth.user->status == QLatin1String("idle");
    return f;
}

void CallControlsBar::refresh() {
    const CallControlsFacts facts = readFacts();
    if (shown_ && *shown_ == facts) return;
    shown_ = facts;
    scale_ = 1.0;
    rebuild(facts);
}

bool CallControlsBar::rowChanged(const QString& key) {
    const bool changed = !lastRow_.isEmpty() && lastRow_ != key;
    lastRow_ = key;
    if (!changed) return false;
    settling_ = true;
    settleTimer_->stop();
    settleTimer_->start(std::chrono::milliseconds(500), false);
    return true;
}

std::function<void()> CallControlsBar::guard(const QString& slotKey, bool protective,
                                             std::function<void()> action) {
    if (!action) return {};
    return [this, slotKey, protective, action = std::move(action)] {
        if (!protective && settling_ && moved_.contains(slotKey)) {
            barLog().info(QStringLiteral("call.controls tap ignored while the row settles: ") + slotKey);
            return;
        }
        action();
    };
}

void CallControlsBar::rebuild(const CallControlsFacts& f) {
    const auto tr = trOf(this);
    auto& graph = container();
    auto& voice = graph.read(voice::voiceControllerProvider.notifier());
    const std::vector<CallSlot> slots = callRowSlots(f.streamsAround, f.inviteShown);
    const std::vector<CallRedPart> stops = callRedStops(f.sharing, f.watching);
    QStringList keyParts;
    for (CallSlot s : slots)
        if (callSlotShown(s, f.sharing, f.watching)) keyParts << callSlotName(s);
    for (CallRedPart part : stops) keyParts << callRedPartName(part);
    const bool rowMoved = rowChanged(keyParts.join(QLatin1Char(',')));

    // Clear the old row.
    auto* row = static_cast<QHBoxLayout*>(pill_->layout());
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater(), w->hide();
        delete item;
    }
    const QString captionText = tr.t("voice.actions.screen");
    const qreal estimate = callControlsWidth(slots, f.streamsAround);
    const qreal caption =
        ui::measureText(captionText, ui::TextStyle::of(CallControlsBarMetrics::screenCaptionSize, 500), 0)
            .width();
    const bool showCaption =
        width() <= 0 || estimate + CallControlsBarMetrics::screenCaptionGap + caption <= width();
    const QPointer<CallControlsBar> self(this);
    const qreal k = scale_;
    row->setSpacing(qRound(CallControlsBarMetrics::slotGap * k));
    auto circle = [&](const QString& key, ui::AppIconName icon, CallCircleTone tone, const QString& label,
                      std::function<void()> action, bool protective, bool dim) {
        auto* c = new CallCircle(icon, tone, CallControlsBarMetrics::circle * k,
                                 CallControlsBarMetrics::circleIcon * k, pill_);
        c->setObjectName(key);
        c->setDimWhenDisabled(dim);
        c->setLabel(label);
        c->setAction(guard(key, protective, std::move(action)));
        row->addWidget(c, 0, Qt::AlignVCenter);
        return c;
    };
    const std::optional<QString> stage = stageStreamUserId_;
    for (CallSlot slot : slots) {
        if (!callSlotShown(slot, f.sharing, f.watching)) continue;
        switch (slot) {
            case CallSlot::popOut:
                circle(QStringLiteral("call-controls-popout"), ui::AppIconName::arrowSquareOut,
                       CallCircleTone::rest, tr.t("voice.popOut"),
                       stage && !f.poppedOut ? std::function<void()>([&voice, stage] {
                           const state::Owner owner(voice.aliveToken());
                           state::spawnFor(owner)(voice.popOutStream(*stage), QStringLiteral("voice.popOut"));
                       })
                                             : std::function<void()>(),
                       false, true);
                break;
            case CallSlot::fullscreen:
                circle(QStringLiteral("call-controls-fullscreen"), ui::AppIconName::cornersOut,
                       CallCircleTone::rest, tr.t("voice.stream.fullscreen"),
                       stage ? std::function<void()>([self, stage] {
                           if (!self) return;
                           shell_slots::ShellSlotArgs args;
                           args.userId = *stage;
                           shell_slots::openShell(shell_slots::ShellOpener::streamFullscreen,
                                                  self->container(), self, args);
                       })
                             : std::function<void()>(),
                       false, true);
                break;
            case CallSlot::viewDivider:
            case CallSlot::stopsDivider:
            case CallSlot::leaveDivider: {
                auto* d = new SlotDivider(k, pill_);
                d->setObjectName(slot == CallSlot::viewDivider ? QStringLiteral("call-controls-view-divider")
                                 : slot == CallSlot::stopsDivider
                                     ? QStringLiteral("call-controls-stops-divider")
                                     : QStringLiteral("call-controls-leave-divider"));
                row->addWidget(d, 0, Qt::AlignVCenter);
                break;
            }
            case CallSlot::invite:
                if (const auto room = read(callRoomOfChannelProvider(channelId_))) {
                    // A call room is shared by its link; a room known only as a channel has none to give.
                    const bool linked = !callRoomLink(*room).isEmpty();
                    circle(QStringLiteral("call-controls-copy-link"), ui::AppIconName::linkSimple,
                           CallCircleTone::rest, tr.t("callRoom.copyLink"),
                           !linked ? std::function<void()>() : [self, room = *room] {
                               if (self) copyCallRoomLink(self, room);
                           },
                           false, true);
                    break;
                }
                if (CallCircle* c = circle(
                    QStringLiteral("call-controls-invite"), ui::AppIconName::userPlus, CallCircleTone::rest,
                    tr.t("voice.controls.invite"),
                    !f.mayInvite ? std::function<void()>() : [self] {
                        if (!self) return;
                        const auto& s = self->read(voice::voiceControllerProvider);
                        shell_slots::ShellSlotArgs args;
                        if (s.active) {
                            args.serverId = s.active->serverId.value_or(QString());
                            args.channelId = s.active->id;
                        }
                        shell_slots::openShell(shell_slots::ShellOpener::inviteDialog, self->container(), self, args);
                    },
                    false, true);
                    c && !f.mayInvite) {
                    // Without the right the greyed circle still says what it is.
                    ui::setPlainToolTip(c, tr.t("voice.controls.invite"));
                }
                break;
            case CallSlot::mic: {
                // Listen-only says why the microphone is off.
                QString label = f.deafened     ? tr.t("undeafen")
                                : f.listenOnly ? voice::listenOnlyText(tr, f.listenOnlyReason)
                                : f.muted      ? tr.t("voice.unmute")
                                               : tr.t("voice.mute");
                auto* c =
                    circle(QStringLiteral("call-controls-mute"),
                           f.muted || f.listenOnly ? ui::AppIconName::micSlash : ui::AppIconName::microphone,
                           f.muted || f.listenOnly ? CallCircleTone::danger : CallCircleTone::rest, label,
                           f.deafened ? std::function<void()>()
                                      : std::function<void()>([&voice] { voice.toggleMute(); }),
                           true, false);
                if (f.deafened) {
                    auto* effect = new QGraphicsOpacityEffect(c);
                    effect->setOpacity(0.4);
                    c->setGraphicsEffect(effect);
                }
                break;
            }
            case CallSlot::deafen:
                circle(
                    QStringLiteral("call-controls-deafen"),
                    f.deafened ? ui::AppIconName::speakerSlash : ui::AppIconName::headphones,
                    f.deafened ? CallCircleTone::danger : CallCircleTone::rest,
                    f.deafened ? tr.t("undeafen") : tr.t("deafen"), [&voice] { voice.toggleDeafen(); }, true,
                    true);
                break;
            case CallSlot::camera: {
                auto* c = circle(QStringLiteral("call-controls-camera"),
                                 f.cameraOn ? ui::AppIconName::videoCameraFill : ui::AppIconName::videoCamera,
                                 f.cameraOn ? CallCircleTone::accent : CallCircleTone::rest,
                                 f.noCamera   ? QString()
                                 : f.cameraOn ? tr.t("voice.camera.turnOff")
                                              : tr.t("voice.camera.turnOn"),
                                 f.noCamera ? std::function<void()>() : std::function<void()>([self] {
                                     if (self) requestCameraOn(self->container(), self);
                                 }),
                                 false, false);
                if (f.noCamera) {
                    auto* effect = new QGraphicsOpacityEffect(c);
                    effect->setOpacity(0.45);
                    c->setGraphicsEffect(effect);
                    ui::setPlainToolTip(c, tr.t("voice.camera.none"));
                }
                break;
            }
            case CallSlot::screen: {
                // The row's slot holds the pill, as the other slots hold their controls.
                auto* slot = new QWidget(pill_);
                slot->setObjectName(QStringLiteral("call-controls-screen"));
                auto* slotBox = new QHBoxLayout(slot);
                slotBox->setContentsMargins(0, 0, 0, 0);
                auto* b = new ScreenShareButton(f.sharing, showCaption, captionText, k, slot);
                slotBox->addWidget(b);
                slot->setFixedSize(b->width(), b->height());
                b->setTooltip(f.sharing ? QString() : tr.t("voice.stream.goLive"));
                const QString channel = channelId_;
                QPointer<QWidget> button = b;
                b->setOnTap(
                    guard(QStringLiteral("call-controls-screen"), f.sharing, [self, button, channel, &voice] {
                        if (!self || !button) return;
                        const bool live = self->read(voice::voiceControllerProvider).screenShare.live ||
                                          ownVideoLive(self->container(), voice::VoiceVideoKind::screen);
                        // While live a click opens the share's menu; Shift-click stops the share at once.
                        if (live && !(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier)) {
                            shell_slots::openShell(
                                shell_slots::ShellOpener::screenShareSettings, self->container(), button,
                                {.id = QStringLiteral("start"), .section = QStringLiteral("above")});
                            return;
                        }
                        if (live) {
                            state::spawnFor(voice.aliveToken())(voice.stopScreenShare(),
                                                                QStringLiteral("call.controls.stopShare"));
                            return;
                        }
                        shell_slots::ShellSlotArgs args;
                        args.channelId = channel;
                        shell_slots::openShell(shell_slots::ShellOpener::screenSharePick, self->container(),
                                               self, args);
                    }));
                if (f.sharing) b->setAccessibleName(tr.t("voice.stream.menuTooltip"));
                streamOnAirTooltip(tr, b, f.sharing);
                row->addWidget(slot, 0, Qt::AlignVCenter);
                break;
            }
            case CallSlot::afk:
                circle(
                    QStringLiteral("call-controls-afk"),
                    f.away ? ui::AppIconName::moonFill : ui::AppIconName::moon,
                    f.away ? CallCircleTone::idle : CallCircleTone::rest,
                    f.away ? tr.t("afk.turnOff") : tr.t("afk.turnOn"),
                    [&voice, away = f.away] { voice.setAfk(!away); }, false, true);
                break;
            case CallSlot::stops: {
                std::vector<RedContour::Part> parts;
                for (CallRedPart part : stops) {
                    if (part == CallRedPart::stopWatching) {
                        parts.push_back(
                            {QStringLiteral("call-controls-stop-watching"), ui::AppIconName::eyeSlash, 19,
                             tr.t("voice.stream.stopWatching"),
                             guard(QStringLiteral("call-controls-stop-watching"), true, [self, &voice] {
                                 if (!self) return;
                                 const QSet<QString> watched =
                                     voice::idSetOf(self->read(voice::voiceControllerProvider)
                                                        .presence.watchedStreamUserIds);
                                 const auto stage = self->stageStreamUserId_;
                                 if (stage && watched.contains(*stage)) {
                                     voice.stopWatchingStream(*stage);
                                     return;
                                 }
                                 for (const QString& id : watched) voice.stopWatchingStream(id);
                             })});
                    } else {
                        parts.push_back({QStringLiteral("call-controls-stop-share"),
                                         ui::AppIconName::stopFill, 18, tr.t("voice.stream.stopStreaming"),
                                         guard(QStringLiteral("call-controls-stop-share"), true, [&voice] {
                                             const state::Owner owner(voice.aliveToken());
                                             state::spawnFor(owner)(
                                                 voice.stopScreenShare(),
                                                 QStringLiteral("call.controls.stopShare"));
                                         })});
                    }
                }
                auto* red = new RedContour(parts, k, pill_);
                red->setObjectName(QStringLiteral("call-controls-red"));
                row->addWidget(red, 0, Qt::AlignVCenter);
                break;
            }
            case CallSlot::leave: {
                auto* red = new RedContour(
                    {{QStringLiteral("call-controls-disconnect"), ui::AppIconName::signOut, 19, f.leaveLabel,
                      guard(QStringLiteral("call-controls-disconnect"), true,
                            [&voice] { voice.leaveChannel(); })}},
                    k, pill_);
                red->setObjectName(QStringLiteral("call-controls-leave"));
                row->addWidget(red, 0, Qt::AlignVCenter);
                break;
            }
        }
    }
    // Which slots now stand somewhere else than before (or are new): only those ignore taps while the
    // row settles.
    std::map<QString, int> offsets;
    int x = 0;
    for (int i = 0; i < row->count(); ++i) {
        QWidget* w = row->itemAt(i)->widget();
        if (!w) continue;
        offsets[w->objectName()] = x;
        if (auto* red = qobject_cast<QWidget*>(w);
            red && red->objectName() == QLatin1String("call-controls-red")) {
            for (auto* part : red->findChildren<ui::ChromeButton*>())
                offsets[part->objectName()] = x + part->x();
        }
        x += w->sizeHint().width() > 0 ? std::max(w->width(), w->minimumWidth()) : w->width();
        x += row->spacing();
    }
    // Offsets are compared relative to the centred row's start.
    const int rowWidth = std::max(0, x - row->spacing());
    std::map<QString, int> centred;
    for (const auto& [key, off] : offsets) centred[key] = off - rowWidth / 2;
    // A rebuild of the same row (a resize, a label change) keeps the slots that moved with the last change.
    if (rowMoved) {
        moved_.clear();
        for (const auto& [key, off] : centred) {
            const auto was = lastOffsets_.find(key);
            if (was == lastOffsets_.end() || was->second != off) moved_.insert(key);
        }
    }
    lastOffsets_ = std::move(centred);
    place();
}

void CallControlsBar::place() {
    // Every slot has a fixed size: the row is their widths with 10 between them.
    auto* row = pill_->layout();
    int total = 0, count = 0;
    for (int i = 0; i < row->count(); ++i) {
        if (QWidget* w = row->itemAt(i)->widget()) {
            total += w->width();
            ++count;
        }
    }
    total += row->spacing() * std::max(0, count - 1);
    const int high = qRound(CallControlsBarMetrics::rowHeight * scale_);
    pill_->setFixedSize(total, high);
    row->activate();
    const int avail = std::max(1, width());
    // A row wider than the bar is drawn again scaled down uniformly to fit (never up).
    // Each slot rounds its scaled size to whole pixels: a pixel per slot is kept in reserve.
    if (width() > 0 && total > avail && scale_ >= 1.0 && total > 0) {
        scale_ = std::max(0.3, qreal(avail - 2 * count) / qreal(total));
        if (shown_) rebuild(*shown_);
        return;
    }
    pill_->move((avail - total) / 2,
                CallControlsBarMetrics::top + (CallControlsBarMetrics::rowHeight - high) / 2);
}

void CallControlsBar::resizeEvent(QResizeEvent*) {
    shown_.reset();
    scale_ = 1.0;
    refresh();
}

// ---- camera confirmation

namespace {

// The camera the dialog names: the stored one while it is listed, else the first listed.
QString shownCameraId(const std::vector<CameraEntry>& cameras, const std::optional<QString>& chosen) {
    if (chosen)
        for (const auto& c : cameras)
            if (c.id == *chosen) return c.id;
    return cameras.empty() ? QString() : cameras.front().id;
}

// The camera the preview opens: the stored one while it is listed (or while nothing is listed yet), else
// the default camera (none).
std::optional<QString> previewCameraId(const std::vector<CameraEntry>& cameras,
                                       const std::optional<QString>& chosen) {
    if (!chosen) return std::nullopt;
    if (cameras.empty()) return chosen;
    for (const auto& c : cameras)
        if (c.id == *chosen) return chosen;
    return std::nullopt;
}

// The preview's frame: a black 16:9 box clipped to a radius of 10 and outlined on top, holding the live
// preview of one camera until the dialog starts to close.
class CameraConfirmPreview : public QWidget {
public:
    CameraConfirmPreview(state::ProviderContainer* graph, QWidget* parent) : QWidget(parent), graph_(graph) {
        setObjectName(QStringLiteral("camera-confirm-preview"));
        rim_ = new QWidget(this);
        rim_->setAttribute(Qt::WA_TransparentForMouseEvents);
        rim_->installEventFilter(this);
    }
    // Shows the preview of `deviceId`; another camera replaces the preview, the same one keeps it.
    void show(const std::optional<QString>& deviceId) {
        if (!live_) return;
        if (box_ && box_->deviceId() == deviceId) return;
        delete box_;
        box_ = new CameraPreviewBox(graph_, deviceId, this);
        box_->setObjectName(QStringLiteral("camera-confirm-capture:") + deviceId.value_or(QString()));
        box_->setGeometry(rect());
        box_->setMask(clip());
        box_->show();
        rim_->raise();
    }
    // The dialog closes: the preview goes first, the frame stays black.
    void end() {
        live_ = false;
        delete box_;
        box_ = nullptr;
    }
    CameraPreviewBox* box() const { return box_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), CameraConfirmMetrics::previewRadius,
                            CameraConfirmMetrics::previewRadius);
        p.fillPath(path, Qt::black);
    }
    void resizeEvent(QResizeEvent*) override {
        rim_->setGeometry(rect());
        if (box_) {
            box_->setGeometry(rect());
            box_->setMask(clip());
        }
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == rim_ && event->type() == QEvent::Paint) {
            QPainter p(rim_);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(ui::tokensOf(this).divider, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rim_->rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                              CameraConfirmMetrics::previewRadius, CameraConfirmMetrics::previewRadius);
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    QRegion clip() const {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), CameraConfirmMetrics::previewRadius,
                            CameraConfirmMetrics::previewRadius);
        return QRegion(path.toFillPolygon().toPolygon());
    }

    state::ProviderContainer* graph_;
    QWidget* rim_;
    CameraPreviewBox* box_ = nullptr;
    bool live_ = true;
};

QWidget* cameraConfirmBody(ui::Layer& layer, state::ProviderContainer* graph) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("camera-confirm"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The body is made before its layer joins the window, so the window's translator is not reachable
    // yet: the account's is.
    const i18n::Translator tr = graph ? graph->read(i18n::translatorProvider)
                                      : trOf(layer.parentWidget() ? layer.parentWidget() : box);
    column->addWidget(
        new ui::ModalHeader(tr.t("voice.camera.confirmTitle"), tr.t("voice.camera.confirmBody")));
    auto* preview = new CameraConfirmPreview(graph, box);
    using M = CameraConfirmMetrics;
    preview->setFixedHeight(qRound((M::dialogWidth - M::previewInset) * 9.0 / 16.0));
    column->addSpacing(M::previewGap);
    column->addWidget(preview);
    // The camera that will be used; with several, another may be picked (stored at once). The section
    // follows the device list while the dialog is open (a camera plugged in or out).
    auto* section = new QWidget(box);
    section->setObjectName(QStringLiteral("camera-confirm-section"));
    auto* sectionColumn = new QVBoxLayout(section);
    sectionColumn->setContentsMargins(0, 0, 0, 0);
    sectionColumn->setSpacing(0);
    column->addWidget(section);
    const bool phone = platform::isMobileShell(layer.parentWidget());
    auto fill = [graph, tr, phone, section, sectionColumn,
                 preview = QPointer<CameraConfirmPreview>(preview)]() {
        while (QLayoutItem* item = sectionColumn->takeAt(0)) {
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
        auto* column = sectionColumn;
        QWidget* box = section;
        const std::vector<CameraEntry> cameras = listedCameras(*graph);
        if (preview)
            preview->show(previewCameraId(
                cameras, graph->read(preferences::settingsControllerProvider).cameraDeviceId));
        if (cameras.empty() || phone) return;
        const auto chosen = graph->read(preferences::settingsControllerProvider).cameraDeviceId;
        const QString shown = shownCameraId(cameras, chosen);
        const auto labelOf = [&tr](const CameraEntry& c) {
            return c.label.isEmpty() ? tr.t("settings.devices.unnamed") : c.label;
        };
        column->addSpacing(M::sectionGap);
        if (cameras.size() == 1) {
            column->addWidget(
                new ui::TextBox(tr.t("settings.camera.section"),
                                ui::TextStyle::of(M::labelSize, 600).lines(1).ink(ui::Ink::n300), box));
            column->addSpacing(M::labelGap);
            // A read-only box: at least 42 high, 14 free on the left and 12 on the right, outlined.
            auto* frame = new ui::RoundedBox(
                M::fieldRadius, nullptr, [](const ui::Tokens& t) { return std::optional<QColor>(t.divider); },
                box);
            frame->setMinimumHeight(M::fieldHeight);
            auto* inside = new QHBoxLayout(frame);
            inside->setContentsMargins(M::fieldLeft, 0, M::fieldRight, 0);
            auto* device =
                new ui::TextBox(labelOf(cameras.front()),
                                ui::TextStyle::of(M::fieldTextSize).lines(1).ink(ui::Ink::n200), frame);
            device->setObjectName(QStringLiteral("camera-confirm-device"));
            inside->addWidget(device, 1, Qt::AlignVCenter);
            column->addWidget(frame);
        } else {
            std::vector<ui::AppSelectOption> options;
            for (const auto& c : cameras) options.push_back({QVariant(c.id), labelOf(c)});
            settings::SettingsSelectOptions look;
            look.label = tr.t("settings.camera.section");
            auto* field = new settings::SettingsSelect(
                QVariant(shown), std::move(options),
                [graph, shown, cameras,
                 preview = QPointer<CameraConfirmPreview>(preview)](const QVariant& picked) {
                    const QString id = picked.toString();
                    if (id == shown || graph->disposed()) return;
                    graph->read(preferences::settingsControllerProvider.notifier()).setCameraDeviceId(id);
                    // The stored choice is previewed from now on.
                    if (preview)
                        preview->show(previewCameraId(
                            cameras, graph->read(preferences::settingsControllerProvider).cameraDeviceId));
                },
                look, box);
            field->setObjectName(QStringLiteral("camera-confirm-device"));
            column->addWidget(field);
        }
    };
    fill();
    auto* watch = new QObject(section);
    watch->setObjectName(QStringLiteral("camera-confirm-watch"));
    auto subscription = std::make_shared<state::ProviderSubscription>(
        watchListedCameras(*graph, [guard = QPointer<QWidget>(section), fill] {
            if (guard) fill();
        }));
    QObject::connect(watch, &QObject::destroyed, [subscription] { subscription->close(); });
    auto finished = std::make_shared<bool>(false);
    auto finish = [&layer, finished, preview](bool ok) {
        if (*finished) return;  // a second press while closing is ignored
        *finished = true;
        preview->end();  // the preview goes first, the camera is released before the call opens it
        QPointer<ui::Layer> closing(&layer);
        ui::afterNextFrame(preview, [closing, ok] {
            if (closing) closing->close(ok);
        });
    };
    auto* cancel = new ui::AppButton(
        tr.t("common.cancel"), [finish] { finish(false); }, outlineCameraButton());
    auto* on = new ui::AppButton(tr.t("voice.camera.turnOn"), [finish] { finish(true); }, {});
    on->setObjectName(QStringLiteral("camera-confirm-on"));
    cancel->setObjectName(QStringLiteral("camera-confirm-cancel"));
    column->addWidget(new ui::ModalFooter({cancel, on}));
    return box;
}

QCoro::Task<> confirmAndTurnOn(state::ProviderContainer* graph, QPointer<QWidget> from,
                               std::function<bool()> cameraOn) {
    if (!from) co_return;
    // The answer switches the camera on in the graph it was asked in, while the window still shows it.
    const QPointer<QWidget> window(from->window());
    if (ui::accountContainerOf(window) != graph) co_return;
    const state::OwnerToken account = graph->ownerToken();
    auto shown = ui::showAppModal<bool>(
        from, [graph](ui::Layer& layer) { return cameraConfirmBody(layer, graph); },
        ui::ModalOptions{.width = CameraConfirmMetrics::dialogWidth});
    const std::optional<bool> ok = co_await std::move(shown);
    state::ProviderContainer* asked = ui::containerStillOf(window, account);
    if (!asked || !ok || !*ok) co_return;
    // The camera may have come on meanwhile (another screen, a hotkey): re-read, and only switch it on when
    // it is still off; the toggle would otherwise turn it off.
    if (cameraOn()) {
        barLog().info(QStringLiteral("voice.camera.confirm camera already on"));
        co_return;
    }
    auto& voice = asked->read(voice::voiceControllerProvider.notifier());
    auto toggle = state::owned(voice.aliveToken(), voice.toggleCamera());
    co_await toggle;
}

}  // namespace

void requestCameraOn(state::ProviderContainer& graph, QWidget* from) {
    state::ProviderContainer* g = &graph;
    requestCameraOn(graph, from, [g] { return ownVideoLive(*g, voice::VoiceVideoKind::camera); });
}

void requestCameraOn(state::ProviderContainer& graph, QWidget* from, std::function<bool()> cameraOn) {
    auto& voice = graph.read(voice::voiceControllerProvider.notifier());
    if (cameraOn()) {
        state::spawnFor(voice.aliveToken())(voice.toggleCamera(), QStringLiteral("voice.camera.off"));
        return;
    }
    // The device list has been read and holds no camera: nothing to turn on, no dialog.
    if (noCameraListed(graph)) return;
    state::spawnFor(from)(confirmAndTurnOn(&graph, QPointer<QWidget>(from), std::move(cameraOn)),
                          QStringLiteral("voice.camera.confirm"));
}

}  // namespace talemo::calls
