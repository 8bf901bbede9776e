#pragma once

// Steps on the open conversation's message list, shared by the journeys that look at its blocks.

#include <QRect>
#include <QString>
#include <chrono>

#include "features/chat/list/message_list_view.h"
#include "journey_fixture.h"

namespace talemo::test {

// Scrolls the list `listOf()` finds until the element `key` is wholly in view, for at most `within`; whether
// it came into view.
template <class ListOf>
bool scrollListToElement(ListOf listOf, const QString& key, std::chrono::milliseconds within) {
    return spinUntil(
        [&] {
            chat::MessageListView* list = listOf();
            if (!list) return false;
            const QRect r = list->elementRect(key);
            const QRect view = list->scroll()->viewport()->geometry();
            if (!r.isNull() && view.contains(r)) return true;
            list->scrollBy(r.isNull() || r.top() < view.top() ? -160 : 160);
            return false;
        },
        within);
}

}  // namespace talemo::test
