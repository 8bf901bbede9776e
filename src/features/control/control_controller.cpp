#include "features/control/control_controller.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QPointer>
#include <QRandomGenerator>
#include <set>

#include "core/contracts/control/control_connections.h"
#include "core/contracts/control/control_run.gen.h"
#include "core/contracts/server.gen.h"
#include "core/logging/app_logger.h"
#include "core/net/net_providers.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/control/control_history_store.h"
#include "features/control/feed_merge.h"
#include "features/servers/server_channels.h"
#include "shared/card_format/feed_time.h"
#include "shared/error_texts/control_error_text.h"

namespace talemo::control {

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

std::optional<QString> textAt(const Json& payload, const char* key) {
    if (!payload.is_object()) return std::nullopt;
    const auto it = payload.find(key);
    if (it == payload.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::vector<contracts::ControlServerCommand> bridgeCommands(
    const QString& state, const std::optional<std::vector<contracts::ControlServerCommand>>& preferred,
    const std::vector<contracts::ControlServerCommand>& fallback) {
    if (state != QStringLiteral("connected")) return {};
    return preferred ? *preferred : fallback;
}

std::vector<contracts::ControlServerCommand> toVector(
    const json::List<contracts::ControlServerCommand>& list) {
    return std::vector<contracts::ControlServerCommand>(list.begin(), list.end());
}

}  // namespace

struct ControlController::Private {
    std::map<QString, std::unique_ptr<ControlFeed>> feeds;
    std::map<QString, state::KeyedSubscription> feedWatch;
    std::map<QString, int> feedHolds;
    std::set<QString> reloadAfter;
    std::set<QString> historyRestored;
    // Bumped by forget: a load that started before it does not bring the control back.
    std::map<QString, std::uint64_t> generations;
    std::uint64_t clientSeq = 0;
    // The history as stored for the user (read once), so that a save keeps the channels not yet restored.
    std::optional<ControlHistoryMap> stored;
    bool disposed = false;
    std::shared_ptr<net::GatewayPort> port;
};

ControlController::ControlController() : d_(std::make_unique<Private>()) {
    // Two containers alive during an account switch must not mint the same client ids.
    d_->clientSeq = QRandomGenerator::global()->bounded(1u << 30);
}

ControlController::~ControlController() = default;

ControlState ControlController::build() {
    gateway_.attach(ref());
    d_->port = ref().watch(net::gatewayPortProvider);
    d_->disposed = false;
    ref().onDispose([d = d_.get()] { d->disposed = true; });
    gateway_.on("control:feed", [this](const Json& p) { onFeed(p); });
    gateway_.on("control:state", [this](const Json& p) { onState(p); });
    gateway_.on("control:updated", [this](const Json& p) { onUpdated(p); });
    gateway_.on("channel:deleted", [this](const Json& p) { onChannelGone(p); });
    gateway_.on("channel:created", [this](const Json& p) { onChannelGone(p); });
    // Every connection that reaches the ready state loads again what the controller holds.
    bootstrap::listenBootstrap(
        ref(), [this] { onConnection(true, true); }, [this] { onConnection(false, false); },
        [this](const contracts::ReadySnapshot&) { onConnection(true, true); });
    ControlState initial;
    initial.served = d_->port && d_->port->hasFeature(QStringLiteral("control"));
    return initial;
}

void ControlController::change(ControlState next) {
    next.revision = state().revision + 1;
    setState(std::move(next));
}

// ---- reading

const ControlFeed* ControlController::feed(const QString& channelId) const {
    const auto it = d_->feeds.find(channelId);
    return it == d_->feeds.end() ? nullptr : it->second.get();
}

std::vector<contracts::ControlFeedLine> ControlController::feedOf(const QString& channelId) const {
    const ControlFeed* f = feed(channelId);
    return f ? f->lines() : std::vector<contracts::ControlFeedLine>{};
}

bool ControlController::feedHeld(const QString& channelId) const {
    const auto it = d_->feedHolds.find(channelId);
    return it != d_->feedHolds.end() && it->second > 0;
}

ControlFeed& ControlController::feedFor(const QString& channelId) {
    auto& slot = d_->feeds[channelId];
    if (!slot) {
        slot = std::make_unique<ControlFeed>();
        // One state change per turn of feed changes, however many lines arrived in it.
        d_->feedWatch[channelId] = slot->store().subscribe(
            [this, channelId](const ControlFeed::Store::Changes&) { touchFeed(channelId); });
    }
    return *slot;
}

void ControlController::touchFeed(const QString& channelId) {
    ControlState next = state();
    ++next.feedRevisions[channelId];
    change(std::move(next));
}

// ---- events

void ControlController::onFeed(const Json& payload) {
    const std::optional<QString> channelId = textAt(payload, "channelId");
    if (!channelId) return;
    const auto line = payload.find("line");
    if (line == payload.end() || !line->is_object()) return;
    contracts::ControlFeedLine read = contracts::ControlFeedLine::fromJson(*line);
    feedFor(*channelId).append(read);
}

void ControlController::onState(const Json& payload) {
    const std::optional<QString> channelId = textAt(payload, "channelId");
    if (!channelId) return;
    std::vector<contracts::ControlConnectionState> states;
    if (const auto c = payload.find("connections"); c != payload.end() && c->is_array()) {
        for (const Json& entry : *c) {
            if (!entry.is_object()) continue;
            try {
                states.push_back(contracts::ControlConnectionState::fromJson(entry));
            } catch (const std::exception&) {
                // An entry without its kind or state changes nothing.
            }
        }
    }
    std::optional<std::vector<contracts::ControlMachineState>> machines;
    if (const auto m = payload.find("machines"); m != payload.end() && m->is_array()) {
        machines.emplace();
        for (const Json& entry : *m) {
            if (!entry.is_object()) continue;
            try {
                machines->push_back(contracts::ControlMachineState::fromJson(entry));
            } catch (const std::exception&) {
            }
        }
    }
    applyStates(*channelId, states, machines);
}

void ControlController::onUpdated(const Json& payload) {
    const std::optional<QString> channelId = textAt(payload, "channelId");
    if (!channelId || !state().controls.contains(*channelId)) return;
    state::spawnFor(aliveToken())(load(*channelId), QStringLiteral("control load"));
}

void ControlController::onChannelGone(const Json& payload) {
    const std::optional<QString> id = textAt(payload, "id");
    if (!id || !state().controls.contains(*id)) return;
    forget(*id);
}

void ControlController::onConnection(bool connected, bool ready) {
    const bool served = connected && d_->port && d_->port->hasFeature(QStringLiteral("control"));
    if (!connected) return;
    if (served != state().served) {
        ControlState next = state();
        next.served = served;
        change(std::move(next));
    }
    if (!served || !ready) return;
    std::vector<QString> ids;
    for (const auto& [id, control] : state().controls) ids.push_back(id);
    for (const QString& id : ids) state::spawnFor(aliveToken())(load(id), QStringLiteral("control load"));
}

void ControlController::applyStates(
    const QString& channelId, const std::vector<contracts::ControlConnectionState>& states,
    const std::optional<std::vector<contracts::ControlMachineState>>& machines) {
    if (const contracts::ControlPayload* control = state().of(channelId)) {
        ControlState next = state();
        next.controls.insert_or_assign(channelId, withStates(*control, states, machines));
        change(std::move(next));
    }
    QList<QString> words;
    for (const auto& s : states) words.push_back(s.state);
    if (machines)
        for (const auto& m : *machines)
            words.push_back(m.online ? QStringLiteral("connected") : QStringLiteral("down"));
    ref()
        .read(servers::serverChannelsProvider.notifier())
        .applyControlState(channelId, contracts::controlWorstState(words));
}

// ---- channels

QCoro::Task<> ControlController::load(QString channelId) {
    if (state().isLoading(channelId)) {
        d_->reloadAfter.insert(channelId);
        co_return;
    }
    auto once = loadOnce(channelId);
    co_await std::move(once);
}

QCoro::Task<> ControlController::loadOnce(QString channelId) {
    state::spawnFor(aliveToken())(restoreHistory(channelId), QStringLiteral("control history"));
    {
        ControlState next = state();
        next.loading[channelId] = true;
        change(std::move(next));
    }
    const std::uint64_t generation = d_->generations[channelId];
    std::exception_ptr failure;
    try {
        net::ControlOps ops = ref().read(net::controlOpsProvider);
        auto got = state::owned(aliveToken(), ops.getControl(channelId));
        contracts::ControlPayload control = co_await got;
        std::optional<std::vector<contracts::ControlFeedLine>> fetched;
        if (feedHeld(channelId) && control.can(u"control_feed")) {
            auto history = state::owned(aliveToken(), ops.controlFeedHistory(channelId));
            fetched = co_await history;
        }
        // A channel forgotten (deleted, forbidden) while the answer was on its way stays forgotten.
        if (d_->generations[channelId] == generation) {
            const contracts::ControlPayload* stored = state().of(channelId);
            std::vector<contracts::ControlConnectionPayload> connections;
            for (const auto& c : control.connections) connections.push_back(newerConnection(stored, c));
            control.connections = json::List<contracts::ControlConnectionPayload>(connections);
            if (fetched) {
                ControlFeed& f = feedFor(channelId);
                f.replace(mergeFeed(*fetched, f.lines()));
            } else if (!control.can(u"control_feed")) {
                d_->feedWatch.erase(channelId);
                d_->feeds.erase(channelId);
            }
            ControlState next = state();
            if (!d_->feeds.contains(channelId)) next.feedRevisions.erase(channelId);
            next.controls.insert_or_assign(channelId, control);
            ++next.loads[channelId];
            next.errors.erase(channelId);
            change(std::move(next));
            ref()
                .read(servers::serverChannelsProvider.notifier())
                .applyControlState(channelId, controlDotState(control));
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && d_->generations[channelId] == generation) {
        const QString code = errorCode(failure);
        log().warning(QStringLiteral("control load ") + channelId + QStringLiteral(": ") + code);
        ControlState next = state();
        next.errors[channelId] = code;
        change(std::move(next));
        if (code == QStringLiteral("control_forbidden") || code == QStringLiteral("control_not_found")) {
            forget(channelId);
            ref().read(servers::serverChannelsProvider.notifier()).dropChannel(channelId);
        }
    }
    {
        ControlState next = state();
        next.loading.erase(channelId);
        change(std::move(next));
    }
    if (d_->reloadAfter.erase(channelId) > 0)
        state::spawnFor(aliveToken())(load(channelId), QStringLiteral("control load"));
}

void ControlController::forget(const QString& channelId) {
    ++d_->generations[channelId];
    d_->feedWatch.erase(channelId);
    d_->feeds.erase(channelId);
    ControlState next = state();
    next.controls.erase(channelId);
    next.feedRevisions.erase(channelId);
    change(std::move(next));
}

void ControlController::holdFeed(const QString& channelId) {
    ++d_->feedHolds[channelId];
}

void ControlController::releaseFeed(const QString& channelId) {
    const auto it = d_->feedHolds.find(channelId);
    if (it == d_->feedHolds.end()) return;
    if (it->second - 1 > 0) {
        --it->second;
        return;
    }
    d_->feedHolds.erase(it);
    if (d_->disposed || !mounted()) return;
    if (!d_->port || !d_->port->hasFeature(QStringLiteral("controlFeedLeave"))) return;
    net::ControlOps ops = ref().read(net::controlOpsProvider);
    auto leave = [](net::ControlOps ops, QString channelId) -> QCoro::Task<> {
        try {
            auto sent = ops.leaveControlFeed(channelId);
            co_await std::move(sent);
        } catch (...) {
            log().fine(QStringLiteral("control.feed.leave ") + channelId + QStringLiteral(": ") +
                       state::errorText(std::current_exception()));
        }
    };
    state::spawnFor(aliveToken())(leave(std::move(ops), channelId), QStringLiteral("control feed leave"));
}

// ---- console

QString ControlController::nextClientId() {
    return QStringLiteral("ctl-") + QString::number(QDateTime::currentMSecsSinceEpoch()) + u'-' +
           QString::number(d_->clientSeq++);
}

QCoro::Task<> ControlController::send(QString channelId, QString kind, QString text) {
    const QString clientId = nextClientId();
    {
        ControlState next = state();
        next.history[channelId] = historyWith(next.historyOf(channelId), text);
        change(std::move(next));
    }
    saveHistory();
    net::ControlOps ops = ref().read(net::controlOpsProvider);
    auto sent = ops.sendControlConsole(channelId, kind, text, clientId);
    co_await std::move(sent);
}

QCoro::Task<> ControlController::restoreHistory(QString channelId) {
    if (!d_->historyRestored.insert(channelId).second) co_return;
    try {
        const std::optional<QString> user = ref().read(controlHistoryUserProvider);
        if (!user) co_return;
        if (!d_->stored) {
            std::shared_ptr<ControlHistoryStore> store = ref().read(controlHistoryStoreProvider);
            auto read = state::owned(aliveToken(), store->read(*user));
            ControlHistoryMap got = co_await read;
            if (!d_->stored) d_->stored = std::move(got);
        }
        const auto it = d_->stored->find(channelId);
        if (it == d_->stored->end() || it->second.isEmpty()) co_return;
        QStringList merged = it->second + state().historyOf(channelId);
        while (merged.size() > controlHistoryCap) merged.pop_front();
        ControlState next = state();
        next.history[channelId] = merged;
        change(std::move(next));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().fine(QStringLiteral("control.history.restore: ") + state::errorText(std::current_exception()));
    }
}

void ControlController::saveHistory() {
    const std::optional<QString> user = ref().read(controlHistoryUserProvider);
    if (!user) return;
    std::shared_ptr<ControlHistoryStore> store = ref().read(controlHistoryStoreProvider);
    const ControlHistoryMap current = state().history;
    const std::optional<ControlHistoryMap> known = d_->stored;
    auto save = [](std::shared_ptr<ControlHistoryStore> store, QString user, ControlHistoryMap current,
                   std::optional<ControlHistoryMap> known) -> QCoro::Task<> {
        try {
            // Channels whose stored history was not restored yet keep it.
            if (!known) {
                auto read = store->read(user);
                known = co_await std::move(read);
            }
            ControlHistoryMap all = *known;
            for (const auto& [channel, entries] : current) all[channel] = entries;
            auto write = store->write(user, std::move(all));
            co_await std::move(write);
        } catch (...) {
            log().fine(QStringLiteral("control.history.save: ") + state::errorText(std::current_exception()));
        }
    };
    if (d_->stored)
        for (const auto& [channel, entries] : current) (*d_->stored)[channel] = entries;
    state::spawnFor(aliveToken())(save(std::move(store), *user, current, known),
                                  QStringLiteral("control history save"));
}

// ---- operations

QCoro::Task<contracts::ControlConnectionPayload> ControlController::setConnection(
    QString channelId, QString kind, std::int64_t port, net::ControlConnectionSettings settings) {
    net::ControlOps ops = ref().read(net::controlOpsProvider);
    auto set =
        state::owned(aliveToken(), ops.setControlConnection(channelId, kind, port, std::move(settings)));
    contracts::ControlConnectionPayload result = co_await set;
    auto reload = load(channelId);
    co_await std::move(reload);
    co_return result;
}

QCoro::Task<> ControlController::removeConnection(QString channelId, QString kind) {
    net::ControlOps ops = ref().read(net::controlOpsProvider);
    auto removed = state::owned(aliveToken(), ops.removeControlConnection(channelId, kind));
    co_await removed;
    auto reload = load(channelId);
    co_await std::move(reload);
}

QCoro::Task<contracts::ControlTestResult> ControlController::test(QString channelId, QString kind) {
    net::ControlOps ops = ref().read(net::controlOpsProvider);
    auto tested = ops.testControlConnection(channelId, kind);
    contracts::ControlTestResult result = co_await std::move(tested);
    co_return result;
}

QCoro::Task<> ControlController::setBlock(QString serverId, QStringList channelIds,
                                          std::optional<QString> block) {
    net::ControlOps ops = ref().read(net::controlOpsProvider);
    auto set = ops.setControlBlock(serverId, channelIds, block);
    co_await std::move(set);
}

QCoro::Task<std::vector<contracts::ControlQuickCommand>> ControlController::setQuickCommands(
    QString channelId, std::vector<contracts::ControlQuickCommand> commands) {
    std::shared_ptr<net::GatewayPort> port = ref().read(net::gatewayPortProvider);
    Json list = Json::array();
    for (const auto& c : commands) list.push_back(c.toJson());
    Json payload = Json::object();
    payload["channelId"] = channelId.toStdString();
    payload["commands"] = std::move(list);
    auto read = [](const Json& data) {
        std::vector<contracts::ControlQuickCommand> out;
        if (!data.is_object()) return out;
        const auto it = data.find("quickCommands");
        if (it == data.end() || !it->is_array()) return out;
        for (const Json& e : *it) {
            if (!e.is_object()) continue;
            try {
                out.push_back(contracts::ControlQuickCommand::fromJson(e));
            } catch (const std::exception&) {
            }
        }
        return out;
    };
    auto set = state::owned(aliveToken(), port->request(QStringLiteral("control:quick:set"), payload, read));
    std::vector<contracts::ControlQuickCommand> saved = co_await set;
    if (state().of(channelId)) {
        ControlState next = state();
        contracts::ControlPayload control = *state().of(channelId);
        control.quickCommands = json::List<contracts::ControlQuickCommand>(saved);
        next.controls.insert_or_assign(channelId, std::move(control));
        change(std::move(next));
    }
    co_return saved;
}

QCoro::Task<> ControlController::rename(QString channelId, QString name) {
    net::ControlOps ops = ref().read(net::controlOpsProvider);
    auto renamed = ops.renameControl(channelId, name);
    co_await std::move(renamed);
}

QCoro::Task<contracts::ChannelPayload> ControlController::duplicate(
    QString channelId, std::optional<QString> block, std::optional<QString> categoryId, bool omitBlock,
    QString name, bool withAccess, bool withConnections, bool withScenarios) {
    net::ControlOps ops = ref().read(net::controlOpsProvider);
    auto made = state::owned(aliveToken(), ops.duplicateControl(channelId, name, categoryId, withConnections,
                                                                withAccess, withScenarios, block, omitBlock));
    contracts::ChannelPayload channel = co_await made;
    ref().read(servers::serverChannelsProvider.notifier()).applyChannelCreated(channel);
    co_return channel;
}

QCoro::Task<> ControlController::setRights(QString channelId, std::vector<contracts::ControlRightsRow> rows) {
    std::shared_ptr<net::GatewayPort> port = ref().read(net::gatewayPortProvider);
    Json list = Json::array();
    for (const auto& r : rows) list.push_back(r.toJson());
    Json payload = Json::object();
    payload["channelId"] = channelId.toStdString();
    payload["rows"] = std::move(list);
    auto set = state::owned(aliveToken(), port->requestNone(QStringLiteral("control:rights:set"), payload));
    co_await set;
    auto reload = load(channelId);
    co_await std::move(reload);
}

QCoro::Task<> ControlController::setAccess(QString channelId, QString level, QString roleId) {
    std::shared_ptr<net::GatewayPort> port = ref().read(net::gatewayPortProvider);
    Json payload = Json::object();
    payload["channelId"] = channelId.toStdString();
    payload["roleId"] = roleId.toStdString();
    payload["level"] = level.toStdString();
    auto set = state::owned(aliveToken(), port->requestNone(QStringLiteral("control:access:set"), payload));
    co_await set;
    auto reload = load(channelId);
    co_await std::move(reload);
}

QString ControlController::errorCode(const std::exception_ptr& failure) {
    return error_texts::controlErrorCode(failure);
}

const state::NotifierProvider<ControlController> controlControllerProvider("controlControllerProvider");

// ---- rules

bool isLater(const std::optional<QString>& first, const std::optional<QString>& second) {
    if (!first || !second) return false;
    const std::optional<card_format::FeedInstant> a = card_format::readFeedInstant(*first);
    const std::optional<card_format::FeedInstant> b = card_format::readFeedInstant(*second);
    return a && b && *a > *b;
}

contracts::ControlConnectionPayload newerConnection(const contracts::ControlPayload* stored,
                                                    const contracts::ControlConnectionPayload& fetched) {
    if (!stored) return fetched;
    const contracts::ControlConnectionPayload* held = nullptr;
    for (const auto& c : stored->connections)
        if (c.kind == fetched.kind) held = &c;
    if (!held || !isLater(held->updatedAt, fetched.updatedAt)) return fetched;
    contracts::ControlConnectionPayload out = fetched;
    out.state = held->state;
    out.lastError = held->lastError;
    out.lastOkAt = held->lastOkAt;
    out.updatedAt = held->updatedAt;
    std::optional<std::vector<contracts::ControlServerCommand>> preferred;
    if (!fetched.commands.empty()) preferred = toVector(fetched.commands);
    out.commands = json::List<contracts::ControlServerCommand>(
        bridgeCommands(held->state, preferred, toVector(held->commands)));
    return out;
}

contracts::ControlPayload withStates(
    const contracts::ControlPayload& control, const std::vector<contracts::ControlConnectionState>& states,
    const std::optional<std::vector<contracts::ControlMachineState>>& machines) {
    std::map<QString, const contracts::ControlConnectionState*> byKind;
    for (const auto& s : states) byKind[s.kind] = &s;
    std::vector<contracts::ControlConnectionPayload> connections;
    for (const auto& c : control.connections) {
        const auto it = byKind.find(c.kind);
        if (it == byKind.end()) {
            connections.push_back(c);
            continue;
        }
        const contracts::ControlConnectionState& s = *it->second;
        const std::optional<card_format::FeedInstant> own =
            c.updatedAt ? card_format::readFeedInstant(*c.updatedAt) : std::nullopt;
        const std::optional<card_format::FeedInstant> theirs =
            s.updatedAt ? card_format::readFeedInstant(*s.updatedAt) : std::nullopt;
        if (own && theirs && *own > *theirs) {
            connections.push_back(c);
            continue;
        }
        contracts::ControlConnectionPayload next = c;
        next.state = s.state;
        next.lastError = s.lastError;
        next.lastOkAt = s.lastOkAt;
        next.updatedAt = s.updatedAt ? s.updatedAt : c.updatedAt;
        std::optional<std::vector<contracts::ControlServerCommand>> given;
        if (s.commands) given = toVector(*s.commands);
        next.commands =
            json::List<contracts::ControlServerCommand>(bridgeCommands(s.state, given, toVector(c.commands)));
        connections.push_back(std::move(next));
    }
    contracts::ControlPayload out = control;
    out.connections = json::List<contracts::ControlConnectionPayload>(connections);
    if (machines) out.machines = json::List<contracts::ControlMachineState>(*machines);
    return out;
}

QString controlDotState(const contracts::ControlPayload& control) {
    QList<QString> words;
    for (const auto& c : control.connections) words.push_back(c.state);
    if (control.machines)
        for (const auto& m : *control.machines)
            words.push_back(m.online ? QStringLiteral("connected") : QStringLiteral("down"));
    return contracts::controlWorstState(words);
}

}  // namespace talemo::control
