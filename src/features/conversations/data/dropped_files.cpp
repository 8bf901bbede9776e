#include "features/conversations/data/dropped_files.h"

#include "core/state/provider.h"

namespace talemo::conversations {

const state::NotifierProvider<DroppedFiles> droppedFilesProvider("droppedFilesProvider");

void DroppedFiles::push(const QString& conversationId, std::vector<DroppedFile> files) {
    if (files.empty()) return;
    setState(DroppedFilesEvent{conversationId,
                               std::make_shared<const std::vector<DroppedFile>>(std::move(files))});
}

}  // namespace talemo::conversations
