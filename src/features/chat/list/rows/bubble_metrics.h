#pragma once

// The measures of the bubble rows, as plain functions of their inputs: the feed-wide layout of one list
// (side inset, bubble caps, wide mode, hover gutters), the corner radii of a bubble in its group, the ticks
// and the placement of the time line, the gap above a row, the bubble column's width rule, file sizes and
// the call-event texts. The painted row items use them; tests check them as tables.

#include <QColor>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "features/chat/list/bubble_feed.h"
#include "features/conversations/data/ui_message.h"

namespace talemo::chat {

// The metrics every bubble row of one list shares, measured from the list's width.
struct BubbleFeedLayout {
    double width = 0;
    double side = 32;
    double content = 0;
    double cap = 496;
    double mediaCap = 556;
    bool phone = false;
    bool wide = false;
    bool quick = false;

    struct Step {
        double gutter = 0;
        bool quickRoom = false;
        bool operator==(const Step&) const = default;
    };

    static BubbleFeedLayout build(bool voiceChat, bool phone, bool quick, double width);

    // The width kept free beside a bubble for the hover bar, and whether the bar with quick reactions fits.
    Step blockStepFor(bool avatarColumn, bool editable, double least = 240,
                      std::optional<double> plain = std::nullopt) const;
    Step barStepFor(bool avatarColumn, bool editable) const {
        return blockStepFor(avatarColumn, editable, 280);
    }
    Step noteStepFor(bool avatarColumn) const { return blockStepFor(avatarColumn, false, 420); }
    double gutterFor(bool avatarColumn, bool editable) const {
        return barStepFor(avatarColumn, editable).gutter;
    }
    // The widest a bubble of a row may be.
    double capFor(bool avatarColumn, bool media, bool editable) const;
    // The room of a row beside the avatar column: content less 44 with the column.
    double roomFor(bool avatarColumn) const;

    QString toString() const;
    bool operator==(const BubbleFeedLayout&) const = default;
};

// The 36 avatar column and its 8 gap.
inline constexpr double kAvatarIndent = 44;

// The insets of an ordinary bubble's column: each part's margins inside the bubble and the column's paddings
// above and below.
struct BubbleColumnInsets {
    // A line of text (the author, the forwarded and AI marks, the text, the time row, the reactions): 11 in
    // on the left, 10 on the right.
    static constexpr int lineLeft = 11;
    static constexpr int lineRight = 10;
    static constexpr int authorBelow = 1;
    static constexpr int markBelow = 2;  // under the forwarded and AI marks
    // The reply quote.
    static constexpr int replySide = 7;
    static constexpr int replyAbove = 1;
    static constexpr int replyBelow = 6;
    // A media tile: 3 in on the sides and 3 under it; the last 6 over the bubble's bottom (none when the time
    // sits on it). Corners between tiles are rounded 4.
    static constexpr int mediaSide = 3;
    static constexpr int mediaBetween = 3;
    static constexpr int mediaLastBelow = 6;
    static constexpr int mediaRadius = 4;
    // Files and voice notes: 6 apart and 6 under the text.
    static constexpr int fileGap = 6;
    static constexpr int fileLeft = 11;
    static constexpr int fileRight = 10;
    static constexpr int voiceLeft = 8;
    static constexpr int voiceRight = 12;
    // A link preview or GIF card.
    static constexpr int embedSide = 8;
    static constexpr int embedAbove = 7;
    static constexpr int embedBelow = 2;
    static constexpr int reactionsAbove = 7;
    static constexpr int metaRowAbove = 6;   // the time row under files
    static constexpr int metaLineAbove = 4;  // the time on a line of its own
    // The column's paddings: above (3 over media first, 8 over a voice note first), below (3 under a time on
    // media or files, 8 under a voice note, 7 under reactions).
    static constexpr int padTop = 6;
    static constexpr int mediaPadTop = 3;
    static constexpr int voicePadTop = 8;
    static constexpr int padBottom = 6;
    static constexpr int metaPadBottom = 3;
    static constexpr int voicePadBottom = 8;
    static constexpr int reactionsPadBottom = 7;
};

struct BubbleCorners {
    double topLeft = 16, topRight = 16, bottomLeft = 16, bottomRight = 16;
    bool operator==(const BubbleCorners&) const = default;
};

// Outer corners of a bubble by its group (none counts as single) and side.
BubbleCorners bubbleCorners(std::optional<BubbleGroup> group, bool rightSide);
// Every corner less 3, never below 4: for content flush in a corner of the bubble.
BubbleCorners bubbleInnerRadius(const BubbleCorners& outer);

enum class BubbleTicks { none, sending, sent, read, failed };

BubbleTicks bubbleTicksFor(const QString& messageId, bool mine, const std::optional<QString>& peerLastReadId,
                           bool ownFeed, conversations::MessageSendState sendState);

// Where the time line of an ordinary bubble goes.
enum class MetaPlace { reactions, text, media, file, line };

MetaPlace metaPlaceFor(bool hasReactions, bool hasText, bool hasFiles, bool hasEmbeds, bool hasMedia);

// The gap above a row.
double bubbleTopGap(const MessageBubbleSpec& spec, const conversations::UiMessage& message, bool phone);
// Whether the row has the 36 px avatar column.
bool hasAvatarColumn(const MessageBubbleSpec& spec, bool mine, bool wide);

// "1.5 KB", "150 KB", "5.0 GB"; Russian with a decimal comma and Russian units.
QString formatBubbleFileSize(std::int64_t bytes, const QString& locale);
// Local "HH:mm" of an ISO-8601 time; "" when it does not parse.
QString bubbleTimeText(const QString& isoTime);

// What a call event's text says happened.
struct CallEvent {
    enum Kind { missed, started, ended } kind = started;
    std::int64_t seconds = 0;  // ended calls
    bool operator==(const CallEvent&) const = default;
};
CallEvent parseCallEvent(const QString& text);

// The message mentions the signed-in user: by user id, by a role the user has, or by the server's default
// role (which every member has).
bool mentionsMe(const conversations::UiMessage& message, const std::optional<QString>& myUserId,
                const std::vector<QString>& myRoleIds, const std::optional<QString>& defaultRoleId);

// Whether the attachment shows as a picture or video tile and opens in the viewer: never when withheld; a
// sealed one only for the types a safe shows inline; any other an "image/" or "video/" type.
bool isViewableMedia(const contracts::AttachmentPayload& attachment);

// The text selection colour in others' bubbles: the first accent strength from 35 % down to 15 % whose
// blend over the peer fill keeps the text at 4.5:1 and stands out from the fill by 1.15:1; else the first
// that keeps the text readable; else `fallback` (the accent tinted by 0.15).
QColor peerBubbleSelection(const QColor& accent, const QColor& peerFill, const QColor& textInk,
                           const QColor& fallback);

// One child of a bubble column: its flags and how big it is for a largest width.
struct BubbleColumnChild {
    bool stretch = false;
    bool media = false;
    bool text = false;
    std::function<QSize(int maxWidth)> measure;
};
struct BubbleColumnPlaced {
    int width = 0;
    int height = 0;
    std::vector<QRect> rects;  // per child, in column coordinates
};
// The bubble column's rule: media and text decide the width (a photo with a caption at least 200), the
// other children fit into it (with media held to at least 200), stretched children take the final width,
// media are centred.
BubbleColumnPlaced layoutBubbleColumn(const std::vector<BubbleColumnChild>& children, int maxWidth);

}  // namespace talemo::chat
