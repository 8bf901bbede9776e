#include "features/voice/presence/voice_affinity.h"

#include <nlohmann/json.hpp>

#include "core/json/codec.h"
#include "core/json/number.h"
#include "core/logging/app_logger.h"
#include "core/net/net_providers.h"
#include "core/net/ops/voice_ops.h"
#include "core/platform/preferences.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"

namespace talemo::voice {

using contracts::VoiceAffinityChannel;

namespace {

class PrefsVoiceAffinityStore final : public VoiceAffinityStore {
public:
    std::optional<QString> read(const QString& userId) override {
        return platform::Preferences::instance().text(key(userId));
    }
    void write(const QString& userId, const QString& text) override {
        platform::Preferences::instance().setText(key(userId), text);
    }

private:
    static QString key(const QString& userId) { return QStringLiteral("voice.affinity.") + userId; }
};

void fine(const QString& text) {
    logging::AppLogger::root().fine(text);
}

}  // namespace

const state::Provider<std::shared_ptr<VoiceAffinityStore>> voiceAffinityStoreProvider(
    "voiceAffinityStoreProvider", [](state::Ref&) -> std::shared_ptr<VoiceAffinityStore> {
        return std::make_shared<PrefsVoiceAffinityStore>();
    });

const state::NotifierProvider<VoiceAffinityController> voiceAffinityControllerProvider(
    "voiceAffinityControllerProvider");

VoiceAffinity VoiceAffinity::of(const std::vector<VoiceAffinityChannel>& rows) {
    VoiceAffinity out;
    for (const auto& row : rows) {
        const double score = row.score.toDouble();
        if (!(score > 0)) continue;
        out.channelScores[row.channelId] += score;
        out.serverScores[row.serverId] += score;
    }
    return out;
}

double VoiceAffinity::server(const QString& serverId) const {
    const auto it = serverScores.find(serverId);
    return it == serverScores.end() ? 0.0 : it->second;
}

double VoiceAffinity::channel(const QString& channelId) const {
    const auto it = channelScores.find(channelId);
    return it == channelScores.end() ? 0.0 : it->second;
}

VoiceAffinityController::VoiceAffinityController() = default;
VoiceAffinityController::~VoiceAffinityController() = default;

VoiceAffinity VoiceAffinityController::build() {
    ++build_;
    userId_ = ref().watch(accounts::selfUserIdProvider);
    loadedFromServer_ = false;
    reloadTimer_.reset();
    ref().onDispose([this] { reloadTimer_.reset(); });
    if (!userId_) return {};
    hydrate(*userId_);
    ref().listen(
        net::gatewayConnectionProvider,
        [this](const net::GatewayConnectionState* previous, const net::GatewayConnectionState& next) {
            if (next.connected && !(previous && previous->connected)) load();
        },
        true);
    return {};
}

void VoiceAffinityController::seatChanged(const std::optional<AffinitySeat>& previous,
                                          const std::optional<AffinitySeat>& next) {
    if (!previous || previous->call) return;
    if (next && next->id == previous->id) return;
    if (!reloadTimer_) {
        const auto alive = aliveToken();
        reloadTimer_ = ref().read(state::clockProvider)->createTimer([this, alive] {
            if (alive) load();
        });
    }
    reloadTimer_->start(reloadDelay);
}

void VoiceAffinityController::hydrate(const QString& userId) {
    const auto text = ref().read(voiceAffinityStoreProvider)->read(userId);
    if (!text || loadedFromServer_ || userId_ != userId) return;
    try {
        const Json parsed = json::parseJson(text->toStdString());
        if (!parsed.is_array()) return;
        std::vector<VoiceAffinityChannel> rows;
        for (const Json& element : parsed)
            if (element.is_object()) rows.push_back(VoiceAffinityChannel::fromJson(element));
        setState(VoiceAffinity::of(rows));
    } catch (const std::exception& e) {
        fine(QStringLiteral("voice.affinity cache.unreadable: ") + QString::fromUtf8(e.what()));
    }
}

void VoiceAffinityController::load() {
    if (!userId_) return;
    auto ops = ref().read(net::voiceOpsProvider);
    state::spawnFor(aliveToken())(
        [](VoiceAffinityController* self, state::AliveToken alive, net::VoiceOps ops, QString userId,
           std::uint64_t build) -> QCoro::Task<> {
            contracts::VoiceAffinityPayload answer;
            try {
                auto pending = state::owned(alive, ops.voiceAffinity());
                answer = co_await pending;
            } catch (const state::OwnerGone&) {
                throw;
            } catch (...) {
                fine(QStringLiteral("voice.affinity load.error: ") +
                     state::errorText(std::current_exception()));
                co_return;
            }
            if (self->build_ != build || self->userId_ != userId) co_return;
            self->loadedFromServer_ = true;
            const auto rows = answer.channels.toVector();
            auto next = VoiceAffinity::of(rows);
            logging::AppLogger::root().info(QStringLiteral("voice.affinity loaded servers=%1 channels=%2")
                                                .arg(next.serverScores.size())
                                                .arg(next.channelScores.size()));
            self->setState(std::move(next));
            try {
                Json list = Json::array();
                for (const auto& row : rows) list.push_back(row.toJson());
                self->ref()
                    .read(voiceAffinityStoreProvider)
                    ->write(userId, QString::fromStdString(list.dump()));
            } catch (const std::exception& e) {
                fine(QStringLiteral("voice.affinity cache.unwritable: ") + QString::fromUtf8(e.what()));
            }
        }(this, aliveToken(), ops, *userId_, build_),
        QStringLiteral("voice.affinity"));
}

}  // namespace talemo::voice
