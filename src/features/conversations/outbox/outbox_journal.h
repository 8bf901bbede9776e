#pragma once

// The outbox's journal: what was enqueued since the last snapshot, appended item by item as it is sent, so
// that a message reaches the kernel while the key press that sent it is handled. The snapshot (written
// whole, flushed and renamed on the worker) stays the outbox's record; a journal only adds the items
// enqueued after the snapshot it follows was taken.
//
// A user's journals are the files "<outbox file>.j<n>", numbered upwards. A process appends to one file at
// a time and never to a file an earlier process wrote: the only record that can be torn is the last one of
// a file. A snapshot holds everything of the journals up to its number ("j" in the record); once it is on
// disk they are renamed "<outbox file>.j<n>.done": their items are no longer read, only which composer
// drafts went out with them, until the drafts are stored without them; then the files go.
//
// One record: the payload's length (4 bytes, little endian), its CRC-32 (4 bytes, little endian), then the
// payload: the record's JSON text sealed with the data protection. A last record cut short (its length runs
// past the end of the file, or its checksum differs) is torn: it is dropped, never misread. Anything else
// that does not read (a record that does not unseal or decode, a changed record before the last) is damage:
// the load sets the file aside and tells the user that messages may be lost.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "features/conversations/outbox/outbox_records.h"

namespace talemo::platform {
class DataProtection;
}

namespace talemo::conversations {

// A composer draft that went out as a message: its conversation, the text sent and when it went out (ms
// since the epoch; 0 when the note does not tell).
struct SentDraft {
    QString conversationId;
    QString text;
    std::int64_t at = 0;
    bool operator==(const SentDraft&) const = default;
};

// Whether the message `sent` notes took the draft of `conversationId` holding `text`, stored at `storedAt`
// (ms since the epoch): a note that tells when supersedes every draft of its conversation stored before
// then (the one of the last typing pause may hold less than what was sent); one that does not, only a
// draft of the sent text.
bool supersedesDraft(const SentDraft& sent, const QString& conversationId, const QString& text,
                     std::int64_t storedAt);

// The CRC-32 (IEEE 802.3, as zlib computes it) of `bytes`.
std::uint32_t outboxCrc32(QByteArrayView bytes);

// The framed, sealed record of one enqueued item; `takesDraft`: the composer's draft of the item's
// conversation went out with it.
QByteArray outboxJournalRecord(const platform::DataProtection& protection, const OutboxItem& item,
                               bool takesDraft);

struct OutboxJournalRead {
    std::vector<OutboxItem> items;  // in the order they were appended
    std::vector<SentDraft> drafts;  // the drafts that went out with them
    bool torn = false;              // the file ended in a record cut short, dropped
    bool damaged = false;           // a whole record did not read, or one before the last was changed
};

// The records of one journal file's bytes that read, up to a torn last one or a record whose length
// cannot be trusted.
OutboxJournalRead readOutboxJournal(const platform::DataProtection& protection, const QByteArray& bytes,
                                    const QString& userId);

// The journals of an outbox file that are in its folder.
struct OutboxJournalFile {
    std::int64_t number = 0;
    bool done = false;  // a snapshot on disk holds its items
    QString path;
};
// Blocking: the journals of `file`, by number.
std::vector<OutboxJournalFile> listOutboxJournals(const QString& file);
// The path of journal `number` of `file`.
QString outboxJournalPath(const QString& file, std::int64_t number);

}  // namespace talemo::conversations
