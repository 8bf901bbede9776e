#include "features/calls/streams/stream_popout.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <stdexcept>

#include "core/i18n/i18n_data.h"
#include "core/logging/app_logger.h"
#include "core/platform/native_modal.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/calls/common/stream_video.h"
#include "features/calls/streams/stream_screens_metrics.h"
#include "features/voice/media/livekit_room.h"
#include "features/voice/media/livekit_transport.h"
#include "features/voice/transport/video_frame_source.h"
#include "features/voice/ui_state/popout_command_slot.h"
#include "shared/widgets/app_icon.h"

namespace talemo::calls {

namespace {

const logging::Logger& popoutLog() {
    return logging::AppLogger::root();
}

void debugLine(const QString& line) {
    popoutLog().fine(line);
}

constexpr QRgb kDanger = 0xFFE5837B;

// ---- the start record

QString needString(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        throw std::invalid_argument(std::string("StreamPopoutInit: ") + key + " is not a text");
    return v.toString();
}

bool needBool(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isBool()) throw std::invalid_argument(std::string("StreamPopoutInit: ") + key + " is not a bool");
    return v.toBool();
}

// A plain painted button of the control bar: an icon or a label, white on the bar.
class PopoutButton : public QAbstractButton {
public:
    PopoutButton(const QString& key, QWidget* parent) : QAbstractButton(parent) {
        setObjectName(key);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }
    void setLook(std::optional<ui::AppIconName> icon, QString label, QColor ink) {
        icon_ = icon;
        label_ = std::move(label);
        ink_ = ink;
        setText(label_);
        using M = StreamPopoutMetrics;
        const int w = icon_ ? M::buttonSize : fontMetrics().horizontalAdvance(label_) + M::buttonPadding;
        setFixedSize(w, M::buttonSize);
        update();
    }
    QString label() const { return label_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, isDown() ? 46 : 26));
            p.drawRoundedRect(QRectF(rect()), StreamPopoutMetrics::buttonRadius,
                              StreamPopoutMetrics::buttonRadius);
        }
        if (icon_) {
            ui::paintAppIcon(p, QRectF(rect()), *icon_, StreamPopoutMetrics::buttonIcon, ink_);
        } else {
            p.setPen(ink_);
            p.drawText(rect(), Qt::AlignCenter, label_);
        }
    }
    void enterEvent(QEnterEvent* e) override {
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        update();
        QAbstractButton::leaveEvent(e);
    }

private:
    std::optional<ui::AppIconName> icon_;
    QString label_;
    QColor ink_ = Qt::white;
};

class PopoutLabel : public QWidget {
public:
    PopoutLabel(const QString& key, QWidget* parent) : QWidget(parent) {
        setObjectName(key);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setText(QString text) {
        text_ = std::move(text);
        setAccessibleName(text_);
        QFont f = font();
        f.setPixelSize(StreamPopoutMetrics::labelTextSize);
        setFont(f);
        setFixedSize(QFontMetrics(f).horizontalAdvance(text_) + StreamPopoutMetrics::labelSlack,
                     StreamPopoutMetrics::buttonSize);
        update();
    }
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QColor(255, 255, 255, 179));
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, text_);
    }

private:
    QString text_;
};

// The media-server client's room, as the pop-out uses it.
class MediaServerPopoutRoom : public PopoutRoom {
public:
    MediaServerPopoutRoom() {
        const auto env = voice::media::LiveKitTransport::optionsFromEnvironment();
        room_ = std::make_unique<voice::media::LiveKitRoom>(
            voice::media::RoomOptions{.media = env.media,
                                      .loopbackOnly = env.loopbackOnly,
                                      .autoSubscribe = false,
                                      .connectTimeoutMs = 10000,
                                      .playback = false});
        QObject::connect(room_.get(), &voice::media::LiveKitRoom::remoteChanged, this, &PopoutRoom::changed);
        QObject::connect(room_.get(), &voice::media::LiveKitRoom::disconnected, this,
                         [this] { Q_EMIT lost(); });
    }
    QCoro::Task<> connect(QString url, QString token) override { return room_->connect(url, token); }
    std::vector<PopoutParticipant> participants() const override {
        std::vector<PopoutParticipant> out;
        for (const auto& p : room_->remoteParticipants()) {
            PopoutParticipant one{p.identity, {}};
            for (const auto& t : p.tracks) {
                const bool screen = t.source == voice::media::TrackSourceKind::screenShare ||
                                    t.source == voice::media::TrackSourceKind::screenShareAudio ||
                                    t.name == QLatin1String("screen-share-video");
                one.tracks.push_back(
                    {t.sid, t.kind == voice::media::TrackKind::video, screen, room_->isSubscribed(t.sid)});
            }
            out.push_back(std::move(one));
        }
        return out;
    }
    void subscribe(const QString& sid) override { room_->setSubscribed(sid, true); }
    std::shared_ptr<voice::VideoFrameSource> video(const QString& sid) const override {
        return room_->remoteVideo(sid);
    }
    // The size goes to the server in the track's settings (it picks what it sends from it).
    void requestQuality(const QString& sid, bool fixed540) override {
        popoutLog().fine(QStringLiteral("[popout] quality %1 %2").arg(sid, fixed540 ? "960x540" : "high"));
        room_->setTrackDimensions(sid, fixed540 ? 960 : 0, fixed540 ? 540 : 0);
    }
    QCoro::Task<> disconnect() override {
        room_->disconnect();
        co_return;
    }

private:
    std::unique_ptr<voice::media::LiveKitRoom> room_;
};

// A window's message handler waits for the event loop, as a message between two engines does.
QCoro::Task<> nextTurn() {
    auto turn = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await std::move(turn);
}

}  // namespace

QString StreamPopoutInit::toJson() const {
    // QJsonObject sorts its keys: the text is written by hand to keep the record's order.
    auto str = [](const QString& s) {
        return QString::fromUtf8(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1);
    };
    QString out = QStringLiteral("{");
    out += QStringLiteral("\"token\":") + str(token);
    out += QStringLiteral(",\"url\":") + str(url);
    out += QStringLiteral(",\"roomName\":") + str(roomName);
    out += QStringLiteral(",\"channelId\":") + str(channelId);
    out += QStringLiteral(",\"targetUserId\":") + str(targetUserId);
    out += QStringLiteral(",\"targetName\":") + str(targetName);
    out += QStringLiteral(",\"isSelf\":") + (isSelf ? QStringLiteral("true") : QStringLiteral("false"));
    out += QStringLiteral(",\"streamVolume\":") + QString::number(streamVolume, 'g', 17);
    out += QStringLiteral(",\"streamMuted\":") +
           (streamMuted ? QStringLiteral("true") : QStringLiteral("false"));
    out += QStringLiteral(",\"locale\":") + str(locale);
    out += QStringLiteral("}");
    return out;
}

StreamPopoutInit StreamPopoutInit::fromJson(const QString& text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (!doc.isObject()) throw std::invalid_argument("StreamPopoutInit: not a JSON object");
    const QJsonObject o = doc.object();
    StreamPopoutInit out;
    out.token = needString(o, "token");
    out.url = needString(o, "url");
    out.roomName = needString(o, "roomName");
    out.channelId = needString(o, "channelId");
    out.targetUserId = needString(o, "targetUserId");
    out.targetName = needString(o, "targetName");
    out.isSelf = needBool(o, "isSelf");
    const QJsonValue volume = o.value(QLatin1String("streamVolume"));
    if (!volume.isDouble()) throw std::invalid_argument("StreamPopoutInit: streamVolume is not a number");
    out.streamVolume = volume.toDouble();
    out.streamMuted = needBool(o, "streamMuted");
    out.locale = needString(o, "locale");
    return out;
}

QCoro::Task<QStringList> runPopoutDrain(std::vector<PopoutDrainStep> steps) {
    QStringList failed;
    for (auto& step : steps) {
        if (!step.run) continue;
        // The step runs on its own; a signal tells when it ended, so that its time-out can win.
        auto waiter = std::make_shared<PopoutDrainSignal>();
        auto error = std::make_shared<QString>();
        auto finished = std::make_shared<bool>(false);
        QPointer<PopoutDrainSignal> signalOf(waiter.get());
        auto body = [](std::function<QCoro::Task<>()> run, QPointer<PopoutDrainSignal> signalOf,
                       std::shared_ptr<QString> error, std::shared_ptr<bool> finished) -> QCoro::Task<> {
            try {
                auto running = run();
                co_await std::move(running);
            } catch (...) {
                *error = state::errorText(std::current_exception());
            }
            *finished = true;
            if (signalOf) Q_EMIT signalOf->finished();
        };
        state::spawnFor(waiter.get())(body(step.run, signalOf, error, finished),
                                      QStringLiteral("popout.drain"));
        if (!*finished) {
            auto ended = qCoro(waiter.get(), &PopoutDrainSignal::finished, step.timeout);
            const auto result = co_await std::move(ended);
            if (!result && !*finished) *error = QStringLiteral("timed out");
        }
        if (!error->isEmpty()) {
            failed << step.label;
            debugLine(QStringLiteral("[popout] shutdown %1 failed: %2").arg(step.label, *error));
        }
    }
    co_return failed;
}

QString popoutUserOfIdentity(const QString& identity) {
    const qsizetype hash = identity.indexOf(QLatin1Char('#'));
    return hash < 0 ? identity : identity.left(hash);
}

PopoutRoomFactory mediaServerPopoutRooms() {
    return [] { return std::unique_ptr<PopoutRoom>(new MediaServerPopoutRoom()); };
}

// ---- the view

StreamPopoutView::StreamPopoutView(StreamPopoutInit init, PopoutRoomFactory rooms, PopoutLinks links,
                                   QWidget* parent)
    : QWidget(parent),
      init_(std::move(init)),
      rooms_(std::move(rooms)),
      links_(std::move(links)),
      tr_(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), init_.locale),
      volume_(init_.streamVolume),
      muted_(init_.streamMuted) {
    setObjectName(QStringLiteral("stream-popout"));
    drained_ = new PopoutDrainSignal;
    drained_->setParent(this);
    setMouseTracking(true);
    setAutoFillBackground(false);
    bar_ = new QWidget(this);
    bar_->setObjectName(QStringLiteral("popout-bar"));
    bar_->setAutoFillBackground(true);
    QPalette pal = bar_->palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 0, 184));
    bar_->setPalette(pal);
    auto* row = new QHBoxLayout(bar_);
    using M = StreamPopoutMetrics;
    row->setContentsMargins(M::barSide, M::barTop, M::barSide, M::barTop);
    row->setSpacing(0);
    mute_ = new PopoutButton(QStringLiteral("popout-mute"), bar_);
    slider_ = new QSlider(Qt::Horizontal, bar_);
    slider_->setObjectName(QStringLiteral("popout-volume"));
    slider_->setRange(0, 200);
    slider_->setFixedWidth(M::volumeWidth);
    slider_->setFocusPolicy(Qt::NoFocus);
    volumeText_ = new PopoutLabel(QStringLiteral("popout-volume-text"), bar_);
    quality_ = new PopoutButton(QStringLiteral("popout-quality"), bar_);
    popIn_ = new PopoutButton(QStringLiteral("popout-pop-in"), bar_);
    stop_ = new PopoutButton(QStringLiteral("popout-stop"), bar_);
    row->addWidget(mute_);
    row->addSpacing(M::muteGap);
    row->addWidget(slider_);
    row->addSpacing(M::itemGap);
    row->addWidget(volumeText_);
    row->addSpacing(M::itemGap);
    row->addWidget(quality_);
    row->addStretch(1);
    row->addWidget(popIn_);
    row->addSpacing(M::itemGap);
    row->addWidget(stop_);
    connect(mute_, &QAbstractButton::clicked, this,
            [this] { command(QStringLiteral("setStreamMuted"), QJsonValue(!muted_)); });
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (syncingSlider_) return;
        command(QStringLiteral("setStreamVolume"), QJsonValue(double(value)));
        // The slider follows the stored value, which comes back from the main window.
        QTimer::singleShot(0, this, [this] { refreshBar(); });
    });
    connect(quality_, &QAbstractButton::clicked, this, [this] {
        fixed540_ = !fixed540_;
        applyQuality();
        refreshBar();
    });
    connect(popIn_, &QAbstractButton::clicked, this, [this] { command(QStringLiteral("popIn")); });
    connect(stop_, &QAbstractButton::clicked, this, [this] {
        command(init_.isSelf ? QStringLiteral("stopStreaming") : QStringLiteral("stopWatching"));
    });
    bar_->hide();
    refreshBar();
    state::spawnFor(this)(connectRoom(), QStringLiteral("popout.connect"));
}

StreamPopoutView::~StreamPopoutView() {
    *alive_ = false;
    withdrawShownBox(shownVideo_.get(), *this);
    if (stopFrames_) stopFrames_();
    for (const auto& c : roomEvents_) QObject::disconnect(c);
}

QString StreamPopoutView::statusText() const {
    if (shownVideo_) return {};
    switch (conn_) {
        case PopoutConnState::connecting:
            return tr_.t("popout.connecting");
        case PopoutConnState::waiting:
            return tr_.t("popout.waiting");
        case PopoutConnState::failed:
            return tr_.t("popout.failed");
        case PopoutConnState::live:
        case PopoutConnState::idle:
            return {};
    }
    return {};
}

void StreamPopoutView::refreshBar() {
    auto* mute = static_cast<PopoutButton*>(mute_);
    mute->setLook(muted_ ? ui::AppIconName::speakerSlash : ui::AppIconName::speakerHigh, QString(),
                  Qt::white);
    mute->setToolTip(muted_ ? tr_.t("popout.unmute") : tr_.t("popout.mute"));
    syncingSlider_ = true;
    slider_->setValue(int(std::lround(std::clamp(volume_, 0.0, 200.0))));
    syncingSlider_ = false;
    static_cast<PopoutLabel*>(volumeText_)->setText(QString::number(std::lround(volume_)) + QLatin1Char('%'));
    auto* quality = static_cast<PopoutButton*>(quality_);
    quality->setLook(std::nullopt, fixed540_ ? QStringLiteral("540p") : tr_.t("popout.qualityAuto"),
                     Qt::white);
    quality->setToolTip(tr_.t("popout.quality"));
    static_cast<PopoutButton*>(popIn_)->setLook(std::nullopt, tr_.t("popout.popIn"), Qt::white);
    static_cast<PopoutButton*>(stop_)->setLook(
        std::nullopt, init_.isSelf ? tr_.t("popout.stopStreaming") : tr_.t("popout.stopWatching"),
        QColor(kDanger));
    update();
}

void StreamPopoutView::command(QString type, std::optional<QJsonValue> value) {
    QJsonObject o{{QStringLiteral("type"), type}};
    if (value) o.insert(QStringLiteral("value"), *value);
    if (!links_.command) return;
    auto send = [](std::function<QCoro::Task<>(QString)> command, QString text) -> QCoro::Task<> {
        try {
            auto sending = command(std::move(text));
            co_await std::move(sending);
        } catch (...) {
            // A command the main window does not get is dropped.
        }
    };
    state::spawnFor(this)(
        send(links_.command, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))),
        QStringLiteral("popout.command"));
}

void StreamPopoutView::setConn(PopoutConnState state) {
    if (conn_ == state) return;
    conn_ = state;
    update();
}

QCoro::Task<> StreamPopoutView::connectRoom() {
    QPointer<StreamPopoutView> self(this);
    room_ = rooms_();
    PopoutRoom* room = room_.get();
    roomEvents_.push_back(connect(room, &PopoutRoom::changed, this, [this] { onRoomChanged(); }));
    roomEvents_.push_back(connect(room, &PopoutRoom::lost, this, [this] {
        if (conn_ != PopoutConnState::failed) setConn(PopoutConnState::failed);
    }));
    try {
        auto connecting = room->connect(init_.url, init_.token);
        co_await std::move(connecting);
        if (!self || room_.get() != room) co_return;
        subscribeTarget();
    } catch (...) {
        if (!self || room_.get() != room) co_return;
        popoutLog().warning(
            QStringLiteral("[popout] connect failed: %1").arg(state::errorText(std::current_exception())));
        setConn(PopoutConnState::failed);
    }
}

void StreamPopoutView::subscribeTarget() {
    if (!room_) return;
    bool asked = false;
    for (const auto& p : room_->participants()) {
        if (popoutUserOfIdentity(p.identity) != init_.targetUserId) continue;
        for (const auto& t : p.tracks) {
            if (!t.video || !t.screenShare || t.subscribed) continue;
            room_->subscribe(t.sid);
            asked = true;
        }
    }
    if (!asked && conn_ != PopoutConnState::live) setConn(PopoutConnState::waiting);
}

// The room changed: the target's screen-share video subscribed shows; its loss goes back to waiting; a new
// publication or participant is subscribed when it is the target's.
void StreamPopoutView::onRoomChanged() {
    if (!room_ || draining_) return;
    std::optional<QString> subscribed;
    for (const auto& p : room_->participants()) {
        if (popoutUserOfIdentity(p.identity) != init_.targetUserId) continue;
        for (const auto& t : p.tracks)
            if (t.video && t.screenShare && t.subscribed && !subscribed) subscribed = t.sid;
    }
    if (subscribed) {
        if (*subscribed != shownSid_) {
            showTrack(*subscribed);
            setConn(PopoutConnState::live);
            applyQuality();
        }
        return;
    }
    if (!shownSid_.isEmpty()) {
        clearTrack();
        setConn(PopoutConnState::waiting);
    }
    subscribeTarget();
}

void StreamPopoutView::showTrack(const QString& sid) {
    clearTrack();
    shownSid_ = sid;
    shownVideo_ = room_ ? room_->video(sid) : nullptr;
    if (shownVideo_) stopFrames_ = shownVideo_->listen([this] { update(); });
    reportShownBox(shownVideo_.get(), *this, false, zoom_);
    update();
}

void StreamPopoutView::clearTrack() {
    if (stopFrames_) std::exchange(stopFrames_, nullptr)();
    withdrawShownBox(shownVideo_.get(), *this);
    shownSid_.clear();
    shownVideo_.reset();
    zoom_ = 1.0;
    pan_ = {};
    update();
}

void StreamPopoutView::applyQuality() {
    if (!room_ || shownSid_.isEmpty()) return;
    room_->requestQuality(shownSid_, fixed540_);
}

QCoro::Task<> StreamPopoutView::standby() {
    ++requests_;
    auto draining = drain();
    co_await std::move(draining);
}

QCoro::Task<> StreamPopoutView::drain() {
    QPointer<StreamPopoutView> self(this);
    if (draining_) {
        auto ended = qCoro(drained_, &PopoutDrainSignal::finished);
        co_await std::move(ended);
        co_return;
    }
    draining_ = true;
    std::vector<PopoutDrainStep> first;
    // The view lives as long as its window (hidden ones included): the picture leaves it first.
    clearTrack();
    first.push_back({QStringLiteral("unmountFrame"),
                     []() -> QCoro::Task<> {
                         auto frame = nextTurn();
                         co_await std::move(frame);
                     },
                     std::chrono::seconds(1)});
    auto unmount = runPopoutDrain(std::move(first));
    co_await std::move(unmount);
    if (!self) co_return;
    // The room and its events leave the view before the long steps: a connect meanwhile gets a new room.
    std::vector<QMetaObject::Connection> events = std::exchange(roomEvents_, {});
    std::shared_ptr<PopoutRoom> room(room_.release());
    std::vector<PopoutDrainStep> steps;
    steps.push_back({QStringLiteral("listener.dispose"),
                     [events]() -> QCoro::Task<> {
                         for (const auto& c : events) QObject::disconnect(c);
                         co_return;
                     },
                     std::chrono::seconds(2)});
    steps.push_back({QStringLiteral("room.disconnect"),
                     [room]() -> QCoro::Task<> {
                         if (!room) co_return;
                         auto leaving = room->disconnect();
                         co_await std::move(leaving);
                     },
                     std::chrono::seconds(5)});
    steps.push_back({QStringLiteral("room.dispose"),
                     [room]() mutable -> QCoro::Task<> {
                         // The room goes from the event loop: its own signal handlers may still be on the
                         // stack.
                         if (room) QTimer::singleShot(0, [keep = room] { (void)keep; });
                         room.reset();
                         co_return;
                     },
                     std::chrono::seconds(3)});
    room.reset();
    auto draining = runPopoutDrain(std::move(steps));
    co_await std::move(draining);
    if (!self) co_return;
    setConn(PopoutConnState::idle);
    draining_ = false;
    debugLine(QStringLiteral("[popout] standby drained"));
    Q_EMIT drained_->finished();
}

QCoro::Task<> StreamPopoutView::reinit(StreamPopoutInit next) {
    QPointer<StreamPopoutView> self(this);
    const std::uint64_t request = ++requests_;
    ++reinits_;
    if (links_.reopened) links_.reopened();
    auto draining = drain();
    co_await std::move(draining);
    // A standby or close after this request: the window stays without a connection.
    if (!self || requests_ != request) co_return;
    // The language stays that of the first start.
    next.locale = init_.locale;
    init_ = std::move(next);
    volume_ = init_.streamVolume;
    muted_ = init_.streamMuted;
    fixed540_ = false;
    conn_ = PopoutConnState::connecting;
    refreshBar();
    auto connecting = connectRoom();
    co_await std::move(connecting);
}

QCoro::Task<> StreamPopoutView::handleMessage(QString method, QString argument) {
    QPointer<StreamPopoutView> self(this);
    if (method == QLatin1String("streamPopout:state")) {
        const QJsonObject o = QJsonDocument::fromJson(argument.toUtf8()).object();
        if (o.value(QLatin1String("streamVolume")).isDouble())
            volume_ = o.value(QLatin1String("streamVolume")).toDouble();
        if (o.value(QLatin1String("streamMuted")).isBool())
            muted_ = o.value(QLatin1String("streamMuted")).toBool();
        refreshBar();
    } else if (method == QLatin1String("streamPopout:standby")) {
        auto draining = standby();
        co_await std::move(draining);
    } else if (method == QLatin1String("streamPopout:reinit")) {
        const StreamPopoutInit next = StreamPopoutInit::fromJson(argument);
        auto again = reinit(next);
        co_await std::move(again);
    }
    (void)self;
}

QCoro::Task<> StreamPopoutView::requestClose() {
    QPointer<StreamPopoutView> self(this);
    ++requests_;
    const std::uint64_t reinits = reinits_;
    if (links_.command) {
        try {
            auto telling = links_.command(QStringLiteral("{\"type\":\"popoutClosed\"}"));
            co_await std::move(telling);
        } catch (...) {
            // The main window may be gone; the drain runs anyway.
        }
    }
    // Popped out again meanwhile: the window is in use and stays.
    if (!self || reinits_ != reinits) co_return;
    std::exception_ptr failure;
    try {
        auto draining = drain();
        co_await std::move(draining);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || reinits_ != reinits) co_return;
    if (links_.confirmClose) links_.confirmClose();
    if (failure) std::rethrow_exception(failure);
}

void StreamPopoutView::setControlsShown(bool shown) {
    if (controlsShown_ == shown) return;
    controlsShown_ = shown;
    bar_->setVisible(shown);
    if (shown) bar_->raise();
}

void StreamPopoutView::layoutBar() {
    const int h = StreamPopoutMetrics::barHeight;
    bar_->setGeometry(0, height() - h, width(), h);
}

void StreamPopoutView::resizeEvent(QResizeEvent*) {
    layoutBar();
    reportShownBox(shownVideo_.get(), *this, false, zoom_);
}

void StreamPopoutView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reportShownBox(shownVideo_.get(), *this, false, zoom_);
}

void StreamPopoutView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    withdrawShownBox(shownVideo_.get(), *this);
}

void StreamPopoutView::enterEvent(QEnterEvent*) {
    setControlsShown(true);
}

void StreamPopoutView::leaveEvent(QEvent*) {
    setControlsShown(false);
}

void StreamPopoutView::wheelEvent(QWheelEvent* event) {
    if (!shownVideo_) return;
    const double step = event->angleDelta().y() > 0 ? 1.25 : 0.8;
    zoom_ = std::clamp(zoom_ * step, 1.0, 5.0);
    if (zoom_ == 1.0) pan_ = {};
    reportShownBox(shownVideo_.get(), *this, false, zoom_);
    update();
}

void StreamPopoutView::mousePressEvent(QMouseEvent* event) {
    dragFrom_ = event->position();
}

void StreamPopoutView::mouseMoveEvent(QMouseEvent* event) {
    setControlsShown(true);
    if (!(event->buttons() & Qt::LeftButton) || zoom_ <= 1.0) return;
    pan_ += event->position() - dragFrom_;
    dragFrom_ = event->position();
    update();
}

void StreamPopoutView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QImage frame = shownVideo_ ? shownVideo_->latest() : QImage();
    if (!frame.isNull()) {
        // Letter-boxed: the whole frame visible, then the zoom about the centre and the pan.
        const QSizeF box0 = QSizeF(frame.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio) * zoom_;
        QRectF box(QPointF(0, 0), box0);
        box.moveCenter(QRectF(rect()).center() + pan_);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(box, frame);
        return;
    }
    const QString text = statusText();
    if (text.isEmpty()) return;
    QFont f = font();
    f.setPixelSize(StreamPopoutMetrics::statusTextSize);
    p.setFont(f);
    p.setPen(QColor(255, 255, 255, 179));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text);
}

// ---- the window and its close guard

StreamPopoutWindow::StreamPopoutWindow(StreamPopoutInit init, PopoutRoomFactory rooms, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("stream-popout-window"));
    setWindowTitle(init.targetName);
    setAttribute(Qt::WA_DeleteOnClose, false);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    QPointer<StreamPopoutWindow> self(this);
    PopoutLinks links;
    links.command = [](QString text) -> QCoro::Task<> {
        auto turn = nextTurn();
        co_await std::move(turn);
        if (!voice::PopoutCommandSlot::deliver(QStringLiteral("streamPopout:command"), text))
            throw std::runtime_error("no main window handler");
    };
    links.confirmClose = [self] {
        if (self) self->confirmClose();
    };
    links.reopened = [self] {
        if (!self) return;
        self->backstop_->stop();
        self->closing_ = false;
    };
    view_ = new StreamPopoutView(std::move(init), std::move(rooms), std::move(links), this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    backstop_ = new QTimer(this);
    backstop_->setSingleShot(true);
    backstop_->setInterval(drainBackstop);
    connect(backstop_, &QTimer::timeout, this, [this] {
        popoutLog().info(QStringLiteral("[popout_close_guard] drain backstop (%1 ms) hit - hiding anyway")
                             .arg(drainBackstop.count()));
        closing_ = false;
        hide();
    });
}

void StreamPopoutWindow::closeEvent(QCloseEvent* event) {
    // The window is never closed: the view drains and the window hides.
    event->ignore();
    guardClose();
}

void StreamPopoutWindow::guardClose() {
    if (closing_) return;
    // While a modal dialog of the program is open (a native one, such as a file dialog, under its guard, or
    // one of Qt's own) the close waits for it.
    if (platform::NativeModal::hooksSuspended() || QApplication::activeModalWidget()) {
        QTimer::singleShot(modalRecheck, this, [this] { guardClose(); });
        return;
    }
    closing_ = true;
    backstop_->start();
    if (!view_) {
        popoutLog().info(QStringLiteral(
            "[popout_close_guard] requestClose not implemented - engine has no handler, hiding now"));
        confirmClose();
        return;
    }
    auto ask = [](QPointer<StreamPopoutView> view, QPointer<StreamPopoutWindow> window) -> QCoro::Task<> {
        try {
            auto closing = view->requestClose();
            co_await std::move(closing);
        } catch (...) {
            if (!window) co_return;
            popoutLog().info(QStringLiteral(
                "[popout_close_guard] requestClose errored - engine has no handler, hiding now"));
            window->confirmClose();
        }
    };
    state::spawnFor(this)(ask(view_, this), QStringLiteral("popout.close"));
}

void StreamPopoutWindow::confirmClose() {
    backstop_->stop();
    closing_ = false;
    hide();
}

// ---- the windows of the process

InProcessPopoutHost::InProcessPopoutHost(PopoutRoomFactory rooms) : rooms_(std::move(rooms)) {}

InProcessPopoutHost::~InProcessPopoutHost() {
    destroyAll();
}

void InProcessPopoutHost::destroyAll() {
    for (auto& w : windows_)
        if (w) delete w.data();
    windows_.clear();
}

StreamPopoutWindow* InProcessPopoutHost::need(std::int64_t windowId) const {
    StreamPopoutWindow* w = window(windowId);
    if (!w) throw std::runtime_error("no pop-out window " + std::to_string(windowId));
    return w;
}

StreamPopoutWindow* InProcessPopoutHost::window(std::int64_t windowId) const {
    const auto it = windows_.find(windowId);
    return it == windows_.end() ? nullptr : it->data();
}

std::int64_t InProcessPopoutHost::create(const QString& startText) {
    StreamPopoutInit init = StreamPopoutInit::fromJson(startText);
    const std::int64_t id = next_++;
    auto* w = new StreamPopoutWindow(std::move(init), rooms_);
    w->setProperty("popoutWindowId", qint64(id));
    windows_.insert(id, w);
    return id;
}

void InProcessPopoutHost::setFrame(std::int64_t windowId, QRect frame) {
    need(windowId)->setGeometry(frame);
}

void InProcessPopoutHost::center(std::int64_t windowId) {
    StreamPopoutWindow* w = need(windowId);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect box = w->geometry();
        box.moveCenter(screen->availableGeometry().center());
        w->setGeometry(box);
    }
}

void InProcessPopoutHost::setTitle(std::int64_t windowId, const QString& title) {
    need(windowId)->setWindowTitle(title);
}

void InProcessPopoutHost::show(std::int64_t windowId) {
    StreamPopoutWindow* w = need(windowId);
    w->show();
    w->raise();
}

void InProcessPopoutHost::hide(std::int64_t windowId) {
    need(windowId)->hide();
}

QCoro::Task<> InProcessPopoutHost::invoke(std::int64_t windowId, QString method, QString argument) {
    QPointer<StreamPopoutView> view = need(windowId)->view();
    auto turn = nextTurn();
    co_await std::move(turn);
    if (!view) throw std::runtime_error("pop-out window gone");
    auto handling = view->handleMessage(method, argument);
    co_await std::move(handling);
}

}  // namespace talemo::calls
