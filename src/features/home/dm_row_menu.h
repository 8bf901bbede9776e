#pragma once

// The actions on a direct-chat row and the entries of its context menu, chosen from facts taken when the
// menu opens.

#include <QString>
#include <vector>

#include "shared/widgets/app_icon.h"

namespace talemo::home {

// In this order (the order is the index).
enum class DmRowAction {
    pin,
    unpin,
    mute,
    unmute,
    read,
    unread,
    archive,
    unarchive,
    delete_,
    addToFolder,
    removeFromFolder,
    poke,
    localNick,
    block,
    unblock
};

// The bare name ("pin", "delete"), used in keys.
QString dmRowActionName(DmRowAction action);
// "DmRowAction." followed by the name, used in log lines.
QString dmRowActionText(DmRowAction action);

struct DmRowFacts {
    bool system = false;    // the peer is the service account
    bool canBlock = false;  // the peer is neither the service account nor deleted
    bool blocked = false;
    bool isFriend = false;
    bool pinned = false;  // in a folder tab: pinned in that folder
    bool muted = false;
    bool foldersLoaded = false;
    bool inFolder = false;  // the row is shown in a folder tab
    bool unread = false;    // unread messages counted, or marked unread by hand
    bool archived = false;
};

struct DmMenuEntry {
    DmRowAction action;
    const char* labelKey;
    bool ellipsis = false;  // the label is followed by "…"
    ui::AppIconName icon;
    bool danger = false;
    bool separatorBefore = false;
};

// The service account's chat offers only muting; every other chat the full list.
std::vector<DmMenuEntry> dmMenuEntries(const DmRowFacts& facts);

}  // namespace talemo::home
