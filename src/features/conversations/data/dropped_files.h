#pragma once

// Files dropped onto a chat, carried to the composer of that conversation: the chat's drop region pushes
// them, and a shown composer takes the events of its own conversation and ignores the rest.

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "core/state/notifier.h"

namespace talemo::conversations {

// One dropped item read into a file: a local path, or bytes in memory with a name and type.
struct DroppedFile {
    QString path;  // a local path; for bytes, the name to use
    QString mimeType;
    QByteArray bytes;
    bool inMemory() const { return !bytes.isEmpty(); }
    bool operator==(const DroppedFile&) const = default;
};

// One drop: its conversation and its files, never changed once pushed. Two drops of the same files are two
// events (each push holds a list of its own, and events compare by that list).
struct DroppedFilesEvent {
    QString conversationId;
    std::shared_ptr<const std::vector<DroppedFile>> files;
    bool operator==(const DroppedFilesEvent& o) const {
        return conversationId == o.conversationId && files == o.files;
    }
};

class DroppedFiles : public state::Notifier<std::optional<DroppedFilesEvent>> {
public:
    std::optional<DroppedFilesEvent> build() override { return std::nullopt; }
    // Announces files dropped onto the chat of `conversationId`; no files announce nothing.
    void push(const QString& conversationId, std::vector<DroppedFile> files);
};

// One per account container, kept while the container lives.
extern const state::NotifierProvider<DroppedFiles> droppedFilesProvider;

}  // namespace talemo::conversations
