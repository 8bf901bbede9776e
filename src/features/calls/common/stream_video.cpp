#include "features/calls/common/stream_video.h"

#include <QPainter>
#include <map>

#include "core/state/memory_pressure.h"
#include "core/state/provider_container.h"
#include "features/voice/transport/video_frame_source.h"
#include "features/voice/transport/voice_transport.h"
#include "features/voice/voice_engine.h"

namespace talemo::calls {

voice::VoiceTransport* callTransportOf(state::ProviderContainer& graph) {
    try {
        auto& engine = graph.read(voice::voiceEngineProvider.notifier());
        return engine.ready() ? engine.transport() : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

void followRemoteChanges(state::ProviderContainer& graph, void*& followed, std::function<void()>& stop,
                         std::function<void()> onChange) {
    voice::VoiceTransport* transport = callTransportOf(graph);
    if (transport == followed) return;
    if (stop) std::exchange(stop, nullptr)();
    followed = transport;
    if (!transport) return;
    voice::VoiceTransportSubscription sub;
    sub.onRemoteChange = std::move(onChange);
    stop = transport->subscribe(std::move(sub));
}

namespace {

// Each view that shows a call's pictures holds the memory short while it does (MemoryPressure): the chat's
// decoded pictures that no screen shows then go.
struct PressingView {
    std::shared_ptr<void> hold;
    QMetaObject::Connection gone;  // the view's end lets go of its hold
};

std::map<const QWidget*, PressingView>& pressingViews() {
    static auto* views = new std::map<const QWidget*, PressingView>;
    return *views;
}

void pressWhileShown(const QWidget& view) {
    auto& views = pressingViews();
    if (views.count(&view)) return;
    const QWidget* key = &view;
    views.emplace(&view, PressingView{state::MemoryPressure::hold(),
                                      QObject::connect(&view, &QObject::destroyed,
                                                       [key] { pressingViews().erase(key); })});
}

void stopPressing(const QWidget& view) {
    auto& views = pressingViews();
    const auto it = views.find(&view);
    if (it == views.end()) return;
    QObject::disconnect(it->second.gone);
    views.erase(it);
}

}  // namespace

void reportShownBox(voice::VideoFrameSource* source, const QWidget& view, bool fill, double zoom) {
    if (!source) return;
    if (!view.isVisible()) {
        withdrawShownBox(source, view);
        return;
    }
    const QSize box = (QSizeF(view.size()) * view.devicePixelRatioF() * std::max(1.0, zoom)).toSize();
    source->setShownBox(&view, voice::ShownBox{.box = box, .fill = fill});
    pressWhileShown(view);
}

void withdrawShownBox(voice::VideoFrameSource* source, const QWidget& view) {
    stopPressing(view);
    if (source) source->setShownBox(&view, {});
}

StreamVideo::StreamVideo(state::ProviderContainer& graph, QWidget* parent) : QWidget(parent), graph_(graph) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

StreamVideo::~StreamVideo() {
    *alive_ = false;
    withdrawShownBox(frames_.get(), *this);
    if (stopFrames_) stopFrames_();
    if (stopTransport_) stopTransport_();
}

void StreamVideo::setUser(std::optional<QString> userId) {
    if (userId_ == userId && transport_) return;
    userId_ = std::move(userId);
    resync();
}

void StreamVideo::resync() {
    voice::VoiceTransport* transport = callTransportOf(graph_);
    if (transport != transport_) {
        if (stopTransport_) std::exchange(stopTransport_, nullptr)();
        transport_ = transport;
        if (transport_) {
            std::weak_ptr<bool> alive = alive_;
            voice::VoiceTransportSubscription sub;
            sub.onRemoteChange = [this, alive] {
                if (auto a = alive.lock(); a && *a) resync();
            };
            stopTransport_ = transport_->subscribe(std::move(sub));
        }
    }
    std::shared_ptr<voice::VideoFrameSource> frames =
        transport_ && userId_ ? voice::videoFramesOf(*transport_, *userId_, voice::VoiceVideoKind::screen)
                              : nullptr;
    if (frames == frames_) return;
    if (stopFrames_) std::exchange(stopFrames_, nullptr)();
    withdrawShownBox(frames_.get(), *this);
    frames_ = std::move(frames);
    if (frames_) stopFrames_ = frames_->listen([this] { update(); });
    reportShownBox(frames_.get(), *this, false);
    update();
    if (onTrackChange) onTrackChange();
}

void StreamVideo::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    reportShownBox(frames_.get(), *this, false);
}

void StreamVideo::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reportShownBox(frames_.get(), *this, false);
}

void StreamVideo::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    withdrawShownBox(frames_.get(), *this);
}

void StreamVideo::paintEvent(QPaintEvent*) {
    if (!frames_) return;
    const QImage frame = frames_->latest();
    if (frame.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF size = QSizeF(frame.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    QRectF box(QPointF(0, 0), size);
    box.moveCenter(QRectF(rect()).center());
    p.drawImage(box, frame);
}

}  // namespace talemo::calls
