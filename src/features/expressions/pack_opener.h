#pragma once

// How screens below the pack window (the message list, the composer's strips, the custom emoji card) open
// a sticker or emoji pack's window, and message text a custom emoji's card: the expression panel's layer
// registers both at start.

#include <QRectF>
#include <QString>
#include <optional>

#include "core/state/plug.h"
#include "shared/markdown_view/custom_emoji_tap.h"

class QWidget;

namespace talemo::expressions {

// Opens the window of the pack with `packId`, or of the pack a link names (`shortName` or `packId` from
// the link), over the window of `from`. Without a registered window nothing happens and false is given.
struct PackOpenRequest {
    std::optional<QString> packId;
    std::optional<QString> shortName;
};
extern state::Plug<void(QWidget* from, const PackOpenRequest& request)> packWindowOpener;
bool openPackWindow(QWidget* from, const PackOpenRequest& request);
// The pack window for a pack link of this service in `url`; false when the url is no pack link.
bool openPackWindowForLink(QWidget* from, const QString& url);

// The custom emoji card's opener lives with the message text views, which open it too.
using markdown::customEmojiCardOpener;
using markdown::CustomEmojiTap;
using markdown::openCustomEmojiCard;

}  // namespace talemo::expressions
