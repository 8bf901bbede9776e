#pragma once

// The model behind the call screens' tiles: one tile per thing worth showing (a person, a camera, a watched
// stream, a stream that could be watched, a stream that just ended), in the order the screens draw them,
// cut into rows, and the desktop grid's plan (columns and whether an invite cell follows). Also the reactor
// that folds the member list away while the user watches a stream.

#include <QSet>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <functional>
#include <variant>
#include <vector>

#include "core/contracts/voice.gen.h"
#include "core/state/provider.h"

namespace talemo::voice {

enum class VoiceTileKind { avatar, video, stream, streamPreview, streamEnded };

// The kind's name, as the views key their tiles ("avatar", "video", "stream", "streamPreview",
// "streamEnded").
QString voiceTileKindName(VoiceTileKind kind);

struct VoiceTileModel {
    contracts::VoiceParticipant participant;
    VoiceTileKind kind = VoiceTileKind::avatar;
    const QString& userId() const { return participant.userId; }
    // The views' key: the participant's user id and the kind's name.
    QString key() const;
    bool operator==(const VoiceTileModel&) const = default;
};

// The tiles of a channel's participants (in presence order): a stream tile for a watched share (the own
// share while its preview is shown), a preview tile for one not watched, a tile for a stream that just
// ended, then a video or avatar tile unless the person streams without camera. Ordered stream and ended
// first, video, previews, avatars last; equal ranks keep the participants' order.
std::vector<VoiceTileModel> createVoiceTileModels(
    const std::vector<contracts::VoiceParticipant>& participants, const QSet<QString>& watchedUserIds,
    bool ownPreviewShown, const QString& selfUserId, const QSet<QString>& endedStreamUserIds = {});

// Consecutive slices of `rowLength` (at least 1) items; the last row holds the rest.
template <class T>
std::vector<std::vector<T>> createVoiceRows(const std::vector<T>& items, std::size_t rowLength) {
    if (rowLength == 0) rowLength = 1;
    std::vector<std::vector<T>> rows;
    for (std::size_t i = 0; i < items.size(); i += rowLength) {
        const std::size_t end = std::min(items.size(), i + rowLength);
        rows.emplace_back(items.begin() + std::ptrdiff_t(i), items.begin() + std::ptrdiff_t(end));
    }
    return rows;
}

struct VoiceGridPlan {
    int cells = 0;    // tiles, plus the invite cell when shown
    int columns = 2;  // cells per row
    bool invite = false;
    bool operator==(const VoiceGridPlan&) const = default;
};

// Columns 2 below 5 tiles, 3 below 10, else 4; an invite cell when there are tiles, an invite code and
// nobody streams.
VoiceGridPlan voiceGridPlan(bool hasInviteCode, bool anyoneStreaming, int tiles);

// Folds the member list away while any stream is watched and brings it back after.
class StreamMembersTracker {
public:
    StreamMembersTracker(std::function<void()> onStart, std::function<void()> onStop)
        : onStart_(std::move(onStart)), onStop_(std::move(onStop)) {}
    void onWatchingChange(bool watching);

private:
    std::function<void()> onStart_;
    std::function<void()> onStop_;
    bool watching_ = false;
};

// No value: its build follows the presence's watched streams for as long as the container lives.
extern const state::Provider<std::monostate> streamMembersReactorProvider;

}  // namespace talemo::voice
