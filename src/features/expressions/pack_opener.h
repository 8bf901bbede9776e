#pragma once

// How screens below the pack window (the message list, the composer's strips, the custom emoji card) open
// a sticker or emoji pack's window, and the message list a custom emoji's card: the expression panel's layer
// registers both at start.

#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace talemo::expressions {

// Opens the window of the pack with `packId`, or of the pack a link names (`shortName` or `packId` from
// the link), over the window of `from`. Without a registered window nothing happens and false is given.
struct PackOpenRequest {
    std::optional<QString> packId;
    std::optional<QString> shortName;
};
using PackWindowOpener = std::function<void(QWidget* from, const PackOpenRequest& request)>;

void setPackWindowOpener(PackWindowOpener opener);
bool openPackWindow(QWidget* from, const PackOpenRequest& request);
// The pack window for a pack link of this service in `url`; false when the url is no pack link.
bool openPackWindowForLink(QWidget* from, const QString& url);

// A press on a custom emoji in a message: its media id and format, its box in global coordinates, and the
// caller's clipboard, which takes a copy as readable text beside the message text.
struct CustomEmojiTap {
    QString mediaId;
    QString format;
    QRectF anchor;
    std::function<void(const QString& readable, const QString& wire)> copy;
};
using CustomEmojiCardOpener = std::function<void(QWidget* from, const CustomEmojiTap& tap)>;

// The card of the tapped emoji's pack, over the window of `from`; without a registered card nothing happens
// and false is given.
void setCustomEmojiCardOpener(CustomEmojiCardOpener opener);
bool openCustomEmojiCard(QWidget* from, const CustomEmojiTap& tap);

}  // namespace talemo::expressions
