#include "features/calls/dm/dm_call_stage.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/rest/rest_client.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/common/call_circle.h"
#include "features/calls/common/camera_roster.h"
#include "features/calls/common/live_clock.h"
#include "features/calls/common/voice_switch.h"
#include "features/calls/dm/dm_call_metrics.h"
#include "features/voice/ui_state/dm_call_ui.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::calls {

using contracts::VoiceParticipant;
using voice::dmCallUiProvider;
using voice::OutgoingRingState;
using voice::VoiceUiState;

// ---- what a build shows

DmStageView dmStageViewOf(const VoiceUiState& s, const QString& conversationId,
                          const std::optional<QString>& selfId, bool collapsed,
                          const voice::DmCallsState& calls) {
    DmStageView v;
    v.inThisCall =
        s.active && s.active->id == conversationId && s.active->kind == voice::VoiceSurfaceKind::call;
    if (const voice::Roster* listed = s.presence.rosterOf(conversationId)) v.roster = listed->toVector();
    const auto running = calls.find(conversationId);
    const bool known = running != calls.end();
    if (known) v.running = running->second;
    for (const VoiceParticipant& p : v.roster) {
        if (selfId && p.userId == *selfId) {
            if (!v.selfParticipant) v.selfParticipant = p;
        } else {
            v.others.push_back(p);
        }
    }
    if (v.inThisCall) {
        v.form = collapsed ? DmStageForm::collapsed : DmStageForm::expanded;
    } else {
        // A call going on there without the user, even one whose people are not known yet.
        v.form = known ? DmStageForm::ongoing : DmStageForm::none;
    }
    if (v.others.empty()) v.ring = s.outgoingRing;
    bool anyVideo = false, anyStream = false;
    for (const VoiceParticipant& p : v.roster) {
        anyVideo = anyVideo || p.videoOn;
        anyStream = anyStream || p.streaming;
    }
    v.videoLayout = !v.ring && (anyVideo || anyStream);
    v.videoCall = anyVideo;
    for (const VoiceParticipant& p : v.others)
        if (p.streaming && s.presence.watchedStreamUserIds.contains(p.userId)) {
            v.popoutTarget = p.userId;
            break;
        }
    return v;
}

// ---- the clock line

DmStageClock::DmStageClock(QString key, qreal size, bool withTitle, QWidget* parent)
    : QWidget(parent), withTitle_(withTitle) {
    setObjectName(key);
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    ui::TextStyle style = ui::TextStyle::of(size).lines(1).figures().ink(ui::Ink::n300);
    style.align = Qt::AlignHCenter;
    plain_ = new ui::TextBox({}, style, this);
    plain_->setObjectName(key + QStringLiteral("-text"));
    box->addWidget(plain_);
    clock_ = new LiveClock(style, this);
    clock_->setObjectName(key + QStringLiteral("-clock"));
    clock_->hide();
    box->addWidget(clock_);
}

DmStageClock::~DmStageClock() = default;

void DmStageClock::set(QString title, std::optional<std::int64_t> sinceMonoMs) {
    title_ = std::move(title);
    plain_->setText(title_);
    const QString shownTitle = withTitle_ ? title_ : QString();
    clock_->setBuilder([shownTitle](const QString& duration) {
        return shownTitle.isEmpty() ? duration : shownTitle + QStringLiteral(" · ") + duration;
    });
    if (sinceMonoMs != since_) {
        since_ = sinceMonoMs;
        if (since_) clock_->setSince(std::chrono::milliseconds(*since_));
    }
    plain_->setVisible(!since_);
    clock_->setVisible(since_.has_value());
    if (since_) clock_->render();
}

QString DmStageClock::text() const {
    return since_ ? clock_->text() : plain_->text();
}

namespace {

using StageM = DmStageMetrics;
using PhoneStageM = PhoneDmStageMetrics;

QString avatarUrlFor(state::ProviderContainer& graph, const std::optional<QString>& avatarId) {
    if (!avatarId || avatarId->isEmpty()) return {};
    try {
        const auto rest = graph.read(accounts::sharedRestClientProvider);
        if (rest) return rest->mediaObjectUrl(*avatarId).value_or(QString());
    } catch (const std::exception&) {
    }
    return {};
}

// A person's avatar look on the stage and its strips: initials from the shown name, colour from the id,
// the picture from the media store.
ui::AvatarSpec personAvatar(state::ProviderContainer& graph, const QString& name, const QString& userId,
                            const std::optional<QString>& avatarId, qreal size = 32) {
    ui::AvatarSpec spec;
    spec.size = size;
    spec.name = name;
    spec.userId = userId;
    spec.imageUrl = avatarUrlFor(graph, avatarId);
    return spec;
}

// Keeps `corner` at the top right of `stage` (`right` and `top` inside its edges) as the stage resizes;
// `head`, when given, is sized to its content again at each resize.
void pinTopRight(QWidget* stage, QWidget* corner, int right, int top, QWidget* head = nullptr) {
    struct Pin : QObject {
        QPointer<QWidget> corner, head;
        int right, top;
        Pin(QWidget* c, QWidget* h, int r, int t, QObject* parent)
            : QObject(parent), corner(c), head(h), right(r), top(t) {}
        bool eventFilter(QObject* watched, QEvent* e) override {
            if (e->type() == QEvent::Resize && corner) {
                if (head) head->adjustSize();
                corner->move(static_cast<QWidget*>(watched)->width() - corner->width() - right, top);
            }
            return false;
        }
    };
    stage->installEventFilter(new Pin(corner, head, right, top, stage));
}

enum class Tone { rest, danger, accent, hangUp };

// A round call button (or a strip button) coloured by its tone.
ui::ChromeButton* callButton(QWidget* parent, const QString& key, ui::AppIconName icon, const QString& label,
                             Tone tone, int size, int iconSize, bool circle, std::function<void()> onTap,
                             bool enabled = true) {
    if (circle) {
        const CallCircleTone circleTone = tone == Tone::danger   ? CallCircleTone::danger
                                          : tone == Tone::accent ? CallCircleTone::accent
                                          : tone == Tone::hangUp ? CallCircleTone::hangUp
                                                                 : CallCircleTone::rest;
        auto* c = new CallCircle(icon, circleTone, size, iconSize, parent);
        c->setObjectName(key);
        c->setLabel(label);
        c->setAccessibleName(label);
        c->setDimWhenDisabled(false);
        c->setAction(enabled ? std::move(onTap) : std::function<void()>());
        return c;
    }
    auto* button = new ui::ChromeButton(parent);
    button->setObjectName(key);
    button->setFixedSize(size, size);
    if (circle)
        button->setCircle(true);
    else
        button->setRadius(StageM::stripButtonRadius);
    if (enabled && onTap) {
        button->setTooltip(label);
        button->setOnTap(std::move(onTap));
    } else {
        button->setEnabled(false);
    }
    button->setAccessibleName(label);
    auto* glyph = new ui::AppIcon(icon, iconSize, std::nullopt, button);
    glyph->setFixedSize(iconSize, iconSize);
    button->contentLayout()->addWidget(glyph, 0, Qt::AlignCenter);
    button->setBackgroundOf([tone, circle](const ui::Tokens& t) -> std::optional<QColor> {
        switch (tone) {
            case Tone::rest:
                return circle ? std::optional<QColor>(t.step(800)) : std::nullopt;
            case Tone::danger:
                return ui::over(t.danger, t.surface, 0.16);
            case Tone::accent:
                return t.accent800;
            case Tone::hangUp:
                return ui::tint(t.danger, 0.18);
        }
        return std::nullopt;
    });
    if (circle)
        button->setBorderColorOf([tone](const ui::Tokens& t) -> std::optional<QColor> {
            if (tone == Tone::accent) return t.accent;
            if (tone == Tone::hangUp) return ui::tint(t.danger, 0.4);
            return t.divider;
        });
    button->setOnState([button, glyph, tone](const ui::ChromeState& s) {
        const ui::Tokens& t = ui::tokensOf(button);
        QColor ink = t.text;
        if (tone == Tone::danger || tone == Tone::hangUp) ink = t.dangerInk;
        if (tone == Tone::accent) ink = t.accent200;
        if (tone == Tone::rest) ink = s.enabled && (s.hovered || s.pressed) ? t.text : t.step(300);
        glyph->setColor(ink);
    });
    return button;
}

// Whether the own camera is on, from the own entry of the call's roster.
bool ownCameraOn(const DmStageView& view) {
    return view.selfParticipant && view.selfParticipant->videoOn;
}

// The ring around a speaking person's avatar, just inside the frame.
void paintPersonRing(QWidget* frame, const QColor& colour, qreal width) {
    QPainter p(frame);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, width));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(frame->rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2));
}

// The muted badge: a round of `fill` ringed in the ground, its glyph in `ink`.
void paintMuteBadge(QWidget* badge, const QColor& fill, const QColor& ink, ui::AppIcon* glyph) {
    QPainter p(badge);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal ring = StageM::badgeRing;
    p.setPen(QPen(ui::tokensOf(badge).bg, ring));
    p.setBrush(fill);
    p.drawEllipse(QRectF(badge->rect()).adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    if (glyph) glyph->setColor(ink);
}

// How a person of the stage looks: the desktop stage (avatar 96, ring 2, badge 24, a glow while ringing)
// or the phone stage (avatar 76, ring 2.5, badge 22, a pulse while ringing or speaking).
struct PersonLook {
    int avatar = StageM::personAvatar;
    int inset = StageM::personInset;  // between the avatar and the frame's edge
    qreal ring = StageM::personRing;  // the speaking ring's width
    int badge = StageM::personBadge;  // the muted badge's diameter
    int badgeIn = 0;                  // how far the badge stands inside the avatar's corner
    qreal badgeShare = StageM::personBadgeShare;
    bool phone = false;  // danger glyph, pulse instead of glow
    int labelGap = StageM::personLabelGap;
};

// A person of the stage: the avatar with its speaking ring, muted badge and ringing halo or pulse, the
// label under it.
class StagePerson : public QWidget {
public:
    StagePerson(const QString& key, ui::AvatarSpec spec, bool ringed, bool ringing, bool muted,
                QWidget* label, PersonLook look, QWidget* parent)
        : QWidget(parent), ringed_(ringed), look_(look) {
        setObjectName(key);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(look.labelGap);
        frame_ = new QWidget(this);
        const int side = look.avatar + 2 * look.inset;
        frame_->setFixedSize(side, side);
        if (ringed) frame_->setObjectName(QStringLiteral("call-stage-speaking:") + spec.userId);
        spec.size = look.avatar;
        auto* avatar = new ui::Avatar(spec, frame_);
        avatar->move(look.inset, look.inset);
        if (muted) {
            badge_ = new QWidget(frame_);
            badge_->setObjectName(QStringLiteral("call-stage-mute-badge"));
            const int at = look.inset + look.avatar - StageM::badgeInside - look.badgeIn;
            badge_->setGeometry(at, at, look.badge, look.badge);
            const int g = look.badge / 2;
            glyph_ = new ui::AppIcon(ui::AppIconName::micSlashFill, g, std::nullopt, badge_);
            glyph_->setGeometry((look.badge - g) / 2, (look.badge - g) / 2, g, g);
            badge_->installEventFilter(this);
        }
        if (ringing && look.phone) {
            pulse_ = std::make_unique<ui::PulseRing>(frame_, ui::tokensOf(parent).accent);
            pulse_->setActive(true);
        } else if (ringing) {
            halo_ = new ui::MglowHalo(frame_, ui::tokensOf(parent).accent, StageM::haloExtent);
            halo_->setActive(true);
        }
        column->addWidget(frame_, 0, Qt::AlignHCenter);
        label->setParent(this);
        column->addWidget(label, 0, Qt::AlignHCenter);
        frame_->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        const ui::Tokens& t = ui::tokensOf(this);
        if (watched == frame_ && ringed_) paintPersonRing(frame_, t.accent, look_.ring);
        if (watched == badge_)
            paintMuteBadge(badge_, ui::over(t.danger, t.bg, look_.badgeShare),
                           look_.phone ? t.danger : t.dangerInk, glyph_);
        return false;
    }

private:
    bool ringed_;
    PersonLook look_;
    QWidget* frame_ = nullptr;
    QWidget* badge_ = nullptr;
    ui::AppIcon* glyph_ = nullptr;
    ui::MglowHalo* halo_ = nullptr;
    std::unique_ptr<ui::PulseRing> pulse_;
};

// The desktop stage's name under a person, centred.
QWidget* stageLabel(const QString& key, const QString& text) {
    ui::TextStyle style = ui::TextStyle::of(StageM::labelText).lines(1).ink(ui::Ink::text);
    style.align = Qt::AlignHCenter;
    auto* name = new ui::TextBox(text, style);
    name->setObjectName(key + QStringLiteral("-label"));
    name->setFixedWidth(StageM::labelWidth);
    return name;
}

PersonLook phonePersonLook() {
    PersonLook look;
    look.avatar = PhoneStageM::personAvatar;
    look.inset = PhoneStageM::personInset;
    look.ring = PhoneStageM::personRing;
    look.badge = PhoneStageM::personBadge;
    look.badgeIn = PhoneStageM::personBadgeIn;
    look.badgeShare = PhoneStageM::personBadgeShare;
    look.phone = true;
    look.labelGap = PhoneStageM::personLabelGap;
    return look;
}

// The stage's ground: a radial glow of the accent at the top centre.
class StageGround : public QWidget {
public:
    explicit StageGround(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const ui::Tokens& t = ui::tokensOf(this);
        p.fillRect(rect(), t.bg);
        const qreal shortest = std::min(width(), height());
        if (shortest <= 0) return;
        const qreal sx = StageM::glowWidthShare * width() / shortest, sy = height() / shortest;
        const qreal cx = width() / 2.0;
        // The glow's square space mapped onto the box: an ellipse 60 % as wide as the box and as tall as
        // it, anchored at the middle of the top edge.
        QRadialGradient glow(QPointF(cx, 0), shortest);
        glow.setColorAt(0.0, ui::over(t.accent, t.bg, StageM::glowShare));
        glow.setColorAt(StageM::glowFadeAt, t.bg);
        glow.setColorAt(1.0, t.bg);
        QBrush brush(glow);
        brush.setTransform(QTransform(sx, 0, 0, sy, cx * (1 - sx), 0));
        p.fillRect(rect(), brush);
        p.setPen(t.divider);
        p.drawLine(0, height() - 1, width(), height() - 1);
    }
};

// A ring of the strips' surface over an avatar's edge.
class AvatarRing : public QWidget {
public:
    AvatarRing(qreal width, QWidget* parent) : QWidget(parent), width_(width) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ui::tokensOf(this).headerSurface, width_));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(rect()).adjusted(width_ / 2, width_ / 2, -width_ / 2, -width_ / 2));
    }

private:
    qreal width_;
};

// The frame of the strips.
class StripFrame : public QWidget {
public:
    explicit StripFrame(const QString& key, QWidget* parent) : QWidget(parent) {
        setObjectName(key);
        setFixedHeight(StageM::stripHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const ui::Tokens& t = ui::tokensOf(this);
        p.fillRect(rect(), t.headerSurface);
        p.setPen(t.divider);
        p.drawLine(0, height() - 1, width(), height() - 1);
    }
};

// The filled accent button that joins a call going on without the user: a phone and the label in white.
ui::ChromeButton* joinButton(QWidget* parent, const QString& label, qreal radius, int height, int iconSize,
                             qreal textSize, int weight, int padding, std::function<void()> onTap) {
    auto* join = new ui::ChromeButton(parent);
    join->setObjectName(QStringLiteral("call-stage-join"));
    join->setRadius(radius);
    join->setFeedback(ui::ChromeFeedback::overlay);
    join->setFixedHeight(height);
    join->setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(t.accent); });
    join->contentLayout()->setContentsMargins(padding, 0, padding, 0);
    join->contentLayout()->setSpacing(iconSize > StageM::joinLargeIcon ? StageM::joinLargeIconGap
                                                                       : StageM::joinIconGap);
    auto* phone = new ui::AppIcon(ui::AppIconName::phoneFill, iconSize, QColor(Qt::white), join);
    phone->setFixedSize(iconSize, iconSize);
    join->contentLayout()->addWidget(phone, 0, Qt::AlignVCenter);
    join->contentLayout()->addWidget(
        new ui::TextBox(label, ui::TextStyle::of(textSize, weight).lines(1).ink(QColor(Qt::white)), join), 0,
        Qt::AlignVCenter);
    join->setOnTap(std::move(onTap));
    return join;
}

// ---- the phone shell's pieces

// The phone stage's ground: a faint accent at the top fading down, a line at the bottom.
class PhoneStageGround : public QWidget {
public:
    explicit PhoneStageGround(const QString& key, QWidget* parent) : QWidget(parent) { setObjectName(key); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const ui::Tokens& t = ui::tokensOf(this);
        QLinearGradient ground(0, 0, 0, height());
        ground.setColorAt(0, ui::over(t.accent, t.bg, StageM::glowShare));
        ground.setColorAt(1, t.bg);
        p.fillRect(rect(), ground);
        p.setPen(t.divider);
        p.drawLine(0, height() - 1, width(), height() - 1);
    }
};

// The call pill: a stadium of the ground at 72 % with a line and a soft shadow.
class PhonePill : public QWidget {
public:
    explicit PhonePill(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("call-stage-pill"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -2);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 51));
        p.drawRoundedRect(box.translated(0, 1), box.height() / 2, box.height() / 2);
        QColor fill = t.bg;
        fill.setAlphaF(PhoneStageM::pillGroundShare);
        p.setBrush(fill);
        p.setPen(QPen(t.divider, 1));
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
};

// A stadium button of the pill; without an action faded.
ui::ChromeButton* pillCircle(QWidget* parent, const QString& key, ui::AppIconName icon,
                             std::optional<QColor> fill, QColor ink, const QString& label,
                             std::function<void()> onTap, int width, int iconSize) {
    auto* b = new ui::ChromeButton(parent);
    b->setObjectName(key);
    b->setFixedSize(width, PhoneStageM::pillButton);
    b->setRadius(PhoneStageM::pillButton / 2);
    if (fill) b->setBackground(*fill);
    b->setFeedback(ui::ChromeFeedback::overlay);
    auto* glyph = new ui::AppIcon(icon, iconSize, ink, b);
    glyph->setFixedSize(iconSize, iconSize);
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    b->contentLayout()->setContentsMargins(0, 0, 0, 0);
    b->contentLayout()->addWidget(glyph, 0, Qt::AlignCenter);
    b->setDimWhenDisabled(false);
    b->setOnTap(std::move(onTap));
    b->setTooltip(label);
    ui::setPlainToolTip(b, label);  // shown whether or not it is enabled
    b->setAccessibleName(label);
    if (!b->enabledForTap()) {
        auto* fade = new QGraphicsOpacityEffect(b);
        fade->setOpacity(PhoneStageM::disabledOpacity);
        b->setGraphicsEffect(fade);
    }
    return b;
}

}  // namespace

// ---- the stage

DmCallStage::DmCallStage(QString conversationId, contracts::UserPayload peer, bool fill, QWidget* parent)
    : Screen(parent), conversationId_(std::move(conversationId)), peer_(std::move(peer)), fill_(fill) {
    setObjectName(QStringLiteral("dm-call-stage-slot"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    watch(voice::voiceControllerProvider);
    watch(dmCallUiProvider);
    watch(i18n::translatorProvider);
    watch(voice::dmCallConnectedProvider);
    const QString conversation = conversationId_;
    watch(state::select(voice::dmCallsProvider, [conversation](const voice::DmCallsState& calls) {
        const auto entry = calls.find(conversation);
        return entry == calls.end() ? std::nullopt : std::optional(entry->second);
    }));
    watch(state::select(accounts::authControllerProvider, [](const accounts::AuthState& s) {
        return s.user ? std::optional<QString>(s.user->id) : std::nullopt;
    }));
    refresh();
    // Opened on a call the direct calls know of: its people are loaded; in the own call, its roster too.
    auto& calls = container().read(voice::dmCallsProvider.notifier());
    if (voice::dmCallRunning(calls.state(), conversationId_))
        state::spawnFor(calls.aliveToken())(calls.hydrate(conversationId_),
                                            QStringLiteral("dmCalls.hydrate"));
    if (view_.inThisCall) {
        auto& voice = container().read(voice::voiceControllerProvider.notifier());
        state::spawnFor(voice.aliveToken())(voice.refreshCallRoster(), QStringLiteral("call.roster.refresh"));
    }
}

DmCallStage::~DmCallStage() = default;

std::optional<std::int64_t> DmCallStage::connectedAt() const {
    const auto moment = container().read(voice::dmCallConnectedProvider);
    if (moment && moment->channelId == conversationId_) return moment->connectedAtMonoMs;
    return std::nullopt;
}

void DmCallStage::refresh() {
    const VoiceUiState s = read(voice::voiceControllerProvider);
    const auto user = read(accounts::authControllerProvider).user;
    const std::optional<QString> selfId = user ? std::optional<QString>(user->id) : std::nullopt;
    const bool collapsed = read(dmCallUiProvider).collapsed;
    const DmStageView view =
        dmStageViewOf(s, conversationId_, selfId, collapsed, read(voice::dmCallsProvider));
    const i18n::Translator tr = read(i18n::translatorProvider);
    // What shapes the widgets; the clock only moves its text.
    QString key = QString::number(static_cast<int>(view.form)) + QLatin1Char('|') + tr.language() +
                  QLatin1Char('|') + QString::number(s.muted) + QString::number(s.deafened) +
                  QLatin1Char('|') + (view.ring ? QString::number(static_cast<int>(*view.ring)) : QString()) +
                  QLatin1Char('|') + QString::number(view.videoLayout) + QString::number(view.videoCall);
    for (const VoiceParticipant& p : view.roster)
        key += QLatin1Char('|') + p.userId + QString::number(p.muted) +
               QString::number(s.isSpeaking(p.userId)) + QString::number(p.videoOn) +
               QString::number(p.streaming);
    if (key != shownKey_ || view != view_) {
        view_ = view;
        shownKey_ = key;
        rebuild(s, view);
    }
    const auto since = connectedAt();
    // The phone strip's clock names the peer before the duration.
    const QString title = view.form == DmStageForm::collapsed ? QString(peer_.username)
                          : view.videoCall                    ? tr.t("call.stage.video")
                          : platform::isMobileShell(this)     ? tr.t("call.stage.audio")
                                                              : tr.t("call.stage.title");
    if (clock_) clock_->set(title, since);
    if (stripClock_) {
        stripClock_->setVisible(since.has_value());
        stripClock_->set(QString(), since);
    }
}

void DmCallStage::rebuild(const VoiceUiState& s, const DmStageView& view) {
    delete content_;
    content_ = nullptr;
    clock_ = nullptr;
    stripClock_ = nullptr;
    const bool phone = platform::isMobileShell(this);
    switch (view.form) {
        case DmStageForm::none:
            break;
        case DmStageForm::expanded:
            content_ = phone ? makePhoneActive(s, view) : makeExpanded(s, view);
            break;
        case DmStageForm::collapsed:
            content_ = phone ? makePhoneCollapsed(s) : makeCollapsed(s);
            break;
        case DmStageForm::ongoing:
            content_ = phone ? makePhoneOngoing(view) : makeOngoing(view);
            break;
    }
    if (content_) layout()->addWidget(content_);
    setVisible(content_ != nullptr);
    setSizePolicy(QSizePolicy::Preferred, fill_ && view.form == DmStageForm::expanded
                                              ? QSizePolicy::Expanding
                                              : QSizePolicy::Preferred);
    updateGeometry();
    if (onForm_) {
        const auto tell = onForm_;
        tell(view.form);
    }
}

void DmCallStage::setFill(bool fill) {
    if (fill == fill_) return;
    fill_ = fill;
    shownKey_.clear();  // the next refresh builds the stage again
    markDirty();
}

QWidget* DmCallStage::makePeople(const VoiceUiState& s, const DmStageView& view) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* people = new QWidget;
    auto* column = new QVBoxLayout(people);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(StageM::peopleSpacing);
    row->addStretch(1);
    const auto user = read(accounts::authControllerProvider).user;
    if (user) {
        const ui::AvatarSpec spec =
            personAvatar(container(), user->username, user->id, user->avatarId, StageM::personAvatar);
        const bool muted = s.muted || (view.selfParticipant && view.selfParticipant->muted);
        const QString key = QStringLiteral("call-stage-person:self");
        row->addWidget(new StagePerson(key, spec, s.isSpeaking(user->id), false, muted,
                                       stageLabel(key, tr.t("call.stage.youTile")), {}, people),
                       0, Qt::AlignTop);
    }
    if (!view.ring) {
        for (const VoiceParticipant& p : view.others) {
            const ui::AvatarSpec spec =
                personAvatar(container(), p.displayName, p.userId, p.avatarId, StageM::personAvatar);
            const QString key = QStringLiteral("call-stage-person:") + p.userId;
            row->addWidget(new StagePerson(key, spec, s.isSpeaking(p.userId), false, p.muted,
                                           stageLabel(key, p.displayName), {}, people),
                           0, Qt::AlignTop);
        }
    } else {
        const ui::AvatarSpec spec =
            personAvatar(container(), peer_.username, peer_.id, peer_.avatarId, StageM::personAvatar);
        const QString key = QStringLiteral("call-stage-person:") + peer_.id;
        row->addWidget(new StagePerson(key, spec, false, *view.ring == OutgoingRingState::ringing, false,
                                       stageLabel(key, peer_.username), {}, people),
                       0, Qt::AlignTop);
    }
    row->addStretch(1);
    column->addLayout(row);
    if (view.ring) {
        column->addSpacing(StageM::ringStatusTop);
        const bool ringing = *view.ring == OutgoingRingState::ringing;
        QString text;
        if (*view.ring == OutgoingRingState::ringing)
            text = tr.t("call.stage.calling", {{"name", QString(peer_.username)}});
        else if (*view.ring == OutgoingRingState::noAnswer)
            text = tr.t("call.stage.noAnswer", {{"name", QString(peer_.username)}});
        else
            text = tr.t("call.stage.declined");
        ui::TextStyle style = ui::TextStyle::of(StageM::ringStatusText)
                                  .lines(StageM::ringStatusLines)
                                  .ink(ringing ? ui::Ink::text : ui::Ink::n400);
        style.align = Qt::AlignHCenter;
        auto* status = new ui::TextBox(text, style, people);
        status->setObjectName(QStringLiteral("call-stage-ring-status"));
        column->addWidget(status);
        if (!ringing) {
            column->addSpacing(StageM::ringAgainTop);
            auto* again = new ui::ChromeButton(people);
            again->setObjectName(QStringLiteral("call-stage-ring-again"));
            again->setRadius(StageM::ringAgainRadius);
            again->setFeedback(ui::ChromeFeedback::accent);
            again->setMinimumHeight(StageM::ringAgainHeight);
            again->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.accent); });
            again->contentLayout()->setContentsMargins(StageM::ringAgainSide, 0, StageM::ringAgainSide, 0);
            again->contentLayout()->addWidget(
                new ui::TextBox(tr.t("call.stage.ringAgain"),
                                ui::TextStyle::of(StageM::ringAgainText).lines(1).ink(ui::Ink::text), again),
                0, Qt::AlignCenter);
            state::ProviderContainer* graph = &container();
            again->setOnTap([graph] {
                auto& voice = graph->read(voice::voiceControllerProvider.notifier());
                state::spawnFor(voice.aliveToken())(voice.ringAgain(), QStringLiteral("call ring again"));
            });
            column->addWidget(again, 0, Qt::AlignHCenter);
        }
    }
    return people;
}

QWidget* DmCallStage::makeCircles(const VoiceUiState& s, bool ringActive) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    state::ProviderContainer* graph = &container();
    auto* circles = new QWidget;
    auto* row = new QHBoxLayout(circles);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(StageM::circleSpacing);
    row->addStretch(1);
    QPointer<DmCallStage> self(this);
    auto* mute = callButton(
        circles, QStringLiteral("call-stage-mute"),
        s.muted ? ui::AppIconName::micSlash : ui::AppIconName::microphone,
        s.muted ? tr.t("voice.unmute") : tr.t("voice.mute"), s.muted ? Tone::danger : Tone::rest,
        StageM::circle, StageM::circleIcon, true,
        [graph] { graph->read(voice::voiceControllerProvider.notifier()).toggleMute(); }, !s.deafened);
    if (s.deafened) {
        auto* fade = new QGraphicsOpacityEffect(mute);
        fade->setOpacity(StageM::deafenedMuteOpacity);
        mute->setGraphicsEffect(fade);
    }
    row->addWidget(mute);
    if (!ringActive) {
        row->addWidget(
            callButton(circles, QStringLiteral("call-stage-deafen"),
                       s.deafened ? ui::AppIconName::speakerSlash : ui::AppIconName::headphones,
                       s.deafened ? tr.t("undeafen") : tr.t("deafen"), s.deafened ? Tone::danger : Tone::rest,
                       StageM::circle, StageM::circleIcon, true,
                       [graph] { graph->read(voice::voiceControllerProvider.notifier()).toggleDeafen(); }));
        row->addWidget(cameraButton(circles, ownCameraOn(view_), StageM::circle, StageM::circleIcon, true));
        bool sharing = false;
        if (view_.selfParticipant) sharing = view_.selfParticipant->streaming;
        row->addWidget(callButton(
            circles, QStringLiteral("call-stage-share"),
            sharing ? ui::AppIconName::monitorArrowUpFill : ui::AppIconName::monitorArrowUp,
            sharing ? tr.t("voice.stream.stopStreaming") : tr.t("voice.stream.goLive"),
            sharing ? Tone::accent : Tone::rest, StageM::circle, StageM::circleIcon, true, [self, sharing] {
                if (self) self->toggleCallShare(sharing);
            }));
    }
    row->addWidget(
        callButton(circles, QStringLiteral("call-stage-hangup"), ui::AppIconName::signOut,
                   tr.t("mobile.call.end"), Tone::hangUp, StageM::circle, StageM::circleIcon, true,
                   [graph] { graph->read(voice::voiceControllerProvider.notifier()).leaveChannel(); }));
    row->addStretch(1);
    return circles;
}

// The own camera's button (a circle or a strip button): its label and tone follow the camera; without a
// camera in the device list it keeps its turn-on label and is only disabled.
QWidget* DmCallStage::cameraButton(QWidget* parent, bool cameraOn, int size, int iconSize, bool circle) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    state::ProviderContainer* graph = &container();
    QPointer<DmCallStage> self(this);
    const bool noCamera = noCameraListed(*graph);
    ui::ChromeButton* button = callButton(
        parent, QStringLiteral("call-stage-camera"),
        cameraOn ? ui::AppIconName::videoCameraFill : ui::AppIconName::videoCamera,
        cameraOn ? tr.t("voice.camera.turnOff") : tr.t("voice.camera.turnOn"),
        cameraOn ? Tone::accent : Tone::rest, size, iconSize, circle,
        [graph, self] {
            if (self) shell_slots::openShell(shell_slots::ShellOpener::cameraOn, *graph, self);
        },
        !noCamera);
    if (noCamera && circle) {
        // No camera to turn on: the circle says so, faded, and does nothing.
        if (auto* c = dynamic_cast<CallCircle*>(button)) c->setLabel(std::nullopt);
        ui::setPlainToolTip(button, tr.t("voice.camera.none"));
        button->setAccessibleName(tr.t("voice.camera.none"));
        auto* fade = new QGraphicsOpacityEffect(button);
        fade->setOpacity(StageM::disabledOpacity);
        button->setGraphicsEffect(fade);
    }
    return button;
}

void DmCallStage::toggleCallShare(bool live) {
    // A live share stops; otherwise the picker chooses a source and the share starts with it.
    if (live) {
        auto& voice = container().read(voice::voiceControllerProvider.notifier());
        state::spawnFor(voice.aliveToken())(voice.stopScreenShare(), QStringLiteral("call.stage.stopShare"));
        return;
    }
    shell_slots::ShellSlotArgs args;
    args.channelId = conversationId_;
    shell_slots::openShell(shell_slots::ShellOpener::screenSharePick, container(), this, args);
}

// The call's voice view fills the stage, a share of the window's height within bounds.
void DmCallStage::addVideoLayout(QWidget* stage, QVBoxLayout* column) {
    shell_slots::ShellSlotArgs args;
    args.channelId = conversationId_;
    args.name = peer_.username;
    args.section = QStringLiteral("dm");
    column->addWidget(
        shell_slots::makeShellSlot(shell_slots::ShellSlot::voiceCallView, container(), args, stage), 1);
    // As the whole column (desktop) the stage takes what its host gives it.
    if (fill_ && !platform::isMobileShell(this)) return;
    const int windowHeight = window() ? window()->height() : StageM::fallbackWindowHeight;
    stage->setFixedHeight(
        std::clamp(int(windowHeight * StageM::videoShare), StageM::videoMinHeight, StageM::videoMaxHeight));
}

QWidget* DmCallStage::makeExpanded(const VoiceUiState& s, const DmStageView& view) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* stage = new StageGround(this);
    stage->setObjectName(QStringLiteral("call-stage"));
    auto* column = new QVBoxLayout(stage);
    column->setContentsMargins(StageM::paddingSide, StageM::paddingTop, StageM::paddingSide,
                               StageM::paddingBottom);
    column->setSpacing(StageM::spacing);
    if (view.videoLayout) {
        addVideoLayout(stage, column);
    } else {
        // As the whole column the people, clock and circles stand in its middle.
        if (fill_) column->addStretch(1);
        column->addWidget(makePeople(s, view));
    }
    clock_ = new DmStageClock(QStringLiteral("call-stage-duration"), StageM::clockText, true, stage);
    column->addWidget(clock_);
    column->addWidget(makeCircles(s, view.ring.has_value()));
    if (!view.videoLayout) column->addStretch(1);

    // The corner buttons: pop-out and collapse.
    auto* corner = new QWidget(stage);
    auto* cornerRow = new QHBoxLayout(corner);
    cornerRow->setContentsMargins(0, 0, 0, 0);
    cornerRow->setSpacing(StageM::cornerSpacing);
    state::ProviderContainer* graph = &container();
    // Enabled once the user watches the peer's stream: that stream goes to a window of its own.
    const std::optional<QString> target = view.popoutTarget;
    auto* popout = callButton(
        corner, QStringLiteral("call-stage-popout"), ui::AppIconName::arrowSquareOut,
        tr.t("call.stage.popout"), Tone::rest, StageM::cornerCircle, StageM::cornerIcon, true,
        [graph, target] {
            if (target) {
                auto& voice = graph->read(voice::voiceControllerProvider.notifier());
                state::spawnFor(voice.aliveToken())(voice.popOutStream(*target),
                                                    QStringLiteral("call.stage.popout"));
            }
        },
        target.has_value());
    if (!target) {
        auto* fade = new QGraphicsOpacityEffect(popout);
        fade->setOpacity(StageM::disabledOpacity);
        popout->setGraphicsEffect(fade);
    }
    cornerRow->addWidget(popout);
    cornerRow->addWidget(callButton(corner, QStringLiteral("call-stage-collapse"), ui::AppIconName::caretUp,
                                    tr.t("call.stage.collapse"), Tone::rest, StageM::cornerCircle,
                                    StageM::cornerIcon, true,
                                    [graph] { graph->read(dmCallUiProvider.notifier()).toggleCollapsed(); }));
    corner->adjustSize();
    corner->raise();
    pinTopRight(stage, corner, StageM::cornerInset, StageM::cornerInset);
    return stage;
}

QWidget* DmCallStage::makeCollapsed(const VoiceUiState& s) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    state::ProviderContainer* graph = &container();
    auto* strip = new StripFrame(QStringLiteral("call-stage-collapsed"), this);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(StageM::stripLeft, 0, StageM::stripRight, 0);
    row->setSpacing(0);
    const ui::AvatarSpec spec =
        personAvatar(container(), peer_.username, peer_.id, peer_.avatarId, StageM::stripAvatar);
    row->addWidget(new ui::Avatar(spec, strip), 0, Qt::AlignVCenter);
    row->addSpacing(StageM::stripAvatarGap);
    auto* name = new ui::TextBox(
        peer_.username, ui::TextStyle::of(StageM::stripNameText, 500).lines(1).ink(ui::Ink::text), strip);
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(name, 0, Qt::AlignVCenter);
    row->addSpacing(StageM::stripGap);
    stripClock_ =
        new DmStageClock(QStringLiteral("call-stage-strip-clock"), StageM::stripClockText, false, strip);
    row->addWidget(stripClock_, 0, Qt::AlignVCenter);
    if (s.isSpeaking(peer_.id)) {
        row->addSpacing(StageM::stripGap);
        auto* bars = new ui::SpeakingBars(ui::tokensOf(this).accent, StageM::barsHeight, StageM::barWidth,
                                          StageM::barGap, strip);
        bars->setObjectName(QStringLiteral("call-stage-strip-speaking"));
        row->addWidget(bars, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    row->addSpacing(StageM::stripGap);
    auto* buttons = new QWidget(strip);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(StageM::stripButtonSpacing);
    buttonRow->addWidget(callButton(
        buttons, QStringLiteral("call-stage-mute"),
        s.muted ? ui::AppIconName::micSlash : ui::AppIconName::microphone,
        s.muted ? tr.t("voice.unmute") : tr.t("voice.mute"), s.muted ? Tone::danger : Tone::rest,
        StageM::stripButton, StageM::stripButtonIcon, false,
        [graph] { graph->read(voice::voiceControllerProvider.notifier()).toggleMute(); }, !s.deafened));
    buttonRow->addWidget(
        cameraButton(buttons, ownCameraOn(view_), StageM::stripButton, StageM::stripButtonIcon, false));
    buttonRow->addWidget(callButton(buttons, QStringLiteral("call-stage-expand-strip"),
                                    ui::AppIconName::caretDown, tr.t("call.stage.expandStage"), Tone::rest,
                                    StageM::stripButton, StageM::stripButtonIcon, false,
                                    [graph] { graph->read(dmCallUiProvider.notifier()).toggleCollapsed(); }));
    buttonRow->addWidget(
        callButton(buttons, QStringLiteral("call-stage-hangup"), ui::AppIconName::signOut,
                   tr.t("mobile.call.end"), Tone::hangUp, StageM::stripButton, StageM::stripButtonIcon, true,
                   [graph] { graph->read(voice::voiceControllerProvider.notifier()).leaveChannel(); }));
    row->addWidget(buttons, 0, Qt::AlignVCenter);
    return strip;
}

QWidget* DmCallStage::makeOngoing(const DmStageView& view) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* strip = new StripFrame(QStringLiteral("call-stage-ongoing"), this);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(StageM::stripLeft, 0, StageM::stripRight, 0);
    row->setSpacing(0);
    const int n = std::min<int>(StageM::ongoingAvatars, int(view.running.size()));
    if (n > 0) {
        auto* group = new QWidget(strip);
        group->setObjectName(QStringLiteral("call-stage-ongoing-avatars"));
        group->setFixedSize(StageM::ongoingOverlapStep * (n - 1) + StageM::stripAvatar, StageM::stripAvatar);
        for (int i = 0; i < n; ++i) {
            const ui::AvatarSpec spec =
                personAvatar(container(), view.running[i].displayName, view.running[i].userId,
                             view.running[i].avatarId, StageM::stripAvatar);
            auto* avatar = new ui::Avatar(spec, group);
            avatar->move(StageM::ongoingOverlapStep * i, 0);
            // Each avatar is ringed in the strip's surface, which cuts it out of the one it overlaps.
            auto* ring = new AvatarRing(StageM::ongoingRing, group);
            ring->setObjectName(QStringLiteral("call-stage-ongoing-ring"));
            ring->setGeometry(avatar->geometry());
        }
        row->addWidget(group, 0, Qt::AlignVCenter);
        row->addSpacing(StageM::stripAvatarGap);
    }
    auto* text =
        new ui::TextBox(tr.t("call.stage.ongoing"),
                        ui::TextStyle::of(StageM::ongoingText, 500).lines(1).ink(ui::Ink::text), strip);
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(text, 1, Qt::AlignVCenter);
    row->addSpacing(StageM::stripGap);
    const QString conversation = conversationId_;
    const QString peerName = peer_.username;
    QPointer<QWidget> context(strip);
    auto* join =
        joinButton(strip, tr.t("call.stage.join"), StageM::joinRadius, StageM::joinHeight, StageM::joinIcon,
                   StageM::joinText, StageM::joinWeight, StageM::joinSide, [context, conversation, peerName] {
                       const state::Owner owner(context.data());
                       state::spawnFor(owner)(requestStartDmCall(context, conversation, peerName, false),
                                              QStringLiteral("join dm call"));
                   });
    row->addWidget(join, 0, Qt::AlignVCenter);
    row->addSpacing(StageM::joinVideoGap);
    row->addWidget(
        callButton(
            strip, QStringLiteral("call-stage-join-video"), ui::AppIconName::videoCamera,
            tr.t("call.stage.joinVideo"), Tone::rest, StageM::stripButton, StageM::stripButtonIcon, false,
            [context, conversation, peerName] {
                const state::Owner owner(context.data());
                state::spawnFor(owner)(requestStartDmCall(context, conversation, peerName, true),
                                       QStringLiteral("join dm call"));
            },
            !noCameraListed(container())),
        0, Qt::AlignVCenter);
    return strip;
}

// ---- the phone shell's forms

QWidget* DmCallStage::makePhonePeople(const VoiceUiState& s, const DmStageView& view) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* people = new QWidget;
    people->setObjectName(QStringLiteral("call-stage-people"));
    auto* row = new QHBoxLayout(people);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(PhoneStageM::peopleSpacing);
    row->addStretch(1);
    const auto textLabel = [](const QString& text, ui::Ink ink) {
        return new ui::TextBox(text, ui::TextStyle::of(PhoneStageM::labelText).lines(1).ink(ink));
    };
    if (!view.ring) {
        for (const VoiceParticipant& p : view.others) {
            const bool speaking = s.isSpeaking(p.userId);
            auto* label = new QWidget;
            auto* line = new QHBoxLayout(label);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(PhoneStageM::labelSpacing);
            line->addWidget(textLabel(p.displayName, ui::Ink::text));
            if (speaking) {
                auto* bars = new ui::SpeakingBars(ui::tokensOf(this).accent, PhoneStageM::barsHeight,
                                                  PhoneStageM::barWidth, PhoneStageM::barGap, label);
                bars->setObjectName(QStringLiteral("call-stage-speaking-bars:") + p.userId);
                line->addWidget(bars);
            }
            const ui::AvatarSpec spec = personAvatar(container(), p.displayName, p.userId, p.avatarId);
            row->addWidget(new StagePerson(QStringLiteral("call-stage-person:") + p.userId, spec, speaking,
                                           speaking, p.muted, label, phonePersonLook(), people),
                           0, Qt::AlignTop);
        }
    } else {
        const bool ringing = *view.ring == OutgoingRingState::ringing;
        auto* label = new QWidget;
        auto* column = new QVBoxLayout(label);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(PhoneStageM::ringSpacing);
        QString text;
        if (ringing)
            text = tr.t("call.stage.calling", {{"name", QString(peer_.username)}});
        else if (*view.ring == OutgoingRingState::noAnswer)
            text = tr.t("call.stage.noAnswer", {{"name", QString(peer_.username)}});
        else
            text = tr.t("call.stage.declined");
        auto* status = new ui::TextBox(text,
                                       ui::TextStyle::of(PhoneStageM::labelText)
                                           .aligned(Qt::AlignHCenter)
                                           .ink(ringing ? ui::Ink::text : ui::Ink::n400),
                                       label);
        status->setObjectName(QStringLiteral("call-stage-ring-status"));
        column->addWidget(status);
        if (!ringing) {
            auto* again = new ui::ChromeButton(label);
            again->setObjectName(QStringLiteral("call-stage-ring-again"));
            again->setRadius(PhoneStageM::ringAgainRadius);
            again->setMinimumHeight(PhoneStageM::ringAgainHeight);
            again->setBackgroundOf(
                [](const ui::Tokens& t) { return std::optional<QColor>(ui::tint(t.accent, 0.16)); });
            again->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.accent); });
            again->contentLayout()->setContentsMargins(PhoneStageM::ringAgainSide, 0,
                                                       PhoneStageM::ringAgainSide, 0);
            again->contentLayout()->addWidget(new ui::TextBox(tr.t("call.stage.ringAgain"),
                                                              ui::TextStyle::of(PhoneStageM::labelText)
                                                                  .lines(1)
                                                                  .aligned(Qt::AlignHCenter)
                                                                  .ink(ui::Ink::text),
                                                              again),
                                              0, Qt::AlignCenter);
            state::ProviderContainer* graph = &container();
            again->setOnTap([graph] {
                auto& voice = graph->read(voice::voiceControllerProvider.notifier());
                state::spawnFor(voice.aliveToken())(voice.ringAgain(), QStringLiteral("call ring again"));
            });
            column->addWidget(again, 0, Qt::AlignHCenter);
        }
        const ui::AvatarSpec spec = personAvatar(container(), peer_.username, peer_.id, peer_.avatarId);
        row->addWidget(new StagePerson(QStringLiteral("call-stage-person:") + peer_.id, spec, ringing,
                                       ringing, false, label, phonePersonLook(), people),
                       0, Qt::AlignTop);
    }
    // The own column stands last and never pulses.
    if (const auto user = read(accounts::authControllerProvider).user) {
        auto* label = new QWidget;
        auto* line = new QHBoxLayout(label);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        line->addWidget(textLabel(user->username, ui::Ink::n300));
        line->addWidget(textLabel(QStringLiteral(" · ") + tr.t("call.stage.you"), ui::Ink::n500));
        const ui::AvatarSpec spec = personAvatar(container(), user->username, user->id, user->avatarId);
        const bool muted = s.muted || (view.selfParticipant && view.selfParticipant->muted);
        row->addWidget(new StagePerson(QStringLiteral("call-stage-person:self"), spec, s.isSpeaking(user->id),
                                       false, muted, label, phonePersonLook(), people),
                       0, Qt::AlignTop);
    }
    row->addStretch(1);
    return people;
}

QWidget* DmCallStage::makePhonePill(const VoiceUiState& s, bool ringActive) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    state::ProviderContainer* graph = &container();
    const ui::Tokens& t = ui::tokensOf(this);
    QPointer<DmCallStage> self(this);
    auto* holder = new QWidget;
    auto* center = new QHBoxLayout(holder);
    center->setContentsMargins(0, 0, 0, 0);
    center->addStretch(1);
    auto* pill = new PhonePill(holder);
    pill->setFixedHeight(PhoneStageM::pillButton + PhoneStageM::pillExtra);
    holder->setFixedHeight(PhoneStageM::pillButton + PhoneStageM::pillExtra);
    auto* row = new QHBoxLayout(pill);
    row->setContentsMargins(PhoneStageM::pillSide, PhoneStageM::pillTop, PhoneStageM::pillSide,
                            PhoneStageM::pillBottom);
    row->setSpacing(PhoneStageM::pillSpacing);
    const QColor neutral = t.step(800);
    row->addWidget(pillCircle(pill, QStringLiteral("call-stage-mute"),
                              s.muted ? ui::AppIconName::micSlashFill : ui::AppIconName::mic,
                              s.muted ? ui::tint(t.danger, 0.18) : neutral, s.muted ? t.danger : t.text,
                              s.deafened ? tr.t("undeafen")
                              : s.muted  ? tr.t("voice.unmute")
                                         : tr.t("voice.mute"),
                              s.deafened ? std::function<void()>() : std::function<void()>([graph] {
                                  graph->read(voice::voiceControllerProvider.notifier()).toggleMute();
                              }),
                              PhoneStageM::pillButton, PhoneStageM::pillButtonIcon));
    if (!ringActive) {
        row->addWidget(pillCircle(
            pill, QStringLiteral("call-stage-deafen"),
            s.deafened ? ui::AppIconName::speakerSlash : ui::AppIconName::speakerHigh,
            s.deafened ? ui::tint(t.danger, 0.18) : neutral, s.deafened ? t.danger : t.text,
            s.deafened ? tr.t("undeafen") : tr.t("deafen"),
            [graph] { graph->read(voice::voiceControllerProvider.notifier()).toggleDeafen(); },
            PhoneStageM::pillButton, PhoneStageM::pillButtonIcon));
        const bool cameraOn = ownCameraOn(view_);
        const bool noCamera = noCameraListed(*graph);
        row->addWidget(
            pillCircle(pill, QStringLiteral("call-stage-camera"),
                       cameraOn ? ui::AppIconName::videoCameraFill : ui::AppIconName::videoCamera,
                       cameraOn ? ui::tint(t.accent, 0.18) : neutral, cameraOn ? t.accent200 : t.text,
                       noCamera   ? tr.t("voice.camera.none")
                       : cameraOn ? tr.t("voice.camera.turnOff")
                                  : tr.t("voice.camera.turnOn"),
                       noCamera ? std::function<void()>() : std::function<void()>([graph, self] {
                           if (self) shell_slots::openShell(shell_slots::ShellOpener::cameraOn, *graph, self);
                       }),
                       PhoneStageM::pillButton, PhoneStageM::pillButtonIcon));
        const QString conversation = conversationId_;
        const QString peerName = peer_.username;
        row->addWidget(pillCircle(
            pill, QStringLiteral("call-stage-expand"), ui::AppIconName::arrowsOut, neutral, t.text,
            tr.t("call.stage.expand"),
            [graph, self, conversation, peerName] {
                if (!self) return;
                shell_slots::ShellSlotArgs args;
                args.conversationId = conversation;
                args.name = peerName;
                shell_slots::openShell(shell_slots::ShellOpener::phoneCallScreen, *graph, self, args);
            },
            PhoneStageM::pillButton, PhoneStageM::pillButtonIcon));
    }
    auto* divider = new QWidget(pill);
    divider->setObjectName(QStringLiteral("call-stage-pill-divider"));
    divider->setFixedSize(1, PhoneStageM::dividerHeight);
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, t.divider);
    divider->setPalette(pal);
    row->addWidget(divider, 0, Qt::AlignVCenter);
    row->addWidget(pillCircle(
        pill, QStringLiteral("call-stage-hangup"), ui::AppIconName::phoneSlashFill, ui::tint(t.danger, 0.26),
        t.danger, tr.t("voice.controls.leave"),
        [graph] { graph->read(voice::voiceControllerProvider.notifier()).leaveChannel(); },
        PhoneStageM::hangUpWidth, PhoneStageM::hangUpIcon));
    center->addWidget(pill);
    center->addStretch(1);
    return holder;
}

QWidget* DmCallStage::makePhoneActive(const VoiceUiState& s, const DmStageView& view) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* stage = new PhoneStageGround(QStringLiteral("call-stage"), this);
    auto* column = new QVBoxLayout(stage);
    column->setContentsMargins(PhoneStageM::paddingSide, PhoneStageM::paddingTop, PhoneStageM::paddingSide,
                               PhoneStageM::paddingBottom);
    column->setSpacing(PhoneStageM::spacing);
    if (view.videoLayout) {
        addVideoLayout(stage, column);
    } else {
        column->addWidget(makePhonePeople(s, view));
    }
    column->addWidget(makePhonePill(s, view.ring.has_value()));
    // The title and clock, top left; pop-out (never available here) and collapse, top right.
    auto* head = new QWidget(stage);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(PhoneStageM::headSpacing);
    auto* phone = new ui::AppIcon(ui::AppIconName::phoneFill, PhoneStageM::headIcon, std::nullopt, head);
    phone->setFixedSize(PhoneStageM::headIcon, PhoneStageM::headIcon);
    phone->setInk(ui::Ink::accent);
    headRow->addWidget(phone, 0, Qt::AlignVCenter);
    clock_ = new DmStageClock(QStringLiteral("call-stage-duration"), PhoneStageM::clockText, true, head);
    headRow->addWidget(clock_, 0, Qt::AlignVCenter);
    head->move(PhoneStageM::headLeft, PhoneStageM::headTop);
    auto* corner = new QWidget(stage);
    auto* cornerRow = new QHBoxLayout(corner);
    cornerRow->setContentsMargins(0, 0, 0, 0);
    cornerRow->setSpacing(PhoneStageM::cornerSpacing);
    cornerRow->addWidget(callButton(corner, QStringLiteral("call-stage-popout"),
                                    ui::AppIconName::arrowSquareOut, tr.t("call.stage.popout"), Tone::rest,
                                    PhoneStageM::cornerButton, PhoneStageM::cornerIcon, false, nullptr,
                                    false));
    state::ProviderContainer* graph = &container();
    cornerRow->addWidget(callButton(corner, QStringLiteral("call-stage-collapse"), ui::AppIconName::caretUp,
                                    tr.t("call.stage.collapse"), Tone::rest, PhoneStageM::cornerButton,
                                    PhoneStageM::cornerIcon, false,
                                    [graph] { graph->read(dmCallUiProvider.notifier()).toggleCollapsed(); }));
    corner->adjustSize();
    pinTopRight(stage, corner, PhoneStageM::cornerRight, PhoneStageM::cornerTop, head);
    return stage;
}

QWidget* DmCallStage::makePhoneCollapsed(const VoiceUiState& s) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    state::ProviderContainer* graph = &container();
    auto* strip = new ui::ChromeButton(this);
    strip->setObjectName(QStringLiteral("call-stage-collapsed"));
    strip->setRadius(PhoneStageM::stripRadius);
    strip->setMinimumHeight(PhoneStageM::stripHeight);
    strip->setOnTap({});
    strip->setDimWhenDisabled(false);
    strip->setBackgroundOf(
        [](const ui::Tokens& t) { return std::optional<QColor>(ui::tint(t.accent, 0.12)); });
    strip->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.accent); });
    auto* row = strip->contentLayout();
    row->setContentsMargins(PhoneStageM::stripLeft, 0, PhoneStageM::stripRight, 0);
    row->setSpacing(PhoneStageM::stripSpacing);
    auto* phone = new ui::AppIcon(ui::AppIconName::phoneFill, PhoneStageM::stripIcon, std::nullopt, strip);
    phone->setFixedSize(PhoneStageM::stripIcon, PhoneStageM::stripIcon);
    phone->setInk(ui::Ink::accent);
    row->addWidget(phone, 0, Qt::AlignVCenter);
    clock_ =
        new DmStageClock(QStringLiteral("call-stage-strip-clock"), PhoneStageM::stripClockText, true, strip);
    row->addWidget(clock_, 1, Qt::AlignVCenter);
    if (s.isSpeaking(peer_.id)) {
        auto* bars = new ui::SpeakingBars(ui::tokensOf(this).accent, PhoneStageM::barsHeight,
                                          PhoneStageM::barWidth, PhoneStageM::barGap, strip);
        bars->setObjectName(QStringLiteral("call-stage-strip-speaking"));
        row->addWidget(bars, 0, Qt::AlignVCenter);
    }
    row->addWidget(callButton(strip, QStringLiteral("call-stage-expand-strip"), ui::AppIconName::caretDown,
                              tr.t("call.stage.expandStage"), Tone::rest, PhoneStageM::cornerButton,
                              PhoneStageM::cornerIcon, false,
                              [graph] { graph->read(dmCallUiProvider.notifier()).toggleCollapsed(); }),
                   0, Qt::AlignVCenter);
    auto* holder = new QWidget(this);
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(PhoneStageM::stripAroundSide, PhoneStageM::stripAroundTop,
                            PhoneStageM::stripAroundSide, PhoneStageM::stripAroundTop);
    box->addWidget(strip);
    return holder;
}

QWidget* DmCallStage::makePhoneOngoing(const DmStageView& view) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* panel = new PhoneStageGround(QStringLiteral("call-stage-ongoing"), this);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(PhoneStageM::ongoingSide, PhoneStageM::ongoingTop, PhoneStageM::ongoingSide,
                               PhoneStageM::ongoingTop);
    column->setSpacing(0);
    if (!view.running.empty()) {
        auto* avatars = new QWidget(panel);
        avatars->setObjectName(QStringLiteral("call-stage-ongoing-avatars"));
        auto* line = new QHBoxLayout(avatars);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(PhoneStageM::ongoingAvatarSpacing);
        for (const VoiceParticipant& p : view.running) {
            const ui::AvatarSpec spec =
                personAvatar(container(), p.displayName, p.userId, p.avatarId, PhoneStageM::ongoingAvatar);
            auto* a = new ui::Avatar(spec, avatars);
            a->setFixedSize(PhoneStageM::ongoingAvatar, PhoneStageM::ongoingAvatar);
            line->addWidget(a);
        }
        column->addWidget(avatars, 0, Qt::AlignHCenter);
        column->addSpacing(PhoneStageM::ongoingAvatarsGap);
    }
    column->addWidget(new ui::TextBox(tr.t("call.stage.ongoing"),
                                      ui::TextStyle::of(PhoneStageM::ongoingText, 700)
                                          .lines(1)
                                          .aligned(Qt::AlignHCenter)
                                          .ink(ui::Ink::text),
                                      panel));
    column->addSpacing(PhoneStageM::ongoingButtonsTop);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(PhoneStageM::ongoingButtonSpacing);
    buttons->addStretch(1);
    const QString conversation = conversationId_;
    const QString peerName = peer_.username;
    QPointer<QWidget> context(panel);
    auto* join =
        joinButton(panel, tr.t("call.stage.join"), PhoneStageM::joinRadius, PhoneStageM::joinHeight,
                   PhoneStageM::joinIcon, PhoneStageM::joinText, PhoneStageM::joinWeight,
                   PhoneStageM::joinSide, [context, conversation, peerName] {
                       const state::Owner owner(context.data());
                       state::spawnFor(owner)(requestStartDmCall(context, conversation, peerName, false),
                                              QStringLiteral("join dm call"));
                   });
    buttons->addWidget(join);
    // Joining with video never waits for a camera check here.
    auto* video = new ui::ChromeButton(panel);
    video->setObjectName(QStringLiteral("call-stage-join-video"));
    video->setRadius(PhoneStageM::joinVideoRadius);
    video->setFixedSize(PhoneStageM::joinVideo, PhoneStageM::joinVideo);
    video->setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(t.step(800)); });
    auto* cam =
        new ui::AppIcon(ui::AppIconName::videoCamera, PhoneStageM::joinVideoIcon, std::nullopt, video);
    cam->setFixedSize(PhoneStageM::joinVideoIcon, PhoneStageM::joinVideoIcon);
    video->contentLayout()->setContentsMargins(0, 0, 0, 0);
    video->contentLayout()->addWidget(cam, 0, Qt::AlignCenter);
    video->setTooltip(tr.t("call.stage.joinVideo"));
    video->setOnTap([context, conversation, peerName] {
        const state::Owner owner(context.data());
        state::spawnFor(owner)(requestStartDmCall(context, conversation, peerName, true),
                               QStringLiteral("join dm call video"));
    });
    buttons->addWidget(video);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return panel;
}

}  // namespace talemo::calls
