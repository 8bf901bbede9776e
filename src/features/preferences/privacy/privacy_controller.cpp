#include "features/preferences/privacy/privacy_controller.h"

#include <utility>
#include <vector>

#include "core/contracts/bootstrap.gen.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/ops/people_ops.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/bootstrap/bootstrap_load.h"

namespace talemo::preferences {

using contracts::PrivacyExceptionScope;
using contracts::PrivacyLevel;
using contracts::PrivacySettingsPayload;
using contracts::UserPayload;

const state::NotifierProvider<PrivacyController> privacyControllerProvider("privacyControllerProvider");

namespace {

const QSet<QString>& noIds() {
    static const auto* empty = new QSet<QString>;
    return *empty;
}

}  // namespace

const char* privacySettingFieldName(PrivacySettingField field) {
    switch (field) {
        case PrivacySettingField::friendRequests:
            return "friendRequests";
        case PrivacySettingField::search:
            return "search";
        case PrivacySettingField::dms:
            return "dms";
        case PrivacySettingField::calls:
            return "calls";
        case PrivacySettingField::videoCalls:
            return "videoCalls";
        case PrivacySettingField::online:
            return "online";
        case PrivacySettingField::voice:
            return "voice";
        case PrivacySettingField::links:
            return "links";
    }
    return "friendRequests";
}

std::optional<PrivacyLevel> privacyLevelOf(const PrivacySettingsPayload& s, PrivacySettingField field) {
    switch (field) {
        case PrivacySettingField::friendRequests:
            return s.friendRequests;
        case PrivacySettingField::search:
            return s.search;
        case PrivacySettingField::dms:
            return s.dms;
        case PrivacySettingField::calls:
            return s.calls;
        case PrivacySettingField::videoCalls:
            return s.videoCalls;
        case PrivacySettingField::online:
            return s.online;
        case PrivacySettingField::voice:
            return s.voice;
        case PrivacySettingField::links:
            return s.links;
    }
    return std::nullopt;
}

const QSet<QString>& PrivacyState::blockedIds() const {
    return blockedIdSet ? *blockedIdSet : noIds();
}

PrivacyState withBlocks(PrivacyState state, json::List<UserPayload> blocks) {
    auto ids = std::make_shared<QSet<QString>>();
    ids->reserve(static_cast<qsizetype>(blocks.size()));
    for (const auto& user : blocks) ids->insert(user.id);
    state.blocks = std::move(blocks);
    state.blockedIdSet = std::move(ids);
    return state;
}

PrivacyController::PrivacyController()
    : gateway_(std::make_unique<net::GatewayFeature>(QStringLiteral("privacy"))) {}

PrivacyController::~PrivacyController() = default;

PrivacyState PrivacyController::build() {
    gateway_->attach(ref());
    // Another device (or the server) changed them: the payload is not read, the lists are fetched again.
    gateway_->on("blocks:updated", [this](const Json&) {
        const state::Owner owner(aliveToken());
        state::spawnFor(owner)(loadBlocks(), QStringLiteral("privacy"));
    });
    gateway_->on("privacy:updated", [this](const Json&) {
        const state::Owner owner(aliveToken());
        state::spawnFor(owner)(load(), QStringLiteral("privacy"));
    });
    bootstrap::loadOnBootstrap(
        ref(), *gateway_, aliveToken(), [this] { return onConnected(); },
        [this](const contracts::ReadySnapshot& snapshot) {
            // The snapshot is newer than any reply still on its way.
            const std::uint64_t ticket = nextTicket();
            settingsPart_.applied = ticket;
            blocksPart_.applied = ticket;
            loads_ = 0;
            PrivacyState next = state();
            next.settings = snapshot.privacy;
            next.blocks = snapshot.blocks;
            next.loading = false;
            next.error = false;
            publish(std::move(next), true);
        });
    PrivacyState initial;
    initial.version = ++versions_;
    return initial;
}

bool PrivacyController::fresher(Part& part, std::uint64_t ticket) {
    if (ticket <= part.applied) return false;
    part.applied = ticket;
    return true;
}

void PrivacyController::publish(PrivacyState next, bool blocksChanged) {
    if (!mounted()) return;
    next.version = ++versions_;
    if (blocksChanged) {
        auto blocks = next.blocks;
        next = withBlocks(std::move(next), std::move(blocks));
    }
    setState(std::move(next));
}

void PrivacyController::applySettings(std::uint64_t ticket, PrivacySettingsPayload settings) {
    if (!fresher(settingsPart_, ticket)) return;
    PrivacyState next = state();
    next.settings = std::move(settings);
    publish(std::move(next), false);
}

void PrivacyController::applyBlocks(std::uint64_t ticket, json::List<UserPayload> blocks) {
    if (!fresher(blocksPart_, ticket)) return;
    PrivacyState next = state();
    next.blocks = std::move(blocks);
    publish(std::move(next), true);
}

void PrivacyController::setLoading(int delta, std::optional<bool> error) {
    loads_ = std::max(0, loads_ + delta);
    PrivacyState next = state();
    next.loading = loads_ > 0;
    if (error) next.error = *error;
    publish(std::move(next), false);
}

QCoro::Task<> PrivacyController::load() {
    if (!mounted()) co_return;
    setLoading(+1, false);
    auto ops = ref().read(net::peopleOpsProvider);
    try {
        const std::uint64_t settingsTicket = nextTicket();
        auto getting = state::owned(aliveToken(), ops.getPrivacySettings());
        PrivacySettingsPayload settings = co_await getting;
        const std::uint64_t blocksTicket = nextTicket();
        auto listing = state::owned(aliveToken(), ops.listBlocks());
        std::vector<UserPayload> blocks = co_await listing;
        applySettings(settingsTicket, std::move(settings));
        applyBlocks(blocksTicket, json::List<UserPayload>(std::move(blocks)));
        setLoading(-1, std::nullopt);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        state::warnCaught(QStringLiteral("privacy load.error: "), std::current_exception());
        setLoading(-1, true);
    }
}

QCoro::Task<bool> PrivacyController::loadBlocks() {
    if (!mounted()) co_return false;
    auto ops = ref().read(net::peopleOpsProvider);
    try {
        const std::uint64_t ticket = nextTicket();
        auto listing = state::owned(aliveToken(), ops.listBlocks());
        std::vector<UserPayload> blocks = co_await listing;
        applyBlocks(ticket, json::List<UserPayload>(std::move(blocks)));
        co_return true;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        state::warnCaught(QStringLiteral("privacy blocks.load.error: "), std::current_exception());
        co_return false;
    }
}

QCoro::Task<bool> PrivacyController::onConnected() {
    // Without settings (no snapshot came) the whole record is loaded, or invisible mode and the levels would
    // read as their defaults until some screen asked for them.
    if (!state().settings) {
        auto loading = state::owned(aliveToken(), load());
        co_await loading;
        co_return !state().error && state().settings.has_value();
    }
    auto refreshing = state::owned(aliveToken(), loadBlocks());
    const bool blocksOk = co_await refreshing;
    auto loading = state::owned(aliveToken(), load());
    co_await loading;
    co_return blocksOk && !state().error;
}

QCoro::Task<> PrivacyController::changeSettings(std::uint64_t ticket,
                                                QCoro::Task<PrivacySettingsPayload> call) {
    auto pending = state::owned(aliveToken(), std::move(call));
    PrivacySettingsPayload settings = co_await pending;
    applySettings(ticket, std::move(settings));
}

QCoro::Task<> PrivacyController::setLevel(PrivacySettingField field, PrivacyLevel level) {
    net::PeopleOps::PrivacyChange change;
    switch (field) {
        case PrivacySettingField::friendRequests:
            change.friendRequests = level;
            break;
        case PrivacySettingField::search:
            change.search = level;
            break;
        case PrivacySettingField::dms:
            change.dms = level;
            break;
        case PrivacySettingField::calls:
            change.calls = level;
            break;
        case PrivacySettingField::videoCalls:
            change.videoCalls = level;
            break;
        case PrivacySettingField::online:
            change.online = level;
            break;
        case PrivacySettingField::voice:
            change.voice = level;
            break;
        case PrivacySettingField::links:
            change.links = level;
            break;
    }
    const std::uint64_t ticket = nextTicket();
    auto call = ref().read(net::peopleOpsProvider).setPrivacy(change);
    auto step = changeSettings(ticket, std::move(call));
    co_await std::move(step);
}

QCoro::Task<> PrivacyController::setInvisible(bool invisible) {
    const std::uint64_t ticket = nextTicket();
    auto call = ref().read(net::peopleOpsProvider).setPrivacy({.invisible = invisible});
    auto step = changeSettings(ticket, std::move(call));
    co_await std::move(step);
}

QCoro::Task<> PrivacyController::addException(PrivacyExceptionScope scope, QString userId) {
    const std::uint64_t ticket = nextTicket();
    auto call = ref().read(net::peopleOpsProvider).addPrivacyException(scope, userId);
    auto step = changeSettings(ticket, std::move(call));
    co_await std::move(step);
}

QCoro::Task<> PrivacyController::removeException(PrivacyExceptionScope scope, QString userId) {
    const std::uint64_t ticket = nextTicket();
    auto call = ref().read(net::peopleOpsProvider).removePrivacyException(scope, userId);
    auto step = changeSettings(ticket, std::move(call));
    co_await std::move(step);
}

QCoro::Task<> PrivacyController::changeBlocks(std::uint64_t ticket,
                                              QCoro::Task<std::vector<UserPayload>> call) {
    auto pending = state::owned(aliveToken(), std::move(call));
    std::vector<UserPayload> blocks = co_await pending;
    applyBlocks(ticket, json::List<UserPayload>(std::move(blocks)));
}

QCoro::Task<> PrivacyController::block(QString userId) {
    const std::uint64_t ticket = nextTicket();
    auto call = ref().read(net::peopleOpsProvider).blockUser(userId);
    auto step = changeBlocks(ticket, std::move(call));
    co_await std::move(step);
}

QCoro::Task<> PrivacyController::unblock(QString userId) {
    const std::uint64_t ticket = nextTicket();
    auto call = ref().read(net::peopleOpsProvider).unblockUser(userId);
    auto step = changeBlocks(ticket, std::move(call));
    co_await std::move(step);
}

}  // namespace talemo::preferences
