#include "features/voice/ui_state/voice_grid_model.h"

#include <algorithm>
#include <memory>

#include "core/logging/app_logger.h"
#include "core/state/ref.h"
#include "features/view/view_controller.h"
#include "features/voice/voice_engine.h"

namespace talemo::voice {

namespace {

int tileRank(VoiceTileKind kind) {
    switch (kind) {
        case VoiceTileKind::stream:
        case VoiceTileKind::streamEnded:
            return 0;
        case VoiceTileKind::video:
            return 1;
        case VoiceTileKind::streamPreview:
            return 2;
        case VoiceTileKind::avatar:
            return 3;
    }
    return 3;
}

}  // namespace

QString voiceTileKindName(VoiceTileKind kind) {
    switch (kind) {
        case VoiceTileKind::avatar:
            return QStringLiteral("avatar");
        case VoiceTileKind::video:
            return QStringLiteral("video");
        case VoiceTileKind::stream:
            return QStringLiteral("stream");
        case VoiceTileKind::streamPreview:
            return QStringLiteral("streamPreview");
        case VoiceTileKind::streamEnded:
            return QStringLiteral("streamEnded");
    }
    return QStringLiteral("avatar");
}

QString VoiceTileModel::key() const {
    return participant.userId + QLatin1Char(':') + voiceTileKindName(kind);
}

std::vector<VoiceTileModel> createVoiceTileModels(
    const std::vector<contracts::VoiceParticipant>& participants, const QSet<QString>& watchedUserIds,
    bool ownPreviewShown, const QString& selfUserId, const QSet<QString>& endedStreamUserIds) {
    std::vector<VoiceTileModel> tiles;
    tiles.reserve(participants.size() * 2);
    for (const auto& p : participants) {
        const bool watched = p.userId == selfUserId ? ownPreviewShown : watchedUserIds.contains(p.userId);
        if (!p.streaming && endedStreamUserIds.contains(p.userId))
            tiles.push_back({p, VoiceTileKind::streamEnded});
        if (p.streaming) tiles.push_back({p, watched ? VoiceTileKind::stream : VoiceTileKind::streamPreview});
        if (p.streaming && !p.videoOn) continue;
        tiles.push_back({p, p.videoOn ? VoiceTileKind::video : VoiceTileKind::avatar});
    }
    std::stable_sort(tiles.begin(), tiles.end(), [](const VoiceTileModel& a, const VoiceTileModel& b) {
        return tileRank(a.kind) < tileRank(b.kind);
    });
    return tiles;
}

VoiceGridPlan voiceGridPlan(bool hasInviteCode, bool anyoneStreaming, int tiles) {
    tiles = std::max(0, tiles);
    VoiceGridPlan plan;
    plan.invite = tiles > 0 && hasInviteCode && !anyoneStreaming;
    plan.columns = tiles < 5 ? 2 : tiles < 10 ? 3 : 4;
    plan.cells = tiles + (plan.invite ? 1 : 0);
    return plan;
}

void StreamMembersTracker::onWatchingChange(bool watching) {
    if (watching == watching_) return;
    watching_ = watching;
    if (watching) {
        if (onStart_) onStart_();
    } else if (onStop_) {
        onStop_();
    }
}

const state::Provider<std::monostate> streamMembersReactorProvider(
    "streamMembersReactorProvider", [](state::Ref& ref) {
        state::ProviderContainer* container = &ref.container();
        const state::AliveToken alive = ref.aliveToken();
        auto tracker = std::make_shared<StreamMembersTracker>(
            [container, alive] {
                if (!alive) return;
                logging::AppLogger::root().info(QStringLiteral("members.autoFold hide"));
                container->read(view::viewControllerProvider.notifier()).hideMembersForStream();
            },
            [container, alive] {
                if (!alive) return;
                logging::AppLogger::root().info(QStringLiteral("members.autoFold restore"));
                container->read(view::viewControllerProvider.notifier()).restoreMembersAfterStream();
            });
        ref.listen(voiceEngineProvider, [tracker](const VoicePresenceView*, const VoicePresenceView& next) {
            tracker->onWatchingChange(!next->watchedStreamUserIds.empty());
        });
        tracker->onWatchingChange(!ref.read(voiceEngineProvider)->watchedStreamUserIds.empty());
        return std::monostate{};
    });

}  // namespace talemo::voice
