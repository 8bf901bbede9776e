#pragma once

// The small display pieces several call screens share: the voice-state mark (deafened, muted or speaking),
// the live chip of someone who streams, and the letter-boxed video picture.

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/contracts/voice.gen.h"

namespace talemo::ui {
class AppIcon;
class ClassicChip;
class SpeakingBars;
class TextBox;
}  // namespace talemo::ui

namespace talemo::voice {
class VideoFrameSource;
}

namespace talemo::calls {

enum class VoiceStateKind { deafened, muted, speaking, none };

// Deafened wins over muted, and both win over speaking.
VoiceStateKind voiceStateKindOf(bool deafened, bool muted, bool speaking);
inline VoiceStateKind voiceStateKindOf(const contracts::VoiceParticipant& p, bool speaking) {
    return voiceStateKindOf(p.deafened, p.muted, speaking);
}

struct VoiceStateMarkLook {
    QColor iconColour;
    QColor speakingColour;
    qreal iconSize = 14;  // 12 on phone screens
    qreal textSize = 11.5;
    qreal barsSize = 12;  // 10 on phone screens
    bool withLabel = false;
    qreal iconGap = 4;
};

// The one mark of a participant's voice state: nothing (a box of size zero) without one; the speaking bars;
// the crossed speaker or the filled crossed microphone. With the label: "speaking" before the bars, "sound
// off" / "mic off" after the icon.
class VoiceStateMark : public QWidget {
public:
    explicit VoiceStateMark(VoiceStateMarkLook look, QWidget* parent = nullptr);
    void setState(const contracts::VoiceParticipant& participant, bool speaking);
    void setState(VoiceStateKind kind);
    VoiceStateKind kind() const { return kind_; }

private:
    void sync();
    VoiceStateMarkLook look_;
    VoiceStateKind kind_ = VoiceStateKind::none;
    ui::AppIcon* icon_;
    ui::TextBox* label_;
    ui::SpeakingBars* bars_;
};

// The live chip of a streamer, with a small pulsing dot. Over media it is filled with the live colour; off
// media a light tint of it with a border, its ink chosen for the ground colour (the surface when none).
class VoiceLivePill : public QWidget {
public:
    VoiceLivePill(const QString& label, std::optional<QColor> ground = std::nullopt, bool overMedia = true,
                  QWidget* parent = nullptr);
    QSize sizeHint() const override;

private:
    ui::ClassicChip* chip_;
};

// Where a picture of `picture` size goes in `box` without cropping (contain), centred.
QRectF containRect(const QSizeF& picture, const QRectF& box);
// Where it goes covering `box` (cover, cropping what does not fit), centred.
QRectF coverRect(const QSizeF& picture, const QRectF& box);

// A video picture that fills any box. Fill: the picture covers the box (cropped). Not fill: the picture is
// fitted inside and the bands show a blurred, darkened copy of it (the copy is a 64×36 downscale, made again
// at most ten times a second). Paints the newest frame of a shared frame source, listening to it only while
// shown; ignores pointer input.
class AdaptiveVideoBox : public QWidget {
public:
    explicit AdaptiveVideoBox(QWidget* parent = nullptr);
    ~AdaptiveVideoBox() override;

    void setSource(std::shared_ptr<voice::VideoFrameSource> source);
    const std::shared_ptr<voice::VideoFrameSource>& source() const { return source_; }
    void setMirror(bool mirror);
    void setFill(bool fill);
    // Fitted inside (not filling): true draws a blurred copy of the picture in the bands around it, false
    // leaves them plain.
    void setBands(bool bands);
    bool bands() const { return bands_; }
    bool mirror() const { return mirror_; }
    bool fill() const { return fill_; }
    // The rectangle of the sharp picture in the last paint (tests: the bands around it).
    QRectF contentRect() const { return content_; }
    bool hasPicture() const;
    // Called after each frame was taken (the owner repaints what stands over the picture).
    void setOnFrame(std::function<void()> onFrame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void listen();
    void unlisten();
    void onFrame();
    void placeContentMark();
    const QImage& scaledFor(const QSize& size);

    std::shared_ptr<voice::VideoFrameSource> source_;
    std::function<void()> stopListening_;
    std::function<void()> onFrame_;
    bool mirror_ = false;
    bool fill_ = false;
    bool bands_ = true;
    QImage frame_;
    QImage backdrop_;           // the blurred small copy
    qint64 backdropAtMs_ = -1;  // kit clock, monotonic
    QRectF content_;
    // An empty child over the sharp picture of the fitted form ("adaptive-video-content"), so that the
    // picture can be found by key; hidden while the box fills or has no picture.
    QWidget* contentMark_ = nullptr;
    QImage scaled_;  // the picture at the size it was last painted
    qint64 scaledFrom_ = 0;
};

}  // namespace talemo::calls
