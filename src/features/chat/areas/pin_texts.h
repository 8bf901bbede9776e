#pragma once

// What the pinned bar and the pinned panel say about one pinned message: which pin the bar shows as taps
// walk through the list, its position number, its author and its one-line preview.

#include <QString>
#include <optional>
#include <vector>

#include "features/conversations/data/ui_message.h"
#include "features/preferences/local_nicknames.h"
#include "features/servers/servers_state.h"

namespace talemo::i18n {
class Translator;
}  // namespace talemo::i18n

namespace talemo::chat {

// The walk of the pinned bar through the pins: the shown index and the first pin seen at the last look.
struct PinWalk {
    int index = 0;
    std::optional<QString> firstId = std::nullopt;

    // The index to show for these pins (none without pins). A new first pin restarts the walk at 0; the
    // index is kept inside the list.
    std::optional<int> choose(const std::vector<conversations::UiMessage>& pins);
    // After a tap: the next pin, the first again after the last.
    void advance(int count);
};

// The number shown beside a pin: the pins' count minus the index, only with at least two pins.
std::optional<int> pinPosition(int index, int count);

// Names the texts read: the open server's display names, roles and channels, and the local nicknames.
struct PinNames {
    servers::DetailPtr detail = nullptr;
    json::Map<QString> displayNames = {};
    preferences::NicknameMap nicknames = {};
    bool directChat = false;
};

// The control's or webhook's name, the author's name in the open server, the local nickname in a direct
// chat, else the message's author name.
QString pinAuthorName(const conversations::UiMessage& message, const PinNames& names);

// The message flattened to one line with names for mentions and channels, custom emoji dropped, blanks
// collapsed; the video message's name for a video note; "📎 " and the attachment count when nothing is left.
QString pinPreviewText(const conversations::UiMessage& message, const PinNames& names,
                       const i18n::Translator& tr);

}  // namespace talemo::chat
