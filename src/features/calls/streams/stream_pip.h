#pragma once

// A watched screen share kept visible as a small floating card while the main area shows something else
// than the voice channel. The card snaps to a corner (dragged anywhere, it goes to the nearest one), leads
// back to the voice channel, stops watching, and turns into a short notice when the stream ends (gone
// after 10 s or when closed).

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "core/contracts/voice.gen.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "core/state/provider_container.h"

class QTimer;
class QVariantAnimation;

namespace talemo::voice {
struct VoiceUiState;
}
namespace talemo::view {
struct ViewState;
}

namespace talemo::calls {

// The corner of the card: x and y each -1 (left, top) or +1 (right, bottom); bottom right at start.
struct StreamPipCornerValue {
    int x = 1;
    int y = 1;
    bool operator==(const StreamPipCornerValue&) const = default;
};
class StreamPipCorner : public state::Notifier<StreamPipCornerValue> {
public:
    StreamPipCornerValue build() override { return {}; }
    void set(StreamPipCornerValue corner) { setState(corner); }
};
extern const state::NotifierProvider<StreamPipCorner> streamPipCornerProvider;

struct StreamPipTarget {
    bool ended = false;
    contracts::VoiceParticipant participant;
};
std::optional<StreamPipTarget> streamPipTarget(const voice::VoiceUiState& voice, const view::ViewState& view);

// Card geometry inside an area (logical pixels).
QSize streamPipCardSize(int areaWidth);
QPointF streamPipCornerOffset(QRectF area, QSizeF card, StreamPipCornerValue corner);
QPointF streamPipClamp(QRectF area, QSizeF card, QPointF at);
StreamPipCornerValue streamPipSnap(QRectF area, QSizeF card, QPointF at);

class StreamPipCard;

class StreamPipHost : public QWidget {
public:
    static constexpr int endedNoticeMs = 10000;

    StreamPipHost(state::ProviderContainer& graph, QWidget* parent);
    ~StreamPipHost() override;
    void setInsets(double left, double right);
    QWidget* card() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void trackEnded(const std::optional<StreamPipTarget>& target);
    QRectF area() const;
    void place(bool animate);
    void openVoiceScreen();
    friend class StreamPipCard;

    state::ProviderContainer& graph_;
    state::ProviderSubscription voice_;
    state::ProviderSubscription view_;
    state::ProviderSubscription corner_;
    state::ProviderSubscription names_;
    StreamPipCard* card_ = nullptr;
    double leftInset_ = 0;
    double rightInset_ = 0;
    std::optional<QPointF> dragOffset_;
    std::optional<QString> dismissed_;
    std::optional<QString> endedTimerUser_;
    QTimer* endedTimer_ = nullptr;
    QVariantAnimation* motion_ = nullptr;
    bool wasActive_ = false;
    std::optional<StreamPipTarget> target_;
};

QWidget* makeStreamPipHost(state::ProviderContainer& graph, QWidget* parent);

}  // namespace talemo::calls
