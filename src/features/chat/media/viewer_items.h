#pragma once

// The pages of a media viewer: which attachments open in a viewer, how a message becomes a list of pages,
// the picture rectangle of a page and the scrubbing of signed link queries out of log lines.

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <vector>

#include "core/contracts/message.gen.h"
#include "features/conversations/data/ui_message.h"

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::chat {

// One page of a viewer and the message it came from.
struct MediaViewerItem {
    contracts::AttachmentPayload attachment;
    std::optional<contracts::MessageAuthor> author;
    std::optional<QString> messageId;
    std::optional<QString> conversationId;
    std::optional<QString> createdAt;
    QString content;
    bool operator==(const MediaViewerItem&) const = default;
};

// The identity of a picture or video: its attachment id, else its url.
QString mediaIdentity(const contracts::AttachmentPayload& attachment);

// Whether the attachment opens in a viewer (features/chat/list/rows/bubble_metrics.h, where the rows that
// show it as a tile decide the same).
bool isViewableMedia(const contracts::AttachmentPayload& attachment);

// A sealed file that no open safe describes (its safe is locked, or its message did not open).
bool isUnreadableSafeFile(state::ProviderContainer& graph, const contracts::AttachmentPayload& attachment);
// The attachment a page shows: a GIF that is not a video already becomes its mp4 rendition.
contracts::AttachmentPayload viewerAttachmentOf(const contracts::AttachmentPayload& attachment);
// The pages of a message's viewable attachments in order (none for a round video note); an attachment
// whose identity repeats an earlier one of the message is left out.
std::vector<MediaViewerItem> mediaViewerItemsOf(const conversations::UiMessage& message);
// The messages the account holds loaded: the open direct chat's, then the open channel's.
std::vector<conversations::UiMessage> heldMessages(state::ProviderContainer* container);
// The pages of the held message `messageId` at the attachment `identity`; just `fallback` when the
// message is not held or has no such page.
std::pair<std::vector<MediaViewerItem>, int> messagePagesAt(state::ProviderContainer* container,
                                                            const QString& messageId, const QString& identity,
                                                            MediaViewerItem fallback);
// The page that shows the attachment with this identity, else 0.
int mediaViewerIndexOf(const std::vector<MediaViewerItem>& items, const QString& identity);

// The attachment's width × height when both are above 0, else `otherwise`.
QSizeF attachmentSizeOr(const contracts::AttachmentPayload& attachment, QSizeF otherwise);
// The rectangle a picture of `natural` size takes fitted inside `box` and centred (box coordinates);
// empty at the box's centre when a side is not above 0.
QRectF containedImageRect(QSizeF natural, QSizeF box);

// The text with the query of every http(s) link (any letter case) cut to "?…", and links to loopback
// hosts replaced whole, so signed media links never reach the log.
QString withoutLinkQueries(const QString& text);

// A file name made safe to write: path separators, reserved and control characters become "_", blanks
// at both ends go, and an empty, "." or ".." name becomes "file".
QString safeFileName(const QString& name);

}  // namespace talemo::chat
