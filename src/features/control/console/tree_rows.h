#pragma once

// The rows of an opened JSON answer as a tree: guides, a caret for branches, the key and its value in the
// colour of its kind, search hits lit; a tap toggles a branch and selects the row.

#include <QString>
#include <memory>

#include "features/control/feed_items.h"
#include "features/control/screens/feed_rows.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::control {

// The key of a tree row's tap piece: "control-feed-tree:" + line id + ":" + the row's trail.
QString treeRowTapKey(const FeedTreeRow& row);
// The value shown for a leaf: its text cut to 600 characters and "…".
QString treeLeafShown(const Json& value);
// What the row shows: rows whose signature is unchanged are not made again.
QString treeRowSignature(const FeedTreeRow& row, bool selected, const FeedRowContext& ctx);

std::unique_ptr<ui::ListItem> makeTreeRow(const FeedTreeRow& row, bool inRun, bool selected,
                                          const FeedRowContext& ctx);

// A tap on a tree row of an opened line: a branch opens or closes, the row is selected, or unselected when
// it was. False when the line is not open.
bool applyTreeTap(std::map<QString, FeedOpen>& open, const FeedTreeRow& row);

// The console's row of an item when it is a tree row (also inside a run), else null.
std::unique_ptr<ui::ListItem> consoleTreeRow(const FeedItem& item, const std::map<QString, FeedOpen>* open,
                                             const FeedRowContext& ctx);
// The signature of any console row: tree rows by their open, selected and search state.
QString consoleRowSignature(const FeedItem& item, const std::map<QString, FeedOpen>& open,
                            const FeedRowContext& ctx);
// Opened JSON shows as pretty text instead of the tree when the user chose so ("control_feed_json_text").
bool consoleJsonAsText();

}  // namespace talemo::control
