#pragma once

// The blocks of a bubble row that later parts of the client fill in (photos and videos, GIFs, stickers,
// voice and video notes, link previews, control cards, invite, call-room and contact cards): each sizes
// itself as its owner will (`attachmentBoxSize` for media) and paints a neutral plate with an icon, so
// the row has its final geometry before the live view exists.

#include <QSize>
#include <QString>
#include <optional>

#include "shared/widgets/virtual_list.h"

namespace talemo::messages {

class PlaceholderBlock : public ui::RowBlock {
public:
    enum class Kind {
        image,        // a picture tile, within min(offered, 550) x 350
        video,        // an inline video tile, same limits
        gif,          // a GIF card, at most 550 x 350
        pending,      // the plate of a file of a pending message that has no local bytes
        sticker,      // 112 x 112
        voiceNote,    // 252 wide
        videoNote,    // a circle within the offered width, at most 240
        linkPreview,  // the offered width
        controlCard,  // the live card of a control's message
        inviteCard,   // card frame with a 48 px body, the offered width (at most 380)
        callRoomCard,
        contactCard,
    };

    PlaceholderBlock(Kind kind, QString key, std::optional<double> width = {},
                     std::optional<double> height = {}, QString mime = {});

    Kind kind() const { return kind_; }
    const QString& key() const { return key_; }
    // The top-left, top-right, bottom-left and bottom-right clip radii.
    void setRadii(double tl, double tr, double bl, double br);

    QSize sizeFor(int width) const override;
    void paintStatic(QPainter& painter, const QRect& rect, const ui::Tokens& tokens) const override;

    // The box of a picture of this size offered `maxWidth`: scaled into min(maxWidth, 550) x 350.
    static QSize attachmentBoxSize(std::optional<double> width, std::optional<double> height,
                                   double maxWidth);

private:
    Kind kind_;
    QString key_;
    std::optional<double> width_, height_;
    QString mime_;
    double radii_[4] = {4, 4, 4, 4};
};

}  // namespace talemo::messages
