#pragma once

// The order of message ids, shared by the direct chats, the safes and their previews.

#include <QStringView>

namespace talemo::dm_records {

// Message ids compare as unbounded integers when both parse as integers, else as texts by code units.
// Negative, zero or positive.
int compareMessageIds(QStringView a, QStringView b);

}  // namespace talemo::dm_records
