#pragma once

// The painted item of one message row in a message list: the bubble (or call pill, service notice, control
// card) of one message, laid out for the list's width, painted, hit-tested, with the rectangles of its
// elements by key for the list's test interface and for the hover machinery.

#include <QRect>
#include <QString>
#include <memory>
#include <optional>

#include "features/messages/list/bubble_feed.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::messages {

// What every row item of one list shares; the list makes a new one when any of it changes (which lays the
// rows out again).
struct MessageRowEnv {
    std::optional<QString> myUserId;
    QString language;  // "ru" or "en"
    BubbleFeed feed;
    bool phone = false;
    QString serverId;  // the channel's server, for member names and roles; empty in a direct chat
};

class MessageListItem : public ui::ListItem {
public:
    // The rectangle (item coordinates, after layout) of a painted element by its key ("bubble:" and the
    // render key, "bubble-meta:", "reaction-chip:", "bubble-avatar:", "select-circle:", "unsent-retry:"
    // and so on); empty when the row has no such element.
    virtual QRect elementRect(const QString& elementKey) const = 0;
    // The key of the element under a point (item coordinates); empty over nothing.
    virtual QString elementAt(QPoint local) const = 0;
};

std::unique_ptr<MessageListItem> makeMessageRowItem(const MessageRow& row, const MessageBubbleSpec& spec,
                                                    std::shared_ptr<const MessageRowEnv> env);

}  // namespace talemo::messages
