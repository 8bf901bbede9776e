#pragma once

// The views of message rows' attachment blocks: picture tiles painted from the account's attachment
// pictures (the failure plate and its retry when a picture cannot be loaded), the GIF and sticker views of
// the expressions, and a press on a picture or video that opens the media viewer.

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/state/alive_token.h"

class QPainter;
class QRectF;

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::ui {
class RowBlock;
struct Tokens;
}  // namespace talemo::ui
namespace talemo::chat {
struct RowBlockSpec;
}

namespace talemo::chat {

class MediaPictures;

// What the views need of an account: its container, valid while `alive`.
struct MediaEnv {
    state::ProviderContainer* container = nullptr;
    state::AliveToken alive;
    bool usable() const { return container && alive; }
};

// A tile of a painted row that the phone viewer's picture flies out of and back into.
class FlightTile {
public:
    virtual ~FlightTile() = default;
    virtual QString flightTag() const = 0;    // the media's identity
    virtual double flightRadius() const = 0;  // the tile's top-left corner radius
};
// Whether the viewer shows the tile's media full screen now: the tile then draws nothing, keeping its
// place, so the chat does not reflow while the picture is in flight.
bool tileAirborne(const MediaEnv& env, const QString& tag);
// Lets the flight find the tiles that the painted list inside `from` shows (once per list), and repaints
// the list whenever the airborne media changes.
void registerListFlights(const MediaEnv& env, QWidget* from);

// The picture tile of a stored image attachment (the block's key "feed-media:" + identity).
std::shared_ptr<ui::RowBlock> makeAttachmentImageBlock(const chat::RowBlockSpec& spec, MediaEnv env);

// The plate of a sealed picture that cannot be read: a lock and the text, on the tile's fill.
void paintAttachmentUnreadablePlate(QPainter& painter, const QRectF& box, const QString& text,
                                    const ui::Tokens& tokens);
// The failure plate of a tile: a muted box with an image icon, the file name and a retry button when at
// least 96 x 108, else a small circular-arrow button.
void paintAttachmentErrorPlate(QPainter& painter, const QRectF& box, const QString& filename,
                               const QString& retryLabel, const ui::Tokens& tokens);

// The fill of a sealed picture or video before its own pixels show: a muted box with the preview of its
// safe's note over it, blurred and covering the box. The preview is decoded and blurred on a worker at the
// box's size; the target repaints when it is ready.
class SafePreviewFill {
public:
    explicit SafePreviewFill(std::optional<QByteArray> preview);
    void paint(QPainter& painter, const QRectF& box, const ui::Tokens& tokens, QWidget* target) const;
    bool hasPreview() const { return preview_ && !preview_->isEmpty(); }
    struct Blurred;

private:
    std::optional<QByteArray> preview_;
    std::shared_ptr<Blurred> blurred_;
};
// The preview of a sealed attachment's note while its safe is open (nothing else).
std::optional<QByteArray> safePreviewOf(const MediaEnv& env, const std::optional<QString>& attachmentId);

// Installs the views of attachment, GIF and sticker blocks and the viewer opener of the message list for
// the account of `env`, until `env.alive` ends or another account installs its own.
void installMediaViews(MediaEnv env);

}  // namespace talemo::chat
