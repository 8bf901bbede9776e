#pragma once

// The one view of a service picture that screens build: `MediaImage` shows a media address through the
// disk media cache (downloaded on a miss, decoded off the UI thread, shared in memory by provider
// equality), chooses whether an animation moves (the user's "only while the window has the focus" rule; a
// picture known to be still keeps one provider whatever the focus), can play an animation a single time,
// and, with the fading frames, shows a loading plate until the first frame and then fades the picture in
// (a picture already in memory is shown at once). `ReservedMediaImage` reserves the picture's box before it
// has loaded, from the record's pixel size, with a spinner on the plate, and glides to the natural size of
// a picture whose record has none.

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/media/fetch/cached_media_image.h"
#include "core/state/alive_token.h"
#include "shared/widgets/kit/screen.h"

class QTimer;

namespace talemo::ui {
class Tween;
struct Tokens;
}  // namespace talemo::ui

namespace talemo::media {

// The plate a picture stands on while it loads: the background 7 % toward the contrast tone (a near black
// in light schemes, white in dark ones); the spinner: the text colour toward the background in OKLab,
// keeping 80 % of the text in light schemes and 62 % in dark ones.
QColor mediaPlateColour(const ui::Tokens& tokens);
QColor mediaSpinnerColour(const ui::Tokens& tokens);

// The plate alone: its colour over its whole rectangle, a 20-pixel spinner in its middle when asked.
class MediaLoadingPlate : public QWidget {
public:
    explicit MediaLoadingPlate(bool spinner, QWidget* parent = nullptr);
    bool spinning() const { return spinner_ != nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* spinner_ = nullptr;
};

enum class MediaFit { cover, contain };

struct MediaImageOptions {
    QString url{};
    MediaFit fit = MediaFit::cover;
    bool animate = true;   // an animated picture moves (subject to the focus rule)
    bool once = false;     // an animation plays a single time in this view
    bool gapless = false;  // a new picture keeps the old one shown until its first frame
    // The fading frames: the plate until the first frame, then the picture over 180 ms; without them nothing
    // is drawn until the first frame.
    bool fade = false;
    bool spinner = false;  // a spinner on the plate
    qreal radius = 0;      // rounded corners of the picture and its plate
    // Drawn where the picture would be when it cannot be loaded; nothing when empty.
    std::function<void(QPainter&, const QRectF&)> paintError{};
};

class MediaImage : public ui::Screen {
public:
    static constexpr int fadeMs = 180;

    explicit MediaImage(MediaImageOptions options, QWidget* parent = nullptr);
    ~MediaImage() override;

    void setUrl(const QString& url);
    const QString& url() const { return options_.url; }
    // An animation in this view plays a single time.
    bool playsOnce() const { return options_.once; }

    enum class Phase { loading, shown, failed };
    Phase phase() const { return phase_; }
    // The provider of the last build (none before the first).
    const std::optional<CachedMediaImage>& provider() const { return provider_; }
    // The first frame came from memory and was shown without the fade.
    bool shownAtOnce() const { return shownAtOnce_; }
    bool fading() const;
    qreal opacity() const { return opacity_; }
    int frameIndex() const { return frame_; }
    int frameCount() const;
    // An animation whose frames are running now.
    bool playing() const;
    // The natural size of the shown picture (invalid before the first frame).
    QSize pictureSize() const;

    // After the first frame of each picture has been shown; after a picture could not be loaded.
    std::function<void()> onShown;
    std::function<void()> onFailed;

protected:
    void bind() override;
    void refresh() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void load(CachedMediaImage provider, bool keepShown);
    void showDecoded(std::shared_ptr<const DecodedMedia> decoded, bool atOnce);
    void scheduleNextFrame();
    void nextFrame();
    void releasePlayOnce();

    MediaImageOptions options_;
    std::shared_ptr<const void> onceToken_;
    std::optional<CachedMediaImage> provider_;
    QString lastKey_;
    Phase phase_ = Phase::loading;
    std::shared_ptr<const DecodedMedia> decoded_;
    int frame_ = 0;
    int loopsLeft_ = -1;  // -1: without end
    bool shownAtOnce_ = false;
    qreal opacity_ = 1;
    std::unique_ptr<ui::Tween> fade_;
    QTimer* frameTimer_ = nullptr;
    std::uint64_t generation_ = 0;
    state::Lifetime lifetime_;
};

// A picture in a reserved box: `mediaBoxSize` of the record's size and the limits while it loads (with the
// spinner on the plate), covering it; a picture whose record has no size takes its natural size within
// the limits once loaded, the box gliding there over 200 ms.
struct ReservedMediaImageOptions {
    QString url{};
    std::optional<double> width{};
    std::optional<double> height{};
    double maxWidth = 320;
    double maxHeight = 200;
    qreal radius = 0;
    std::function<void(QPainter&, const QRectF&)> paintError{};
};

class ReservedMediaImage : public QWidget {
public:
    static constexpr int glideMs = 200;

    explicit ReservedMediaImage(ReservedMediaImageOptions options, QWidget* parent = nullptr);
    ~ReservedMediaImage() override;

    MediaImage* image() const { return image_; }
    QSize sizeHint() const override { return box_; }
    QSize minimumSizeHint() const override { return box_; }
    // The box reserved before the picture loads.
    QSize reserved() const { return reserved_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void loaded();
    void setBox(QSize box);

    ReservedMediaImageOptions options_;
    MediaImage* image_ = nullptr;
    QPointer<MediaLoadingPlate> plate_;
    QSize reserved_;
    QSize box_;
    std::unique_ptr<ui::Tween> glide_;
};

}  // namespace talemo::media
