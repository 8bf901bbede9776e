#include "features/calls/channel/mobile_voice_channel_screen.h"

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
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/rest/rest_client.h"
#include "core/permissions/permissions.h"
#include "core/state/clock.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/channel/call_controls_bar.h"
#include "features/calls/channel/voice_join.h"
#include "features/calls/common/camera_roster.h"
#include "features/calls/common/live_clock.h"
#include "features/calls/common/mobile_ptt_hold.h"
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
#include "features/voice/ui_state/voice_grid_model.h"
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
using voice::VoiceTileKind;
using voice::VoiceTileModel;
using voice::VoiceUiState;

namespace {

constexpr int kChromeHideMs = 3000;
constexpr int kFadeMs = 150;
constexpr int kLongPressMs = 500;
constexpr int kGap = 8;
constexpr int kTileRadius = 20;
const QColor kWhite(0xF2, 0xF3, 0xF5);

QSet<QString> setOf(const voice::IdSet& ids) {
    QSet<QString> out;
    for (const QString& id : ids.ids()) out.insert(id);
    return out;
}

voice::VoiceController& controllerOf(state::ProviderContainer& graph) {
    return graph.read(voice::voiceControllerProvider.notifier());
}

void startPhoneShare(state::ProviderContainer& graph, const i18n::Translator& tr) {
    voice::ScreenShareSource source;
    source.id = QStringLiteral("screen");
    source.type = QStringLiteral("screen");
    source.title = tr.t("voice.share.phoneScreen");
    source.quality = voice::kDefaultScreenShareQuality;
    state::spawn(controllerOf(graph).startScreenShare(source), QStringLiteral("voice.share.start"));
}

void toggleShare(state::ProviderContainer& graph, const i18n::Translator& tr, bool sharing) {
    if (sharing)
        state::spawn(controllerOf(graph).stopScreenShare(), QStringLiteral("voice.share.stop"));
    else
        startPhoneShare(graph, tr);
}

ui::TextBox* textOf(const QString& text, qreal size, int weight, QColor ink, QWidget* parent,
                    Qt::Alignment align = Qt::AlignLeft) {
    ui::TextStyle style = ui::TextStyle::of(size, weight).lines(1).ink(ink);
    style.align = align;
    return new ui::TextBox(text, style, parent);
}

// A round or stadium button: the fill, the border, the icon in `ink`; without an action it is inactive
// and its icon drawn at 40 %.
ui::ChromeButton* roundButton(QWidget* parent, const QString& key, ui::AppIconName icon, int width,
                              int height, int iconSize, QColor fill, QColor ink, std::function<void()> onTap,
                              const QString& label = {}, std::optional<QColor> border = std::nullopt) {
    auto* button = new ui::ChromeButton(parent);
    button->setObjectName(key);
    button->setFixedSize(width, height);
    button->setRadius(height / 2.0);
    button->setBackground(fill);
    button->setBorderColor(border);
    button->setDimWhenDisabled(false);
    if (!label.isEmpty()) {
        button->setTooltip(label);
        button->setAccessibleName(label);
    }
    if (onTap)
        button->setOnTap(std::move(onTap));
    else {
        button->setEnabled(false);
        ink.setAlphaF(ink.alphaF() * 0.4);
    }
    auto* glyph = new ui::AppIcon(icon, iconSize, ink, button);
    glyph->setObjectName(key + QStringLiteral("-icon"));
    glyph->setFixedSize(iconSize, iconSize);
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    button->contentLayout()->addWidget(glyph, 0, Qt::AlignCenter);
    return button;
}

}  // namespace

// A painted box with an optional tap and long press, which places its children at every resize.
class PhoneVoiceBox : public QWidget {
public:
    explicit PhoneVoiceBox(QWidget* parent = nullptr) : QWidget(parent) {}
    std::function<void(QPainter&, const QRectF&)> paint;
    std::function<void()> onTap;
    std::function<void(QPoint)> onLongPress;
    std::function<void(QSize)> place;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!paint) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p, QRectF(rect()));
    }
    void resizeEvent(QResizeEvent*) override {
        if (place) place(size());
    }
    void showEvent(QShowEvent*) override {
        if (place) place(size());
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (!onTap && !onLongPress) {
            e->ignore();
            return;
        }
        e->accept();
        longFired_ = false;
        if (onLongPress) {
            pressAt_ = e->globalPosition().toPoint();
            longTimer_ = ui::kitClock().createTimer([this, alive = std::weak_ptr<bool>(alive_)] {
                if (alive.expired() || !onLongPress) return;
                longFired_ = true;
                onLongPress(pressAt_);
            });
            longTimer_->start(std::chrono::milliseconds(kLongPressMs));
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!onTap && !onLongPress) {
            e->ignore();
            return;
        }
        e->accept();
        if (longTimer_) longTimer_->stop();
        if (!longFired_ && onTap && rect().contains(e->position().toPoint())) onTap();
    }

private:
    std::unique_ptr<state::ClockTimer> longTimer_;
    bool longFired_ = false;
    QPoint pressAt_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

namespace {

using Box = PhoneVoiceBox;

// A widget that asks for a new height at each width (a column of manually placed children).
class Column : public QWidget {
public:
    explicit Column(QWidget* parent = nullptr) : QWidget(parent) {}
    std::function<int(int width)> place;
    int placed(int width) { return place ? place(width) : 0; }
};

// A scroll area whose content is a Column as wide as the viewport, centred when it is shorter.
class ScrollColumn : public QScrollArea {
public:
    ScrollColumn(Column* content, bool centre, QWidget* parent) : QScrollArea(parent), content_(content) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(false);
        // Transparent by its palette: a style sheet here would style every tile below it, at a cost per tile.
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        QPalette clear = palette();
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base})
            clear.setColor(role, Qt::transparent);
        setPalette(clear);
        viewport()->setPalette(clear);
        setWidget(content);
        centre_ = centre;
    }
    // A phone list shows no bar; the wheel and drags scroll it only when it may scroll.
    void setScrolls(bool scrolls) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scrolls_ = scrolls;
    }

    // Places the content again at the same width (its tiles changed).
    void relayout() {
        const int w = viewport()->width();
        const int h = content_->placed(w);
        const int vh = viewport()->height();
        if (centre_ && h < vh) {
            content_->setFixedSize(w, vh);
            const int shift = (vh - h) / 2;
            for (QWidget* child : content_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                child->move(child->x(), child->y() + shift);
        } else {
            content_->setFixedSize(w, h);
        }
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QScrollArea::resizeEvent(e);
        relayout();
    }

    void wheelEvent(QWheelEvent* e) override {
        if (scrolls_)
            QScrollArea::wheelEvent(e);
        else
            e->ignore();
    }

private:
    Column* content_;
    bool centre_ = false;
    bool scrolls_ = true;
};

void clipRounded(QWidget* w, qreal radius) {
    QPainterPath clip;
    clip.addRoundedRect(QRectF(w->rect()), radius, radius);
    w->setMask(QRegion(clip.toFillPolygon().toPolygon()));
}

// A dark translucent pill over video: its row of children.
class ScrimPill : public QWidget {
public:
    ScrimPill(const QString& key, int height, QWidget* parent, QColor fill = QColor(0, 0, 0, 140),
              std::optional<QColor> border = std::nullopt)
        : QWidget(parent), fill_(fill), border_(border) {
        setObjectName(key);
        setMinimumHeight(height);
        row_ = new QHBoxLayout(this);
        row_->setContentsMargins(10, 0, 12, 0);
        row_->setSpacing(7);
    }
    void add(QWidget* w) { row_->addWidget(w, 0, Qt::AlignVCenter); }
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(border_ ? QPen(*border_, 1) : QPen(Qt::NoPen));
        p.setBrush(fill_);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (onTap)
            e->accept();
        else
            e->ignore();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!onTap) {
            e->ignore();
            return;
        }
        e->accept();
        if (rect().contains(e->position().toPoint())) onTap();
    }

private:
    QHBoxLayout* row_;
    QColor fill_;
    std::optional<QColor> border_;
};

// A small dot (the live mark), optionally ringed.
class Dot : public QWidget {
public:
    Dot(int size, QColor colour, QWidget* parent, std::optional<QColor> ring = std::nullopt,
        qreal ringWidth = 2)
        : QWidget(parent), colour_(colour), ring_(ring), ringWidth_(ringWidth) {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(ring_ ? QPen(*ring_, ringWidth_) : QPen(Qt::NoPen));
        p.setBrush(colour_);
        const qreal in = ring_ ? ringWidth_ / 2 : 0;
        p.drawEllipse(QRectF(rect()).adjusted(in, in, -in, -in));
    }

private:
    QColor colour_;
    std::optional<QColor> ring_;
    qreal ringWidth_;
};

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

std::optional<QString> streamStartOf(const VoiceParticipant& p) {
    if (p.stream) return p.stream->startedAt;
    return std::nullopt;
}

QString displayNameOf(const servers::DisplayNames& names, const VoiceParticipant& p) {
    if (const QString* n = names.find(p.userId); n && !n->isEmpty()) return *n;
    return p.displayName.isEmpty() ? p.username : p.displayName;
}

}  // namespace

state::Plug<void(SystemUiMode mode)> systemUiModeHandler;

// ---- what one build derives

struct MobileVoiceChannelScreen::Build {
    Build(VoiceUiState state, i18n::Translator translator) : s(std::move(state)), tr(std::move(translator)) {}
    VoiceUiState s;
    i18n::Translator tr;
    std::optional<QString> selfId;
    std::vector<VoiceParticipant> participants;
    std::vector<VoiceParticipant> unique;  // the tiles' participants, each once, in tile order
    QSet<QString> speaking, watched, afk;
    int streaming = 0;
    int headcount = 0;
    bool joinedHere = false;
    std::optional<contracts::CallRoomPayload> room;
    std::vector<contracts::CallRoomKnockPayload> knocks;  // on this room, oldest first
    bool host = false;
    std::optional<QString> inviteServer;
    bool hasMenu = false;
    PhoneStage stage;
    std::optional<VoiceParticipant> subject;
    bool subjectCamera = false;
    bool showFullscreen = false;
    bool landscape = false;
    PhonePortraitBody body = PhonePortraitBody::grid;
    servers::DisplayNames names;
    std::shared_ptr<net::RestClient> rest;
    bool noCamera = false;
    voice::VoiceTransport* transport = nullptr;
    struct Chat {
        int unread = 0, mentions = 0;
        bool muted = false, sourceMuted = false;
    } chat;                              // the channel chat's mark (only with a chat button)
    QHash<QString, QString> personKeys;  // what a participant's tile or card shows of them
    QString sessionKey;                  // what tiles show of the session (pictures, own stream and camera)
    QString peopleKey;                   // what the participants show (names, voice states, speaking)
    QString key;                         // everything else a build shows

    bool isSelf(const QString& id) const { return selfId && *selfId == id; }
    // Everything a participant's tile or card of this kind and size shows.
    QString tileKey(const VoiceParticipant& p, const QString& kind, QSize size = {}) const {
        QString k = kind + QLatin1Char(':') + QString::number(size.width()) + QLatin1Char('x') +
                    QString::number(size.height()) + QLatin1Char('|') + personKeys.value(p.userId);
        k += watched.contains(p.userId) ? QStringLiteral("|w") : QStringLiteral("|-");
        if (room && room->hostId && *room->hostId == p.userId) k += QStringLiteral("|host");
        if (isSelf(p.userId)) k += QStringLiteral("|self");
        return k + QLatin1Char('|') + sessionKey;
    }
    bool speaks(const QString& id) const { return speaking.contains(id); }
    QString nameOf(const VoiceParticipant& p) const { return displayNameOf(names, p); }
    QString avatarOf(const VoiceParticipant& p) const {
        if (!rest || !p.avatarId || p.avatarId->isEmpty()) return {};
        return rest->mediaObjectUrl(*p.avatarId).value_or(QString());
    }
    bool cameraOn(const VoiceParticipant& p) const { return isSelf(p.userId) ? s.camera.enabled : p.videoOn; }
    std::shared_ptr<voice::VideoFrameSource> frames(const QString& userId, voice::VoiceVideoKind kind) const {
        if (!transport || !joinedHere) return nullptr;
        return voice::videoFramesOf(*transport, userId, kind);
    }
};

namespace {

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
    auto* name = textOf(b.nameOf(p), size, 500, t.text, row);
    name->setObjectName(QStringLiteral("voice-card-name"));
    h->addWidget(name, 0);
    if (b.isSelf(p.userId))
        h->addWidget(textOf(QStringLiteral("· ") + b.tr.t("call.stage.you"), size, 500, t.step(400), row));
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
        args.name = displayNameOf(names, person);
        args.at = at;
        shell_slots::openShell(shell_slots::ShellOpener::voiceParticipantMenu, self->container(), self, args);
    };
}

// The card shell: at least 68 high, corners 20, the surface, the accent ring while speaking.
Box* cardShell(bool speaking, QWidget* parent, int radius = 20) {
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
    col->addWidget(timerText(streamStartOf(p), b.tr.t("mobile.voice.youOnAir"),
                             ui::TextStyle::of(11.5).lines(1).ink(t.danger), card));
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
    col->addWidget(
        textOf(tr.t("mobile.voice.invite"), 13, 500, ui::tokensOf(parent).text, card, Qt::AlignHCenter));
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
    h->addWidget(textOf(tr.t("mobile.voice.inviteMore"), 13.5, 500, ui::tokensOf(parent).text, row));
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

// ---- the button row

struct ButtonLook {
    bool accent = false, afk = false, danger = false, liveDot = false, rail = false;
};

QWidget* voiceButton(QWidget* parent, const QString& key, ui::AppIconName icon, const QString& label,
                     std::function<void()> onTap, ButtonLook look, int size, bool labels,
                     std::optional<QString> accessible = std::nullopt) {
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
    col->addWidget(textOf(label, 12, 400, ink, column, Qt::AlignHCenter));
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
    lay->addWidget(textOf(text, 15, 600, t.danger, row), 0, Qt::AlignVCenter);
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
    lay->addWidget(textOf(text, 15, 600, t.accent, button), 0, Qt::AlignVCenter);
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

}  // namespace

// ---- the stage scene: its chrome hides 3 s after it shows, on a timer of its own

class MobileVoiceChannelScreen::Scene : public Box {
public:
    explicit Scene(QWidget* parent) : Box(parent) {
        setObjectName(QStringLiteral("voice-scene"));
        timer_ = ui::kitClock().createTimer([this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.expired()) return;
            setChrome(false);
        });
        paint = [](QPainter& p, const QRectF& r) {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawRoundedRect(r, 20, 20);
        };
        onTap = [this] { toggle(); };
        place = [this](QSize s) {
            clipRounded(this, 20);
            if (video_) video_->setGeometry(rect());
            if (waiting_) waiting_->setGeometry(0, s.height() / 2 - 12, s.width(), 24);
            if (chrome_) chrome_->setGeometry(rect());
        };
    }
    ~Scene() override { *alive_ = false; }
    bool chromeVisible() const { return chromeVisible_; }
    bool timerActive() const { return timer_->isActive(); }

    // A new participant (or camera flag) shows the chrome again and starts its hide anew.
    void set(const QString& userId, bool camera) {
        if (userId_ == userId && camera_ == camera && armed_) return;
        userId_ = userId;
        camera_ = camera;
        armed_ = true;
        chromeVisible_ = true;
        arm();
    }
    void setContent(QWidget* video, QWidget* waiting, QWidget* chrome) {
        delete video_;
        delete waiting_;
        delete chrome_;
        video_ = video;
        waiting_ = waiting;
        chrome_ = chrome;
        for (QWidget* w : {video_, waiting_, chrome_})
            if (w) {
                w->setParent(this);
                w->show();
            }
        if (chrome_) {
            effect_ = new QGraphicsOpacityEffect(chrome_);
            chrome_->setGraphicsEffect(effect_);
        }
        applyChrome(false);
        place(size());
    }

private:
    void arm() {
        timer_->stop();
        timer_->start(std::chrono::milliseconds(kChromeHideMs));
        applyChrome(true);
    }
    void toggle() {
        chromeVisible_ = !chromeVisible_;
        if (chromeVisible_)
            arm();
        else
            timer_->stop();
        applyChrome(true);
    }
    void setChrome(bool shown) {
        chromeVisible_ = shown;
        applyChrome(true);
    }
    void applyChrome(bool animate) {
        if (!chrome_ || !effect_) return;
        chrome_->setAttribute(Qt::WA_TransparentForMouseEvents, !chromeVisible_);
        for (QWidget* w : chrome_->findChildren<QWidget*>()) w->setEnabled(chromeVisible_);
        const double target = chromeVisible_ ? 1.0 : 0.0;
        if (!animate) {
            effect_->setOpacity(target);
            return;
        }
        QPointer<QGraphicsOpacityEffect> effect(effect_);
        fade_ = std::make_unique<ui::Tween>([effect](double v) {
            if (effect) effect->setOpacity(v);
        });
        fade_->start(effect_->opacity(), target, std::chrono::milliseconds(kFadeMs));
    }

    QString userId_;
    bool camera_ = false;
    bool armed_ = false;
    bool chromeVisible_ = true;
    std::unique_ptr<state::ClockTimer> timer_;
    std::unique_ptr<ui::Tween> fade_;
    QWidget* video_ = nullptr;
    QWidget* waiting_ = nullptr;
    QWidget* chrome_ = nullptr;
    QGraphicsOpacityEffect* effect_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

namespace {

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
        plaque->add(timerText(streamStartOf(p), self ? tr.t("mobile.voice.youOnAir") : b.nameOf(p),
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
        pill->add(textOf(tr.t("voice.stream.join"), 13, 500, kWhite, pill));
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
        pill->add(textOf(tr.t("voice.stream.ownShow"), 13, 500, kWhite, pill));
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
        plaque->add(textOf(tr.plural("mobile.voice.viewersShort", viewers), 12, 500, kWhite, plaque));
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
                                     state::spawn(controllerOf(*graph).flipCamera(),
                                                  QStringLiteral("voice.camera.flip"));
                                 });
        flip->move(width - 10 - 36, 10);
    }
    if (!streaming) {
        auto* plaque = new ScrimPill(QStringLiteral("voice-tile-name:") + p.userId, 26, tile);
        plaque->add(textOf(b.nameOf(p), 12, 500, kWhite, plaque));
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
    clipRounded(tile, kTileRadius);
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

// The landscape tile block: tiles flowing in centred runs, sized to the body at every resize.
class TileBlock : public QWidget {
public:
    using Make = std::function<QWidget*(int index, int w, int h, QWidget* parent)>;
    TileBlock(int count, Make make, QWidget* join, QWidget* empty, QWidget* parent)
        : QWidget(parent), count_(count), make_(std::move(make)), join_(join), empty_(empty) {
        setObjectName(QStringLiteral("voice-tile-block"));
        if (join_) join_->setParent(this);
        if (empty_) empty_->setParent(this);
    }
    const PhoneTileBlock& block() const { return block_; }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int joinH = join_ ? 16 + 48 : 0;
        const PhoneTileBlock b = phoneTileBlock(width(), height() - joinH, count_);
        if (!(b == block_) || tiles_.size() != std::size_t(count_)) {
            block_ = b;
            for (QWidget* w : tiles_) w->hide();
            tiles_.clear();
            for (int i = 0; i < count_; ++i) {
                QWidget* w = make_(i, b.tileWidth, b.tileHeight, this);
                w->show();
                tiles_.push_back(w);
            }
        }
        const int blockW = int(b.blockWidth);
        const int rowsH = count_ > 0 ? b.rows * b.tileHeight + (b.rows - 1) * kGap : 24;
        const int totalH = rowsH + joinH;
        const int top = std::max(2, (height() - totalH) / 2);
        const int left = (width() - blockW) / 2;
        for (int i = 0; i < count_; ++i) {
            const int row = i / b.columns, col = i % b.columns;
            const int inRow = std::min(b.columns, count_ - row * b.columns);
            const int rowW = inRow * b.tileWidth + (inRow - 1) * kGap;
            const int x = (width() - rowW) / 2 + col * (b.tileWidth + kGap);
            tiles_[std::size_t(i)]->move(x, top + row * (b.tileHeight + kGap));
        }
        if (empty_) empty_->setGeometry(left, top, blockW, 24);
        if (join_) join_->setGeometry(left, top + rowsH + 16, std::max(blockW, 200), 48);
    }

private:
    int count_;
    Make make_;
    QWidget* join_;
    QWidget* empty_;
    PhoneTileBlock block_{.columns = 0};
    std::vector<QWidget*> tiles_;
};

// The landscape rail: the voice buttons in rail mode, folded to fit its height.
class Rail : public QWidget {
public:
    using Make = std::function<QWidget*(RailLayout layout, QWidget* parent)>;
    Rail(bool away, Make make, QWidget* parent) : QWidget(parent), away_(away), make_(std::move(make)) {
        setObjectName(QStringLiteral("voice-rail"));
        setFixedWidth(100);
    }
    const RailLayout& layoutNow() const { return layout_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ui::tint(ui::tokensOf(this).surface, 0.6));
        p.setPen(QPen(ui::tokensOf(this).divider, 1));
        p.drawLine(QPointF(0.5, 0), QPointF(0.5, height()));
    }
    void resizeEvent(QResizeEvent*) override {
        const RailLayout next = phoneRailLayout(away_, height());
        if (!content_ || !(next == layout_)) {
            layout_ = next;
            delete content_;
            content_ = make_(next, this);
            content_->show();
        }
        content_->adjustSize();
        content_->move((width() - content_->width()) / 2, (height() - content_->height()) / 2);
    }

private:
    bool away_;
    Make make_;
    RailLayout layout_;
    QWidget* content_ = nullptr;
};

}  // namespace

// ---- the screen

MobileVoiceChannelScreen::MobileVoiceChannelScreen(Inputs inputs, QWidget* parent)
    : Screen(parent), in_(std::move(inputs)) {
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
        watch(messages::readStateControllerProvider);
        watch(mutes::mutesControllerProvider);
    } catch (const std::exception&) {
    }
    hideTimer_ = ui::kitClock().createTimer([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        controlsVisible_ = false;
        applyControls();
    });
    markDirty();
}

MobileVoiceChannelScreen::~MobileVoiceChannelScreen() {
    *alive_ = false;
    if (stopRoom_) std::exchange(stopRoom_, nullptr)();
    hideTimer_->stop();
    if (immersive_) systemUiModeHandler(SystemUiMode::edgeToEdge);
}

bool MobileVoiceChannelScreen::hideTimerActive() const {
    return hideTimer_->isActive();
}

MobileVoiceChannelScreen::Build MobileVoiceChannelScreen::derive() {
    Build b(read(voice::voiceControllerProvider), read(i18n::translatorProvider));
    const VoiceUiState& s = b.s;
    b.selfId = read(accounts::selfUserIdProvider);
    b.participants = s.rosterOf(in_.channelId);
    if (!s.deafened) b.speaking = setOf(s.presence.speakingUserIds);
    b.watched = setOf(s.presence.watchedStreamUserIds);
    const QSet<QString> ended = setOf(s.presence.endedStreamUserIds);
    const auto tiles = voice::createVoiceTileModels(b.participants, b.watched, s.ownStreamShown,
                                                    b.selfId.value_or(QString()), ended);
    QSet<QString> seen;
    for (const VoiceTileModel& m : tiles)
        if (!seen.contains(m.userId())) {
            seen.insert(m.userId());
            b.unique.push_back(m.participant);
        }
    for (const auto& p : b.participants)
        if (p.streaming) ++b.streaming;
    b.headcount = s.presence.headcountOf(in_.channelId);
    b.joinedHere =
        s.active && s.active->id == in_.channelId &&
        (s.phase == voice::VoiceSessionPhase::joined || s.phase == voice::VoiceSessionPhase::switching);
    b.room = read(callRoomOfChannelProvider(in_.channelId));
    b.host = b.room && b.room->hostId && b.selfId && *b.room->hostId == *b.selfId;
    if (b.room) b.knocks = read(callRoomsControllerProvider).knocksOf(b.room->id);
    try {
        b.names = read(servers::serverDisplayNamesProvider);
        const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
        if (in_.serverId && detail && detail->id == *in_.serverId) {
            const bool seatsRoom = std::any_of(detail->channels.begin(), detail->channels.end(),
                                               [&](const contracts::ChannelPayload& c) {
                                                   return c.id == in_.channelId && c.callRoomId.has_value();
                                               });
            if (!seatsRoom && permissions::can(detail.get(), b.selfId, QStringLiteral("create_invite")))
                b.inviteServer = in_.serverId;
        }
        b.afk = read(voice::afkUsersProvider);
    } catch (const std::exception&) {
    }
    try {
        b.rest = read(accounts::sharedRestClientProvider);
    } catch (const std::exception&) {
    }
    b.hasMenu = b.inviteServer.has_value() || b.room.has_value();
    b.stage = phoneStageOf(b.participants, {.focused = s.focusedStreamUserId,
                                            .selfId = b.selfId,
                                            .watched = b.watched,
                                            .ended = ended,
                                            .ownStreamShown = s.ownStreamShown,
                                            .ownCameraOn = s.camera.enabled});
    if (const auto i = b.stage.fullscreenSubject()) {
        b.subject = b.participants[*i];
        b.subjectCamera = !b.stage.live.has_value();
    }
    // A subject that went away ends the expanded view in the same build.
    if (!b.subject) fullscreen_ = false;
    b.landscape = width() > height();
    b.showFullscreen = b.subject && (b.landscape || fullscreen_);
    b.body = phonePortraitBodyOf(
        {.callRoom = b.room.has_value(),
         .joinedHere = b.joinedHere,
         .stage = b.stage.live || b.stage.ended || b.stage.camera,
         .liveStage = b.stage.live.has_value(),
         .onlySelfInside = b.participants.size() == 1 && b.isSelf(b.participants[0].userId),
         .participants = int(b.participants.size()),
         .headcount = b.headcount});
    b.noCamera = noCameraListed(container());
    if (in_.onOpenChat) {
        try {
            std::optional<QString> conversation;
            for (const auto& c : read(servers::serverChannelsProvider).channels)
                if (c.id == in_.channelId) conversation = c.conversationId;
            if (conversation) {
                const auto& reads = read(messages::readStateControllerProvider);
                b.chat.unread = reads.unreadCount(*conversation);
                b.chat.mentions = reads.mentionCount(*conversation);
            }
            const auto& mutes = read(mutes::mutesControllerProvider);
            b.chat.muted = mutes.isChannelMuted(in_.channelId, in_.serverId);
            b.chat.sourceMuted = mutes.isSourceMuted(contracts::MuteSourceType::channel, in_.channelId);
        } catch (const std::exception&) {
        }
    }
    b.transport = callTransportOf(container());
    // Everything a build shows, so that an unchanged build keeps its widgets.
    QStringList key;
    const auto flag = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    for (const auto& p : b.participants) {
        const QStringList person{
            p.userId,
            b.nameOf(p),
            p.username,
            p.avatarId.value_or(QString()),
            flag(p.muted),
            flag(p.deafened),
            flag(p.streaming),
            flag(p.videoOn),
            flag(b.speaks(p.userId)),
            flag(b.afk.contains(p.userId)),
            streamStartOf(p).value_or(QString()),
            QString::number(s.presence.viewersByStreamer.find(p.userId)
                                ? int(s.presence.viewersByStreamer.find(p.userId)->size())
                                : 0)};
        const QString joined = person.join(QLatin1Char(','));
        b.personKeys.insert(p.userId, joined);
        b.peopleKey += joined + QLatin1Char(';');
        // Who is where: the tiles' kinds and order.
        key << p.userId << flag(p.streaming) << flag(p.videoOn);
    }
    b.sessionKey = QStringList{flag(s.ownStreamShown),
                               flag(s.camera.enabled),
                               flag(s.camera.frontFacing),
                               flag(b.joinedHere),
                               QString::number(quintptr(b.transport)),
                               b.tr.t("call.stage.you")}
                       .join(QLatin1Char(','));
    QStringList watchedKey = b.watched.values();
    watchedKey.sort();
    key << QStringLiteral("|") << watchedKey << flag(s.muted) << flag(s.deafened) << flag(s.listenOnly)
        << flag(s.camera.enabled) << flag(s.camera.frontFacing) << flag(s.screenShare.live)
        << flag(s.ownStreamShown) << QString::number(b.headcount) << flag(b.joinedHere)
        << flag(b.room.has_value()) << flag(b.inviteServer.has_value()) << flag(b.landscape)
        << flag(b.showFullscreen) << QString::number(int(b.body))
        << QString::number(b.stage.live.value_or(99)) << QString::number(b.stage.ended.value_or(99))
        << QString::number(b.stage.camera.value_or(99)) << flag(b.noCamera)
        << QString::number(quintptr(b.transport)) << s.screenShare.preset.value_or(QString())
        << QString::number(s.screenShare.fps.value_or(0)) << b.tr.t("mobile.call.mic") << flag(b.host);
    // The room's record (its name, closing time, "ask with link") and the knocks on it.
    if (b.room) key << QString::fromStdString(b.room->toJson().dump());
    key << QString::number(b.chat.unread) << QString::number(b.chat.mentions) << flag(b.chat.muted)
        << flag(b.chat.sourceMuted);
    QStringList endedIds = ended.values();
    endedIds.sort();
    for (const QString& id : endedIds)
        if (const auto* ms = s.presence.endedStreamLengths.find(id))
            key << id + QLatin1Char('=') + QString::number(qint64(*ms));
    for (const auto& k : b.knocks) key << QString::fromStdString(k.toJson().dump());
    b.key = key.join(QLatin1Char(','));
    return b;
}

void MobileVoiceChannelScreen::refresh() {
    syncRoom();
    Build b = derive();
    fullscreenShown_ = b.showFullscreen;
    // The full-screen chrome: hidden 3 s after it shows; shown again (without a timer) once the view ends.
    if (fullscreenShown_ && !hideTimer_->isActive()) armHide();
    if (!fullscreenShown_) {
        hideTimer_->stop();
        controlsVisible_ = true;
    }
    if (b.key != shownKey_) {
        shownKey_ = b.key;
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
        state::spawn(self->container().read(servers::serverMembersProvider.notifier()).lookupMembers(unknown),
                     QStringLiteral("voice.members.lookup"));
    });
}

void MobileVoiceChannelScreen::syncRoom() {
    // A new room is followed in place of the old one; a track that comes or goes looks the pictures up again.
    followRemoteChanges(container(), room_, stopRoom_, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        shownKey_.clear();
        markDirty();
    });
}

void MobileVoiceChannelScreen::setImmersive(bool immersive) {
    if (immersive == immersive_) return;
    immersive_ = immersive;
    systemUiModeHandler(immersive ? SystemUiMode::immersiveSticky : SystemUiMode::edgeToEdge);
}

void MobileVoiceChannelScreen::armHide() {
    hideTimer_->stop();
    hideTimer_->start(std::chrono::milliseconds(kChromeHideMs));
}

void MobileVoiceChannelScreen::toggleControls() {
    controlsVisible_ = !controlsVisible_;
    if (controlsVisible_) armHide();
    applyControls();
}

void MobileVoiceChannelScreen::applyControls() {
    if (!chrome_) return;
    chrome_->setAttribute(Qt::WA_TransparentForMouseEvents, !controlsVisible_);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(chrome_->graphicsEffect());
    if (!effect) return;
    const double target = controlsVisible_ ? 1.0 : 0.0;
    for (QWidget* w : chrome_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        w->setEnabled(controlsVisible_);
    if (effect->opacity() == target) return;
    QPointer<QGraphicsOpacityEffect> fx(effect);
    chromeFade_ = std::make_unique<ui::Tween>([fx](double v) {
        if (fx) fx->setOpacity(v);
    });
    chromeFade_->start(effect->opacity(), target, std::chrono::milliseconds(kFadeMs));
}

void MobileVoiceChannelScreen::join() {
    state::spawn(requestJoinVoice(QPointer<QWidget>(this), in_.channelId, in_.channelName),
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
        auto& voice = controllerOf(self->container());
        voice.watchStream(userId);
        voice.setFocusedStream(userId);
    };
    state::spawn(run(QPointer<MobileVoiceChannelScreen>(this), in_.channelId, in_.channelName, userId),
                 QStringLiteral("voice.phone.watch"));
}

void MobileVoiceChannelScreen::stageCamera(const QString& userId) {
    controllerOf(container()).setFocusedStream(userId);
    fullscreen_ = true;
    markDirty();
}

void MobileVoiceChannelScreen::closeFullscreen(const Build& b) {
    fullscreen_ = false;
    auto& voice = controllerOf(container());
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
                for (const auto& p : b.participants) col->addWidget(compactPersonCard(self, b, p, list));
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
                     [graph, tr = b.tr, sharing] { toggleShare(*graph, tr, sharing); });
            if (fold.afk)
                item("voice.afk.on", ui::AppIconName::moon, QStringLiteral("voice-menu-afk-folded"), false,
                     true, [graph] { controllerOf(*graph).setAfk(true); });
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

void MobileVoiceChannelScreen::rebuild(const Build& b) {
    retile_ = nullptr;
    releaseTiles();
    // The stage scene keeps its chrome state across builds.
    if (scene_) {
        scene_->hide();
        scene_->setParent(this);
    }
    if (body_) {
        body_->hide();
        body_->deleteLater();
    }
    body_ = nullptr;
    chrome_ = nullptr;
    if (b.showFullscreen)
        body_ = makeFullscreen(b);
    else if (b.landscape)
        body_ = makeLandscape(b);
    else
        body_ = makePortrait(b);
    // A build without a scene lets the kept one go.
    if (scene_ && scene_->parent() == this) delete scene_.data();
    body_->setParent(this);
    body_->setGeometry(rect());
    body_->show();
}

QWidget* MobileVoiceChannelScreen::makeHeader(const Build& b) {
    const ui::Tokens& t = ui::tokensOf(this);
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("voice-header"));
    header->setFixedHeight(56);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(0);
    QPointer<MobileVoiceChannelScreen> self(this);
    if (in_.showBack)
        row->addWidget(roundButton(
            header, QStringLiteral("voice-header-back"), ui::AppIconName::caretLeft, 44, 44, 20,
            Qt::transparent, t.text,
            [self] {
                if (self && self->in_.onBack) self->in_.onBack();
            },
            b.tr.t("mobile.back")));
    else
        row->addSpacing(44);
    auto* title = new QWidget(header);
    auto* col = new QVBoxLayout(title);
    col->setContentsMargins(4, 0, 4, 0);
    col->setSpacing(1);
    auto* name = textOf(in_.channelName, 17, 500, t.text, title);
    name->setObjectName(QStringLiteral("voice-header-title"));
    col->addWidget(name);
    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    auto* count =
        textOf(b.tr.plural("mobile.voice.inVoiceCount", b.headcount), 11.5, 400, t.step(400), title);
    count->setObjectName(QStringLiteral("voice-header-count"));
    line->addWidget(count);
    if (b.streaming > 0) {
        line->addWidget(textOf(QStringLiteral(" · "), 11.5, 400, t.step(400), title));
        auto* onAir = textOf(b.tr.plural("mobile.voice.onAirCount", b.streaming), 11.5, 500, t.danger, title);
        onAir->setObjectName(QStringLiteral("voice-header-on-air"));
        line->addWidget(onAir);
    }
    line->addStretch(1);
    col->addLayout(line);
    row->addWidget(title, 1, Qt::AlignVCenter);
    if (in_.onOpenChat) row->addWidget(chatButton(b, in_.onOpenChat, header));
    row->addWidget(roundButton(header, QStringLiteral("voice-header-members"), ui::AppIconName::members, 44,
                               44, 20, Qt::transparent, t.text, [self] {
                                   if (self) self->showParticipants();
                               }));
    if (b.hasMenu) {
        // The menu opens at the button it is made with.
        auto anchor = std::make_shared<QPointer<QWidget>>();
        auto* menu =
            roundButton(header, QStringLiteral("voice-header-menu"), ui::AppIconName::dotsThreeVertical, 44,
                        44, 20, Qt::transparent, t.text, [self, anchor] {
                            if (self && *anchor) self->showOverflowMenu(*anchor, {});
                        });
        *anchor = menu;
        row->addWidget(menu);
    }
    return header;
}

QWidget* MobileVoiceChannelScreen::makeControls(const Build& b) {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("mobile-voice-controls"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new MobilePttHold({}, box), 0, Qt::AlignHCenter);
    auto* inner = new QWidget(box);
    auto* lay = new QVBoxLayout(inner);
    lay->setContentsMargins(22, 8, 22, 34);
    lay->setSpacing(14);
    lay->addWidget(buttonRow(this, b, 56, true, false, 10, {}, {}, inner));
    QString leave = b.tr.t("mobile.voice.leaveChannel");
    if (b.s.active)
        if (read(callRoomOfChannelProvider(b.s.active->id))) leave = b.tr.t("callRoom.leave");
    lay->addWidget(leaveRow(&container(), leave, inner));
    col->addWidget(inner);
    return box;
}

QWidget* MobileVoiceChannelScreen::makeStage(const Build& b) {
    const bool ended = !b.stage.live && b.stage.ended;
    const std::size_t index = b.stage.live ? *b.stage.live : ended ? *b.stage.ended : *b.stage.camera;
    const VoiceParticipant stageP = b.participants[index];
    const bool camera = !b.stage.live && !ended;
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("voice-stage"));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(12, 4, 12, 8);
    col->setSpacing(10);
    QPointer<MobileVoiceChannelScreen> self(this);
    state::ProviderContainer* graph = &container();
    const ui::Tokens& t = ui::tokensOf(this);
    auto* sceneHolder = new Box(page);
    if (ended) {
        auto* card = new StreamEndedCard(sceneHolder);
        card->setObjectName(QStringLiteral("voice-ended-scene"));
        std::optional<std::chrono::milliseconds> length;
        if (const auto* ms = b.s.presence.endedStreamLengths.find(stageP.userId))
            length = std::chrono::milliseconds(*ms);
        const QString id = stageP.userId;
        card->set({.userId = id, .name = b.nameOf(stageP), .avatarUrl = b.avatarOf(stageP), .length = length},
                  [graph, id] { controllerOf(*graph).dismissEndedStream(id); });
        sceneHolder->place = [card](QSize s) { card->setGeometry(QRect(QPoint(), s)); };
    } else {
        if (!scene_) scene_ = new Scene(this);
        Scene* scene = scene_;
        scene->setParent(sceneHolder);
        scene->set(stageP.userId, camera);
        const bool self_ = b.isSelf(stageP.userId);
        auto frames =
            b.frames(stageP.userId, camera ? voice::VoiceVideoKind::camera : voice::VoiceVideoKind::screen);
        QWidget* video = nullptr;
        QWidget* waiting = nullptr;
        if (frames) {
            auto* box = new AdaptiveVideoBox;
            box->setObjectName(QStringLiteral("voice-scene-video"));
            box->setMirror(camera && self_ && b.s.camera.frontFacing);
            box->setSource(std::move(frames));
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
            video = box;
        } else if (!camera) {
            waiting = textOf(b.tr.t("voice.stream.waiting"), 14, 400, QColor(255, 255, 255, 178), nullptr,
                             Qt::AlignHCenter);
            waiting->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        auto* chrome = new Box;
        chrome->setObjectName(QStringLiteral("voice-scene-chrome"));
        auto* pill = new ScrimPill(QStringLiteral("voice-scene-name"), 28, chrome);
        if (!camera) pill->add(new Dot(6, t.danger, pill));
        pill->add(timerText(camera ? std::nullopt : streamStartOf(stageP), b.nameOf(stageP),
                            ui::TextStyle::of(12.5, 500).lines(1).ink(kWhite), pill));
        if (b.speaks(stageP.userId)) pill->add(new ui::SpeakingBars(t.online, 10, 2, 1.5, pill));
        std::vector<QWidget*> circles;
        if (camera && self_)
            circles.push_back(roundButton(
                chrome, QStringLiteral("voice-scene-flip"), ui::AppIconName::cameraRotate, 36, 36, 17,
                QColor(0, 0, 0, 140), kWhite,
                [graph] {
                    state::spawn(controllerOf(*graph).flipCamera(), QStringLiteral("voice.camera.flip"));
                },
                {}, QColor(255, 255, 255, 50)));
        circles.push_back(roundButton(
            chrome, QStringLiteral("voice-scene-fullscreen"), ui::AppIconName::cornersOut, 36, 36, 17,
            QColor(0, 0, 0, 140), kWhite,
            [self] {
                if (!self) return;
                self->fullscreen_ = true;
                self->markDirty();
            },
            {}, QColor(255, 255, 255, 50)));
        const QString id = stageP.userId;
        const bool own = self_;
        circles.push_back(roundButton(
            chrome, QStringLiteral("voice-scene-close"), ui::AppIconName::x, 36, 36, 17, QColor(0, 0, 0, 140),
            kWhite,
            [graph, id, own, camera] {
                auto& voice = controllerOf(*graph);
                if (!camera && !own) voice.stopWatchingStream(id);
                voice.setFocusedStream(std::nullopt);
            },
            {}, QColor(255, 255, 255, 50)));
        QWidget* quality = nullptr;
        if (!camera && self_ && b.s.screenShare.preset && b.s.screenShare.fps) {
            auto* plaque = new ScrimPill(QStringLiteral("voice-scene-quality"), 22, chrome);
            plaque->add(textOf(
                *b.s.screenShare.preset + QStringLiteral(" · ") + QString::number(*b.s.screenShare.fps), 11,
                500, kWhite, plaque));
            quality = plaque;
        }
        chrome->paint = [](QPainter& p, const QRectF& r) {
            QLinearGradient g(0, 0, 0, r.height());
            g.setColorAt(0, QColor(0, 0, 0, 89));
            g.setColorAt(0.3, QColor(0, 0, 0, 0));
            p.fillRect(r, g);
        };
        chrome->place = [pill, circles, quality](QSize s) {
            pill->adjustSize();
            pill->move(10, 10);
            int x = s.width() - 10;
            for (auto it = circles.rbegin(); it != circles.rend(); ++it) {
                x -= (*it)->width();
                (*it)->move(x, 10);
                x -= 6;
            }
            if (quality) {
                quality->adjustSize();
                quality->move(s.width() - 10 - quality->width(), s.height() - 10 - quality->height());
            }
        };
        // Presses on the chrome's ground go through to the scene (the chrome takes no taps of its own).
        scene->setContent(video, waiting, chrome);
        scene->onLongPress = participantMenu(this, b.names, stageP);
        scene->show();
        sceneHolder->place = [scene](QSize s) { scene->setGeometry(QRect(QPoint(), s)); };
    }
    // The scene is 16:9 at the page's width.
    struct Ratio : QObject {
        QWidget* holder;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Resize)
                holder->setFixedHeight(int(std::round(holder->width() * 9.0 / 16.0)));
            return false;
        }
    };
    auto* ratio = new Ratio;
    ratio->holder = sceneHolder;
    ratio->setParent(sceneHolder);
    sceneHolder->installEventFilter(ratio);
    sceneHolder->setMinimumHeight(120);
    col->addWidget(sceneHolder);
    // Below: the own stream card, the others' compact cards and the invite card, two to a row.
    auto* grid = new Column(page);
    std::vector<QWidget*> cells;
    const bool selfStreams =
        std::any_of(b.participants.begin(), b.participants.end(),
                    [&](const VoiceParticipant& p) { return b.isSelf(p.userId) && p.streaming; });
    for (const auto& p : b.participants)
        if (b.isSelf(p.userId) && p.streaming && p.userId != stageP.userId)
            cells.push_back(ownStreamCard(this, b, p, grid));
    for (std::size_t i = 0; i < b.participants.size(); ++i) {
        const auto& p = b.participants[i];
        if (i == index && !ended) continue;
        if (b.isSelf(p.userId) && selfStreams) continue;
        cells.push_back(keptTile(
            p.userId, b.tileKey(p, QStringLiteral("compact")),
            [&] { return compactPersonCard(this, b, p, grid); }, grid));
    }
    if (b.inviteServer)
        cells.push_back(inviteCard(
            [self] {
                if (!self) return;
                self->showOverflowMenu(self, {});
            },
            b.tr, grid));
    if (b.inviteServer) {
        // The invite card opens the invite dialog straight away.
        auto* card = static_cast<ui::ChromeButton*>(cells.back());
        const QString server = *b.inviteServer;
        card->setOnTap([self, server] {
            if (!self) return;
            shell_slots::ShellSlotArgs args;
            args.serverId = server;
            args.channelId = self->channelId();
            shell_slots::openShell(shell_slots::ShellOpener::inviteDialog, self->container(), self, args);
        });
    }
    grid->place = [cells](int width) {
        const int cellW = (width - kGap) / 2;
        const int cellH = int(std::round(cellW * 68.0 / 181.0));
        const int h = std::max(68, cellH);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const int r = int(i) / 2, c = int(i) % 2;
            cells[i]->setGeometry(c * (cellW + kGap), r * (h + kGap), cellW, h);
        }
        const int rows = int((cells.size() + 1) / 2);
        return rows * h + std::max(0, rows - 1) * kGap;
    };
    auto* scroll = new ScrollColumn(grid, false, page);
    scroll->setScrolls(true);
    col->addWidget(scroll, 1);
    return page;
}

QWidget* MobileVoiceChannelScreen::makeGrid(const Build& b) {
    auto* content = new Column(this);
    QPointer<MobileVoiceChannelScreen> self(this);
    const auto split = [](const Build& from) {
        std::pair<std::vector<VoiceParticipant>, std::vector<VoiceParticipant>> out;
        for (const auto& p : from.unique) (p.streaming ? out.first : out.second).push_back(p);
        return out;
    };
    const auto [streams, cards] = split(b);
    const bool invite = b.inviteServer && streams.empty();
    // The build the tiles show; a change of what people show (not of who is where) replaces it in place.
    const auto current = std::make_shared<Build>(b);
    const std::shared_ptr<std::vector<QWidget*>> made = std::make_shared<std::vector<QWidget*>>();
    QWidget* inviteW = nullptr;
    if (invite) {
        const QString server = *b.inviteServer;
        inviteW = inviteRow(
            [self, server] {
                if (!self) return;
                shell_slots::ShellSlotArgs args;
                args.serverId = server;
                args.channelId = self->channelId();
                shell_slots::openShell(shell_slots::ShellOpener::inviteDialog, self->container(), self, args);
            },
            b.tr, content);
    }
    std::shared_ptr<int> madeFor = std::make_shared<int>(-1);
    content->place = [this, self, content, split, current, made, madeFor, inviteW](int width) {
        const Build& build = *current;
        const auto [streams, cards] = split(build);
        const int avail = width - 24;  // 12 at both sides
        const int tileW = avail - 4;
        const int tileH = int(std::round(tileW * 9.0 / 16.0));
        const int columns = cards.size() == 1 ? 1 : 2;
        const int cell = (avail - 4 - kGap) / 2;
        if (*madeFor != width) {
            *madeFor = width;
            if (!self) return 0;
            std::vector<QWidget*> next;
            for (const auto& p : streams)
                next.push_back(keptTile(
                    p.userId, build.tileKey(p, QStringLiteral("grid-video"), {tileW, tileH}),
                    [&] { return videoTile(this, build, p, tileW, tileH, false, content); }, content));
            for (const auto& p : cards) {
                if (build.cameraOn(p))
                    next.push_back(keptTile(
                        p.userId, build.tileKey(p, QStringLiteral("grid-camera"), {cell, cell}),
                        [&] { return videoTile(this, build, p, cell, cell, true, content); }, content));
                else
                    next.push_back(keptTile(
                        p.userId, build.tileKey(p, QStringLiteral("grid-card")),
                        [&] { return personOverviewCard(this, build, p, content); }, content));
            }
            // Tiles made for another width (or showing what changed) go; the kept ones stay where they are.
            for (QWidget* w : *made)
                if (std::find(next.begin(), next.end(), w) == next.end()) w->hide();
            *made = std::move(next);
            for (QWidget* w : *made) w->show();
        }
        int y = 0;
        std::size_t i = 0;
        for (; i < streams.size(); ++i) {
            (*made)[i]->setGeometry(12 + 2, y, tileW, tileH);
            y += tileH + kGap;
        }
        if (!streams.empty() && cards.empty()) y -= kGap;
        const int x0 = columns == 1 ? (width - cell) / 2 : 12 + 2;
        for (std::size_t k = 0; k < cards.size(); ++k) {
            const int r = int(k) / columns, c = int(k) % columns;
            (*made)[streams.size() + k]->setGeometry(x0 + c * (cell + kGap), y + r * (cell + kGap), cell,
                                                     cell);
        }
        if (!cards.empty()) {
            const int rows = int((cards.size() + columns - 1) / columns);
            y += rows * cell + (rows - 1) * kGap;
        }
        if (inviteW) {
            y += kGap;
            inviteW->setGeometry(12 + 2, y, tileW, 48);
            y += 48;
        }
        return y + 8;
    };
    auto* scroll = new ScrollColumn(content, true, this);
    scroll->setObjectName(QStringLiteral("voice-overview"));
    scroll->setScrolls(cards.size() >= 5 || !streams.empty());
    QPointer<ScrollColumn> column(scroll);
    retile_ = [current, madeFor, column](const Build& next) {
        if (!column) return false;
        *current = next;
        *madeFor = -1;
        column->relayout();
        return true;
    };
    return scroll;
}

QWidget* MobileVoiceChannelScreen::makePortrait(const Build& b) {
    Box* page = gradientPage(QStringLiteral("voice-portrait"), this);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(makeHeader(b));
    if (b.joinedHere) col->addWidget(new voice::AfkBanner(voice::AfkBanner::Form::banner, page));
    if (b.room) {
        auto* knocks = new CallRoomKnockCards(page);
        knocks->setKnocks(*b.room, b.knocks, b.host);
        col->addWidget(knocks);
    }
    QWidget* body = nullptr;
    switch (b.body) {
        case PhonePortraitBody::aloneCard: {
            auto* card = new CallRoomAloneCard(page);
            card->setObjectName(QStringLiteral("voice-alone-card"));
            card->setRoom(*b.room, b.host);
            // The desktop card's width would run off a phone: here it takes the page's width.
            card->setMinimumWidth(0);
            card->setMaximumWidth(QWIDGETSIZE_MAX);
            auto* holder = new QWidget(page);
            auto* lay = new QVBoxLayout(holder);
            lay->setContentsMargins(16, 16, 16, 16);
            lay->addWidget(card);
            lay->addStretch(1);
            body = holder;
            break;
        }
        case PhonePortraitBody::stage:
            body = makeStage(b);
            break;
        case PhonePortraitBody::grid:
            body = makeGrid(b);
            break;
        case PhonePortraitBody::hiddenInside:
            body = hiddenInside(b.headcount, b.tr, page);
            break;
    }
    body->setParent(page);
    col->addWidget(body, 1);
    if (b.joinedHere) {
        col->addWidget(makeControls(b));
    } else {
        auto* holder = new QWidget(page);
        auto* lay = new QVBoxLayout(holder);
        lay->setContentsMargins(22, 8, 22, 34);
        QPointer<MobileVoiceChannelScreen> self(this);
        lay->addWidget(joinButton(
            b.tr.t(b.room ? "callRoom.join" : "voice.call.join"),
            [self] {
                if (self) self->join();
            },
            holder));
        col->addWidget(holder);
    }
    return page;
}

QWidget* MobileVoiceChannelScreen::makeLandscape(const Build& b) {
    const ui::Tokens& t = ui::tokensOf(this);
    Box* page = gradientPage(QStringLiteral("voice-landscape"), this);
    auto* row = new QHBoxLayout(page);
    // Only the side of the cutout keeps its inset; here the insets are none unless the system reports one.
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* main = new QWidget(page);
    auto* col = new QVBoxLayout(main);
    col->setContentsMargins(8, 0, 8, 4);
    col->setSpacing(0);
    auto* strip = new QWidget(main);
    strip->setObjectName(QStringLiteral("voice-header"));
    strip->setFixedHeight(44);
    auto* h = new QHBoxLayout(strip);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    QPointer<MobileVoiceChannelScreen> self(this);
    if (in_.showBack)
        h->addWidget(roundButton(strip, QStringLiteral("voice-header-back"), ui::AppIconName::caretLeft, 40,
                                 40, 20, Qt::transparent, t.text, [self] {
                                     if (self && self->in_.onBack) self->in_.onBack();
                                 }));
    else
        h->addSpacing(40);
    h->addWidget(textOf(in_.channelName, 16, 500, t.text, strip), 0, Qt::AlignVCenter);
    QString line = QStringLiteral("· ") + b.tr.plural("mobile.voice.inVoiceCount", b.headcount);
    if (b.streaming > 0) line += QStringLiteral(" · ") + b.tr.plural("mobile.voice.onAirCount", b.streaming);
    auto* count = textOf(line, 12, 400, t.step(400), strip);
    count->setObjectName(QStringLiteral("voice-header-count"));
    h->addWidget(count, 1, Qt::AlignVCenter);
    if (b.joinedHere) h->addWidget(new voice::AfkBanner(voice::AfkBanner::Form::pill, strip));
    col->addWidget(strip);
    QWidget* join = nullptr;
    if (!b.joinedHere)
        join = joinButton(
            b.tr.t(b.room ? "callRoom.join" : "voice.call.join"),
            [self] {
                if (self) self->join();
            },
            main);
    QWidget* empty = nullptr;
    if (b.unique.empty()) {
        empty = textOf(b.tr.t("voice.call.nobodyHere"), 14, 400, t.step(300), main, Qt::AlignHCenter);
        empty->setObjectName(QStringLiteral("voice-nobody-here"));
    }
    const Build build = b;
    auto* block = new TileBlock(
        int(b.unique.size()),
        [this, build](int i, int w, int hh, QWidget* parent) {
            const VoiceParticipant& p = build.unique[std::size_t(i)];
            return keptTile(
                p.userId, build.tileKey(p, QStringLiteral("block"), {w, hh}),
                [&] { return videoTile(this, build, p, w, hh, true, parent); }, parent);
        },
        join, empty, main);
    col->addWidget(block, 1);
    row->addWidget(main, 1);
    if (b.joinedHere) {
        const bool away = b.selfId && b.afk.contains(*b.selfId);
        const bool hasMenu = b.hasMenu;
        auto* rail = new Rail(
            away,
            [this, build, self, hasMenu](RailLayout layout, QWidget* parent) -> QWidget* {
                std::function<void()> menu;
                if (layout.fold.any() || hasMenu) {
                    const RailFold fold = layout.fold;
                    menu = [self, fold] {
                        if (!self) return;
                        QWidget* from = self->findChild<QWidget*>(QStringLiteral("voice-btn-menu"));
                        self->showOverflowMenu(from ? from : self.data(), fold);
                    };
                }
                return buttonRow(this, build, 48, false, true, layout.gap, layout.fold, menu, parent);
            },
            page);
        row->addWidget(rail);
    }
    return page;
}

QWidget* MobileVoiceChannelScreen::makeFullscreen(const Build& b) {
    const VoiceParticipant subject = *b.subject;
    const bool camera = b.subjectCamera;
    const bool self_ = b.isSelf(subject.userId);
    const ui::Tokens& t = ui::tokensOf(this);
    auto* page = new Box(this);
    page->setObjectName(QStringLiteral("voice-fullscreen"));
    page->paint = [](QPainter& p, const QRectF& r) { p.fillRect(r, Qt::black); };
    QPointer<MobileVoiceChannelScreen> self(this);
    page->onTap = [self] {
        if (self) self->toggleControls();
    };
    state::ProviderContainer* graph = &container();
    QWidget* picture = nullptr;
    if (auto frames = b.frames(subject.userId,
                               camera ? voice::VoiceVideoKind::camera : voice::VoiceVideoKind::screen)) {
        auto* zoom = new PinchZoomView(page);
        zoom->setObjectName(QStringLiteral("voice-fs-zoom"));
        auto* box = new AdaptiveVideoBox;
        box->setObjectName(QStringLiteral("voice-fs-video"));
        box->setMirror(camera && self_ && b.s.camera.frontFacing);
        box->setSource(std::move(frames));
        zoom->setContent(box);
        zoom->setAttribute(Qt::WA_TransparentForMouseEvents);
        picture = zoom;
    } else if (!camera) {
        picture = textOf(b.tr.t("voice.stream.waiting"), 15, 400, QColor(255, 255, 255, 178), page,
                         Qt::AlignHCenter);
        picture->setObjectName(QStringLiteral("voice-fs-waiting"));
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    auto* shade = new Box(page);
    shade->setAttribute(Qt::WA_TransparentForMouseEvents);
    shade->paint = [](QPainter& p, const QRectF& r) {
        QLinearGradient g(0, 0, 0, r.height());
        g.setColorAt(0, QColor(0, 0, 0, 115));
        g.setColorAt(0.24, QColor(0, 0, 0, 0));
        g.setColorAt(0.66, QColor(0, 0, 0, 0));
        g.setColorAt(1, QColor(0, 0, 0, 140));
        p.fillRect(r, g);
    };
    auto* chrome = new QWidget(page);
    chrome->setObjectName(QStringLiteral("voice-fs-chrome"));
    auto* effect = new QGraphicsOpacityEffect(chrome);
    effect->setOpacity(controlsVisible_ ? 1.0 : 0.0);
    chrome->setGraphicsEffect(effect);
    const QColor circle(0, 0, 0, 140), ring(255, 255, 255, 50);
    auto* back = roundButton(
        chrome, QStringLiteral("voice-fs-back"), ui::AppIconName::caretLeft, 40, 40, 18, circle, kWhite,
        [self] {
            if (!self) return;
            self->fullscreen_ = false;
            self->markDirty();
        },
        {}, ring);
    auto* title = new ScrimPill(QStringLiteral("voice-fs-title"), 32, chrome);
    if (!camera) title->add(new Dot(6, t.danger, title));
    const QString name = b.nameOf(subject);
    const QString heading = camera ? name : b.tr.t("mobile.call.screenOf", {{"name", name}});
    title->add(timerText(camera ? std::nullopt : streamStartOf(subject), heading,
                         ui::TextStyle::of(13, 500).lines(1).ink(kWhite), title));
    if (b.speaks(subject.userId)) title->add(new ui::SpeakingBars(t.online, 10, 2, 1.5, title));
    std::vector<QWidget*> right;
    if (!camera && self_ && b.s.screenShare.preset && b.s.screenShare.fps) {
        auto* q = new ScrimPill(QStringLiteral("voice-fs-quality"), 28, chrome);
        q->add(textOf(*b.s.screenShare.preset + QStringLiteral(" · ") + QString::number(*b.s.screenShare.fps),
                      12, 500, kWhite, q));
        right.push_back(q);
    }
    if (camera && self_)
        right.push_back(roundButton(
            chrome, QStringLiteral("voice-fs-flip"), ui::AppIconName::cameraRotate, 40, 40, 18, circle,
            kWhite,
            [graph] { state::spawn(controllerOf(*graph).flipCamera(), QStringLiteral("voice.camera.flip")); },
            {}, ring));
    const Build build = b;
    right.push_back(roundButton(
        chrome, QStringLiteral("voice-fs-close"), ui::AppIconName::x, 40, 40, 18, circle, kWhite,
        [self, build] {
            if (self) self->closeFullscreen(build);
        },
        {}, ring));
    // The control pill, only while joined here.
    QWidget* pill = nullptr;
    if (b.joinedHere) {
        const VoiceUiState& s = b.s;
        const bool micOff = s.muted || s.listenOnly;
        const bool sharing = s.screenShare.live;
        auto* box = new ScrimPill(QStringLiteral("voice-fs-controls"), 56, chrome, QColor(20, 21, 24, 220));
        const auto glyph = [&](const QString& key, ui::AppIconName icon, QColor fill, QColor ink,
                               std::function<void()> tap, int w = 40) {
            auto* g = roundButton(box, key, icon, w, 40, 18, fill, ink, std::move(tap));
            box->add(g);
            return g;
        };
        glyph(
            QStringLiteral("voice-fs-mic"), micOff ? ui::AppIconName::micSlashFill : ui::AppIconName::mic,
            QColor(255, 255, 255, 20), micOff ? t.danger : kWhite,
            s.deafened ? std::function<void()>() : [graph] { controllerOf(*graph).toggleMute(); });
        glyph(QStringLiteral("voice-fs-sound"),
              s.deafened ? ui::AppIconName::speakerSlash : ui::AppIconName::headphones,
              QColor(255, 255, 255, 20), s.deafened ? t.danger : kWhite,
              [graph] { controllerOf(*graph).toggleDeafen(); });
        glyph(
            QStringLiteral("voice-fs-camera"),
            s.camera.enabled ? ui::AppIconName::videoCameraFill : ui::AppIconName::videoCamera,
            QColor(255, 255, 255, 20), kWhite, b.noCamera ? std::function<void()>() : [graph, self] {
                if (self) requestCameraOn(*graph, self);
            });
        auto* screenGlyph =
            glyph(QStringLiteral("voice-fs-screen"),
                  sharing ? ui::AppIconName::monitorArrowUpFill : ui::AppIconName::monitorArrowUp,
                  sharing ? ui::tint(t.accent, 0.28) : QColor(255, 255, 255, 20), kWhite,
                  [graph, tr = b.tr, sharing] { toggleShare(*graph, tr, sharing); });
        if (sharing) (new Dot(10, t.danger, screenGlyph))->move(40 - 10, 0);
        auto* divider = new QWidget(box);
        divider->setFixedSize(1, 22);
        divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,60);"));
        box->add(divider);
        glyph(
            QStringLiteral("voice-fs-hangup"), ui::AppIconName::phoneSlashFill, t.danger, QColor(Qt::white),
            [graph] { controllerOf(*graph).leaveChannel(); }, 48);
        pill = box;
    }
    // The participants chip: the first three avatars, and who speaks.
    auto* chip = new ScrimPill(QStringLiteral("voice-fs-participants"), 40, chrome);
    const int k = std::clamp(int(b.participants.size()), 1, 3);
    auto* strip = new QWidget(chip);
    strip->setFixedSize((k - 1) * 19 + 28, 28);
    for (int i = 0; i < std::min(3, int(b.participants.size())); ++i) {
        const auto& p = b.participants[std::size_t(i)];
        auto* ringBox = new Box(strip);
        ringBox->setObjectName(QStringLiteral("voice-fs-avatar"));
        const bool speaking = b.speaks(p.userId);
        ringBox->paint = [ringBox, speaking](QPainter& painter, const QRectF& r) {
            painter.setPen(QPen(speaking ? ui::tokensOf(ringBox).accent : QColor(0, 0, 0, 153), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(r.adjusted(1, 1, -1, -1));
        };
        ringBox->setGeometry(i * 19, 0, 28, 28);
        ui::AvatarSpec spec;
        spec.imageUrl = b.avatarOf(p);
        spec.name = ui::Avatar::letterName(b.nameOf(p), p.username);
        spec.userId = p.userId;
        spec.size = 24;
        auto* avatar = new ui::Avatar(spec, ringBox);
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        avatar->setGeometry(2, 2, 24, 24);
    }
    strip->setAttribute(Qt::WA_TransparentForMouseEvents);
    chip->add(strip);
    for (const auto& p : b.participants)
        if (b.speaks(p.userId)) {
            auto* who =
                textOf(b.tr.t("voice.ribbon.speaking", {{"name", b.nameOf(p)}}), 12, 500, kWhite, chip);
            who->setObjectName(QStringLiteral("voice-fs-speaking"));
            chip->add(who);
            break;
        }
    chip->onTap = [self] {
        if (!self) return;
        // The sheet of this page, even when the opener gave its own participants action.
        auto keep = std::exchange(self->in_.onParticipants, nullptr);
        self->showParticipants();
        if (self) self->in_.onParticipants = std::move(keep);
    };
    chrome_ = chrome;
    page->place = [page, picture, shade, chrome, back, title, right, pill, chip](QSize s) {
        if (picture && dynamic_cast<ui::TextBox*>(picture))
            picture->setGeometry(0, s.height() / 2 - 12, s.width(), 24);
        else if (picture)
            picture->setGeometry(QRect(QPoint(), s));
        shade->setGeometry(QRect(QPoint(), s));
        chrome->setGeometry(QRect(QPoint(), s));
        back->move(12, 12);
        title->adjustSize();
        title->move(12 + 40 + 8, 16);
        int x = s.width() - 12;
        for (auto it = right.rbegin(); it != right.rend(); ++it) {
            (*it)->adjustSize();
            x -= (*it)->width();
            (*it)->move(x, 12 + (40 - (*it)->height()) / 2);
            x -= 8;
        }
        if (pill) {
            pill->adjustSize();
            pill->move((s.width() - pill->width()) / 2, s.height() - 22 - pill->height());
        }
        chip->adjustSize();
        chip->move(12,
                   s.height() - 26 - chip->height() - (pill && s.width() < 520 ? pill->height() + 12 : 0));
        Q_UNUSED(page);
    };
    // Presses on the chrome's empty ground reach the page, whose tap toggles the chrome.
    return page;
}

void MobileVoiceChannelScreen::syncOrientation() {
    if (!alive()) return;
    syncCutout();
    const bool portrait = height() >= width();
    if (portrait_ == portrait) return;
    portrait_ = portrait;
    state::spawn(controllerOf(container()).setCameraCaptureOrientation(portrait),
                 QStringLiteral("voice.camera.orientation"));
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
        self->shownKey_.clear();
        self->markDirty();
    };
    state::spawn(ask(QPointer<MobileVoiceChannelScreen>(this)), QStringLiteral("voice.phone.cutout"));
}

void MobileVoiceChannelScreen::resizeEvent(QResizeEvent*) {
    if (body_) body_->setGeometry(rect());
    syncOrientation();
    markDirty();
}

void MobileVoiceChannelScreen::showEvent(QShowEvent*) {
    QPointer<MobileVoiceChannelScreen> self(this);
    ui::afterNextFrame(this, [self] {
        if (self) self->syncOrientation();
    });
}

void MobileVoiceChannelScreen::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter(this).fillRect(rect(), t.bg);
    // A scheme change repaints the window: the widgets, which took their colours when made, are made anew.
    if (t.bg.rgba() != paintedGround_) {
        if (paintedGround_ != 0) {
            shownKey_.clear();
            dropTiles();
            markDirty();
        }
        paintedGround_ = t.bg.rgba();
    }
}

}  // namespace talemo::calls
