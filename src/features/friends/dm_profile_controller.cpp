#include "features/friends/dm_profile_controller.h"

#include <nlohmann/json.hpp>

#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/ops/message_ops.h"
#include "core/net/ops/people_ops.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/view/view_controller.h"

namespace talemo::friends {

const state::NotifierProviderFamily<DmProfileController, DmProfileKey> dmProfileProvider("dmProfileProvider");

DmProfileController::DmProfileController(DmProfileKey key) : key_(std::move(key)) {}

DmProfileController::~DmProfileController() {
    dropSubscriptions();
}

DmProfileData DmProfileController::build() {
    dropSubscriptions();
    auto port = ref().read(net::gatewayPortProvider);
    for (const char* event : {"message:new", "message:edited"}) {
        subscriptions_.push_back(
            port->on(QString::fromLatin1(event), [this](const Json& payload) { onMessage(payload); }));
    }
    subscriptions_.push_back(
        port->on(QStringLiteral("message:deleted"), [this](const Json& payload) { onDeleted(payload); }));
    ref().onDispose([this] { dropSubscriptions(); });
    return {};
}

void DmProfileController::dropSubscriptions() {
    for (auto& unsubscribe : subscriptions_) unsubscribe();
    subscriptions_.clear();
    mediaTimer_.reset();
}

namespace {
bool ofChat(const Json& payload, const QString& conversationId) {
    if (!payload.is_object()) return false;
    const auto it = payload.find("conversationId");
    return it != payload.end() && it->is_string() &&
           QString::fromStdString(it->get<std::string>()) == conversationId;
}
}  // namespace

void DmProfileController::onMessage(const Json& payload) {
    if (!ofChat(payload, key_.conversationId)) return;
    const auto attachments = payload.find("attachments");
    if (attachments == payload.end() || !attachments->is_array()) return;
    for (const Json& attachment : *attachments) {
        const bool voice = attachment.is_object() && attachment.value("voice", false);
        if (!voice) {
            mediaTouched();
            return;
        }
    }
}

void DmProfileController::onDeleted(const Json& payload) {
    if (!ofChat(payload, key_.conversationId)) return;
    const auto& media = state().media;
    if (!media) return;
    bool touched = std::ssize(*media) < state().mediaTotal;
    const auto id = payload.find("id");
    if (!touched && id != payload.end() && id->is_string()) {
        const QString messageId = QString::fromStdString(id->get<std::string>());
        for (const auto& item : *media) touched = touched || item.messageId == messageId;
    }
    if (touched) mediaTouched();
}

void DmProfileController::mediaTouched() {
    const auto& view = ref().read(view::viewControllerProvider);
    if (view.view != view::AppView::homeDm || view.dmId != key_.conversationId) {
        mediaStale_ = true;
        return;
    }
    if (mediaTimer_ && mediaTimer_->isActive()) return;
    auto* clock = ref().read(state::clockProvider);
    const auto since =
        lastMediaAt_ ? clock->monotonicNow() - *lastMediaAt_ : std::chrono::milliseconds::max();
    if (since >= std::chrono::seconds(1)) {
        state::spawnFor(aliveToken())(refreshMedia(), QStringLiteral("dmProfile media"));
        return;
    }
    mediaTimer_ = clock->createTimer([this] {
        const state::Owner owner(aliveToken());
        state::spawnFor(owner)(refreshMedia(), QStringLiteral("dmProfile media"));
    });
    mediaTimer_->start(std::chrono::seconds(1) - since);
}

void DmProfileController::opened() {
    state::spawnFor(aliveToken())(refreshServers(), QStringLiteral("dmProfile servers"));
    if (!state().media || mediaStale_)
        state::spawnFor(aliveToken())(refreshMedia(), QStringLiteral("dmProfile media"));
}

QCoro::Task<> DmProfileController::refreshServers() {
    return loadServers(this, aliveToken(), ++serversSeq_);
}

QCoro::Task<> DmProfileController::refreshMedia() {
    mediaStale_ = false;
    lastMediaAt_ = ref().read(state::clockProvider)->monotonicNow();
    return loadMedia(this, aliveToken(), ++mediaSeq_);
}

QCoro::Task<> DmProfileController::loadServers(DmProfileController* self, state::AliveToken alive, int seq) {
    try {
        const auto ops = self->ref().read(net::peopleOpsProvider);
        auto asked = state::owned(alive, ops.mutualServers(self->key_.peerId));
        auto servers = co_await asked;
        if (seq != self->serversSeq_) co_return;
        auto next = self->state();
        next.servers = std::move(servers);
        self->setState(std::move(next));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().info(QStringLiteral("dmProfile.mutual.miss: ") +
                                        state::errorText(std::current_exception()));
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
            auto asked =
                state::owned(alive, ops.conversationMedia(conversationId, before, std::int64_t{stripSize}));
            auto page = co_await asked;
            if (seq != self->mediaSeq_) co_return;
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
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().info(QStringLiteral("dmProfile.media.miss: ") +
                                        state::errorText(std::current_exception()));
    }
}

}  // namespace talemo::friends
