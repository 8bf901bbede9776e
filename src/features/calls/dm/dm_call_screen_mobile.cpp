#include "features/calls/dm/dm_call_screen_mobile.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/rest/rest_client.h"
#include "core/platform/phone_bridges.h"
#include "core/platform/preferences.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/common/camera_roster.h"
#include "features/calls/common/mobile_ptt_hold.h"
#include "features/calls/common/phone_call_parts.h"
#include "features/calls/common/pinch_zoom_view.h"
#include "features/calls/common/stream_on_air.h"
#include "features/calls/common/stream_video.h"
#include "features/calls/common/voice_marks.h"
#include "features/calls/dm/dm_call_metrics.h"
#include "features/calls/dm/dm_call_stage.h"
#include "features/friends/dm_lists.h"
#include "features/voice/away/afk_indicators.h"
#include "features/voice/presence/voice_presence_state.h"
#include "features/voice/presence/voice_presence_store.h"
#include "features/voice/transport/voice_transport.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/voice_engine.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/page_layer.h"
#include "shared/widgets/surfaces.h"

namespace talemo::calls {

using contracts::VoiceParticipant;
using voice::VoiceUiState;
using PageM = DmCallPageMetrics;

// ---- the rules

CallFace callFaceOf(bool ownShareLive, bool peerStreams, bool peerCamera, bool ownCamera) {
    if (ownShareLive) return CallFace::sharing;
    if (peerStreams) return CallFace::stream;
    if (!peerCamera && !ownCamera) return CallFace::audio;
    return CallFace::video;
}

MainView mainViewOf(bool peerCamera, bool ownCamera, bool swapped) {
    // The side the main view would show has to have video for a swap to stand.
    if (swapped) {
        const bool showsPeer = !peerCamera;
        const bool hasVideo = showsPeer ? peerCamera : ownCamera;
        if (!hasVideo) swapped = false;
    }
    return {.showsPeer = peerCamera != swapped, .swapped = swapped};
}

namespace {

// Fields of the voice state, read in one place each.
bool ownShareLive(const VoiceUiState& s) {
    return s.screenShare.live;
}
bool ownCameraOn(const VoiceUiState& s) {
    return s.camera.enabled;
}
bool ownCameraFront(const VoiceUiState& s) {
    return s.camera.frontFacing;
}
bool watchingStreamOf(const VoiceUiState& s, const QString& userId) {
    return s.presence.watchedStreamUserIds.contains(userId);
}
const std::optional<voice::ActiveVoiceChannel>& activeCallOf(const VoiceUiState& s) {
    return s.active;
}
std::vector<VoiceParticipant> rosterOf(const VoiceUiState& s, const QString& channelId) {
    return s.rosterOf(channelId);
}

const QColor kPlateFill = QColor::fromRgba(0xB80B0C0E);
const QColor kPlateInk = QColor::fromRgba(0xFFF2F3F5);

int viewersOf(state::ProviderContainer& graph, const std::optional<QString>& userId, int none) {
    if (!userId) return none;
    try {
        auto& engine = graph.read(voice::voiceEngineProvider.notifier());
        if (!engine.ready()) return none;
        if (const auto* list = engine.presence().state().viewersByStreamer.find(*userId))
            return int(list->size());
    } catch (const std::exception&) {
    }
    return none;
}

QString avatarUrlOf(state::ProviderContainer& graph, const std::optional<QString>& avatarId) {
    if (!avatarId || avatarId->isEmpty()) return {};
    try {
        if (const auto rest = graph.read(accounts::sharedRestClientProvider))
            return rest->mediaObjectUrl(*avatarId).value_or(QString());
    } catch (const std::exception&) {
    }
    return {};
}

voice::VoiceController& controllerOf(state::ProviderContainer& graph) {
    return graph.read(voice::voiceControllerProvider.notifier());
}

// Starts one of the call's own steps (a roster refresh, a camera flip, a share's start or stop): the voice
// controller owns it, whether or not the page is still open.
template <class Step>
void spawnCallStep(state::ProviderContainer& graph, Step step, QString context) {
    voice::VoiceController& voice = controllerOf(graph);
    const state::Owner owner(voice.aliveToken());
    state::spawnFor(owner)(step(voice), std::move(context));
}

// A dark capsule over video: optional leading widget, the text.
class ScrimPill : public QWidget {
public:
    ScrimPill(const QString& key, int height, QWidget* parent) : QWidget(parent) {
        setObjectName(key);
        setFixedHeight(height);
        row_ = new QHBoxLayout(this);
        row_->setContentsMargins(PageM::pillSide, 0, PageM::pillSide, 0);
        row_->setSpacing(PageM::pillSpacing);
    }
    QHBoxLayout* row() const { return row_; }
    void add(QWidget* w) { row_->addWidget(w, 0, Qt::AlignVCenter); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kPlateFill);
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }

private:
    QHBoxLayout* row_;
};

// The shades over video: a dark band fading down from the top, another rising from the bottom.
class Scrims : public QWidget {
public:
    Scrims(qreal top, qreal topEnd, qreal bottom, qreal bottomStart, QWidget* parent)
        : QWidget(parent), top_(top), topEnd_(topEnd), bottom_(bottom), bottomStart_(bottomStart) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(0, 0, 0, int(255 * top_)));
        g.setColorAt(topEnd_, QColor(0, 0, 0, 0));
        g.setColorAt(bottomStart_, QColor(0, 0, 0, 0));
        g.setColorAt(1, QColor(0, 0, 0, int(255 * bottom_)));
        p.fillRect(rect(), g);
    }

private:
    qreal top_, topEnd_, bottom_, bottomStart_;
};

// A widget that keeps its children placed by a function at every resize.
class Placed : public QWidget {
public:
    explicit Placed(QWidget* parent = nullptr) : QWidget(parent) {}
    std::function<void(QSize)> place;
    std::function<void()> onTap;
    std::optional<QColor> ground;
    // Pinches over this layer go to the zoomable picture under it.
    void passPinchesTo(QWidget* target) {
        pinchTarget_ = target;
        grabGesture(Qt::PinchGesture);
    }

protected:
    bool event(QEvent* e) override {
        // A child that changed its size (the hold-to-talk button coming or going) is placed again.
        if (e->type() == QEvent::LayoutRequest && place) place(size());
        if (pinchTarget_ && (e->type() == QEvent::NativeGesture || e->type() == QEvent::Gesture))
            return QCoreApplication::sendEvent(pinchTarget_, e);
        return QWidget::event(e);
    }
    void resizeEvent(QResizeEvent*) override {
        if (place) place(size());
    }
    void showEvent(QShowEvent*) override {
        if (place) place(size());
    }
    void paintEvent(QPaintEvent*) override {
        if (ground) QPainter(this).fillRect(rect(), *ground);
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        if (onTap && rect().contains(e->position().toPoint())) onTap();
    }

private:
    QPointer<QWidget> pinchTarget_;
};

// Runs `then` with the widget's new size after each resize of `widget` (a child of it keeps the watch).
void onResize(QWidget* widget, std::function<void(QSize)> then) {
    struct Watch : QObject {
        std::function<void(QSize)> then;
        bool eventFilter(QObject* w, QEvent* e) override {
            if (e->type() == QEvent::Resize) then(static_cast<QWidget*>(w)->size());
            return false;
        }
    };
    auto* watch = new Watch;
    watch->then = std::move(then);
    watch->setParent(widget);
    widget->installEventFilter(watch);
}

// The page's main picture: a video box, or the waiting line while there is no picture.
QWidget* mainPicture(voice::VoiceTransport* transport, const std::optional<QString>& userId,
                     voice::VoiceVideoKind kind, bool mirror, bool fill, const QString& waiting,
                     QWidget* parent) {
    std::shared_ptr<voice::VideoFrameSource> frames =
        transport && userId ? voice::videoFramesOf(*transport, *userId, kind) : nullptr;
    if (!frames) {
        auto* holder = new QWidget(parent);
        holder->setObjectName(QStringLiteral("mobile-call-waiting"));
        holder->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* box = new QVBoxLayout(holder);
        box->addWidget(phoneCallText(waiting, PageM::waitingText, 400, QColor(255, 255, 255, 178), holder,
                                     Qt::AlignHCenter),
                       0, Qt::AlignVCenter);
        return holder;
    }
    auto* box = new AdaptiveVideoBox(parent);
    box->setObjectName(QStringLiteral("mobile-call-main-video"));
    box->setSource(std::move(frames));
    box->setMirror(mirror);
    box->setFill(fill);
    return box;
}

// The round mark of a muted side: the slashed microphone in the danger colour. Over video a dark
// translucent disc without ring; elsewhere a disc tinted toward the danger colour with a ring of the
// background colour.
class MuteBadge : public QWidget {
public:
    MuteBadge(const QString& key, int size, int iconSize, int ring, bool onVideo, QWidget* parent)
        : QWidget(parent), iconSize_(iconSize), ring_(ring), onVideo_(onVideo) {
        setObjectName(key);
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        const QRectF disc = QRectF(rect()).adjusted(ring_ / 2.0, ring_ / 2.0, -ring_ / 2.0, -ring_ / 2.0);
        if (onVideo_) {
            p.setPen(Qt::NoPen);
            p.setBrush(kPlateFill);
        } else {
            p.setPen(ring_ > 0 ? QPen(t.bg, ring_) : QPen(Qt::NoPen));
            p.setBrush(ui::over(t.danger, t.bg, 0.3));
        }
        p.drawEllipse(disc);
        const QRectF icon(QPointF(width() - iconSize_, height() - iconSize_) / 2.0,
                          QSizeF(iconSize_, iconSize_));
        ui::paintAppIcon(p, icon, ui::AppIconName::micSlashFill, iconSize_, t.danger);
    }

private:
    int iconSize_, ring_;
    bool onVideo_;
};

// A tile clipped to its rounded corners: the own camera cropped to fill (mirrored for the front camera),
// else a text centred in it; `paintGround` draws what lies behind.
class ClippedTile : public QWidget {
public:
    ClippedTile(qreal radius, QWidget* parent) : QWidget(parent), radius_(radius) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setVideo(std::shared_ptr<voice::VideoFrameSource> frames, bool mirror) {
        if (!frames) return;
        video_ = new AdaptiveVideoBox(this);
        video_->setObjectName(objectName() + QStringLiteral("-video"));
        video_->setFill(true);
        video_->setMirror(mirror);
        video_->setSource(std::move(frames));
        video_->setGeometry(rect());
        video_->lower();
    }
    bool hasVideo() const { return video_ != nullptr; }
    std::function<void(QPainter&, const QRectF&)> paintGround;

protected:
    void resizeEvent(QResizeEvent*) override {
        if (video_) video_->setGeometry(rect());
        clipToRoundedCorners(this, radius_);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (paintGround) paintGround(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    qreal radius_;
    AdaptiveVideoBox* video_ = nullptr;
};

std::shared_ptr<voice::VideoFrameSource> ownCameraFrames(voice::VoiceTransport* transport,
                                                         const std::optional<QString>& selfId, bool on) {
    if (!transport || !selfId || !on) return nullptr;
    return voice::videoFramesOf(*transport, *selfId, voice::VoiceVideoKind::camera);
}

// The audio face's own tile: 64 × 64 with corners of 18 and a divider-coloured border, the own camera or
// the own initial in it; while muted a 22 badge just outside its bottom right corner; the label 5 below.
class SelfPip : public QWidget {
public:
    SelfPip(const QString& name, bool muted, const QString& label,
            std::shared_ptr<voice::VideoFrameSource> camera, bool mirror, QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("mobile-call-self-pip"));
        // The badge stands out of the tile's bottom right corner.
        setFixedSize(PageM::selfTile - PageM::selfBadgeInto + PageM::selfBadge,
                     PageM::selfTile + PageM::selfLabelGap + PageM::selfLabelHeight);
        auto* tile = new ClippedTile(PageM::selfRadius, this);
        tile->setObjectName(QStringLiteral("mobile-call-self-pip-tile"));
        tile->setGeometry(0, 0, PageM::selfTile, PageM::selfTile);
        tile->paintGround = [tile](QPainter& p, const QRectF& box) {
            const ui::Tokens& t = ui::tokensOf(tile);
            p.setPen(QPen(t.divider, 1));
            p.setBrush(t.step(800));
            p.drawRoundedRect(box, PageM::selfRadius, PageM::selfRadius);
        };
        tile->setVideo(std::move(camera), mirror);
        if (!tile->hasVideo()) {
            ui::TextStyle big = ui::TextStyle::of(PageM::selfLetterText, 600).lines(1).ink(ui::Ink::text);
            big.align = Qt::AlignHCenter;
            auto* letter = new ui::TextBox(name.left(1).toUpper(), big, tile);
            letter->setObjectName(QStringLiteral("self-pip-letter"));
            letter->setGeometry(0, PageM::selfTile / 2 - PageM::selfLetterHeight / 2, PageM::selfTile,
                                PageM::selfLetterHeight);
        }
        ui::TextStyle small = ui::TextStyle::of(PageM::selfLabelText).lines(1).ink(ui::Ink::n300);
        small.align = Qt::AlignHCenter;
        auto* text = new ui::TextBox(label, small, this);
        text->setGeometry(0, PageM::selfTile + PageM::selfLabelGap, PageM::selfTile, PageM::selfLabelHeight);
        if (muted)
            (new MuteBadge(QStringLiteral("mobile-call-self-muted"), PageM::selfBadge, PageM::selfBadgeIcon,
                           PageM::selfBadgeRing, false, this))
                ->move(PageM::selfTile - PageM::selfBadgeInto, PageM::selfTile - PageM::selfBadgeRise);
    }
};

// The landscape stream's own tile: 104 × 62 with corners of 10, a gradient ground and a light border; the
// own camera, else the own username (or "you" without one); while muted a badge 6 in from the bottom left.
QWidget* selfVideoTile(const QString& username, const QString& you, bool muted,
                       std::shared_ptr<voice::VideoFrameSource> camera, bool mirror, QWidget* parent) {
    auto* tile = new ClippedTile(PageM::selfVideoRadius, parent);
    tile->setObjectName(QStringLiteral("mobile-call-self-tile"));
    tile->setFixedSize(PageM::selfVideoWidth, PageM::selfVideoHeight);
    tile->paintGround = [](QPainter& p, const QRectF& box) {
        QLinearGradient g(box.topLeft(), box.bottomRight());
        g.setColorAt(0, QColor(0x2B, 0x2D, 0x33));
        g.setColorAt(1, QColor(0x15, 0x16, 0x1A));
        p.setPen(QPen(QColor(255, 255, 255, 46), 1));
        p.setBrush(g);
        p.drawRoundedRect(box, PageM::selfVideoRadius, PageM::selfVideoRadius);
    };
    tile->setVideo(std::move(camera), mirror);
    if (!tile->hasVideo()) {
        const bool named = !username.isEmpty();
        ui::TextStyle style =
            ui::TextStyle::of(named ? PageM::selfVideoNameText : PageM::selfVideoYouText, 500)
                .lines(1)
                .ink(kPlateInk);
        style.align = Qt::AlignHCenter;
        auto* text = new ui::TextBox(named ? username : you, style, tile);
        text->setObjectName(QStringLiteral("mobile-call-self-tile-name"));
        text->setGeometry(PageM::tileInset, (PageM::selfVideoHeight - PageM::tileLabelHeight) / 2,
                          PageM::selfVideoWidth - 2 * PageM::tileInset, PageM::tileLabelHeight);
    }
    if (muted)
        (new MuteBadge(QStringLiteral("mobile-call-self-tile-muted"), PageM::videoBadge,
                       PageM::videoBadgeIcon, 0, true, tile))
            ->move(PageM::tileInset, PageM::selfVideoHeight - PageM::tileInset - PageM::videoBadge);
    return tile;
}

}  // namespace

// ---- what one build derives

struct DmCallScreenMobile::Derived {
    std::optional<QString> selfId;
    QString selfName;
    std::optional<VoiceParticipant> peer;
    std::optional<QString> peerId;
    QString peerName;
    bool peerSpeaking = false;
    bool peerStreams = false;
    bool peerCamera = false;
    bool ownCamera = false;
    bool ownFront = true;
    bool muted = false;
    bool deafened = false;
    bool sharing = false;
    std::optional<QString> sharePreset;
    std::optional<int> shareFps;
    std::optional<std::int64_t> since;
    QString stageLabel;
    CallFace face = CallFace::audio;
    bool landscape = false;
    MainView main;
    bool noCamera = false;
    bool inCall = false;
    QString key;  // what the face shows; a change rebuilds it
};

// ---- the picture-in-picture

// The PiP's drop shadow, a widget of its own just under the tile (which clips itself to its corners).
class PipShadow : public QWidget {
public:
    explicit PipShadow(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("mobile-call-pip-shadow"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    static int reach(const QWidget* w) {
        return int(std::ceil(ui::ringShadowReach(ui::tokensOf(w).panelShadow)));
    }
    qreal radius = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int r = reach(this);
        ui::paintRingShadow(p, QRectF(rect()).adjusted(r, r, -r, -r), radius, ui::tokensOf(this).panelShadow);
    }
};

class DmCallScreenMobile::Pip : public QWidget {
public:
    Pip(DmCallScreenMobile* screen) : QWidget(screen), screen_(screen), placement_(this) {
        setObjectName(QStringLiteral("mobile-call-pip"));
        shadow_ = new PipShadow(screen);
        shadow_->hide();
        box_ = new AdaptiveVideoBox(this);
        box_->setFill(true);
        label_ = phoneCallText({}, PageM::pipLabelText, 500, kPlateInk, this, Qt::AlignCenter);
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
        box_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Who the tile shows without video: the peer's avatar, or the user's initial.
    struct Glass {
        bool peer = true;
        QString label;
        QString avatarUrl;
        QString userId;
        QString letters;  // the user's initial
        bool speaking = false;
        bool operator==(const Glass&) const = default;
    };
    void set(std::shared_ptr<voice::VideoFrameSource> frames, bool mirror, const QString& name, qreal radius,
             bool muted, const Glass& glass) {
        radius_ = radius;
        ringed_ = glass.peer && glass.speaking;
        // The muted side's badge: the video badge on a tile at least as wide as the portrait PiP, else
        // smaller.
        const int badge = width() >= PageM::pipWidth ? PageM::videoBadge : PageM::pipSmallBadge;
        if (muted_ && (!muted || muted_->width() != badge)) {
            delete muted_;
            muted_ = nullptr;
        }
        if (muted && !muted_) {
            muted_ = new MuteBadge(
                QStringLiteral("mobile-call-pip-muted"), badge,
                badge == PageM::videoBadge ? PageM::videoBadgeIcon : PageM::pipSmallBadgeIcon, 0, true, this);
            muted_->show();
        }
        placeBadge();
        box_->setVisible(frames != nullptr);
        box_->setSource(std::move(frames));
        box_->setMirror(mirror);
        label_->setText(name);
        label_->hide();
        setGlass(box_->source() ? std::nullopt : std::optional<Glass>(glass));
        update();
    }
    // A pan that ends without a release (the grab taken away): the tile glides back to its corner.
    void cancelPan() {
        if (!placement_.dragging()) return;
        cancelled_ = true;
        placement_.cancel();
        if (screen_->autoHide_) screen_->armHide();
    }
    PipPlacement& placement() { return placement_; }
    bool dragging() const { return placement_.dragging(); }

protected:
    void placeBadge() {
        if (!muted_) return;
        muted_->move(PageM::tileInset, height() - PageM::tileInset - muted_->height());
        muted_->raise();
    }
    void setGlass(const std::optional<Glass>& glass) {
        if (glass_ && (!glass || !(glassShown_ == *glass))) {
            delete glass_;
            glass_ = nullptr;
        }
        if (!glass || glass_) return;
        glassShown_ = *glass;
        // The frosted card: the peer's avatar or the user's initial at 44, the label 7 below, then the
        // speaking bars of the peer.
        glass_ = new QWidget(this);
        glass_->setObjectName(QStringLiteral("pip-glass-card"));
        glass_->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* col = new QVBoxLayout(glass_);
        col->setContentsMargins(4, 0, 4, 0);
        col->setSpacing(0);
        col->addStretch(1);
        if (glass->peer) {
            ui::AvatarSpec spec;
            spec.imageUrl = glass->avatarUrl;
            spec.name = glass->label;
            spec.userId = glass->userId;
            spec.size = PageM::pipGlassFace;
            auto* avatar = new ui::Avatar(spec, glass_);
            avatar->setObjectName(QStringLiteral("pip-glass-avatar"));
            avatar->setFixedSize(PageM::pipGlassFace, PageM::pipGlassFace);
            col->addWidget(avatar, 0, Qt::AlignHCenter);
        } else {
            auto* letter = new QWidget(glass_);
            letter->setFixedSize(PageM::pipGlassFace, PageM::pipGlassFace);
            auto* text = phoneCallText(glass->letters, PageM::pipGlassLetterText, 600, kPlateInk, letter,
                                       Qt::AlignHCenter);
            text->setObjectName(QStringLiteral("self-tile-letter"));
            text->setGeometry(0, (PageM::pipGlassFace - PageM::pipGlassLetterHeight) / 2, PageM::pipGlassFace,
                              PageM::pipGlassLetterHeight);
            col->addWidget(letter, 0, Qt::AlignHCenter);
        }
        col->addSpacing(PageM::pipGlassGap);
        auto* label =
            phoneCallText(glass->label, PageM::pipGlassLabelText, 500, kPlateInk, glass_, Qt::AlignHCenter);
        label->setObjectName(QStringLiteral("pip-glass-label"));
        col->addWidget(label);
        auto* bars = new QWidget(glass_);
        bars->setFixedHeight(PageM::pipGlassBars);
        if (glass->peer && glass->speaking) {
            auto* row = new QHBoxLayout(bars);
            row->setContentsMargins(0, 0, 0, 0);
            auto* speaking =
                new ui::SpeakingBars(ui::tokensOf(this).online, PageM::pipGlassBars, 2, 1.5, bars);
            speaking->setObjectName(QStringLiteral("pip-glass-speaking"));
            row->addWidget(speaking, 0, Qt::AlignHCenter);
        }
        col->addWidget(bars);
        col->addStretch(1);
        glass_->setGeometry(rect());
        glass_->show();
    }
    void resizeEvent(QResizeEvent*) override {
        box_->setGeometry(rect());
        label_->setGeometry(PageM::tileInset, (height() - PageM::tileLabelHeight) / 2,
                            width() - 2 * PageM::tileInset, PageM::tileLabelHeight);
        if (glass_) glass_->setGeometry(rect());
        placeBadge();
        clipToRoundedCorners(this, radius_);
        syncShadow();
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::UngrabMouse || e->type() == QEvent::TouchCancel) cancelPan();
        const bool result = QWidget::event(e);
        switch (e->type()) {
            case QEvent::Move:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ZOrderChange:
                syncShadow();
                break;
            default:
                break;
        }
        return result;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF box = QRectF(rect());
        // The frosted ground without video; a darker one under video.
        p.setBrush(glass_ ? QColor(0x3A, 0x3D, 0x44, 0xE6) : QColor(0x22, 0x24, 0x28));
        p.drawRoundedRect(box, radius_, radius_);
        // The thin light border (the shadow lies outside, under the tile), the accent ring while the peer
        // speaks.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 46), 1));
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
        if (ringed_) {
            p.setPen(QPen(ui::tokensOf(this).accent, 2));
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius_ - 1, radius_ - 1);
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        pressAt_ = e->globalPosition();
        moved_ = false;
        cancelled_ = false;
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        e->accept();
        if (cancelled_) return;
        const QPointF delta = e->globalPosition() - pressAt_;
        if (!moved_ && delta.manhattanLength() < PageM::pipDragThreshold) return;
        moved_ = true;
        pressAt_ = e->globalPosition();
        placement_.drag(delta);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        if (cancelled_) return;
        if (!moved_) {
            screen_->swapped_ = !screen_->swapped_;
            screen_->markDirty();
            return;
        }
        placement_.drop();
        if (screen_->autoHide_) screen_->armHide();
    }

private:
    void syncShadow() {
        if (!shadow_) return;
        const int r = PipShadow::reach(shadow_);
        shadow_->radius = radius_;
        shadow_->setGeometry(geometry().adjusted(-r, -r, r, r));
        shadow_->setVisible(isVisible());
        shadow_->stackUnder(this);
        shadow_->update();
    }

    DmCallScreenMobile* screen_;
    QPointer<PipShadow> shadow_;
    AdaptiveVideoBox* box_;
    ui::TextBox* label_;
    MuteBadge* muted_ = nullptr;
    QWidget* glass_ = nullptr;
    Glass glassShown_;
    bool ringed_ = false;
    qreal radius_ = PageM::pipRadius;
    PipPlacement placement_;
    bool moved_ = false;
    bool cancelled_ = false;
    QPointF pressAt_;
};

// ---- the screen

PipCorner DmCallScreenMobile::pipCorner() {
    return PipPlacement::corner();
}

void DmCallScreenMobile::setPipCornerForTest(PipCorner corner) {
    PipPlacement::setCorner(corner);
}

DmCallScreenMobile::DmCallScreenMobile(QString conversationId, QString peerName, QWidget* parent)
    : PhoneCallScaffold(QStringLiteral("call.camera.orientation"), parent),
      conversationId_(std::move(conversationId)),
      peerName_(std::move(peerName)) {
    setObjectName(QStringLiteral("call-screen:") + conversationId_);
    watch(voice::voiceControllerProvider);
    watch(i18n::translatorProvider);
    watch(accounts::authControllerProvider);
    watch(friends::dmPeerIdsProvider);
    watch(voice::dmCallConnectedProvider);
    pip_ = new Pip(this);
    pip_->hide();
    hintTimer_ = ui::kitClock().createTimer([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired() && swapHint_) swapHint_->hide();
    });
    controlsFade_ = std::make_unique<ui::Tween>([this](double v) {
        if (!controls_) return;
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(controls_->graphicsEffect()))
            effect->setOpacity(v);
        if (v != fadeTarget_) return;
        controls_->setGraphicsEffect(nullptr);
        if (fadeTarget_ == 0.0) {
            controls_->hide();
            pip_->hide();
        }
    });
    hadCall_ = true;
    // The call's roster is loaded again once (the peer may have joined before the page existed); a
    // failure stays inside the voice controller.
    spawnCallStep(
        container(), [](voice::VoiceController& voice) { return voice.refreshCallRoster(); },
        QStringLiteral("call.roster.refresh"));
    markDirty();
}

DmCallScreenMobile::~DmCallScreenMobile() {
    *alive_ = false;
}

DmCallScreenMobile::Derived DmCallScreenMobile::derive() {
    const VoiceUiState s = read(voice::voiceControllerProvider);
    const i18n::Translator tr = read(i18n::translatorProvider);
    Derived d;
    if (const auto user = read(accounts::authControllerProvider).user) {
        d.selfId = user->id;
        d.selfName = user->username;
    }
    for (const VoiceParticipant& p : rosterOf(s, conversationId_))
        if (!d.selfId || p.userId != *d.selfId) {
            d.peer = p;
            break;
        }
    if (d.peer) {
        d.peerId = d.peer->userId;
    } else {
        const auto peers = read(friends::dmPeerIdsProvider);
        if (const auto it = peers.find(conversationId_); it != peers.end()) d.peerId = it->second;
    }
    d.peerName = d.peer && !d.peer->displayName.isEmpty() ? d.peer->displayName
                 : d.peer && !d.peer->username.isEmpty()  ? d.peer->username
                                                          : peerName_;
    d.peerSpeaking = d.peer && s.isSpeaking(d.peer->userId);
    d.peerStreams = d.peer && d.peer->streaming;
    d.peerCamera = d.peer && d.peer->videoOn;
    d.ownCamera = ownCameraOn(s);
    d.ownFront = ownCameraFront(s);
    d.muted = s.muted;
    d.deafened = s.deafened;
    d.sharing = ownShareLive(s);
    d.sharePreset = s.screenShare.preset;
    d.shareFps = s.screenShare.fps;
    d.inCall = activeCallOf(s).has_value();
    if (const auto connected = read(voice::dmCallConnectedProvider);
        connected && connected->channelId == conversationId_)
        d.since = connected->connectedAtMonoMs;
    d.face = callFaceOf(d.sharing, d.peerStreams, d.peerCamera, d.ownCamera);
    const bool wide = width() > height();
    d.landscape = (d.face == CallFace::video || d.face == CallFace::stream) && (wide || fullscreen_);
    d.stageLabel = d.face != CallFace::video && !d.peerCamera && !d.ownCamera ? tr.t("call.stage.audio")
                                                                              : tr.t("call.stage.video");
    d.main = mainViewOf(d.peerCamera, d.ownCamera, swapped_);
    d.noCamera = noCameraListed(container());
    const auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    d.key = QStringList{QString::number(int(d.face)),
                        b(d.landscape),
                        d.peerName,
                        b(d.peerSpeaking),
                        b(d.peerCamera),
                        b(d.ownCamera),
                        b(d.ownFront),
                        b(d.muted),
                        b(d.deafened),
                        b(d.main.showsPeer),
                        d.sharePreset.value_or(QString()),
                        QString::number(d.shareFps.value_or(0)),
                        QString::number(d.since.value_or(0)),
                        b(d.noCamera),
                        d.stageLabel,
                        d.peerId.value_or(QString()),
                        QString::number(viewersOf(container(), d.peerId, 1)),
                        QString::number(viewersOf(container(), d.selfId, 0)),
                        b(followedTransport() != nullptr)}
                .join(QLatin1Char('|'));
    return d;
}

void DmCallScreenMobile::refresh() {
    followTransport();
    const VoiceUiState s = read(voice::voiceControllerProvider);
    // The end of the call closes the page; a move to another call does not.
    if (!activeCallOf(s)) {
        if (hadCall_ && onCallEnded) {
            hadCall_ = false;
            onCallEnded();
        }
        return;
    }
    hadCall_ = true;
    Derived d = derive();
    swapped_ = d.face == CallFace::video || d.landscape ? d.main.swapped : swapped_;
    const bool tapToHide = d.landscape || d.face == CallFace::video;
    if (tapToHide != tapToHide_) {
        tapToHide_ = tapToHide;
        if (!tapToHide_) setControlsVisible(true);
    }
    const bool autoHide = d.landscape && d.face == CallFace::stream;
    if (autoHide != autoHide_) {
        autoHide_ = autoHide;
        if (autoHide_) {
            armHide();
        } else {
            stopHide();
            setControlsVisible(true);
        }
    }
    face_ = d.face;
    landscape_ = d.landscape;
    // Watching the peer's stream starts by itself.
    if (d.peerStreams && d.peer && !watchingStreamOf(s, d.peer->userId)) {
        const QString id = d.peer->userId;
        QPointer<DmCallScreenMobile> self(this);
        ui::afterNextFrame(this, [self, id] {
            if (self) controllerOf(self->container()).watchStream(id);
        });
    }
    if (takeKey(d.key)) rebuild(d);
    placePip(d);
    applyControls();
}

void DmCallScreenMobile::rebuild(const Derived& d) {
    dropBody(false);
    controls_ = nullptr;
    swapHint_ = nullptr;
    if (d.landscape)
        showBody(makeLandscapeFace(d));
    else if (d.face == CallFace::video)
        showBody(makeVideoFace(d));
    else if (d.face == CallFace::stream)
        showBody(makeStreamFace(d));
    else if (d.face == CallFace::sharing)
        showBody(makeSharingFace(d));
    else
        showBody(makeAudioFace(d));
    pip_->raise();
    if (swapHint_) swapHint_->raise();
}

void DmCallScreenMobile::placePip(const Derived& d) {
    const bool video = d.face == CallFace::video && !d.landscape;
    const bool landscapeVideo = d.landscape && d.face == CallFace::video;
    pipWanted_ = video || landscapeVideo;
    if (!pipWanted_) return;
    // The PiP shows the side the main view does not.
    auto* transport = followedTransport();
    const bool pipPeer = !d.main.showsPeer;
    const std::optional<QString> who = pipPeer ? d.peerId : d.selfId;
    std::shared_ptr<voice::VideoFrameSource> frames;
    if (transport && who && (pipPeer ? d.peerCamera : d.ownCamera))
        frames = voice::videoFramesOf(*transport, *who, voice::VoiceVideoKind::camera);
    const i18n::Translator tr = read(i18n::translatorProvider);
    const QString name = pipPeer ? d.peerName : tr.t("call.stage.you");
    // The PiP's side muted: the peer's own flag, or the user's.
    const bool muted = pipPeer ? d.peer && d.peer->muted : d.muted;
    Pip::Glass glass;
    glass.peer = pipPeer;
    glass.label = pipPeer ? d.peerName : tr.t("call.stage.you");
    glass.userId = pipPeer ? d.peerId.value_or(QString()) : d.selfId.value_or(QString());
    glass.avatarUrl =
        pipPeer ? avatarUrlOf(container(), d.peer ? d.peer->avatarId : std::nullopt) : QString();
    glass.letters = d.selfName.left(1).toUpper();
    glass.speaking = d.peerSpeaking;
    if (video) {
        pip_->setFixedSize(PageM::pipWidth, PageM::pipHeight);
        pip_->set(frames, !pipPeer && d.ownFront, name, PageM::pipRadius, muted, glass);
        pip_->placement().setArea(QRectF(rect()), PageM::pipTop, PageM::pipBottom);
    } else {
        pip_->setFixedSize(PageM::pipLandscapeWidth, PageM::pipLandscapeHeight);
        pip_->set(frames, !pipPeer && d.ownFront, name, PageM::pipLandscapeRadius, muted, glass);
        pip_->placement().setArea(QRectF(rect()), PageM::pipLandscapeTop, PageM::pipLandscapeBottom);
    }
    pip_->placement().place();
    pip_->raise();
}

bool DmCallScreenMobile::holdsControls() const {
    return pip_->dragging();
}

void DmCallScreenMobile::applyControls() {
    const bool visible = controlsVisible();
    const bool pipShown = pipWanted_ && visible;
    if (!controls_) {
        pip_->setVisible(pipShown);
        return;
    }
    // The controls layer (and the PiP in it) fades in and out; hidden, it takes no taps. The opacity effect
    // stands only while a fade runs.
    const double target = visible ? 1.0 : 0.0;
    controls_->setEnabled(visible);
    if (visible) pip_->setVisible(pipShown);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(controls_->graphicsEffect());
    if (!effect) {
        if (controls_->isVisibleTo(this) == visible) {
            if (!visible) pip_->hide();
            return;
        }
        effect = new QGraphicsOpacityEffect(controls_);
        effect->setOpacity(visible ? 0.0 : 1.0);
        controls_->setGraphicsEffect(effect);
    }
    controls_->show();
    if (controlsFade_->running() && fadeTarget_ == target) return;
    fadeTarget_ = target;
    controlsFade_->start(effect->opacity(), target, std::chrono::milliseconds(PageM::controlsFadeMs));
}

void DmCallScreenMobile::toggleControls() {
    if (!tapToHide_) return;
    flipControls(autoHide_);
}

void DmCallScreenMobile::leave() {
    controllerOf(container()).leaveChannel();
}

void DmCallScreenMobile::setUnlockToLeave(std::shared_ptr<platform::CallBridge> bridge) {
    unlockBridge_ = std::move(bridge);
    canLeave_ = false;
}

void DmCallScreenMobile::back() {
    if (unlockBridge_ && !canLeave_) {
        askUnlock();
        return;
    }
    if (onBack) onBack();
}

void DmCallScreenMobile::askUnlock() {
    // One request at a time; a refused or failed one leaves the page open, and the next way back asks again.
    if (unlockAsking_) return;
    unlockAsking_ = true;
    const std::shared_ptr<platform::CallBridge> bridge = unlockBridge_;
    QPointer<DmCallScreenMobile> self(this);
    auto ask = [](std::shared_ptr<platform::CallBridge> bridge,
                  QPointer<DmCallScreenMobile> self) -> QCoro::Task<> {
        bool unlocked = false;
        try {
            auto unlocking = bridge->unlock();
            unlocked = co_await std::move(unlocking);
        } catch (...) {
            unlocked = false;
        }
        if (!self) co_return;
        self->unlockAsking_ = false;
        if (!unlocked) co_return;
        self->canLeave_ = true;
        if (self->onBack) self->onBack();
    };
    state::spawnFor(this)(ask(bridge, self), QStringLiteral("call.unlockToLeave"));
}

void DmCallScreenMobile::exitFullscreen() {
    if (fullscreen_) {
        fullscreen_ = false;
        rebuildAnew();
        return;
    }
    back();
}

void DmCallScreenMobile::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ui::tokensOf(this).bg);
}

void DmCallScreenMobile::maybeShowSwapHint() {
    if (!swapHint_) return;
    auto& prefs = platform::Preferences::instance();
    if (prefs.flag(QStringLiteral("voice.pip.swapHintShown")).value_or(false)) {
        swapHint_->hide();
        return;
    }
    prefs.setFlag(QStringLiteral("voice.pip.swapHintShown"), true);
    swapHint_->show();
    hintTimer_->start(std::chrono::seconds(3));
}

// ---- pieces

QWidget* DmCallScreenMobile::makeHeader(const Derived& d, bool light, int margin, bool flipGlyph) {
    const ui::Tokens& t = ui::tokensOf(this);
    const QColor ink = light ? kPlateInk : t.text;
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("mobile-call-header"));
    header->setFixedHeight(PageM::headerHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(margin, 0, margin, 0);
    row->setSpacing(0);
    QPointer<DmCallScreenMobile> self(this);
    auto* backButton = phoneCallButton(header, QStringLiteral("mobile-call-back"), ui::AppIconName::caretDown,
                                       PageM::headerIcon, PageM::headerButton, PageM::headerButton,
                                       Qt::transparent, ink, [self] {
                                           if (self) self->back();
                                       });
    row->addWidget(backButton);
    auto* clock = new DmStageClock(QStringLiteral("mobile-call-clock"), PageM::headerClockText, true, header);
    clock->set(d.stageLabel, d.since);
    row->addWidget(clock, 1, Qt::AlignVCenter);
    if (flipGlyph) {
        state::ProviderContainer* graph = &container();
        row->addWidget(phoneCallButton(
            header, QStringLiteral("mobile-call-flip"), ui::AppIconName::cameraRotate, PageM::headerIcon,
            PageM::headerButton, PageM::headerButton, Qt::transparent, ink, [graph] {
                spawnCallStep(
                    *graph, [](voice::VoiceController& voice) { return voice.flipCamera(); },
                    QStringLiteral("call.camera.flip"));
            }));
    } else {
        row->addSpacing(PageM::headerButton);
    }
    return header;
}

namespace {

struct CircleSpec {
    QString key;
    ui::AppIconName icon;
    QColor fill, ink;
    std::function<void()> action;
    QString label;
    int iconSize = PageM::circleIcon;
    int width = PageM::circle;
};

}  // namespace

// The controls every set shares: microphone (off while deafened), sound, camera, screen, chat, hang up.
namespace {

struct ControlLook {
    QColor plain, plainInk, danger, dangerInk, accent, accentInk;
};

CircleSpec micSpec(state::ProviderContainer* graph, bool muted, bool deafened, const ControlLook& look,
                   const i18n::Translator& tr) {
    return {QStringLiteral("mobile-call-mic"),
            muted ? ui::AppIconName::micSlashFill : ui::AppIconName::mic,
            muted ? look.danger : look.plain,
            muted ? look.dangerInk : look.plainInk,
            deafened ? std::function<void()>() : [graph] { controllerOf(*graph).toggleMute(); },
            tr.t("mobile.call.mic")};
}

CircleSpec soundSpec(state::ProviderContainer* graph, bool deafened, const ControlLook& look,
                     const i18n::Translator& tr) {
    return {QStringLiteral("mobile-call-speaker"),
            deafened ? ui::AppIconName::speakerSlash : ui::AppIconName::headphones,
            deafened ? look.danger : look.plain,
            deafened ? look.dangerInk : look.plainInk,
            [graph] { controllerOf(*graph).toggleDeafen(); },
            tr.t("mobile.call.sound")};
}

CircleSpec cameraSpec(state::ProviderContainer* graph, QWidget* from, bool on, bool disabled,
                      const ControlLook& look, const i18n::Translator& tr) {
    QPointer<QWidget> self(from);
    return {QStringLiteral("mobile-call-camera"),
            on ? ui::AppIconName::videoCameraFill : ui::AppIconName::videoCamera,
            on ? look.accent : look.plain,
            on ? look.accentInk : look.plainInk,
            disabled ? std::function<void()>()
                     : [graph, self] {
                           if (self) shell_slots::openShell(shell_slots::ShellOpener::cameraOn, *graph, self);
                       },
            tr.t("mobile.call.camera")};
}

void startPhoneShare(state::ProviderContainer& graph, const i18n::Translator& tr) {
    voice::ScreenShareSource source;
    source.type = QStringLiteral("screen");
    source.title = tr.t("voice.share.phoneScreen");
    spawnCallStep(
        graph, [&source](voice::VoiceController& voice) { return voice.startScreenShare(source); },
        QStringLiteral("call.share.start"));
}

CircleSpec hangUpSpec(std::function<void()> leave, const ControlLook& look, const i18n::Translator& tr) {
    return {QStringLiteral("mobile-call-hangup"),
            ui::AppIconName::phoneSlashFill,
            look.danger,
            look.dangerInk,
            std::move(leave),
            tr.t("mobile.call.end"),
            PageM::hangUpIcon};
}

QWidget* circleRow(const std::vector<CircleSpec>& specs, int size, int gap) {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(gap);
    row->addStretch(1);
    for (const CircleSpec& c : specs)
        row->addWidget(
            phoneCallButton(holder, c.key, c.icon, c.iconSize, c.width == PageM::circle ? size : c.width,
                            size, c.fill, c.ink, c.action, c.label),
            0, Qt::AlignTop);
    row->addStretch(1);
    return holder;
}

ControlLook groundLook(const ui::Tokens& t) {
    return {t.step(800), t.text, ui::tint(t.danger, 0.18), t.danger, ui::tint(t.accent, 0.18), t.accent200};
}

ControlLook videoLook(const ui::Tokens& t) {
    return {
        kPlateFill,       kPlateInk, ui::tint(t.danger, 0.85), QColor(Qt::white), ui::tint(t.accent, 0.85),
        QColor(Qt::white)};
}

}  // namespace

QWidget* DmCallScreenMobile::makeMainControls(const Derived& d) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const ui::Tokens& t = ui::tokensOf(this);
    const ControlLook look = groundLook(t);
    state::ProviderContainer* graph = &container();
    QPointer<DmCallScreenMobile> self(this);
    CircleSpec screen{QStringLiteral("mobile-call-screen"),
                      d.sharing ? ui::AppIconName::monitorArrowUpFill : ui::AppIconName::monitorArrowUp,
                      d.sharing ? look.accent : look.plain,
                      d.sharing ? look.accentInk : look.plainInk,
                      [graph, sharing = d.sharing, tr] {
                          if (sharing)
                              spawnCallStep(
                                  *graph,
                                  [](voice::VoiceController& voice) { return voice.stopScreenShare(); },
                                  QStringLiteral("call.share.stop"));
                          else
                              startPhoneShare(*graph, tr);
                      },
                      tr.t("mobile.call.screen")};
    CircleSpec chat{QStringLiteral("mobile-call-chat"),
                    ui::AppIconName::chatTeardropText,
                    look.plain,
                    look.plainInk,
                    [self] {
                        if (self) self->back();
                    },
                    tr.t("mobile.call.chat")};
    const std::vector<CircleSpec> specs{micSpec(graph, d.muted, d.deafened, look, tr), screen,
                                        soundSpec(graph, d.deafened, look, tr),
                                        cameraSpec(graph, this, d.ownCamera, d.noCamera, look, tr), chat};
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(PageM::circleSpacing);
    row->addStretch(1);
    for (const CircleSpec& c : specs) {
        // Five columns stand in a 360-wide phone.
        auto* column = new QWidget(holder);
        column->setFixedWidth(PageM::mainColumn);
        auto* box = new QVBoxLayout(column);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(PageM::mainLabelGap);
        box->addWidget(phoneCallButton(column, c.key, c.icon, PageM::mainIcon, PageM::mainColumn,
                                       PageM::mainColumn, c.fill, c.ink, c.action, c.label),
                       0, Qt::AlignHCenter);
        auto* label =
            phoneCallText(c.label, PageM::mainLabelText, 400, t.step(300), column, Qt::AlignHCenter);
        label->setObjectName(c.key + QStringLiteral("-label"));
        box->addWidget(label);
        row->addWidget(column, 0, Qt::AlignTop);
    }
    row->addStretch(1);
    return holder;
}

QWidget* DmCallScreenMobile::makeVideoControls(const Derived& d) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const ControlLook look = videoLook(ui::tokensOf(this));
    state::ProviderContainer* graph = &container();
    QPointer<DmCallScreenMobile> self(this);
    CircleSpec screen{QStringLiteral("mobile-call-screen"),
                      ui::AppIconName::monitorArrowUp,
                      look.plain,
                      look.plainInk,
                      [graph, tr] { startPhoneShare(*graph, tr); },
                      tr.t("mobile.call.screen")};
    return circleRow({micSpec(graph, d.muted, d.deafened, look, tr),
                      cameraSpec(graph, this, d.ownCamera, d.noCamera, look, tr),
                      soundSpec(graph, d.deafened, look, tr), screen,
                      hangUpSpec(
                          [self] {
                              if (self) self->leave();
                          },
                          look, tr)},
                     PageM::circle, PageM::circleSpacing);
}

QWidget* DmCallScreenMobile::makeWatchControls(const Derived& d, bool sharing) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const ControlLook look = groundLook(ui::tokensOf(this));
    state::ProviderContainer* graph = &container();
    QPointer<DmCallScreenMobile> self(this);
    std::vector<CircleSpec> specs{micSpec(graph, d.muted, d.deafened, look, tr),
                                  soundSpec(graph, d.deafened, look, tr)};
    if (sharing)
        specs.push_back({QStringLiteral("mobile-call-screen"), ui::AppIconName::monitorArrowUpFill,
                         look.accent, look.accentInk,
                         [graph] {
                             spawnCallStep(
                                 *graph,
                                 [](voice::VoiceController& voice) { return voice.stopScreenShare(); },
                                 QStringLiteral("call.share.stop"));
                         },
                         tr.t("mobile.call.stop")});
    else
        specs.push_back({QStringLiteral("mobile-call-chat"), ui::AppIconName::chatTeardropText, look.plain,
                         look.plainInk,
                         [self] {
                             if (self) self->back();
                         },
                         tr.t("mobile.call.chat")});
    specs.push_back(hangUpSpec(
        [self] {
            if (self) self->leave();
        },
        look, tr));
    return circleRow(specs, PageM::circle, PageM::circleSpacing);
}

QWidget* DmCallScreenMobile::makeLandscapeControls(const Derived& d) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const ui::Tokens& t = ui::tokensOf(this);
    state::ProviderContainer* graph = &container();
    QPointer<DmCallScreenMobile> self(this);
    const ControlLook look{Qt::transparent, QColor(Qt::white),        Qt::transparent,
                           t.danger,        ui::tint(t.accent, 0.85), QColor(Qt::white)};
    std::vector<CircleSpec> specs{micSpec(graph, d.muted, d.deafened, look, tr),
                                  soundSpec(graph, d.deafened, look, tr)};
    if (d.face == CallFace::stream) {
        specs.push_back({QStringLiteral("mobile-call-chat"), ui::AppIconName::chatTeardropText, look.plain,
                         look.plainInk,
                         [self] {
                             if (self) self->back();
                         },
                         tr.t("mobile.call.chat")});
        specs.push_back({QStringLiteral("mobile-call-corners-in"), ui::AppIconName::cornersIn, look.plain,
                         look.plainInk,
                         [self] {
                             if (self) self->exitFullscreen();
                         },
                         tr.t("mobile.call.exitFullscreen")});
    } else {
        // Always enabled here: the camera action itself stands back without a camera.
        specs.push_back(cameraSpec(graph, this, d.ownCamera, false, look, tr));
        specs.push_back({QStringLiteral("mobile-call-screen"), ui::AppIconName::monitorArrowUp, look.plain,
                         look.plainInk, [graph, tr] { startPhoneShare(*graph, tr); },
                         tr.t("mobile.call.screen")});
    }
    auto* capsule =
        new ScrimPill(QStringLiteral("mobile-call-landscape-controls"), PageM::capsuleHeight, nullptr);
    capsule->row()->setContentsMargins(PageM::capsulePadding, PageM::capsulePadding, PageM::capsulePadding,
                                       PageM::capsulePadding);
    capsule->row()->setSpacing(PageM::capsuleSpacing);
    for (const CircleSpec& c : specs)
        capsule->add(phoneCallButton(capsule, c.key, c.icon, PageM::capsuleIcon, PageM::capsuleButton,
                                     PageM::capsuleButton, c.fill, c.ink, c.action, c.label));
    auto* divider = new QWidget(capsule);
    divider->setFixedSize(1, PageM::capsuleDividerHeight);
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 255, 60));
    divider->setPalette(pal);
    capsule->add(divider);
    capsule->add(phoneCallButton(
        capsule, QStringLiteral("mobile-call-hangup"), ui::AppIconName::phoneSlashFill,
        PageM::capsuleHangUpIcon, PageM::capsuleHangUpWidth, PageM::capsuleButton, ui::tint(t.danger, 0.85),
        QColor(Qt::white),
        [self] {
            if (self) self->leave();
        },
        tr.t("mobile.call.end")));
    capsule->adjustSize();
    return capsule;
}

// ---- the faces

std::pair<QWidget*, QVBoxLayout*> DmCallScreenMobile::portraitFace(const Derived& d, const QString& key,
                                                                   int headerMargin, int bottom) {
    auto* face = new QWidget(this);
    face->setObjectName(key);
    auto* column = new QVBoxLayout(face);
    column->setContentsMargins(0, PageM::faceTop, 0, bottom);
    column->setSpacing(0);
    column->addWidget(makeHeader(d, false, headerMargin, false));
    column->addWidget(new voice::AfkBanner(voice::AfkBanner::Form::banner, face));
    return {face, column};
}

QWidget* DmCallScreenMobile::makeAudioFace(const Derived& d) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const ui::Tokens& t = ui::tokensOf(this);
    auto [face, column] =
        portraitFace(d, QStringLiteral("mobile-call-face-audio"), PageM::audioHeaderSide, PageM::audioBottom);
    column->addSpacing(PageM::audioPeerTop);
    // The peer: a 128 avatar in a ring that pulses while they speak, the name, the speaking bars.
    auto* frame = new QWidget(face);
    frame->setObjectName(d.peerSpeaking ? QStringLiteral("mobile-call-peer-speaking")
                                        : QStringLiteral("mobile-call-peer"));
    frame->setFixedSize(PageM::peerAvatar + 2 * PageM::peerInset, PageM::peerAvatar + 2 * PageM::peerInset);
    ui::AvatarSpec spec;
    spec.size = PageM::peerAvatar;
    spec.name = d.peerName;
    spec.userId = d.peerId.value_or(QString());
    spec.imageUrl = avatarUrlOf(container(), d.peer ? d.peer->avatarId : std::nullopt);
    spec.speaking = d.peerSpeaking;
    auto* avatar = new ui::Avatar(spec, frame);
    avatar->move(PageM::peerInset, PageM::peerInset);
    if (d.peerSpeaking) {
        auto* pulse = new ui::PulseRing(frame, t.accent);  // owned by the frame
        pulse->setActive(true);
    }
    column->addWidget(frame, 0, Qt::AlignHCenter);
    column->addSpacing(PageM::peerNameTop);
    auto* name = phoneCallText(d.peerName, PageM::peerNameText, 500, t.text, face, Qt::AlignHCenter);
    name->setObjectName(QStringLiteral("mobile-call-peer-name"));
    column->addWidget(name);
    column->addSpacing(PageM::peerBarsTop);
    auto* barsHolder = new QWidget(face);
    barsHolder->setFixedHeight(PageM::peerBarsHeight);
    auto* barsRow = new QHBoxLayout(barsHolder);
    barsRow->setContentsMargins(0, 0, 0, 0);
    if (d.peerSpeaking) {
        auto* bars = new ui::SpeakingBars(t.accent, PageM::peerBarsHeight, PageM::peerBarWidth,
                                          PageM::peerBarGap, barsHolder);
        bars->setObjectName(QStringLiteral("mobile-call-speaking-bars"));
        barsRow->addWidget(bars, 0, Qt::AlignHCenter);
    }
    column->addWidget(barsHolder);
    column->addStretch(1);
    column->addWidget(
        new MobilePttHold(QMargins(PageM::audioHoldSide, 0, PageM::audioHoldSide, PageM::holdBottom), face));
    column->addWidget(makeMainControls(d));
    column->addSpacing(PageM::endTop);
    // The end-call bar.
    auto* endHolder = new QWidget(face);
    auto* endRow = new QHBoxLayout(endHolder);
    endRow->setContentsMargins(PageM::endSide, 0, PageM::endSide, 0);
    QPointer<DmCallScreenMobile> self(this);
    auto* end = new ui::ChromeButton(endHolder);
    end->setObjectName(QStringLiteral("mobile-call-end"));
    end->setMinimumHeight(PageM::endHeight);
    end->setRadius(PageM::endRadius);
    end->setBackground(ui::tint(t.danger, 0.18));
    end->setBorderColor(ui::tint(t.danger, 0.4));
    end->setOnTap([self] {
        if (self) self->leave();
    });
    auto* endLine = new QWidget(end);
    auto* endBox = new QHBoxLayout(endLine);
    endBox->setContentsMargins(0, 0, 0, 0);
    endBox->setSpacing(PageM::endSpacing);
    auto* endIcon = new ui::AppIcon(ui::AppIconName::phoneSlashFill, PageM::endIcon, t.danger, endLine);
    endIcon->setFixedSize(PageM::endIcon, PageM::endIcon);
    endBox->addWidget(endIcon);
    endBox->addWidget(phoneCallText(tr.t("mobile.call.end"), PageM::endText, 500, t.danger, endLine));
    end->contentLayout()->addWidget(endLine, 0, Qt::AlignCenter);
    endRow->addWidget(end);
    column->addWidget(endHolder);
    // The own tile over the body's top right: the camera, or the own initial; muted, a badge at its corner.
    auto* ownTile =
        new SelfPip(d.selfName, d.muted, tr.t("call.stage.you"),
                    ownCameraFrames(followedTransport(), d.selfId, d.ownCamera), d.ownFront, face);
    onResize(face, [ownTile](QSize size) {
        ownTile->move(size.width() - PageM::selfRight - PageM::selfTile,
                      PageM::faceTop + PageM::headerHeight + PageM::selfBelowHeader);
    });
    ownTile->raise();
    return face;
}

QWidget* DmCallScreenMobile::makeVideoFace(const Derived& d) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* face = new Placed(this);
    face->setObjectName(QStringLiteral("mobile-call-face-video"));
    face->ground = QColor(Qt::black);
    auto* transport = followedTransport();
    const std::optional<QString> mainUser = d.main.showsPeer ? d.peerId : d.selfId;
    const bool hasMain = d.main.showsPeer ? d.peerCamera : d.ownCamera;
    QWidget* picture =
        mainPicture(hasMain ? transport : nullptr, mainUser, voice::VoiceVideoKind::camera,
                    !d.main.showsPeer && d.ownFront, !d.main.showsPeer, tr.t("voice.stream.waiting"), face);
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* scrims = new Scrims(0.45, 0.18, 0.55, 0.70, face);
    auto* controls = new Placed(face);
    controls->setObjectName(QStringLiteral("mobile-call-controls"));
    controls_ = controls;
    QPointer<DmCallScreenMobile> self(this);
    controls->onTap = face->onTap = [self] {
        if (self) self->toggleControls();
    };
    auto* header = makeHeader(d, true, 0, d.ownCamera);
    header->setParent(controls);
    const QString label =
        d.main.showsPeer ? d.peerName : d.selfName + QStringLiteral(" · ") + tr.t("call.stage.you");
    auto* namePill = new ScrimPill(QStringLiteral("mobile-call-name-pill"), PageM::namePillHeight, controls);
    namePill->add(phoneCallText(label, PageM::namePillText, 500, kPlateInk, namePill));
    const bool mainSpeaking = d.main.showsPeer && d.peerSpeaking;
    if (mainSpeaking)
        namePill->add(new ui::SpeakingBars(ui::tokensOf(this).accent, PageM::namePillBarsHeight,
                                           PageM::namePillBarWidth, PageM::namePillBarGap, namePill));
    namePill->adjustSize();
    auto* buttons = makeVideoControls(d);
    buttons->setParent(controls);
    auto* hold =
        new MobilePttHold(QMargins(PageM::holdSide, 0, PageM::holdSide, PageM::videoHoldBottom), controls);
    auto* hint = new ScrimPill(QStringLiteral("mobile-call-swap-hint"), PageM::hintHeight, this);
    auto* hand =
        new ui::AppIcon(ui::AppIconName::handPointing, PageM::hintIcon, QColor(255, 255, 255, 204), hint);
    hand->setFixedSize(PageM::hintIcon, PageM::hintIcon);
    hint->row()->setSpacing(PageM::hintSpacing);
    hint->add(hand);
    hint->add(
        phoneCallText(tr.t("mobile.call.swapHint"), PageM::hintText, 400, QColor(255, 255, 255, 204), hint));
    hint->adjustSize();
    hint->hide();
    swapHint_ = hint;
    face->place = [picture, scrims, controls](QSize size) {
        picture->setGeometry(QRect(QPoint(), size));
        scrims->setGeometry(QRect(QPoint(), size));
        controls->setGeometry(QRect(QPoint(), size));
    };
    controls->place = [header, namePill, buttons, hold, hint, self](QSize size) {
        header->setGeometry(PageM::videoHeaderSide, PageM::videoHeaderTop,
                            size.width() - 2 * PageM::videoHeaderSide, PageM::headerHeight);
        const int h = buttons->sizeHint().height();
        buttons->setGeometry(0, size.height() - PageM::videoButtonsBottom - h, size.width(), h);
        const int holdHeight = hold->isVisibleTo(hold->parentWidget()) ? hold->height() : 0;
        hold->setGeometry(0, buttons->y() - holdHeight, size.width(), holdHeight);
        namePill->move(PageM::namePillSide,
                       size.height() - PageM::namePillBottom - holdHeight - namePill->height());
        if (self)
            hint->move((size.width() - hint->width()) / 2,
                       size.height() - PageM::hintBottom - hint->height());
    };
    QPointer<QWidget> hintGuard(hint);
    ui::afterNextFrame(this, [self, hintGuard] {
        if (self && hintGuard && self->swapHint_ == hintGuard) self->maybeShowSwapHint();
    });
    return face;
}

QWidget* DmCallScreenMobile::makeStreamFace(const Derived& d) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const ui::Tokens& t = ui::tokensOf(this);
    auto [face, column] = portraitFace(d, QStringLiteral("mobile-call-face-stream"), 0, PageM::streamBottom);
    column->addSpacing(PageM::streamBoxTop);
    auto* box = new Placed(face);
    box->setObjectName(QStringLiteral("mobile-call-stream-box"));
    box->ground = QColor(0x0B, 0x0C, 0x0E);
    QWidget* picture = mainPicture(followedTransport(), d.peerId, voice::VoiceVideoKind::screen, false, false,
                                   tr.t("voice.stream.waiting"), box);
    auto* live = new ScrimPill(QStringLiteral("mobile-call-live-pill"), PageM::smallPillHeight, box);
    live->add(new LiveDot(live));
    live->add(phoneCallText(tr.t("mobile.call.live"), PageM::smallPillText, 600, kPlateInk, live));
    live->adjustSize();
    auto* eye = new ScrimPill(QStringLiteral("mobile-call-watching"), PageM::smallPillHeight, box);
    auto* eyeIcon = new ui::AppIcon(ui::AppIconName::eye, PageM::smallPillIcon, kPlateInk, eye);
    eyeIcon->setFixedSize(PageM::smallPillIcon, PageM::smallPillIcon);
    eye->add(eyeIcon);
    eye->add(phoneCallText(tr.t("mobile.call.watching"), PageM::smallPillText, 400, kPlateInk, eye));
    eye->adjustSize();
    auto* whose = new ScrimPill(QStringLiteral("mobile-call-screen-of"), PageM::screenOfHeight, box);
    auto* screenIcon =
        new ui::AppIcon(ui::AppIconName::monitorArrowUpFill, PageM::screenOfIcon, t.accent, whose);
    screenIcon->setFixedSize(PageM::screenOfIcon, PageM::screenOfIcon);
    whose->add(screenIcon);
    whose->add(phoneCallText(tr.t("mobile.call.screenOf", {{"name", d.peerName}}), PageM::screenOfText, 500,
                             kPlateInk, whose));
    whose->adjustSize();
    QPointer<DmCallScreenMobile> self(this);
    auto* full = phoneCallButton(box, QStringLiteral("mobile-call-fullscreen"), ui::AppIconName::cornersOut,
                                 PageM::fullscreenIcon, PageM::fullscreenButton, PageM::fullscreenButton,
                                 kPlateFill, kPlateInk, [self] {
                                     if (!self) return;
                                     self->fullscreen_ = true;
                                     self->rebuildAnew();
                                 });
    full->setRadius(PageM::squareRadius);
    box->place = [picture, live, eye, whose, full](QSize size) {
        picture->setGeometry(QRect(QPoint(), size));
        const int in = PageM::streamInset;
        live->move(in, in);
        eye->move(size.width() - in - eye->width(), in);
        whose->move(in, size.height() - in - whose->height());
        full->move(size.width() - in - full->width(), size.height() - in - full->height());
    };
    box->setMinimumHeight(PageM::streamBoxMinHeight);
    column->addWidget(box);
    column->addSpacing(PageM::rotateTop);
    auto* hint = new QWidget(face);
    auto* hintRow = new QHBoxLayout(hint);
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->setSpacing(PageM::rotateSpacing);
    hintRow->addStretch(1);
    auto* rotate = new ui::AppIcon(ui::AppIconName::deviceRotate, PageM::rotateIcon, t.step(300), hint);
    rotate->setFixedSize(PageM::rotateIcon, PageM::rotateIcon);
    hintRow->addWidget(rotate);
    hintRow->addWidget(
        phoneCallText(tr.t("mobile.call.rotateHint"), PageM::rotateText, 400, t.step(300), hint));
    hintRow->addStretch(1);
    column->addWidget(hint);
    column->addStretch(1);
    column->addWidget(
        new MobilePttHold(QMargins(PageM::holdSide, 0, PageM::holdSide, PageM::holdBottom), face));
    column->addWidget(makeWatchControls(d, false));
    // The box keeps 16:9 of the page's width.
    onResize(face, [box](QSize size) { box->setFixedHeight(size.width() * 9 / 16); });
    return face;
}

QWidget* DmCallScreenMobile::makeSharingFace(const Derived& d) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const ui::Tokens& t = ui::tokensOf(this);
    auto [face, column] = portraitFace(d, QStringLiteral("mobile-call-face-sharing"), 0, PageM::streamBottom);
    column->addStretch(1);
    auto* badge = new Placed(face);
    badge->setFixedSize(PageM::shareBadge, PageM::shareBadge);
    struct Round : QObject {
        QWidget* w;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() != QEvent::Paint) return false;
            QPainter p(w);
            p.setRenderHint(QPainter::Antialiasing);
            const ui::Tokens& t = ui::tokensOf(w);
            p.setPen(QPen(ui::tint(t.accent, 0.5), 1));
            p.setBrush(ui::tint(t.accent, 0.18));
            p.drawEllipse(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5));
            return false;
        }
    };
    auto* round = new Round;
    round->w = badge;
    round->setParent(badge);
    badge->installEventFilter(round);
    auto* badgeIcon =
        new ui::AppIcon(ui::AppIconName::monitorArrowUpFill, PageM::shareBadgeIcon, t.accent200, badge);
    const int iconAt = (PageM::shareBadge - PageM::shareBadgeIcon) / 2;
    badgeIcon->setGeometry(iconAt, iconAt, PageM::shareBadgeIcon, PageM::shareBadgeIcon);
    column->addWidget(badge, 0, Qt::AlignHCenter);
    column->addSpacing(PageM::shareGap);
    column->addWidget(phoneCallText(tr.t("mobile.call.sharingTitle"), PageM::shareTitleText, 500, t.text,
                                    face, Qt::AlignHCenter));
    column->addSpacing(PageM::shareGap);
    // The status line: live, the quality while known, who watches.
    QStringList parts{tr.t("mobile.call.sharingLive")};
    if (d.sharePreset && d.shareFps)
        parts << *d.sharePreset + QLatin1Char(' ') + QString::number(*d.shareFps);
    parts << (viewersOf(container(), d.selfId, 0) == 0
                  ? tr.t("mobile.call.sharingNobody")
                  : tr.t("mobile.call.sharingWatching", {{"name", d.peerName}}));
    auto* status = new QWidget(face);
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(PageM::shareStatusSpacing);
    statusRow->addStretch(1);
    statusRow->addWidget(new LiveDot(status), 0, Qt::AlignVCenter);
    auto* line =
        phoneCallText(parts.join(QStringLiteral(" · ")), PageM::shareStatusText, 400, t.step(300), status);
    line->setObjectName(QStringLiteral("mobile-call-sharing-live"));
    statusRow->addWidget(line);
    statusRow->addStretch(1);
    column->addWidget(status);
    column->addSpacing(PageM::shareGap);
    auto* pills = new QWidget(face);
    auto* pillRow = new QHBoxLayout(pills);
    pillRow->setContentsMargins(0, 0, 0, 0);
    pillRow->setSpacing(PageM::sharePillSpacing);
    pillRow->addStretch(1);
    state::ProviderContainer* graph = &container();
    QPointer<DmCallScreenMobile> self(this);
    const auto outline = [&](const QString& key, ui::AppIconName icon, const QString& text, QColor ink,
                             std::function<void()> action) {
        auto* b = new ui::ChromeButton(pills);
        b->setObjectName(key);
        b->setFixedHeight(PageM::sharePillHeight);
        b->setRadius(PageM::sharePillHeight / 2);
        b->setBorderColor(ui::tint(ink, 0.45));
        b->setBackground(ui::tint(ink, 0.08));
        b->setOnTap(std::move(action));
        auto* content = new QWidget(b);
        auto* box = new QHBoxLayout(content);
        box->setContentsMargins(PageM::sharePillSide, 0, PageM::sharePillSide, 0);
        box->setSpacing(PageM::sharePillIconGap);
        auto* glyph = new ui::AppIcon(icon, PageM::sharePillIcon, ink, content);
        glyph->setFixedSize(PageM::sharePillIcon, PageM::sharePillIcon);
        box->addWidget(glyph);
        box->addWidget(phoneCallText(text, PageM::sharePillText, 500, ink, content));
        b->contentLayout()->addWidget(content, 0, Qt::AlignCenter);
        pillRow->addWidget(b);
    };
    outline(QStringLiteral("mobile-call-stop-share"), ui::AppIconName::stopFill, tr.t("mobile.call.stop"),
            t.danger, [graph] {
                spawnCallStep(
                    *graph, [](voice::VoiceController& voice) { return voice.stopScreenShare(); },
                    QStringLiteral("call.share.stop"));
            });
    outline(QStringLiteral("mobile-call-reconfigure"), ui::AppIconName::gearSix,
            tr.t("mobile.call.reconfigure"), t.text, [graph, self] {
                if (self)
                    if (auto* from = self->findChild<QWidget*>(QStringLiteral("mobile-call-reconfigure")))
                        shell_slots::openShell(shell_slots::ShellOpener::screenShareSettings, *graph, from);
            });
    pillRow->addStretch(1);
    column->addWidget(pills);
    column->addSpacing(PageM::shareGap);
    auto* note = new ui::TextBox(
        tr.t("mobile.call.sharingNote"),
        [&] {
            ui::TextStyle s =
                ui::TextStyle::of(PageM::shareNoteText).lines(PageM::shareNoteLines).ink(t.step(400));
            s.align = Qt::AlignHCenter;
            return s;
        }(),
        face);
    note->setFixedSize(PageM::shareNoteWidth, PageM::shareNoteHeight);  // up to three lines
    column->addWidget(note, 0, Qt::AlignHCenter);
    column->addStretch(1);
    column->addWidget(
        new MobilePttHold(QMargins(PageM::holdSide, 0, PageM::holdSide, PageM::holdBottom), face));
    column->addWidget(makeWatchControls(d, true));
    return face;
}

QWidget* DmCallScreenMobile::makeLandscapeFace(const Derived& d) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const bool stream = d.face == CallFace::stream;
    auto* face = new Placed(this);
    face->setObjectName(QStringLiteral("mobile-call-face-landscape"));
    face->ground = QColor(Qt::black);
    auto* transport = followedTransport();
    QWidget* picture = nullptr;
    QPointer<DmCallScreenMobile> self(this);
    if (stream) {
        picture = mainPicture(transport, d.peerId, voice::VoiceVideoKind::screen, false, false,
                              tr.t("voice.stream.waiting"), face);
        // The shared screen zooms by a pinch, 1 to 5 times; a tap still toggles the controls.
        if (dynamic_cast<AdaptiveVideoBox*>(picture)) {
            auto* zoom = new PinchZoomView(face);
            zoom->setObjectName(QStringLiteral("mobile-call-zoom"));
            zoom->setContent(picture);
            zoom->onTap = [self] {
                if (self) self->toggleControls();
            };
            picture = zoom;
        }
    } else {
        const bool hasMain = d.main.showsPeer ? d.peerCamera : d.ownCamera;
        picture = mainPicture(hasMain ? transport : nullptr, d.main.showsPeer ? d.peerId : d.selfId,
                              voice::VoiceVideoKind::camera, !d.main.showsPeer && d.ownFront,
                              !d.main.showsPeer, tr.t("voice.stream.waiting"), face);
    }
    if (!dynamic_cast<PinchZoomView*>(picture)) picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* scrims = new Scrims(0.40, 0.22, 0.50, 0.68, face);
    auto* controls = new Placed(face);
    controls->setObjectName(QStringLiteral("mobile-call-controls"));
    controls_ = controls;
    controls->onTap = face->onTap = [self] {
        if (self) self->toggleControls();
    };
    auto* exit =
        phoneCallButton(controls, QStringLiteral("mobile-call-exit-fullscreen"), ui::AppIconName::caretLeft,
                        PageM::exitIcon, PageM::exitButton, PageM::exitButton, kPlateFill, kPlateInk, [self] {
                            if (self) self->exitFullscreen();
                        });
    exit->setRadius(PageM::squareRadius);
    auto* title =
        new ScrimPill(stream ? QStringLiteral("mobile-call-live-pill") : QStringLiteral("mobile-call-clock"),
                      PageM::titlePillHeight, controls);
    if (stream) title->add(new LiveDot(title));
    auto* clock =
        new DmStageClock(QStringLiteral("mobile-call-landscape-clock"), PageM::titleClockText, true, title);
    clock->set(stream ? tr.t("mobile.call.screenOf", {{"name", d.peerName}}) + QStringLiteral(" · ") +
                            tr.t("mobile.call.live")
                      : d.stageLabel,
               d.since);
    title->add(clock);
    title->adjustSize();
    QWidget* corner = nullptr;
    if (stream) {
        auto* viewers =
            new ScrimPill(QStringLiteral("mobile-call-viewers"), PageM::titlePillHeight, controls);
        auto* eye = new ui::AppIcon(ui::AppIconName::eye, PageM::smallPillIcon, kPlateInk, viewers);
        eye->setFixedSize(PageM::smallPillIcon, PageM::smallPillIcon);
        viewers->add(eye);
        viewers->add(phoneCallText(QString::number(viewersOf(container(), d.peerId, 1)), PageM::viewersText,
                                   500, kPlateInk, viewers));
        viewers->adjustSize();
        corner = viewers;
    } else if (d.ownCamera) {
        state::ProviderContainer* graph = &container();
        corner = phoneCallButton(
            controls, QStringLiteral("mobile-call-flip"), ui::AppIconName::cameraRotate, PageM::flipIcon,
            PageM::flipButton, PageM::flipButton, kPlateFill, kPlateInk, [graph] {
                spawnCallStep(
                    *graph, [](voice::VoiceController& voice) { return voice.flipCamera(); },
                    QStringLiteral("call.camera.flip"));
            });
    }
    ScrimPill* namePill = nullptr;
    if (!stream) {
        namePill = new ScrimPill(QStringLiteral("mobile-call-name-pill"), PageM::namePillHeight, controls);
        namePill->add(phoneCallText(
            d.main.showsPeer ? d.peerName : d.selfName + QStringLiteral(" · ") + tr.t("call.stage.you"),
            PageM::namePillText, 500, kPlateInk, namePill));
        namePill->adjustSize();
    }
    if (auto* zoom = dynamic_cast<PinchZoomView*>(picture)) controls->passPinchesTo(zoom);
    // Watching a stream, the own tile stands where the PiP would.
    QWidget* ownTile =
        stream ? selfVideoTile(d.selfName, tr.t("call.stage.you"), d.muted,
                               ownCameraFrames(transport, d.selfId, d.ownCamera), d.ownFront, controls)
               : nullptr;
    auto* capsule = makeLandscapeControls(d);
    capsule->setParent(controls);
    face->place = [picture, scrims, controls](QSize size) {
        picture->setGeometry(QRect(QPoint(), size));
        scrims->setGeometry(QRect(QPoint(), size));
        controls->setGeometry(QRect(QPoint(), size));
    };
    controls->place = [exit, title, corner, namePill, capsule, ownTile](QSize size) {
        if (ownTile)
            ownTile->move(size.width() - PageM::landscapeInset - ownTile->width(),
                          size.height() - PageM::landscapeTileBottom - ownTile->height());
        exit->move(PageM::landscapeInset, PageM::landscapeTop);
        title->move(PageM::landscapeInset + PageM::exitButton + PageM::titleGap,
                    PageM::landscapeTop + (PageM::exitButton - title->height()) / 2);
        if (corner) corner->move(size.width() - PageM::landscapeInset - corner->width(), PageM::cornerTop);
        if (namePill)
            namePill->move(PageM::landscapeInset,
                           size.height() - PageM::landscapeNameBottom - namePill->height());
        capsule->move((size.width() - capsule->width()) / 2,
                      size.height() - PageM::capsuleBottom - capsule->height());
    };
    return face;
}

// ---- opening

namespace {

// The page's layer: Escape (the system's back) is the page's own guarded way back.
class CallPageLayer : public ui::PageLayer {
public:
    CallPageLayer() : ui::PageLayer(QStringLiteral("dm-call-screen-mobile")) {}
    QPointer<DmCallScreenMobile> page;

    void back() override {
        if (page)
            page->back();
        else
            close();
    }
};

}  // namespace

ui::Layer* openAnsweredCallScreen(QWidget* context, const QString& conversationId, const QString& peerName,
                                  std::shared_ptr<platform::CallBridge> unlockToLeave) {
    if (!context || !ui::envOf(context).container()) return nullptr;
    ui::Env& env = ui::envOf(context);
    auto* layer = new CallPageLayer;
    env.layers().push(layer);  // first, so that the screen finds its window
    auto* page = new DmCallScreenMobile(conversationId, peerName, layer);
    layer->page = page;
    if (unlockToLeave) page->setUnlockToLeave(std::move(unlockToLeave));
    const QPointer<ui::Layer> guard(layer);
    page->onBack = [guard] {
        if (guard) guard->close();
    };
    page->onCallEnded = page->onBack;
    // The page fills the layer, which covers the window.
    auto* fill = new QVBoxLayout(layer);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(page);
    page->show();
    return layer;
}

}  // namespace talemo::calls
