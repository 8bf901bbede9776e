#include "features/control/pins/control_pins.h"

#include <QTimer>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/contracts/bootstrap.gen.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/ops/control_card_ops.h"
#include "core/platform/preferences.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/bootstrap/bootstrap_load.h"
#include "features/control/control_controller.h"
#include "features/control/control_scenarios_controller.h"
#include "features/rail/rail_layout_controller.h"
#include "features/servers/servers_controller.h"

namespace talemo::control {

using contracts::ControlPinFolderPayload;
using contracts::ControlPinItemPayload;
using contracts::ControlPinPayload;
using contracts::RailItemPayload;
using contracts::ServerFolderPayload;

// ---- layout conversions

RailLayout pinsAsRail(const PinItems& items) {
    std::vector<RailItemPayload> out;
    out.reserve(items.size());
    for (const ControlPinItemPayload& item : items) {
        if (item.folder) {
            ServerFolderPayload folder;
            folder.id = item.folder->id;
            folder.name = item.folder->name;
            folder.color = item.folder->color;
            folder.serverIds = item.folder->scenarioIds;
            RailItemPayload r;
            r.folder = std::move(folder);
            out.push_back(std::move(r));
        } else if (item.scenarioId) {
            RailItemPayload r;
            r.serverId = item.scenarioId;
            out.push_back(std::move(r));
        }
    }
    return RailLayout(std::move(out));
}

PinItems railAsPins(const RailLayout& layout) {
    std::vector<ControlPinItemPayload> out;
    out.reserve(layout.size());
    for (const RailItemPayload& item : layout) {
        if (item.folder) {
            ControlPinFolderPayload folder;
            folder.id = item.folder->id;
            folder.name = item.folder->name;
            folder.color = item.folder->color;
            folder.scenarioIds = item.folder->serverIds;
            ControlPinItemPayload p;
            p.folder = std::move(folder);
            out.push_back(std::move(p));
        } else if (item.serverId) {
            ControlPinItemPayload p;
            p.scenarioId = item.serverId;
            out.push_back(std::move(p));
        }
    }
    return PinItems(std::move(out));
}

QStringList pinnedIds(const PinItems& items) {
    return rail::railFlatOrder(pinsAsRail(items));
}

RailLayout railWithPin(const RailLayout& layout, const QString& scenarioId) {
    QStringList flat = rail::railFlatOrder(layout);
    if (flat.contains(scenarioId)) return layout;
    flat.append(scenarioId);
    return rail::railLayoutFor(layout, flat);
}

RailLayout railWithoutPin(const RailLayout& layout, const QString& scenarioId) {
    QStringList flat = rail::railFlatOrder(layout);
    if (!flat.contains(scenarioId)) return layout;
    flat.removeAll(scenarioId);
    return rail::railLayoutFor(layout, flat);
}

// ---- state

bool ControlPinsState::isPinned(const QString& scenarioId) const {
    return pinnedIds(items).contains(scenarioId);
}

const ControlPinPayload* ControlPinsState::pinOf(const QString& scenarioId) const {
    for (const auto& [id, pin] : pins)
        if (id == scenarioId) return &pin;
    return nullptr;
}

bool ControlPinsState::operator==(const ControlPinsState& other) const {
    if (loaded != other.loaded || !(items == other.items) || pins.size() != other.pins.size()) return false;
    // Compared as maps: the same ids with equal records, whatever their order.
    for (const auto& [id, pin] : pins) {
        const ControlPinPayload* theirs = other.pinOf(id);
        if (!theirs || !(*theirs == pin)) return false;
    }
    return true;
}

const state::NotifierProvider<ControlPinsController> controlPinsControllerProvider(
    "controlPinsControllerProvider");

ControlPinsController::ControlPinsController() = default;
ControlPinsController::~ControlPinsController() = default;

ControlPinsState ControlPinsController::build() {
    gateway_.attach(ref());
    gateway_.on("control:pins:updated", [this](const Json& payload) { onUpdated(payload); });
    for (const char* event : {"server:deleted", "server:member-left", "server:member-banned"})
        gateway_.on(event, [this](const Json&) { checkGone(); });
    gateway_.on("channel:deleted", [this](const Json& payload) {
        if (!payload.is_object()) return;
        const auto id = payload.find("id");
        if (id == payload.end() || !id->is_string()) return;
        const QString channelId = QString::fromStdString(id->get<std::string>());
        for (const auto& [scenarioId, pin] : state().pins) {
            if (pin.channelId == channelId) {
                {
                    const state::Owner owner(aliveToken());
                    state::spawnFor(owner)(load(), QStringLiteral("controlPins reload"));
                }
                return;
            }
        }
    });
    bootstrap::loadOnBootstrap(
        ref(), gateway_, aliveToken(), [this] { return load(); },
        [this](const contracts::ReadySnapshot& s) { onReady(s); });
    bootstrap::onBootstrapRunStart(ref(), [this] { bootstrapMark_ = updates_; });
    ref().listen(controlScenariosControllerProvider,
                 [this](const ControlScenariosState* before, const ControlScenariosState& next) {
                     if (next.served && (!before || !before->served)) readTiles();
                 });
    return {};
}

QCoro::Task<bool> ControlPinsController::load() {
    const auto port = ref().read(net::gatewayPortProvider);
    if (!port || !port->hasFeature(QStringLiteral("controlPins"))) co_return true;
    auto ops = ref().read(net::controlCardOpsProvider);
    // A list pushed or answered after this request was sent is newer than its answer: that answer is dropped.
    const std::uint64_t updatesAtSend = updates_;
    auto loading = bootstrap::loadRecord<contracts::ControlPinsPayload>(
        aliveToken(), [ops]() mutable { return ops.getControlPins(); },
        [this, updatesAtSend](contracts::ControlPinsPayload record) {
            if (updates_ != updatesAtSend) return;
            take(record);
            loaded_ = true;
            publish();
        },
        QStringLiteral("controlPins load.error: "));
    co_return co_await std::move(loading);
}

void ControlPinsController::onReady(const contracts::ReadySnapshot& snapshot) {
    loaded_ = snapshot.controlPins.has_value();
    take(snapshot.controlPins ? *snapshot.controlPins : contracts::ControlPinsPayload{});
    requested_.clear();
    publish();
    // A pins event that came while the snapshot was being made may be newer than it.
    if (loaded_ && updates_ != bootstrapMark_)
        state::spawnFor(aliveToken())(load(), QStringLiteral("controlPins reload"));
}

void ControlPinsController::onUpdated(const Json& payload) {
    const auto record = bootstrap::pushedRecord<contracts::ControlPinsPayload>(
        payload, QStringLiteral("controlPins event.error: "));
    if (!record) return;
    loaded_ = true;
    ++updates_;
    ++pushes_;
    take(*record);
    publish();
}

void ControlPinsController::take(const contracts::ControlPinsPayload& record) {
    serverItems_ = record.items;
    serverPins_.clear();
    for (const ControlPinPayload& pin : record.pins) {
        auto it = std::find_if(serverPins_.begin(), serverPins_.end(),
                               [&](const auto& e) { return e.first == pin.scenarioId; });
        if (it != serverPins_.end()) {
            it->second = pin;
        } else {
            serverPins_.emplace_back(pin.scenarioId, pin);
        }
    }
    for (const auto& [id, pin] : serverPins_) local_.erase(id);
}

void ControlPinsController::publish() {
    if (!mounted()) return;
    const PinItems items = pending_ ? pending_->items : serverItems_;
    const QStringList ids = pinnedIds(items);
    const QSet<QString> shown(ids.begin(), ids.end());
    ControlPinsState next;
    next.items = items;
    next.loaded = loaded_;
    for (const auto& [id, pin] : local_) {
        if (!shown.contains(id)) continue;
        const bool fromServer = std::any_of(serverPins_.begin(), serverPins_.end(),
                                            [&id = id](const auto& e) { return e.first == id; });
        if (!fromServer) next.pins.emplace_back(id, pin);
    }
    for (const auto& [id, pin] : serverPins_)
        if (shown.contains(id)) next.pins.emplace_back(id, pin);
    setState(std::move(next));
    readTiles();
}

void ControlPinsController::readTiles() {
    if (!mounted()) return;
    const ControlScenariosState& scenarios = ref().read(controlScenariosControllerProvider);
    if (!scenarios.served) return;
    const ControlState& controls = ref().read(controlControllerProvider);
    for (const auto& [id, pin] : state().pins) {
        if (requested_.count(pin.channelId)) continue;
        requested_.insert(pin.channelId);
        if (!scenarios.hasList(pin.channelId))
            state::spawnFor(aliveToken())(
                ref().read(controlScenariosControllerProvider.notifier()).load(pin.channelId),
                QStringLiteral("controlPins scenarios"));
        if (!controls.of(pin.channelId))
            state::spawnFor(aliveToken())(
                ref().read(controlControllerProvider.notifier()).load(pin.channelId),
                QStringLiteral("controlPins control"));
    }
}

void ControlPinsController::checkGone() {
    if (state().pins.empty()) return;
    auto alive = aliveToken();
    QTimer::singleShot(0, [this, alive] {
        if (!alive) return;
        const auto& servers = ref().read(servers::serversControllerProvider).servers;
        QSet<QString> ids;
        for (const auto& server : servers) ids.insert(server.id);
        for (const auto& [scenarioId, pin] : state().pins) {
            if (!ids.contains(pin.serverId)) {
                {
                    const state::Owner owner(aliveToken());
                    state::spawnFor(owner)(load(), QStringLiteral("controlPins reload"));
                }
                return;
            }
        }
    });
}

QCoro::Task<> ControlPinsController::pin(ControlPinPayload record) {
    const QString id = record.scenarioId;
    auto step = pinWith(std::move(record), [id](RailLayout layout) { return railWithPin(layout, id); });
    co_await std::move(step);
}

QCoro::Task<> ControlPinsController::unpin(QString scenarioId) {
    auto step = edit([scenarioId](RailLayout layout) { return railWithoutPin(layout, scenarioId); });
    co_await std::move(step);
}

QCoro::Task<> ControlPinsController::pinWith(ControlPinPayload record, Edit change) {
    local_.insert_or_assign(record.scenarioId, record);
    auto step = edit(std::move(change));
    co_await std::move(step);
}

QCoro::Task<> ControlPinsController::edit(Edit change) {
    const RailLayout base = pinsAsRail(state().items);
    const RailLayout next = change(base);
    if (rail::sameRailLayout(next, base)) co_return;
    auto step = set(railAsPins(next));
    co_await std::move(step);
}

QCoro::Task<> ControlPinsController::set(PinItems items) {
    auto ops = ref().read(net::controlCardOpsProvider);
    const std::uint64_t seq = ++editSeq_;
    pending_ = Pending{seq, items};
    publish();
    const std::uint64_t pushesAtSend = pushes_;
    std::exception_ptr failure;
    try {
        auto saving = state::owned(aliveToken(), ops.setControlPins(items));
        contracts::ControlPinsPayload answer = co_await saving;
        // The newest save's answer decides: an older save's answer that comes after it is dropped. A list
        // pushed since this save was sent may be newer than the answer (an answer is taken a turn after it
        // came), so the answer then stands back: the backend pushes every stored list to the sending socket
        // too, each before its save's answer, so the pushes in their order bring the newest stored list.
        if (seq > answered_ && pushes_ == pushesAtSend) {
            answered_ = seq;
            ++updates_;
            take(answer);
            loaded_ = true;
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // A newer save was built on this one's pending list and carries it: its answer decides, so a failure
    // here neither reloads nor reaches the caller (no toast, no jump back).
    const bool superseded = editSeq_ != seq;
    if (failure && superseded) {
        state::warnCaught(QStringLiteral("controlPins set.superseded: "), failure);
        failure = nullptr;
    }
    if (failure) {
        state::warnCaught(QStringLiteral("controlPins set.error: "), failure);
        if (state::caughtAs<net::GatewayException>(failure))
            state::spawnFor(aliveToken())(load(), QStringLiteral("controlPins reload"));
    }
    if (pending_ && pending_->seq == seq) pending_.reset();
    publish();
    if (failure) std::rethrow_exception(failure);
}

// ---- tiles and entries

QString PinTile::label() const {
    const QString own = summary.button ? summary.button->label.trimmed() : QString();
    return own.isEmpty() ? summary.name : own;
}

PinFolderState pinFolderState(const PinFolderEntry& entry) {
    bool failed = false;
    for (const PinTile& tile : entry.tiles) {
        const auto& run = tile.summary.lastRun;
        if (!run) continue;
        if (run->status == u"running") return PinFolderState::running;
        failed = failed || run->status == u"failed";
    }
    return failed ? PinFolderState::failed : PinFolderState::quiet;
}

QString pinFolderStateText(PinFolderState state) {
    switch (state) {
        case PinFolderState::running:
            return QStringLiteral("PinFolderState.running");
        case PinFolderState::failed:
            return QStringLiteral("PinFolderState.failed");
        case PinFolderState::quiet:
            break;
    }
    return QStringLiteral("PinFolderState.quiet");
}

QString pinEntryKey(const PinEntry& entry) {
    return std::visit([](const auto& e) { return e.key(); }, entry);
}

std::map<QString, PinTile> pinTilesOf(
    const ControlPinsState& pins,
    const std::map<QString, std::vector<contracts::ControlScenarioSummary>>& lists,
    const std::map<QString, contracts::ControlPayload>& controls,
    const json::List<contracts::ServerPayload>& servers) {
    std::map<QString, PinTile> out;
    if (!pins.loaded || pins.pins.empty()) return out;
    std::map<QString, const contracts::ServerPayload*> byId;
    for (const auto& server : servers) byId.emplace(server.id, &server);
    for (const auto& [id, pin] : pins.pins) {
        const auto control = controls.find(pin.channelId);
        const auto server = byId.find(pin.serverId);
        if (control == controls.end() || server == byId.end()) continue;
        const auto list = lists.find(pin.channelId);
        if (list == lists.end()) continue;
        for (const auto& summary : list->second) {
            if (summary.id != pin.scenarioId) continue;
            if (!summary.enabled || !summary.button || !summary.pressableIn(control->second)) continue;
            out.insert_or_assign(id, PinTile{pin, summary, control->second, *server->second});
        }
    }
    return out;
}

std::vector<PinEntry> pinEntriesOf(const PinItems& items, const std::map<QString, PinTile>& tiles) {
    std::vector<PinEntry> out;
    if (tiles.empty()) return out;
    for (const RailItemPayload& item : pinsAsRail(items)) {
        if (item.folder) {
            PinFolderEntry entry;
            std::vector<QString> shown;
            for (const QString& id : item.folder->serverIds) {
                const auto tile = tiles.find(id);
                if (tile == tiles.end()) continue;
                entry.tiles.push_back(tile->second);
                shown.push_back(id);
            }
            if (entry.tiles.empty()) continue;
            entry.folder = *item.folder;
            entry.folder.serverIds = json::List<QString>(std::move(shown));
            out.emplace_back(std::move(entry));
        } else if (item.serverId) {
            const auto tile = tiles.find(*item.serverId);
            if (tile != tiles.end()) out.emplace_back(PinButtonEntry{tile->second});
        }
    }
    return out;
}

QString pinFolderButtons(const PinFolderEntry& entry, const i18n::Translator& tr) {
    QStringList labels;
    for (const PinTile& tile : entry.tiles) labels.append(tile.label());
    return rail::railFolderServersLine(labels, [&tr](const QString& a, const QString& b, int n) {
        return tr.t("serverFolder.autoName", {{"a", a}, {"b", b}, {"n", QString::number(n)}});
    });
}

QString pinFolderTitle(const PinFolderEntry& entry, const i18n::Translator& tr) {
    const QString name = entry.folder.name.trimmed();
    return name.isEmpty() ? pinFolderButtons(entry, tr) : name;
}

const state::Provider<std::map<QString, PinTile>> controlPinTilesProvider(
    "controlPinTilesProvider", [](state::Ref& ref) {
        const ControlPinsState& pins = ref.watch(controlPinsControllerProvider);
        if (!pins.loaded || pins.pins.empty()) return std::map<QString, PinTile>();
        const auto& scenarios = ref.watch(controlScenariosControllerProvider);
        const auto& controls = ref.watch(controlControllerProvider);
        const auto servers = ref.select(servers::serversControllerProvider,
                                        [](const servers::ServersState& s) { return s.servers; });
        return pinTilesOf(pins, scenarios.lists, controls.controls, servers);
    });

const state::Provider<std::vector<PinEntry>> controlPinEntriesProvider(
    "controlPinEntriesProvider", [](state::Ref& ref) {
        const auto tiles = ref.watch(controlPinTilesProvider);
        const PinItems items =
            ref.select(controlPinsControllerProvider, [](const ControlPinsState& s) { return s.items; });
        return pinEntriesOf(items, tiles);
    });

const state::ProviderFamily<std::optional<PinFolderEntry>, QString> controlPinFolderProvider(
    "controlPinFolderProvider",
    [](state::Ref& ref, const QString& key) -> std::optional<PinFolderEntry> {
        for (const PinEntry& entry : ref.watch(controlPinEntriesProvider)) {
            if (const auto* folder = std::get_if<PinFolderEntry>(&entry);
                folder && folder->folderKey() == key)
                return *folder;
        }
        return std::nullopt;
    },
    state::Disposal::autoDispose);

// ---- open folders

QString pinFoldersOpenKey(const QString& userId) {
    return QStringLiteral("control.pins.open.v1.") + userId;
}

const state::Provider<platform::Preferences*> pinPreferencesProvider(
    "pinPreferencesProvider", [](state::Ref&) { return &platform::Preferences::instance(); });

const state::NotifierProvider<PinFoldersOpen> pinFoldersOpenProvider("pinFoldersOpenProvider");

QSet<QString> PinFoldersOpen::build() {
    // Each account keeps its own set: one user's open folders are not another's.
    QSet<QString> stored = restore(QStringLiteral("control.pins.open.v1"), QStringLiteral("pinFoldersOpen"));
    ref().listen(controlPinsControllerProvider,
                 [this](const ControlPinsState*, const ControlPinsState& next) {
                     if (!next.loaded) return;
                     QSet<QString> folderIds;
                     for (const auto& item : next.items)
                         if (item.folder && !item.folder->id.isEmpty()) folderIds.insert(item.folder->id);
                     prune(folderIds);
                 });
    return stored;
}

platform::Preferences* PinFoldersOpen::preferences() {
    return ref().read(pinPreferencesProvider);
}

// ---- dock

void PinRailDock::mount(const void* section, Carry carry) {
    section_ = section;
    carry_ = std::move(carry);
}

void PinRailDock::unmount(const void* section) {
    if (section_ != section) return;
    section_ = nullptr;
    carry_ = nullptr;
}

bool PinRailDock::carry(const ControlPinPayload& pin, const PinTile& tile, QPoint global,
                        std::function<void()> done) const {
    if (!section_ || !carry_) return false;
    return carry_(pin, tile, global, std::move(done));
}

const state::Provider<std::shared_ptr<PinRailDock>> pinRailDockProvider(
    "pinRailDockProvider", [](state::Ref&) { return std::make_shared<PinRailDock>(); });

}  // namespace talemo::control
