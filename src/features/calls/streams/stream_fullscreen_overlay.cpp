#include "features/calls/streams/stream_fullscreen_overlay.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QSlider>
#include <QTimer>

#include "core/i18n/i18n_providers.h"
#include "features/calls/common/stream_video.h"
#include "features/calls/streams/stream_pill.h"
#include "features/calls/streams/stream_screens_metrics.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/server_display_names.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::calls {

namespace {

// The name plate at the bottom left: 60 % black, 13-pixel semi-bold white.
class FullscreenName : public QWidget {
public:
    explicit FullscreenName(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("stream-fullscreen-name"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setName(QString name) {
        name_ = std::move(name);
        setAccessibleName(name_);
        QFont f = font();
        using M = StreamFullscreenMetrics;
        f.setPixelSize(M::nameTextSize);
        f.setWeight(QFont::DemiBold);
        setFont(f);
        setFixedSize(QFontMetrics(f).horizontalAdvance(name_) + M::namePadding, M::nameHeight);
        setVisible(!name_.isEmpty());
        update();
    }
    const QString& name() const { return name_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 153));
        p.drawRoundedRect(QRectF(rect()), StreamFullscreenMetrics::nameRadius,
                          StreamFullscreenMetrics::nameRadius);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, name_);
    }

private:
    QString name_;
};

// The bar under the controls: 65 % black, rounded.
class FullscreenBarPlate : public QWidget {
public:
    explicit FullscreenBarPlate(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 166));
        p.drawRoundedRect(QRectF(rect()), StreamFullscreenMetrics::barRadius,
                          StreamFullscreenMetrics::barRadius);
    }
};

// The name the open server gives the person, else their username; empty when they are not in the channel.
QString participantName(const voice::VoiceUiState& s, const servers::DisplayNames& names,
                        const QString& userId) {
    if (!s.active) return {};
    for (const auto& p : s.activeRoster()) {
        if (p.userId != userId) continue;
        if (const QString* shown = names.find(userId); shown && !shown->isEmpty()) return *shown;
        return p.username;
    }
    return {};
}

}  // namespace

StreamFullscreenOverlay::StreamFullscreenOverlay(state::ProviderContainer& graph, QWidget* parent)
    : QWidget(parent), graph_(graph) {
    setObjectName(QStringLiteral("stream-fullscreen"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    hide();
    video_ = new StreamVideo(graph_, this);
    video_->setObjectName(QStringLiteral("stream-fullscreen-video"));
    video_->onTrackChange = [this] {
        syncSpinner();
        update();
    };
    controls_ = new QWidget(this);
    controls_->setObjectName(QStringLiteral("stream-fullscreen-controls"));
    controls_->setMouseTracking(true);
    fade_ = new QGraphicsOpacityEffect(controls_);
    fade_->setOpacity(1.0);
    controls_->setGraphicsEffect(fade_);
    fadeTween_ = std::make_unique<ui::Tween>([this](double v) { applyFade(v); });
    spinner_ = std::make_unique<ui::PhaseTicker>(
        this, std::chrono::milliseconds(StreamFullscreenMetrics::spinnerPeriodMs), [this] {
            if (userId_ && !video_->hasTrack()) update();
        });
    name_ = new FullscreenName(controls_);
    bar_ = new FullscreenBarPlate(controls_);
    bar_->setObjectName(QStringLiteral("fullscreen-stream-bar"));
    mute_ = new StreamPill(QStringLiteral("fullscreen-stream-mute"), bar_);
    volume_ = new QSlider(Qt::Horizontal, bar_);
    volume_->setObjectName(QStringLiteral("fullscreen-stream-volume"));
    volume_->setRange(0, 400);
    volume_->setFixedWidth(StreamFullscreenMetrics::volumeWidth);
    volume_->setFocusPolicy(Qt::NoFocus);
    stop_ = new StreamPill(QStringLiteral("fullscreen-stream-stop"), bar_);
    exit_ = new StreamPill(QStringLiteral("stream-fullscreen-exit"), controls_);
    hideTimer_ = new QTimer(this);
    hideTimer_->setSingleShot(true);
    hideTimer_->setInterval(controlsHideMs);
    connect(hideTimer_, &QTimer::timeout, this, [this] {
        if (isVisible()) setControlsShown(false);
    });
    connect(mute_, &QAbstractButton::clicked, this, [this] {
        if (!userId_) return;
        const auto audio = graph_.read(preferences::settingsControllerProvider).participantAudio(*userId_);
        graph_.read(preferences::settingsControllerProvider.notifier())
            .setParticipantStreamMuted(*userId_, !audio.streamMuted);
    });
    connect(volume_, &QSlider::valueChanged, this, [this](int value) {
        if (syncing_ || !userId_) return;
        graph_.read(preferences::settingsControllerProvider.notifier())
            .setParticipantStreamVolume(*userId_, value);
    });
    connect(stop_, &QAbstractButton::clicked, this, [this] {
        if (userId_) graph_.read(voice::voiceControllerProvider.notifier()).stopWatchingStream(*userId_);
    });
    connect(exit_, &QAbstractButton::clicked, this, [this] { exitFullscreen(); });

    voice_ = graph_.listen(
        state::select(voice::voiceControllerProvider,
                      [](const voice::VoiceUiState& s) { return s.fullscreenStreamUserId; }),
        [this](const std::optional<QString>* previous, const std::optional<QString>& next) {
            follow(previous ? *previous : std::nullopt, next);
        },
        true);
    settings_ = graph_.listen(preferences::settingsControllerProvider, [this](const auto*, const auto&) {
        if (userId_) rebuild();
    });
    translator_ = graph_.listen(i18n::translatorProvider, [this](const auto*, const auto&) {
        if (userId_) rebuild();
    });
    names_ = graph_.listen(servers::serverDisplayNamesProvider, [this](const auto*, const auto&) {
        if (userId_) rebuild();
    });
}

StreamFullscreenOverlay::~StreamFullscreenOverlay() {
    if (restoreTo_ && window_) window_->setWindowState(*restoreTo_);
}

void StreamFullscreenOverlay::follow(const std::optional<QString>& previous,
                                     const std::optional<QString>& next) {
    userId_ = next;
    applyChrome(previous, next);
    video_->setUser(next);
    syncSpinner();
    rebuild();
}

void StreamFullscreenOverlay::syncSpinner() {
    // The arc turns only while it is drawn (a shown overlay without a picture yet).
    if (userId_ && !video_->hasTrack())
        spinner_->start();
    else
        spinner_->stop(false);
}

void StreamFullscreenOverlay::applyChrome(const std::optional<QString>& previous,
                                          const std::optional<QString>& next) {
    if (previous.has_value() == next.has_value()) return;
    QWidget* win = window();
    if (next) {
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
        show();
        raise();
        if (win && win != this && !restoreTo_) {
            window_ = win;
            restoreTo_ = win->windowState();
            win->setWindowState(win->windowState() | Qt::WindowFullScreen);
        }
        controlsShown_ = false;
        showControls();
        QPointer<StreamFullscreenOverlay> self(this);
        ui::afterNextFrame(this, [self] {
            if (self && self->isVisible()) self->setFocus(Qt::OtherFocusReason);
        });
        setFocus(Qt::OtherFocusReason);
    } else {
        hideTimer_->stop();
        fadeTween_->stop();
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        hide();
        if (restoreTo_ && window_) window_->setWindowState(*restoreTo_);
        restoreTo_.reset();
    }
}

void StreamFullscreenOverlay::rebuild() {
    if (!userId_) return;
    const auto tr = graph_.read(i18n::translatorProvider);
    const auto& voice = graph_.read(voice::voiceControllerProvider);
    static_cast<FullscreenName*>(name_)->setName(
        participantName(voice, graph_.read(servers::serverDisplayNamesProvider), *userId_));
    const auto audio = graph_.read(preferences::settingsControllerProvider).participantAudio(*userId_);
    auto* mute = static_cast<StreamPill*>(mute_);
    mute->setLook(
        {.icon = audio.streamMuted ? ui::AppIconName::speakerSlash : ui::AppIconName::speakerHigh,
         .label = audio.streamMuted ? tr.t("voice.fullscreen.soundOn") : tr.t("voice.fullscreen.soundOff"),
         .fill = QColor(255, 255, 255, 26)});
    syncing_ = true;
    volume_->setValue(int(audio.streamVolume));
    syncing_ = false;
    volume_->setEnabled(!audio.streamMuted);
    volume_->setAccessibleName(tr.t("voice.menu.streamVolume"));
    static_cast<StreamPill*>(stop_)->setLook({.icon = ui::AppIconName::eyeSlash,
                                              .label = tr.t("voice.stream.stopWatching"),
                                              .fill = QColor(255, 255, 255, 26)});
    static_cast<StreamPill*>(exit_)->setLook({.icon = ui::AppIconName::cornersIn,
                                              .label = tr.t("voice.stream.exitFullscreen"),
                                              .fill = QColor(0, 0, 0, 166),
                                              .radius = StreamFullscreenMetrics::exitRadius});
    layoutChildren();
    update();
}

void StreamFullscreenOverlay::layoutChildren() {
    video_->setGeometry(rect());
    controls_->setGeometry(rect());
    using M = StreamFullscreenMetrics;
    const int barH = M::barHeight;
    const int barW =
        mute_->width() + M::volumeGap + volume_->width() + M::stopGap + stop_->width() + 2 * M::barPadding;
    bar_->setGeometry((width() - barW) / 2, height() - M::edge - barH, barW, barH);
    mute_->move(M::barPadding, (barH - mute_->height()) / 2);
    volume_->setGeometry(mute_->geometry().right() + M::volumeGap, (barH - M::volumeHeight) / 2,
                         M::volumeWidth, M::volumeHeight);
    stop_->move(volume_->geometry().right() + M::stopGap, (barH - stop_->height()) / 2);
    name_->move(M::edge, height() - M::edge - name_->height());
    exit_->move(width() - M::exitInset - exit_->width(), M::exitInset);
}

void StreamFullscreenOverlay::resizeEvent(QResizeEvent*) {
    layoutChildren();
}

void StreamFullscreenOverlay::showControls() {
    hideTimer_->start();
    if (!controlsShown_) setControlsShown(true);
}

void StreamFullscreenOverlay::setControlsShown(bool shown) {
    controlsShown_ = shown;
    // The controls fade in or out over 150 ms; while fading out (and once gone) they take no input, so a
    // press there leaves full screen.
    controls_->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    for (QWidget* child : controls_->findChildren<QWidget*>())
        if (child != name_) child->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    if (shown) controls_->show();
    fadeTween_->start(fade_->opacity(), shown ? 1.0 : 0.0,
                      std::chrono::milliseconds(StreamFullscreenMetrics::controlsFadeMs));
}

void StreamFullscreenOverlay::applyFade(double opacity) {
    fade_->setOpacity(opacity);
    if (opacity <= 0.0 && !controlsShown_) controls_->hide();
}

double StreamFullscreenOverlay::controlsOpacity() const {
    return controls_->isVisible() ? fade_->opacity() : 0.0;
}

double StreamFullscreenOverlay::spinnerTurn() const {
    return spinner_->value();
}

void StreamFullscreenOverlay::exitFullscreen() {
    graph_.read(voice::voiceControllerProvider.notifier()).setFullscreenStream(std::nullopt);
}

void StreamFullscreenOverlay::mouseMoveEvent(QMouseEvent*) {
    showControls();
}

void StreamFullscreenOverlay::mousePressEvent(QMouseEvent*) {
    exitFullscreen();
}

void StreamFullscreenOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && userId_) {
        event->accept();
        exitFullscreen();
        return;
    }
    QWidget::keyPressEvent(event);
}

void StreamFullscreenOverlay::paintEvent(QPaintEvent*) {
    if (!userId_) return;
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (video_->hasTrack()) return;
    // Waiting for the track: a spinner above the text.
    const auto tr = graph_.read(i18n::translatorProvider);
    const QPointF c = QRectF(rect()).center();
    p.setRenderHint(QPainter::Antialiasing);
    using M = StreamFullscreenMetrics;
    p.setPen(QPen(QColor(255, 255, 255, 179), M::spinnerStroke));
    // Three quarters of a ring, turning clockwise once a period.
    const int start = 90 * 16 - int(spinner_->value() * 360 * 16);
    p.drawArc(QRectF(c.x() - M::spinner / 2, c.y() - M::spinnerRise, M::spinner, M::spinner), start,
              270 * 16);
    QFont f = font();
    f.setPixelSize(M::waitingTextSize);
    p.setFont(f);
    p.drawText(QRectF(0, c.y() + M::waitingGap, width(), M::waitingHeight), Qt::AlignHCenter | Qt::AlignTop,
               tr.t("voice.stream.waiting"));
}

QWidget* makeStreamFullscreenOverlay(state::ProviderContainer& graph, QWidget* parent) {
    return new StreamFullscreenOverlay(graph, parent);
}

}  // namespace talemo::calls
