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

namespace talemo::calls::phone_voice {

using voice::VoiceUiState;

voice::VoiceController& controllerOf(state::ProviderContainer& graph) {
    return graph.read(voice::voiceControllerProvider.notifier());
}

void startPhoneShare(state::ProviderContainer& graph, const i18n::Translator& tr) {
    voice::ScreenShareSource source;
    source.id = QStringLiteral("screen");
    source.type = QStringLiteral("screen");
    source.title = tr.t("voice.share.phoneScreen");
    source.quality = voice::kDefaultScreenShareQuality;
    voice::VoiceController& voice = controllerOf(graph);
    state::spawnFor(voice.aliveToken())(voice.startScreenShare(source), QStringLiteral("voice.share.start"));
}

void toggleShare(state::ProviderContainer& graph, const i18n::Translator& tr, bool sharing) {
    if (sharing) {
        voice::VoiceController& voice = controllerOf(graph);
        state::spawnFor(voice.aliveToken())(voice.stopScreenShare(), QStringLiteral("voice.share.stop"));
    } else {
        startPhoneShare(graph, tr);
    }
}

// The page's round or stadium button, its icon keyed after it ("<key>-icon").
ui::ChromeButton* roundButton(QWidget* parent, const QString& key, ui::AppIconName icon, int width,
                              int height, int iconSize, QColor fill, QColor ink, std::function<void()> onTap,
                              const QString& label, std::optional<QColor> border) {
    return phoneCallButton(parent, key, icon, iconSize, width, height, fill, ink, std::move(onTap), label,
                           border, key + QStringLiteral("-icon"));
}

// The running time since `startedAt` (an ISO time) behind a label: "label · 01:05", or the time alone for
// an empty label; the label alone without a readable time.
QWidget* timerText(const std::optional<QString>& startedAt, const QString& label, ui::TextStyle style,
                   QWidget* parent) {
    const QDateTime at = startedAt ? QDateTime::fromString(*startedAt, Qt::ISODateWithMs) : QDateTime();
    if (!at.isValid()) return new ui::TextBox(label, style, parent);
    auto* clock = new LiveClock(style, parent);
    clock->setSinceWallMs(at.toMSecsSinceEpoch());
    clock->setBuilder([label](const QString& elapsed) {
        return label.isEmpty() ? elapsed : label + QStringLiteral(" · ") + elapsed;
    });
    return clock;
}

// The avatar of a participant, in a ring that shows while speaking.
QWidget* avatarOf(const MobileVoiceChannelScreen::Build& b, const VoiceParticipant& p, int size,
                  QWidget* parent) {
    ui::AvatarSpec spec;
    spec.imageUrl = b.avatarOf(p);
    spec.name = ui::Avatar::letterName(b.nameOf(p), p.username);
    spec.userId = p.userId;
    spec.size = size;
    spec.speaking = b.speaks(p.userId);
    auto* avatar = new ui::Avatar(spec, parent);
    avatar->setObjectName(QStringLiteral("voice-avatar:") + p.userId);
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    return avatar;
}

// The name on a card: the name (and " · you" for the user), then the host's crown and the away chip.
QWidget* cardName(const MobileVoiceChannelScreen::Build& b, const VoiceParticipant& p, qreal size,
                  QWidget* parent) {
    const ui::Tokens& t = ui::tokensOf(parent);
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    auto* name = phoneCallText(b.nameOf(p), size, 500, t.text, row);
    name->setObjectName(QStringLiteral("voice-card-name"));
    h->addWidget(name, 0);
    if (b.isSelf(p.userId))
        h->addWidget(
            phoneCallText(QStringLiteral("· ") + b.tr.t("call.stage.you"), size, 500, t.step(400), row));
    if (b.room && b.room->hostId && *b.room->hostId == p.userId) {
        auto* crown = new ui::AppIcon(ui::AppIconName::crownSimpleFill, size, t.afk, row);
        crown->setObjectName(QStringLiteral("voice-card-host"));
        crown->setFixedSize(int(size), int(size));
        h->addWidget(crown);
    }
    if (b.afk.contains(p.userId))
        h->addWidget(new ui::ClassicChip(ui::ClassicChipKind::afk, QStringLiteral("AFK"), {}, false, row));
    h->addStretch(1);
    return row;
}

// The state line: the voice state mark with its text, or an empty line 14 high.
QWidget* stateLine(const MobileVoiceChannelScreen::Build& b, const VoiceParticipant& p, QWidget* parent) {
    const ui::Tokens& t = ui::tokensOf(parent);
    const VoiceStateKind kind = voiceStateKindOf(p, b.speaks(p.userId));
    if (kind == VoiceStateKind::none) {
        auto* empty = new QWidget(parent);
        empty->setFixedHeight(14);
        return empty;
    }
    VoiceStateMarkLook look{.iconColour = t.step(400),
                            .speakingColour = t.online,
                            .iconSize = 12,
                            .barsSize = 10,
                            .withLabel = true};
    auto* mark = new VoiceStateMark(look, parent);
    mark->setObjectName(QStringLiteral("voice-state:") + p.userId);
    mark->setState(p, b.speaks(p.userId));
    return mark;
}

// The long press of a participant's card or tile: the voice participant menu at the press.
std::function<void(QPoint)> participantMenu(MobileVoiceChannelScreen* screen,
                                            const servers::DisplayNames& names, const VoiceParticipant& p) {
    return [self = QPointer<MobileVoiceChannelScreen>(screen), names, person = p](QPoint at) {
        if (!self) return;
        shell_slots::ShellSlotArgs args;
        args.userId = person.userId;
        args.channelId = self->channelId();
        args.name = MobileVoiceChannelScreen::Build::nameIn(names, person);
        args.at = at;
        shell_slots::openShell(shell_slots::ShellOpener::voiceParticipantMenu, self->container(), self, args);
    };
}

// The card shell: at least 68 high, corners 20, the surface, the accent ring while speaking.
Box* cardShell(bool speaking, QWidget* parent, int radius) {
    auto* card = new Box(parent);
    card->setMinimumHeight(68);
    card->paint = [card, speaking, radius](QPainter& p, const QRectF& r) {
        const ui::Tokens& t = ui::tokensOf(card);
        p.setPen(speaking ? QPen(t.accent, 2) : QPen(t.divider, 1));
        p.setBrush(t.surface);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);
    };
    return card;
}

QWidget* compactPersonCard(MobileVoiceChannelScreen* screen, const MobileVoiceChannelScreen::Build& b,
                           const VoiceParticipant& p, QWidget* parent) {
    auto* card = cardShell(b.speaks(p.userId), parent);
    card->setObjectName(QStringLiteral("voice-person-card:") + p.userId);
    card->onLongPress = participantMenu(screen, b.names, p);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(avatarOf(b, p, 40, card), 0, Qt::AlignVCenter);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(cardName(b, p, 13, card));
    col->addWidget(stateLine(b, p, card), 0, Qt::AlignLeft);
    row->addLayout(col, 1);
    return card;
}

QWidget* personOverviewCard(MobileVoiceChannelScreen* screen, const MobileVoiceChannelScreen::Build& b,
                            const VoiceParticipant& p, QWidget* parent) {
    auto* card = cardShell(b.speaks(p.userId), parent);
    card->setObjectName(QStringLiteral("voice-overview-card:") + p.userId);
    card->onLongPress = participantMenu(screen, b.names, p);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(10, 10, 10, 10);
    col->setSpacing(8);
    col->addStretch(1);
    col->addWidget(avatarOf(b, p, 72, card), 0, Qt::AlignHCenter);
    auto* name = cardName(b, p, 14, card);
    col->addWidget(name, 0, Qt::AlignHCenter);
    col->addWidget(stateLine(b, p, card), 0, Qt::AlignHCenter);
    col->addStretch(1);
    return card;
}

QWidget* ownStreamCard(MobileVoiceChannelScreen* screen, const MobileVoiceChannelScreen::Build& b,
                       const VoiceParticipant& p, QWidget* parent) {
    auto* card = cardShell(false, parent);
    card->setObjectName(QStringLiteral("voice-own-stream-card"));
    QPointer<MobileVoiceChannelScreen> self(screen);
    card->onTap = [self, card] {
        if (self)
            shell_slots::openShell(shell_slots::ShellOpener::screenShareSettings, self->container(), card);
    };
    const ui::Tokens& t = ui::tokensOf(parent);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* thumb = new Box(card);
    thumb->setFixedSize(56, 32);
    thumb->paint = [](QPainter& painter, const QRectF& r) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(r, 6, 6);
    };
    if (b.s.ownStreamShown)
        if (auto frames = b.frames(p.userId, voice::VoiceVideoKind::screen)) {
            auto* video = new AdaptiveVideoBox(thumb);
            video->setFill(true);
            video->setSource(std::move(frames));
            video->setGeometry(0, 0, 56, 32);
        }
    (new Dot(6, t.danger, thumb))->move(4, 4);
    row->addWidget(thumb, 0, Qt::AlignVCenter);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(cardName(b, p, 13, card));
    col->addWidget(timerText(MobileVoiceChannelScreen::Build::streamStartOf(p),
                             b.tr.t("mobile.voice.youOnAir"), ui::TextStyle::of(11.5).lines(1).ink(t.danger),
                             card));
    row->addLayout(col, 1);
    return card;
}

ui::ChromeButton* inviteCard(std::function<void()> invite, const i18n::Translator& tr, QWidget* parent) {
    auto* card = new ui::ChromeButton(parent);
    card->setObjectName(QStringLiteral("voice-invite-card"));
    card->setMinimumHeight(68);
    card->setRadius(20);
    card->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.divider); });
    card->setOnTap(std::move(invite));
    auto* col = new QVBoxLayout;
    col->setSpacing(4);
    auto* icon = new ui::AppIcon(ui::AppIconName::userPlus, 20, std::nullopt, card);
    icon->setInk(ui::Ink::text);
    icon->setFixedSize(20, 20);
    col->addWidget(icon, 0, Qt::AlignHCenter);
    col->addWidget(phoneCallText(tr.t("mobile.voice.invite"), 13, 500, ui::tokensOf(parent).text, card,
                                 Qt::AlignHCenter));
    card->contentLayout()->addLayout(col);
    return card;
}

QWidget* inviteRow(std::function<void()> invite, const i18n::Translator& tr, QWidget* parent) {
    auto* row = new Box(parent);
    row->setObjectName(QStringLiteral("voice-invite-row"));
    row->setFixedHeight(48);
    row->paint = [row](QPainter& p, const QRectF& r) {
        QPen pen(ui::tokensOf(row).step(500), 1, Qt::DashLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    };
    row->onTap = std::move(invite);
    auto* h = new QHBoxLayout(row);
    h->setSpacing(8);
    h->addStretch(1);
    auto* icon = new ui::AppIcon(ui::AppIconName::userPlus, 18, std::nullopt, row);
    icon->setInk(ui::Ink::text);
    icon->setFixedSize(18, 18);
    h->addWidget(icon);
    h->addWidget(phoneCallText(tr.t("mobile.voice.inviteMore"), 13.5, 500, ui::tokensOf(parent).text, row));
    h->addStretch(1);
    return row;
}

QWidget* hiddenInside(int headcount, const i18n::Translator& tr, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("voice-hidden-inside"));
    auto* col = new QVBoxLayout(box);
    col->addStretch(1);
    auto* icon = new ui::AppIcon(ui::AppIconName::friends, 40, std::nullopt, box);
    icon->setInk(ui::Ink::n400);
    icon->setFixedSize(40, 40);
    col->addWidget(icon, 0, Qt::AlignHCenter);
    ui::TextStyle style = ui::TextStyle::of(14).lines(3).ink(ui::Ink::n300);
    style.align = Qt::AlignHCenter;
    auto* text = new ui::TextBox(tr.plural("channel.membersHidden", headcount), style, box);
    text->setObjectName(QStringLiteral("voice-hidden-inside-text"));
    col->addWidget(text);
    col->addStretch(1);
    return box;
}

QWidget* voiceButton(QWidget* parent, const QString& key, ui::AppIconName icon, const QString& label,
                     std::function<void()> onTap, ButtonLook look, int size, bool labels,
                     std::optional<QString> accessible) {
    const ui::Tokens& t = ui::tokensOf(parent);
    const QColor fill = look.danger   ? ui::tint(t.danger, 0.20)
                        : look.accent ? ui::tint(t.accent, 0.18)
                        : look.afk    ? ui::tint(t.afk, 0.18)
                        : look.rail   ? ui::tint(t.surface, 0.92)
                                      : t.surface;
    const QColor border = look.accent   ? t.accent
                          : look.danger ? ui::tint(t.danger, 0.45)
                          : look.afk    ? t.afk
                                        : t.divider;
    const QColor ink = look.danger ? t.danger : look.accent ? t.accent : look.afk ? t.afk : t.text;
    const int iconSize = size >= 56 ? 23 : 20;
    auto* circle = roundButton(nullptr, key, icon, size, size, iconSize, fill, ink, std::move(onTap),
                               accessible.value_or(label), border);
    if (look.liveDot) {
        auto* dot = new Dot(12, t.danger, circle, t.bg, 2);
        dot->move(size - 12, 0);
    }
    if (!labels) {
        circle->setParent(parent);
        return circle;
    }
    auto* column = new QWidget(parent);
    column->setFixedWidth(64);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(7);
    circle->setParent(column);
    col->addWidget(circle, 0, Qt::AlignHCenter);
    col->addWidget(phoneCallText(label, 12, 400, ink, column, Qt::AlignHCenter));
    return column;
}

// The row (or, in rail mode, the column) of the voice buttons.
QWidget* buttonRow(MobileVoiceChannelScreen* screen, const MobileVoiceChannelScreen::Build& b, int size,
                   bool labels, bool rail, int gap, RailFold fold, std::function<void()> menu,
                   QWidget* parent) {
    state::ProviderContainer* graph = &screen->container();
    const VoiceUiState& s = b.s;
    const bool away = b.selfId && b.afk.contains(*b.selfId);
    const bool micOff = s.muted || s.listenOnly;
    const bool sharing = s.screenShare.live;
    const bool camOn = s.camera.enabled;
    const i18n::Translator tr = b.tr;
    QPointer<MobileVoiceChannelScreen> self(screen);
    std::vector<QWidget*> buttons;
    buttons.push_back(voiceButton(
        parent, QStringLiteral("voice-btn-mic"),
        micOff ? ui::AppIconName::micSlashFill : ui::AppIconName::mic, tr.t("mobile.call.mic"),
        s.deafened ? std::function<void()>() : [graph] { controllerOf(*graph).toggleMute(); },
        {.danger = micOff, .rail = rail}, size, labels));
    buttons.push_back(voiceButton(
        parent, QStringLiteral("voice-btn-sound"),
        s.deafened ? ui::AppIconName::speakerSlash : ui::AppIconName::headphones, tr.t("mobile.voice.sound"),
        [graph] { controllerOf(*graph).toggleDeafen(); }, {.danger = s.deafened, .rail = rail}, size,
        labels));
    if (!fold.afk)
        buttons.push_back(voiceButton(
            parent, QStringLiteral("voice-btn-afk"), away ? ui::AppIconName::moonFill : ui::AppIconName::moon,
            tr.t("voice.status.afk"), [graph, away] { controllerOf(*graph).setAfk(!away); },
            {.afk = away, .rail = rail}, size, labels, tr.t(away ? "voice.afk.off" : "voice.afk.on")));
    if (!fold.camera)
        buttons.push_back(voiceButton(
            parent, QStringLiteral("voice-btn-camera"),
            camOn ? ui::AppIconName::videoCameraFill : ui::AppIconName::videoCamera, tr.t("mobile.call.camera"),
            b.noCamera ? std::function<void()>()
                       : [graph, self] {
                             if (self) requestCameraOn(*graph, self);
                         },
            {.accent = camOn, .rail = rail}, size, labels));
    if (!fold.screen)
        buttons.push_back(voiceButton(
            parent, QStringLiteral("voice-btn-screen"),
            sharing ? ui::AppIconName::monitorArrowUpFill : ui::AppIconName::monitorArrowUp,
            tr.t("mobile.call.screen"), [graph, tr, sharing] { toggleShare(*graph, tr, sharing); },
            {.accent = sharing, .liveDot = sharing, .rail = rail}, size, labels));
    auto* box = new QWidget(parent);
    box->setObjectName(rail ? QStringLiteral("voice-button-rail") : QStringLiteral("voice-button-row"));
    if (!rail) {
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        for (QWidget* w : buttons) {
            w->setParent(box);
            row->addWidget(w, 1, Qt::AlignTop | Qt::AlignHCenter);
        }
        return box;
    }
    if (menu)
        buttons.push_back(voiceButton(parent, QStringLiteral("voice-btn-menu"), ui::AppIconName::dotsThree,
                                      {}, std::move(menu), {.rail = true}, size, false));
    const ui::Tokens& t = ui::tokensOf(parent);
    buttons.push_back(roundButton(
        nullptr, QStringLiteral("voice-btn-leave"), ui::AppIconName::signOut, size, size,
        size >= 56 ? 23 : 20, ui::tint(t.danger, 0.20), t.danger,
        [graph] { controllerOf(*graph).leaveChannel(); }, tr.t("mobile.voice.leave"), t.danger));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(gap);
    for (QWidget* w : buttons) {
        w->setParent(box);
        col->addWidget(w, 0, Qt::AlignHCenter);
    }
    return box;
}

QWidget* leaveRow(state::ProviderContainer* graph, const QString& text, QWidget* parent) {
    auto* row = new ui::ChromeButton(parent);
    row->setObjectName(QStringLiteral("voice-btn-leave"));
    row->setFixedHeight(52);
    row->setRadius(20);
    const ui::Tokens& t = ui::tokensOf(parent);
    row->setBackground(ui::tint(t.danger, 0.16));
    row->setBorderColor(t.danger);
    row->setOnTap([graph] { controllerOf(*graph).leaveChannel(); });
    auto* lay = row->contentLayout();
    lay->setSpacing(8);
    lay->addStretch(1);
    auto* icon = new ui::AppIcon(ui::AppIconName::signOut, 20, t.danger, row);
    icon->setFixedSize(20, 20);
    lay->addWidget(icon, 0, Qt::AlignVCenter);
    lay->addWidget(phoneCallText(text, 15, 600, t.danger, row), 0, Qt::AlignVCenter);
    lay->addStretch(1);
    return row;
}

QWidget* joinButton(const QString& text, std::function<void()> onJoin, QWidget* parent) {
    auto* button = new ui::ChromeButton(parent);
    button->setObjectName(QStringLiteral("voice-join"));
    button->setMinimumHeight(48);
    button->setRadius(14);
    const ui::Tokens& t = ui::tokensOf(parent);
    button->setBackground(ui::tint(t.accent, 0.10));
    button->setBorderColor(t.accent);
    button->setOnTap(std::move(onJoin));
    auto* lay = button->contentLayout();
    lay->addStretch(1);
    lay->addWidget(phoneCallText(text, 15, 600, t.accent, button), 0, Qt::AlignVCenter);
    lay->addStretch(1);
    return button;
}

// The phone header's chat button with its mark.
QWidget* chatButton(const MobileVoiceChannelScreen::Build& b, std::function<void()> onTap, QWidget* parent) {
    const ui::Tokens& t = ui::tokensOf(parent);
    auto* button = roundButton(parent, QStringLiteral("voice-header-chat"), ui::AppIconName::chatCircle, 44,
                               44, 22, Qt::transparent, t.text, std::move(onTap), b.tr.t("mobile.call.chat"));
    switch (phoneChatMarkOf(b.chat.unread, b.chat.mentions, b.chat.muted)) {
        case PhoneChatMark::mentions: {
            ui::CountBadge::Look look;
            look.muted = b.chat.sourceMuted;
            auto* badge = new ui::CountBadge(b.chat.mentions, look, button);
            badge->setObjectName(QStringLiteral("voice-header-chat-badge"));
            badge->setAttribute(Qt::WA_TransparentForMouseEvents);
            badge->adjustSize();
            badge->move(44 - badge->width(), 0);
            break;
        }
        case PhoneChatMark::dot: {
            auto* dot = new Dot(7, t.accent, button);
            dot->setObjectName(QStringLiteral("voice-header-chat-badge"));
            dot->move(44 - 7 - 6, 6);
            break;
        }
        case PhoneChatMark::none:
            break;
    }
    return button;
}

// The video tile of the landscape block and of the portrait overview's streams and cameras.
QWidget* videoTile(MobileVoiceChannelScreen* screen, const MobileVoiceChannelScreen::Build& b,
                   const VoiceParticipant& p, int width, int height, bool stageAction, QWidget* parent) {
    const ui::Tokens& t = ui::tokensOf(parent);
    const bool self = b.isSelf(p.userId);
    const bool streaming = p.streaming;
    const bool ownHidden = self && streaming && !b.s.ownStreamShown;
    const bool visible = self || b.watched.contains(p.userId);
    const bool camera = !streaming && b.cameraOn(p);
    const bool speaking = b.speaks(p.userId);
    auto* tile = new Box(parent);
    tile->setObjectName(camera ? QStringLiteral("voice-tile:") + p.userId
                               : QStringLiteral("voice-tile-box:") + p.userId);
    tile->setFixedSize(width, height);
    std::shared_ptr<voice::VideoFrameSource> frames;
    if (streaming && !ownHidden && visible)
        frames = b.frames(p.userId, voice::VoiceVideoKind::screen);
    else if (camera)
        frames = b.frames(p.userId, voice::VoiceVideoKind::camera);
    // Black behind a stream or a camera picture, else the surface; the ring only on a tile that does not
    // stream.
    const bool picture = frames != nullptr;
    const bool dark = streaming || (camera && picture);
    const bool ringed = speaking && !streaming;
    tile->paint = [tile, dark, ringed](QPainter& painter, const QRectF& r) {
        const ui::Tokens& tk = ui::tokensOf(tile);
        painter.setPen(ringed ? QPen(tk.accent, 2) : Qt::NoPen);
        painter.setBrush(dark ? QColor(Qt::black) : tk.surface);
        painter.drawRoundedRect(r.adjusted(1, 1, -1, -1), kTileRadius, kTileRadius);
    };
    QPointer<MobileVoiceChannelScreen> guard(screen);
    const QString id = p.userId;
    if (camera && stageAction)
        tile->onTap = [guard, id] {
            if (guard) guard->stageCamera(id);
        };
    tile->onLongPress = participantMenu(screen, b.names, p);
    if (frames) {
        auto* video = new AdaptiveVideoBox(tile);
        video->setObjectName(
            (camera ? QStringLiteral("voice-tile-camera:") : QStringLiteral("voice-tile-video:")) + p.userId);
        video->setFill(true);
        video->setMirror(camera && self && b.s.camera.frontFacing);
        video->setSource(std::move(frames));
        video->setGeometry(0, 0, width, height);
    }
    if (streaming && !self) {
        auto* veil = new Box(tile);
        veil->setAttribute(Qt::WA_TransparentForMouseEvents);
        veil->paint = [](QPainter& painter, const QRectF& r) { painter.fillRect(r, QColor(0, 0, 0, 89)); };
        veil->setGeometry(0, 0, width, height);
    }
    if (!picture && !streaming) {
        const int size = width >= 340 ? 72 : width >= 280 ? 60 : 56;
        QWidget* avatar = avatarOf(b, p, size, tile);
        avatar->setFixedSize(size, size);
        avatar->move((width - size) / 2, (height - size) / 2);
    }
    const i18n::Translator& tr = b.tr;
    if (streaming) {
        auto* plaque = new ScrimPill(QStringLiteral("voice-tile-plaque:") + p.userId, 26, tile);
        plaque->add(new Dot(6, t.danger, plaque));
        plaque->add(timerText(MobileVoiceChannelScreen::Build::streamStartOf(p),
                              self ? tr.t("mobile.voice.youOnAir") : b.nameOf(p),
                              ui::TextStyle::of(12, 500).lines(1).ink(kWhite), plaque));
        if (speaking) plaque->add(new ui::SpeakingBars(t.online, 10, 2, 1.5, plaque));
        plaque->adjustSize();
        plaque->setMaximumWidth(std::max(40, width - 20));
        plaque->move(10, 10);
    }
    const auto centred = [&](QWidget* w) {
        w->adjustSize();
        w->move((width - w->width()) / 2, (height - w->height()) / 2);
    };
    if (streaming && !self && !b.watched.contains(p.userId)) {
        auto* pill = new ScrimPill(QStringLiteral("voice-tile-watch-") + p.userId, 40, tile,
                                   ui::over(t.accent, QColor(0, 0, 0), 0.25), t.accent);
        auto* icon = new ui::AppIcon(ui::AppIconName::play, 13, kWhite, pill);
        icon->setFixedSize(13, 13);
        pill->add(icon);
        pill->add(phoneCallText(tr.t("voice.stream.join"), 13, 500, kWhite, pill));
        pill->onTap = [guard, id] {
            if (guard) guard->watchStream(id);
        };
        centred(pill);
    }
    state::ProviderContainer* graph = &screen->container();
    if (ownHidden) {
        auto* pill = new ScrimPill(QStringLiteral("own-stream-show"), 40, tile,
                                   ui::over(t.accent, QColor(0, 0, 0), 0.25), t.accent);
        auto* icon = new ui::AppIcon(ui::AppIconName::eye, 13, kWhite, pill);
        icon->setFixedSize(13, 13);
        pill->add(icon);
        pill->add(phoneCallText(tr.t("voice.stream.ownShow"), 13, 500, kWhite, pill));
        pill->onTap = [graph] { controllerOf(*graph).setOwnStreamShown(true); };
        centred(pill);
    }
    if (self && streaming) {
        int viewers = 0;
        if (const auto* list = b.s.presence.viewersByStreamer.find(p.userId)) viewers = int(list->size());
        auto* plaque = new ScrimPill(QStringLiteral("voice-tile-viewers"), 28, tile);
        auto* eye = new ui::AppIcon(ui::AppIconName::eyeFill, 13, kWhite, plaque);
        eye->setFixedSize(13, 13);
        plaque->add(eye);
        plaque->add(phoneCallText(tr.plural("mobile.voice.viewersShort", viewers), 12, 500, kWhite, plaque));
        if (b.s.ownStreamShown) {
            auto* hide = roundButton(
                plaque, QStringLiteral("own-stream-hide"), ui::AppIconName::eyeSlash, 24, 24, 13,
                QColor(255, 255, 255, 31), kWhite, [graph] { controllerOf(*graph).setOwnStreamShown(false); },
                tr.t("voice.stream.ownHide"));
            plaque->add(hide);
        }
        plaque->adjustSize();
        auto anchor = std::make_shared<QPointer<QWidget>>();
        auto* gear = roundButton(tile, QStringLiteral("voice-tile-gear"), ui::AppIconName::gearSix, 36, 36,
                                 17, QColor(0, 0, 0, 140), kWhite, [graph, anchor] {
                                     if (*anchor)
                                         shell_slots::openShell(shell_slots::ShellOpener::screenShareSettings,
                                                                *graph, *anchor);
                                 });
        *anchor = gear;
        gear->move(width - 10 - 36, height - 10 - 36);
        plaque->move(width - 10 - 36 - 6 - plaque->width(), height - 10 - plaque->height() - 4);
    }
    if (self && camera) {
        auto* flip = roundButton(tile, QStringLiteral("voice-tile-flip"), ui::AppIconName::cameraRotate, 36,
                                 36, 17, QColor(0, 0, 0, 140), kWhite, [graph] {
                                     voice::VoiceController& voice = controllerOf(*graph);
                                     state::spawnFor(voice.aliveToken())(voice.flipCamera(),
                                                                         QStringLiteral("voice.camera.flip"));
                                 });
        flip->move(width - 10 - 36, 10);
    }
    if (!streaming) {
        auto* plaque = new ScrimPill(QStringLiteral("voice-tile-name:") + p.userId, 26, tile);
        plaque->add(phoneCallText(b.nameOf(p), 12, 500, kWhite, plaque));
        if (b.afk.contains(p.userId))
            plaque->add(
                new ui::ClassicChip(ui::ClassicChipKind::afk, QStringLiteral("AFK"), {}, false, plaque));
        if (voiceStateKindOf(p, speaking) != VoiceStateKind::none) {
            auto* mark = new VoiceStateMark(
                {.iconColour = kWhite, .speakingColour = t.online, .iconSize = 12, .barsSize = 10}, plaque);
            mark->setState(p, speaking);
            plaque->add(mark);
        }
        plaque->adjustSize();
        plaque->setFixedWidth(std::min(plaque->width(), std::max(40, width - 20)));
        plaque->move(10, height - 10 - plaque->height());
    }
    clipToRoundedCorners(tile, kTileRadius);
    return tile;
}

// The page of the portrait and landscape layouts, on a faint vertical gradient of the scheme.
Box* gradientPage(const QString& key, QWidget* parent) {
    auto* page = new Box(parent);
    page->setObjectName(key);
    page->paint = [page](QPainter& p, const QRectF& r) {
        const ui::Tokens& t = ui::tokensOf(page);
        QLinearGradient g(0, 0, 0, r.height());
        g.setColorAt(0, ui::over(t.accent, t.bg, 0.06));
        g.setColorAt(1, t.bg);
        p.fillRect(r, g);
    };
    return page;
}

}  // namespace talemo::calls::phone_voice
