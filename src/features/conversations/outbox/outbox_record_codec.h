#pragma once

// The outbox record: one JSON object per user with the format version, the user, the gateway address the
// record was written for, the items and the tombstones. Written compactly; read strictly for the envelope
// and tolerantly for the entries (a bad item or tombstone is dropped and counted, never the whole record).

#include <QByteArray>
#include <QString>
#include <optional>

#include "features/conversations/outbox/outbox_records.h"

namespace talemo::conversations {

struct OutboxDecoded {
    OutboxSnapshot snapshot;
    // None when the record was accepted: "json", "shape", "version N", "version ?", "user", "environment".
    std::optional<QString> problem;
    int droppedItems = 0;
    int droppedTombstones = 0;
};

// The record's JSON text (UTF-8), or none when nothing is left to keep (no own unacknowledged item and no
// tombstone). Items of other owners are left out and counted in `foreignOwners`. A string that is not
// valid UTF-8 is written with replacement characters, so one bad text never stops every later save.
std::optional<QByteArray> encodeOutboxRecord(const OutboxSnapshot& snapshot, const QString& gateway,
                                             const QString& userId, int* foreignOwners = nullptr);

OutboxDecoded decodeOutboxRecord(const QByteArray& text, const QString& gateway, const QString& userId);

// The first 8 lowercase hexadecimal digits of the SHA-256 of the gateway address.
QString outboxEnvHash(const QString& gateway);
// The text itself when it matches ^[A-Za-z0-9_-]{1,64}$, else "h" and 16 hex digits of its SHA-256.
QString outboxSafeSegment(const QString& text);

}  // namespace talemo::conversations
