#include "features/friends/dm_profile_controller.h"

#include "core/logging/app_logger.h"
#include "core/net/ops/message_ops.h"
#include "core/net/ops/people_ops.h"
#include "core/net/rest/error_text.h"
#include "core/state/spawn.h"

namespace talemo::friends {

const state::NotifierProviderFamily<DmProfileController, DmProfileKey> dmProfileProvider("dmProfileProvider");

DmProfileController::DmProfileController(DmProfileKey key) : key_(std::move(key)) {}

DmProfileData DmProfileController::build() {
    return {};
}

void DmProfileController::opened() {
    state::spawn(refreshServers(), QStringLiteral("dmProfile servers"));
    if (!state().media || mediaStale_) state::spawn(refreshMedia(), QStringLiteral("dmProfile media"));
}

QCoro::Task<> DmProfileController::refreshServers() {
    return loadServers(this, aliveToken(), ++serversSeq_);
}

QCoro::Task<> DmProfileController::refreshMedia() {
    mediaStale_ = false;
    return loadMedia(this, aliveToken(), ++mediaSeq_);
}

QCoro::Task<> DmProfileController::loadServers(DmProfileController* self, state::AliveToken alive, int seq) {
    try {
        const auto ops = self->ref().read(net::peopleOpsProvider);
        auto servers = co_await ops.mutualServers(self->key_.peerId);
        if (!alive || seq != self->serversSeq_) co_return;
        auto next = self->state();
        next.servers = std::move(servers);
        self->setState(std::move(next));
    } catch (...) {
        logging::AppLogger::root().info(QStringLiteral("dmProfile.mutual.miss: ") +
                                        net::errorText(std::current_exception()));
    }
}

QCoro::Task<> DmProfileController::loadMedia(DmProfileController* self, state::AliveToken alive, int seq) {
    try {
        const auto ops = self->ref().read(net::messageOpsProvider);
        const QString conversationId = self->key_.conversationId;
        std::vector<contracts::ConversationMediaItemPayload> items;
        std::optional<QString> before;
        std::int64_t total = 0;
        for (int request = 0; request < stripSize; ++request) {
            auto page = co_await ops.conversationMedia(conversationId, before, std::int64_t{stripSize});
            if (!alive || seq != self->mediaSeq_) co_return;
            if (request == 0) total = page.total;
            for (auto& item : page.items) items.push_back(item);
            if (page.items.empty() || std::ssize(items) >= stripSize || std::ssize(items) >= total) break;
            before = page.items.back().messageId;
        }
        if (std::ssize(items) > stripSize) items.resize(stripSize);
        auto next = self->state();
        next.media = std::move(items);
        next.mediaTotal = static_cast<int>(total);
        self->setState(std::move(next));
    } catch (...) {
        logging::AppLogger::root().info(QStringLiteral("dmProfile.media.miss: ") +
                                        net::errorText(std::current_exception()));
    }
}

}  // namespace talemo::friends
