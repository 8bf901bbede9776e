#pragma once

// The painted item of one message row in a message list: the bubble (or call pill, service notice, control
// card) of one message, laid out for the list's width, painted, hit-tested, with the rectangles of its
// elements by key for the list's test interface and for the hover machinery.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/i18n/translator.h"
#include "features/chat/list/bubble_feed.h"
#include "features/chat/list/rows/bubble_metrics.h"
#include "shared/widgets/row_block_states.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::chat {

// What a bubble looks like, before colours: whose fill (own or peer), a failed message's dimmed fill, the
// corners and the highlight ring. A change of look cross-fades the decoration over 200 ms.
struct BubbleLook {
    bool mine = false;
    bool failed = false;
    bool ring = false;
    BubbleCorners corners{};
    bool operator==(const BubbleLook&) const = default;
};

// A bubble's decoration on screen: fill, corner radii (top-left, top-right, bottom-left, bottom-right) and
// the ring's strength (0 to 1).
struct BubbleDecoration {
    QColor fill;
    double radii[4] = {16, 16, 16, 16};
    double ring = 0;
    // The interpolation from `a` to `b` at `t` (0 ... 1).
    static BubbleDecoration lerp(const BubbleDecoration& a, const BubbleDecoration& b, double t);
};
BubbleDecoration decorationOf(const BubbleLook& look, const ui::Tokens& tokens);

// The running cross-fades of a list's bubbles by render key: the rows note their look when laid out, and a
// look that differs from the one noted before fades from what was on screen then (a change during a fade
// continues from the blend shown). Times are the kit clock's.
class BubbleFades {
public:
    static constexpr int kDurationMs = 200;
    // `tokens` gives the colours of the list at the moment a look changes.
    explicit BubbleFades(std::function<const ui::Tokens&()> tokens) : tokens_(std::move(tokens)) {}
    void note(const QString& key, const BubbleLook& look);
    // The decoration to paint for `key` whose own look is `look`.
    BubbleDecoration shown(const QString& key, const BubbleLook& look, const ui::Tokens& tokens) const;
    // The keys whose fade still runs (the list repaints them); finished fades are dropped.
    std::vector<QString> running();
    void forget(const QString& key) {
        entries_.erase(key);
        fading_.erase(key);
    }
    // Drops the looks and chip states of every row `kept` does not name: the list calls it with its rows
    // after each change, so rows paged out or of another conversation leave nothing behind.
    void retain(const std::function<bool(const QString& rowKey)>& kept);
    std::size_t size() const { return entries_.size() + chips_.size(); }
    // A reaction chip that turns to or from the user's own reaction blends its colours over the same
    // 200 ms: the rows note each chip's state when laid out and paint the level they are given (0 a plain
    // chip, 1 the user's own).
    void noteChip(const QString& rowKey, const QString& emoji, bool reacted);
    double chipLevel(const QString& rowKey, const QString& emoji, bool reacted) const;
    // Runs when a fade starts (the list then repaints the fading rows until they are done).
    void setOnStart(std::function<void()> onStart) { onStart_ = std::move(onStart); }

private:
    struct Entry {
        BubbleLook look;
        std::optional<BubbleDecoration> from;
        qint64 startMs = 0;
    };
    double progress(const Entry& e) const;  // eased, 0 ... 1
    std::function<const ui::Tokens&()> tokens_;
    std::function<void()> onStart_;
    std::unordered_map<QString, Entry> entries_;
    // The keys whose fade runs: the repaint timer walks these, not every laid-out row.
    std::unordered_set<QString> fading_;
    struct Chip {
        QString rowKey;
        bool reacted = false;
        double from = 0;  // the level shown when the state changed
        qint64 startMs = 0;
    };
    double chipProgress(const Chip& c) const;  // eased, 0 ... 1
    // By row key and emoji; the running ones also by that key.
    std::unordered_map<QString, Chip> chips_;
    std::unordered_set<QString> chipsFading_;
};

// What every row item of one list shares; the list makes a new one when any of it changes (which lays the
// rows out again). The two live sources at the end read state at paint time and are not part of that
// comparison (sameRowInputs).
struct MessageRowEnv {
    std::optional<QString> myUserId;
    QString language;  // "ru" or "en"
    BubbleFeed feed;
    bool phone = false;
    bool bigEmoji = true;  // the setting: texts of one to three emoji only show them big
    QString serverId;      // the channel's server, for member names and roles; empty in a direct chat
    // The texts of the rows (without tables every key shows as itself).
    i18n::Translator tr{};
    // The server's names for mentions and authors (user id -> display name, role id -> name and colour,
    // channel id -> name), the signed-in user's roles there and the server's default role (mentions of it
    // reach everyone), and the author's name colour by user id ("#rrggbb" of the top coloured role).
    QHash<QString, QString> userNames{};
    // Users known to have deleted their accounts -> the name they were last shown with.
    QHash<QString, QString> deletedPeople{};
    QHash<QString, QString> roleNames{};
    QHash<QString, QString> roleColors{};
    QHash<QString, QString> channelNames{};
    std::vector<QString> myRoleIds{};
    std::optional<QString> defaultRoleId{};
    QHash<QString, QString> authorColors{};
    // The message selection of this conversation is active: rows move right and show their checks (the
    // list's selected state of an item is the check).
    bool selecting = false;
    // The user's messages whose GIF entered the shared catalog and that show its catalog card below.
    QSet<QString> gifCards{};

    // ---- live sources
    // The upload progress of a pending file (0 ... 1) by its file key; none draws a running ring.
    std::function<std::optional<double>(const QString& fileKey)> uploadProgressOf{};
    // The picture of an avatar id at a size in device pixels; a null image (not loaded yet, or none) paints
    // the letters. The source repaints the list when a picture arrives.
    std::function<QImage(const QString& avatarId, int pixels)> avatarPictureOf{};
    // The picture of a replied video note (by the replied message's id) for its circle in the quote, while
    // that message is loaded; a null image paints the placeholder. The source repaints when it arrives.
    std::function<QImage(const QString& messageId, int pixels)> replyNotePictureOf{};
    // Whether the code block ("message id:index") was unfolded by the reader (rows are made anew often).
    std::function<bool(const QString& codeKey)> codeExpanded{};
    // The bubbles' cross-fades of the list (none: changes of look show at once).
    std::shared_ptr<BubbleFades> fades{};
    // What the views of the rows' blocks remember across rows made again (the list's own).
    std::shared_ptr<ui::RowBlockStates> blockStates{};
};

// Whether two environments lay rows out alike: every field but the live sources.
bool sameRowInputs(const MessageRowEnv& a, const MessageRowEnv& b);

// What a primary press on a painted element of a row asks for; the list carries it out (it owns the
// controllers and the dialogs).
struct RowAction {
    enum class Kind {
        retryUnsent,      // target: the client id
        unsentMenu,       // target: the client id
        cancelUpload,     // target: the client id, extra: the file key
        openFile,         // target: the file's address (see attachmentOpenRoute)
        openMedia,        // target: the attachment id (else its url)
        toggleReaction,   // target: the emoji
        jumpToReply,      // target: the replied message id
        openProfile,      // target: the user id (author, avatar, forwarded author, mention)
        openContact,      // target: the user id of a contact card
        callBack,         // target: the conversation id
        notMe,            // target: the session id of a sign-in notice (empty when it names none)
        openLink,         // target: the href of a link in the text (see attachmentOpenRoute)
        openChannel,      // target: the channel id of a channel link in the text
        openPack,         // target: the pack id of the message's sticker
        copyCode,         // target: the message id, extra: the code block's index in its text
        toggleCode,       // target: the message id, extra: the code block's index in its text
        openCustomEmoji,  // target: the custom emoji's media id, extra: its format
    };
    Kind kind;
    QString target;
    QString extra;
    QRect rect{};  // the pressed piece inside its element (item coordinates), when it has a box of its own
    bool operator==(const RowAction&) const = default;
};

// How an address from a message (a file or a link someone else posted) may be opened: the client's own
// web endpoints (and paths on the REST endpoint) open at once, other web and mail links only after the
// user confirms them, anything else (file:, handler schemes) never.
enum class OpenRoute { openNow, confirmFirst, refused };
OpenRoute attachmentOpenRoute(const QString& url);

class MessageListItem : public ui::ListItem {
public:
    // The rectangle (item coordinates, after layout) of a painted element by its key ("bubble:" and the
    // render key, "bubble-meta:", "reaction-chip:", "bubble-avatar:", "select-circle:", "unsent-retry:"
    // and so on); empty when the row has no such element.
    virtual QRect elementRect(const QString& elementKey) const = 0;
    // The key of the element under a point (item coordinates); empty over nothing.
    virtual QString elementAt(QPoint local) const = 0;
    // The keys of every element the row laid out, in paint order (tests and the list's test interface).
    virtual std::vector<QString> elementKeys() const { return {}; }
    // The width kept free beside the bubble for the hover bar, and whether the bar with quick reactions
    // fits there (after layout).
    // What a primary press at a point does; none over nothing that acts.
    virtual std::optional<RowAction> actionAt(QPoint) const { return std::nullopt; }
    // Copies a code block of the text ("copyCode"); false when the row has no such block.
    virtual bool copyCode(int) { return false; }
    virtual double hoverGutter() const { return 0; }
    // While the row's menu is open a sticker stands on a lit box.
    virtual void setMenuOpen(bool) {}
    virtual bool hoverQuickRoom() const { return false; }

    // ---- the hover zone, quick reactions and text selection (item coordinates, after layout)
    // The message block the hover bar stands beside (bubble, sticker, video note, contact card) and whether
    // the bar's gutter lies on its left; none for rows without a bar (service notices, call pills, cards).
    struct HoverZone {
        QRect block;
        bool gutterLeft = false;
    };
    virtual std::optional<HoverZone> hoverZone() const { return std::nullopt; }
    // Whether a double click at the point puts the quick reaction: not over text or a reaction chip.
    virtual bool quickReactsAt(QPoint) const { return false; }
    // The message text: whether a point is over its characters (not a link or mention), the reading-order
    // position nearest to a point (-1 without text), the whole reading text and the copied text of a range.
    virtual bool textAt(QPoint) const { return false; }
    virtual int textPositionAt(QPoint) const { return -1; }
    // The laid-out text block (item coordinates); none without text or before layout.
    virtual std::optional<QRect> textRect() const { return std::nullopt; }
    virtual QString readingText() const { return {}; }
    virtual QString selectedText(int, int) const { return {}; }
    // The selected range painted over the text ([-1, -1): none).
    virtual void setTextSelection(int, int) {}
};

// The view of a render row and its message.
std::unique_ptr<MessageListItem> makeMessageRowItem(const MessageRow& row,
                                                    const conversations::UiMessage& message,
                                                    const MessageBubbleSpec& spec,
                                                    std::shared_ptr<const MessageRowEnv> env);

}  // namespace talemo::chat
