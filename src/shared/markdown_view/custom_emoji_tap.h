#pragma once

// A press on a custom emoji in message text opens the card of its pack. The card lives in a layer above the
// message text; it registers its opener here at start, and every view of message text (the message list's
// rows, MarkdownView) opens it the same way.

#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "core/state/plug.h"

class QWidget;

namespace talemo::markdown {

// The pressed emoji: its media id and format, its box in global coordinates, and the caller's clipboard,
// which takes a copy as readable text beside the message text.
struct CustomEmojiTap {
    QString mediaId;
    QString format;
    QRectF anchor;
    std::function<void(const QString& readable, const QString& wire)> copy;
};

extern state::Plug<void(QWidget* from, const CustomEmojiTap& tap)> customEmojiCardOpener;
// The card of the tapped emoji's pack, over the window of `from`; without a registered card nothing happens
// and false is given.
bool openCustomEmojiCard(QWidget* from, const CustomEmojiTap& tap);

// The media id and format of a custom emoji token ("<:id:format>") standing alone; none for other text.
std::optional<std::pair<QString, QString>> customEmojiTokenParts(const QString& text);

}  // namespace talemo::markdown
