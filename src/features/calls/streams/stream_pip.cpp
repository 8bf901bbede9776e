#include "features/calls/streams/stream_pip.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>
#include <memory>

#include "core/i18n/i18n_providers.h"
#include "core/net/rest/rest_client.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/calls/common/live_clock.h"
#include "features/calls/common/stream_video.h"
#include "features/calls/common/voice_marks.h"
#include "features/calls/streams/stream_pill.h"
#include "features/calls/streams/stream_screens_metrics.h"
#include "features/servers/server_display_names.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "features/voice/presence/voice_presence_state.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/voice_engine.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"

namespace talemo::calls {

const state::NotifierProvider<StreamPipCorner> streamPipCornerProvider("streamPipCornerProvider");

std::optional<StreamPipTarget> streamPipTarget(const voice::VoiceUiState& s, const view::ViewState& v) {
    if (!s.active || s.active->kind != voice::VoiceSurfaceKind::channel || !s.active->serverId)
        return std::nullopt;
    if (s.phase != voice::VoiceSessionPhase::joined && s.phase != voice::VoiceSessionPhase::switching)
        return std::nullopt;
    if (v.view == view::AppView::server && v.channelId == s.active->id) return std::nullopt;
    if (s.fullscreenStreamUserId) return std::nullopt;
    const voice::Roster* people = s.presence.rosterOf(s.active->id);
    if (!people) return std::nullopt;
    auto pick = [&](auto&& candidate) -> const contracts::VoiceParticipant* {
        const contracts::VoiceParticipant* first = nullptr;
        for (const auto& p : *people) {
            if (!candidate(p)) continue;
            if (s.focusedStreamUserId && p.userId == *s.focusedStreamUserId) return &p;
            if (!first) first = &p;
        }
        return first;
    };
    std::optional<StreamPipTarget> out;
    if (auto* live = pick(
            [&](const auto& p) { return p.streaming && s.presence.watchedStreamUserIds.contains(p.userId); }))
        out = StreamPipTarget{false, *live};
    else if (auto* ended = pick([&](const auto& p) {
                 return !p.streaming && s.presence.endedStreamUserIds.contains(p.userId);
             }))
        out = StreamPipTarget{true, *ended};
    if (out && s.poppedOutStreamUserId == out->participant.userId) return std::nullopt;
    return out;
}

QSize streamPipCardSize(int areaWidth) {
    using M = StreamPipMetrics;
    const int w = areaWidth >= M::wideAreaFrom ? M::wideWidth : M::narrowWidth;
    return {w, w * 9 / 16};
}

QPointF streamPipCornerOffset(QRectF area, QSizeF card, StreamPipCornerValue corner) {
    using M = StreamPipMetrics;
    const qreal x = corner.x < 0 ? area.left() + M::cornerSide : area.right() - card.width() - M::cornerSide;
    const qreal y =
        corner.y < 0 ? area.top() + M::cornerTop : area.bottom() - card.height() - M::cornerBottom;
    return {x, y};
}

QPointF streamPipClamp(QRectF area, QSizeF card, QPointF at) {
    const qreal maxX = std::clamp(area.right() - card.width(), area.left(), area.right());
    const qreal maxY = std::clamp(area.bottom() - card.height(), area.top(), area.bottom());
    return {std::clamp(at.x(), area.left(), maxX), std::clamp(at.y(), area.top(), maxY)};
}

StreamPipCornerValue streamPipSnap(QRectF area, QSizeF card, QPointF at) {
    const QPointF centre = at + QPointF(card.width() / 2, card.height() / 2);
    return {centre.x() >= area.center().x() ? 1 : -1, centre.y() >= area.center().y() ? 1 : -1};
}

// ---- the card

namespace {

// The name plate at the bottom left: the name cut to fit, then the live pill with its pulsing dot. It takes
// no clicks.
class PipPlate : public QWidget {
public:
    explicit PipPlate(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("stream-pip-name"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const QString& name() const { return name_; }
    void set(QString name, QString live) {
        name_ = std::move(name);
        if (!pill_ || live != liveText_) {
            delete pill_;
            liveText_ = std::move(live);
            pill_ = new VoiceLivePill(liveText_, std::nullopt, true, this);
            pill_->show();
        }
        place();
        update();
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        using M = StreamPipMetrics;
        const int plateW = pill_ ? std::min(width(), pill_->geometry().right() + 1 + M::plateLead) : width();
        p.setPen(QPen(QColor(255, 255, 255, 28), 1));
        p.setBrush(QColor::fromRgba(0xB80B0C0E));
        p.drawRoundedRect(QRectF(0.5, 0.5, plateW - 1, height() - 1), M::plateRadius, M::plateRadius);
        p.setFont(nameFont());
        p.setPen(QColor(0xFFF2F3F5));
        p.drawText(QRect(M::plateLead, 0, nameWidth(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(nameFont()).elidedText(name_, Qt::ElideRight, nameWidth()));
    }

private:
    QFont nameFont() const {
        return ui::fontFor(ui::TextStyle::of(StreamPipMetrics::plateNameSize).lines(1));
    }
    int pillWidth() const { return pill_ ? pill_->sizeHint().width() : 0; }
    // The name takes what the pill leaves: 8 before it, 6 to the pill, 8 after the pill.
    int nameWidth() const {
        using M = StreamPipMetrics;
        return std::max(0, std::min(QFontMetrics(nameFont()).horizontalAdvance(name_) + M::plateNameSlack,
                                    width() - pillWidth() - M::plateNameGap - 2 * M::plateLead));
    }
    void place() {
        if (!pill_) return;
        const QSize hint = pill_->sizeHint();
        pill_->setGeometry(StreamPipMetrics::plateLead + nameWidth() + StreamPipMetrics::plateNameGap,
                           (height() - hint.height()) / 2, hint.width(), hint.height());
    }

    QString name_, liveText_;
    VoiceLivePill* pill_ = nullptr;
};

}  // namespace

class StreamPipCard : public QWidget {
public:
    StreamPipCard(StreamPipHost* host, state::ProviderContainer& graph)
        : QWidget(host), host_(host), graph_(graph) {
        setObjectName(QStringLiteral("stream-pip"));
        setCursor(Qt::OpenHandCursor);
        setMouseTracking(true);
        video_ = new StreamVideo(graph, this);
        video_->onTrackChange = [this] { update(); };
        open_ = new QWidget(this);
        open_->setObjectName(QStringLiteral("stream-pip-open"));
        open_->setAttribute(Qt::WA_TransparentForMouseEvents);
        back_ = new StreamPill(QStringLiteral("stream-pip-back"), this);
        stop_ = new StreamPill(QStringLiteral("stream-pip-stop"), this);
        close_ = new StreamPill(QStringLiteral("stream-pip-close"), this);
        const StreamPill::Look corner{.fill = QColor(0x1E, 0x1F, 0x22, 199),
                                      .iconSize = StreamPipMetrics::buttonIcon,
                                      .height = StreamPipMetrics::buttonSize,
                                      .radius = StreamPipMetrics::buttonRadius};
        auto look = [corner](ui::AppIconName icon) {
            StreamPill::Look l = corner;
            l.icon = icon;
            return l;
        };
        back_->setLook(look(ui::AppIconName::arrowSquareIn));
        stop_->setLook(look(ui::AppIconName::eyeSlash));
        close_->setLook(look(ui::AppIconName::x));
        for (StreamPill* b : {back_, stop_}) {
            auto* effect = new QGraphicsOpacityEffect(b);
            effect->setOpacity(0);
            b->setGraphicsEffect(effect);
        }
        fade_ = std::make_unique<ui::Tween>([this](double v) { applyFade(v); });
        QObject::connect(back_, &QAbstractButton::clicked, this, [this] { host_->openVoiceScreen(); });
        QObject::connect(stop_, &QAbstractButton::clicked, this, [this] {
            if (!target_.ended)
                graph_.read(voice::voiceControllerProvider.notifier())
                    .stopWatchingStream(target_.participant.userId);
        });
        QObject::connect(close_, &QAbstractButton::clicked, this, [this] {
            host_->dismissed_ = target_.participant.userId;
            host_->rebuild();
        });
        ended_ = new QWidget(this);
        ended_->setObjectName(QStringLiteral("stream-pip-ended"));
        ended_->setAttribute(Qt::WA_TransparentForMouseEvents);
        name_ = new PipPlate(this);
    }

    void show(const StreamPipTarget& target, const QString& name) {
        target_ = target;
        nameText_ = name;
        const auto tr = graph_.read(i18n::translatorProvider);
        back_->setToolTip(tr.t("voice.pip.open"));
        stop_->setToolTip(tr.t("voice.stream.stopWatching"));
        close_->setToolTip(tr.t("common.close"));
        waitingText_ = tr.t("voice.stream.waiting");
        endedText_ = tr.t("voice.stream.ended");
        // How long the stream ran, when the presence kept it.
        try {
            auto& engine = graph_.read(voice::voiceEngineProvider.notifier());
            if (engine.ready())
                if (const auto* ms =
                        engine.presence().state().endedStreamLengths.find(target.participant.userId))
                    endedText_ = tr.t("voice.stream.endedFor",
                                      {{"length", formatStreamLength(std::chrono::milliseconds(*ms))}});
        } catch (const std::exception&) {
            endedText_ = tr.t("voice.stream.ended");
        }
        liveText_ = tr.t("voice.live");
        name_->setAccessibleName(name);
        video_->setUser(target.ended ? std::nullopt : std::optional<QString>(target.participant.userId));
        video_->setVisible(!target.ended);
        ended_->setVisible(target.ended);
        name_->setVisible(!target.ended);
        close_->setVisible(target.ended);
        setButtonsShown(hovered_);
        if (target.ended) {
            if (!avatar_) {
                std::optional<QString> url;
                try {
                    if (auto rest = graph_.read(accounts::sharedRestClientProvider))
                        url = rest->mediaObjectUrl(target.participant.avatarId);
                } catch (const std::exception&) {
                    url.reset();
                }
                ui::AvatarSpec spec;
                spec.imageUrl = url.value_or(QString());
                spec.name = name;
                spec.userId = target.participant.userId;
                spec.size = StreamPipMetrics::endedAvatar;
                avatar_ = new ui::Avatar(spec, ended_);
                auto* fade = new QGraphicsOpacityEffect(avatar_);
                fade->setOpacity(0.55);
                avatar_->setGraphicsEffect(fade);
                avatar_->show();
            }
        } else if (avatar_) {
            delete std::exchange(avatar_, nullptr);
        }
        layoutChildren();
        update();
    }
    bool buttonsShown() const { return buttonsShown_; }

protected:
    void resizeEvent(QResizeEvent*) override {
        // The picture keeps to the card's rounded corners.
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 14, 14);
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
        layoutChildren();
    }
    void enterEvent(QEnterEvent*) override {
        hovered_ = true;
        setButtonsShown(true);
    }
    void leaveEvent(QEvent*) override {
        hovered_ = false;
        setButtonsShown(false);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        pressAt_ = e->globalPosition();
        moved_ = false;
        setCursor(Qt::ClosedHandCursor);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!(e->buttons() & Qt::LeftButton) || !pressAt_) return;
        const QPointF delta = e->globalPosition() - *pressAt_;
        if (!moved_ && delta.manhattanLength() < 4) return;
        if (!moved_) {
            moved_ = true;
            host_->dragOffset_ = QPointF(pos());
        }
        pressAt_ = e->globalPosition();
        host_->dragOffset_ = streamPipClamp(host_->area(), QSizeF(size()), *host_->dragOffset_ + delta);
        host_->place(false);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton || !pressAt_) return;
        pressAt_.reset();
        setCursor(Qt::OpenHandCursor);
        if (!moved_) {
            host_->openVoiceScreen();
            return;
        }
        const auto corner = streamPipSnap(host_->area(), QSizeF(size()), *host_->dragOffset_);
        host_->dragOffset_.reset();
        graph_.read(streamPipCornerProvider.notifier()).set(corner);
        host_->place(true);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape && pressAt_) {
            pressAt_.reset();
            host_->dragOffset_.reset();
            host_->place(true);
            return;
        }
        QWidget::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        using M = StreamPipMetrics;
        clip.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), M::radius, M::radius);
        p.fillPath(clip, QColor(0x11, 0x12, 0x14));
        p.setPen(QPen(QColor(255, 255, 255, 36), 1));
        p.drawPath(clip);
        QFont f = font();
        if (target_.ended) {
            f.setPixelSize(M::endedTextSize);
            p.setFont(f);
            p.setPen(QColor(0xFFF2F3F5));
            const QRectF text(0, height() / 2.0 + M::endedTextGap, width(), M::endedTextHeight);
            p.drawText(text, Qt::AlignHCenter | Qt::AlignTop, endedText_);
            return;
        }
        if (!video_->hasTrack()) {
            f.setPixelSize(M::waitingTextSize);
            p.setFont(f);
            p.setPen(QColor(0xB5, 0xBA, 0xC1));
            p.drawText(rect(), Qt::AlignCenter, waitingText_);
        }
    }

private:
    void setButtonsShown(bool shown) {
        const bool was = buttonsShown_;
        buttonsShown_ = shown;
        close_->setVisible(target_.ended);
        if (target_.ended) {
            fade_->stop();
            back_->hide();
            stop_->hide();
            return;
        }
        // The corner buttons fade in and out over 120 ms; faded out, they take no clicks.
        if (shown) {
            back_->show();
            stop_->show();
        }
        if (shown != was)
            fade_->start(fadeValue_, shown ? 1.0 : 0.0, std::chrono::milliseconds(120));
        else if (!fade_->running())
            applyFade(shown ? 1.0 : 0.0);
    }
    void applyFade(double v) {
        fadeValue_ = v;
        for (StreamPill* b : {back_, stop_})
            if (auto* effect = static_cast<QGraphicsOpacityEffect*>(b->graphicsEffect()))
                effect->setOpacity(v);
        // Fully faded out (not on the first step of a fade in): no clicks.
        if (v <= 0.0 && !buttonsShown_) {
            back_->hide();
            stop_->hide();
        }
    }
    void layoutChildren() {
        video_->setGeometry(rect());
        open_->setGeometry(rect());
        ended_->setGeometry(rect());
        using M = StreamPipMetrics;
        stop_->move(width() - M::inset - M::buttonSize, M::inset);
        back_->move(width() - M::inset - M::buttonSize - M::buttonGap - M::buttonSize, M::inset);
        close_->move(width() - M::inset - M::buttonSize, M::inset);
        name_->setGeometry(M::inset, height() - M::inset - M::plateHeight,
                           std::max(0, width() - 2 * M::inset), M::plateHeight);
        if (avatar_) avatar_->move((width() - M::endedAvatar) / 2, height() / 2 - M::endedAvatar);
        name_->set(nameText_, liveText_);
        name_->raise();
        back_->raise();
        stop_->raise();
        close_->raise();
    }

    StreamPipHost* host_;
    state::ProviderContainer& graph_;
    StreamPipTarget target_;
    QString nameText_, waitingText_, endedText_, liveText_;
    StreamVideo* video_ = nullptr;
    QWidget* open_ = nullptr;
    QWidget* ended_ = nullptr;
    PipPlate* name_ = nullptr;
    ui::Avatar* avatar_ = nullptr;
    StreamPill* back_ = nullptr;
    StreamPill* stop_ = nullptr;
    StreamPill* close_ = nullptr;
    bool hovered_ = false;
    bool buttonsShown_ = false;
    double fadeValue_ = 0;
    std::unique_ptr<ui::Tween> fade_;
    std::optional<QPointF> pressAt_;
    bool moved_ = false;
};

// ---- the host

StreamPipHost::StreamPipHost(state::ProviderContainer& graph, QWidget* parent)
    : QWidget(parent), graph_(graph) {
    setObjectName(QStringLiteral("stream-pip-host"));
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    card_ = new StreamPipCard(this, graph_);
    card_->hide();
    endedTimer_ = new QTimer(this);
    endedTimer_->setSingleShot(true);
    endedTimer_->setInterval(endedNoticeMs);
    connect(endedTimer_, &QTimer::timeout, this, [this] {
        dismissed_ = endedTimerUser_;
        rebuild();
    });
    motion_ = new QVariantAnimation(this);
    motion_->setDuration(150);
    motion_->setEasingCurve(QEasingCurve::OutCubic);
    connect(motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        card_->move(v.toPointF().toPoint());
        setMask(QRegion(card_->geometry()));
    });
    voice_ = graph_.listen(voice::voiceControllerProvider,
                           [this](const voice::VoiceUiState* previous, const voice::VoiceUiState& next) {
                               // Leaving voice puts the card back at the bottom right for the next time.
                               if (previous && previous->active && !next.active)
                                   graph_.read(streamPipCornerProvider.notifier()).set({});
                               rebuild();
                           });
    view_ = graph_.listen(view::viewControllerProvider, [this](const auto*, const auto&) { rebuild(); });
    corner_ = graph_.listen(streamPipCornerProvider, [this](const auto*, const auto&) { place(true); });
    names_ =
        graph_.listen(servers::serverDisplayNamesProvider, [this](const auto*, const auto&) { rebuild(); });
    rebuild();
}

StreamPipHost::~StreamPipHost() {
    endedTimer_->stop();
    // A subscription is a handle: the listeners would outlive the host (signing out deletes the host while
    // the account's providers still change).
    voice_.close();
    view_.close();
    corner_.close();
    names_.close();
}

QWidget* StreamPipHost::card() const {
    return card_;
}

void StreamPipHost::setInsets(double left, double right) {
    leftInset_ = left;
    rightInset_ = right;
    rebuild();
}

QRectF StreamPipHost::area() const {
    const qreal right = std::clamp(width() - rightInset_, leftInset_, double(width()));
    return QRectF(QPointF(leftInset_, 0), QPointF(right, height()));
}

void StreamPipHost::trackEnded(const std::optional<StreamPipTarget>& target) {
    if (!target || !target->ended) {
        endedTimer_->stop();
        endedTimerUser_.reset();
        dismissed_.reset();
        return;
    }
    if (endedTimerUser_ == target->participant.userId) return;
    endedTimer_->stop();
    endedTimerUser_ = target->participant.userId;
    endedTimer_->start();
}

void StreamPipHost::rebuild() {
    const auto& voice = graph_.read(voice::voiceControllerProvider);
    const auto& view = graph_.read(view::viewControllerProvider);
    const std::optional<StreamPipTarget> target = streamPipTarget(voice, view);
    trackEnded(target);
    target_ = target;
    if (!target || dismissed_ == target->participant.userId) {
        // Without a card the host lets every press through to the content below.
        card_->hide();
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        clearMask();
        return;
    }
    const auto& p = target->participant;
    // The name in the active server first, else the participant's own.
    QString name = p.displayName.isEmpty() ? p.username : p.displayName;
    if (const QString* shown = graph_.read(servers::serverDisplayNamesProvider).find(p.userId);
        shown && !shown->isEmpty())
        name = *shown;
    card_->show(*target, name);
    card_->resize(streamPipCardSize(int(area().width())));
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    raise();
    card_->QWidget::show();
    place(false);
}

void StreamPipHost::place(bool animate) {
    if (card_->isHidden()) return;
    const QSizeF size(card_->size());
    const QPointF to =
        dragOffset_
            ? *dragOffset_
            : streamPipClamp(area(), size,
                             streamPipCornerOffset(area(), size, graph_.read(streamPipCornerProvider)));
    motion_->stop();
    if (animate && !dragOffset_ && !ui::reducedMotion() && card_->pos() != to.toPoint()) {
        motion_->setStartValue(QPointF(card_->pos()));
        motion_->setEndValue(to);
        motion_->start();
    } else {
        card_->move(to.toPoint());
    }
    setMask(QRegion(QRect(to.toPoint(), card_->size())));
}

void StreamPipHost::resizeEvent(QResizeEvent*) {
    if (target_) {
        card_->resize(streamPipCardSize(int(area().width())));
        place(false);
    }
}

void StreamPipHost::openVoiceScreen() {
    const auto& voice = graph_.read(voice::voiceControllerProvider);
    if (!voice.active || !voice.active->serverId) return;
    const QString serverId = *voice.active->serverId;
    const QString channelId = voice.active->id;
    auto go = [](QPointer<StreamPipHost> host, state::ProviderContainer* graph, QString serverId,
                 QString channelId) -> QCoro::Task<> {
        auto& viewCtl = graph->read(view::viewControllerProvider.notifier());
        const state::AliveToken alive = viewCtl.aliveToken();
        const auto& view = graph->read(view::viewControllerProvider);
        if (view.view != view::AppView::server || view.serverId != serverId) {
            // The channel is selected from this picture, in this graph's view.
            auto loading = state::owned(state::Owner(host.data(), alive),
                                        graph->read(servers::serversControllerProvider.notifier())
                                            .loadServerAndSelect(serverId, std::nullopt, false));
            co_await loading;
        }
        graph->read(view::viewControllerProvider.notifier()).selectChannel(channelId);
    };
    state::spawnFor(this)(go(this, &graph_, serverId, channelId), QStringLiteral("voice.pip.open"));
}

QWidget* makeStreamPipHost(state::ProviderContainer& graph, QWidget* parent) {
    return new StreamPipHost(graph, parent);
}

}  // namespace talemo::calls
