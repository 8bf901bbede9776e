#pragma once

#include <QString>
#include <cstddef>

#include "core/json/hashing.h"

namespace talemo::contracts {

// The target of a message link ("talemo://msg/<conversation id>/<message id>"): a plain value, never read
// from or written to JSON.
struct MessageLinkTarget {
    QString conversationId;
    QString messageId;

    bool operator==(const MessageLinkTarget& other) const = default;
    std::size_t hash() const;
    // "MessageLinkTarget(<conversation id>/<message id>)".
    QString toString() const;
};

}  // namespace talemo::contracts

TALEMO_RECORD_HASH(talemo::contracts::MessageLinkTarget)
