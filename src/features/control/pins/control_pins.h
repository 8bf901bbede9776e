#pragma once

// The user's scenario buttons pinned to the server rail, with their folders. The list belongs to the account
// and is kept by the backend: it comes with the ready snapshot or a load, follows "control:pins:updated",
// and every local change is saved whole, shown at once while the save runs. Pins share the rail's layout
// records and rules, with scenario ids in the place of server ids, so moving, grouping and ungrouping them
// behaves as it does for servers.
//
//   auto& pins = container.read(control::controlPinsControllerProvider.notifier());
//   co_await pins.pin(record);     // appended at the end of the pins section
//   co_await pins.edit([&](RailLayout l) { return rail::railWithFolderDissolved(l, key); });

#include <QCoroTask>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_pin.gen.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "core/contracts/server.gen.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/rail/rail_layout_controller.h"
#include "features/rail/rail_rules.h"

namespace talemo::contracts {
struct ReadySnapshot;
}  // namespace talemo::contracts

namespace talemo::i18n {
class Translator;
}  // namespace talemo::i18n

namespace talemo::platform {
class Preferences;
}  // namespace talemo::platform

namespace talemo::control {

using rail::RailLayout;
using PinItems = json::List<contracts::ControlPinItemPayload>;

// ---- layout conversions

RailLayout pinsAsRail(const PinItems& items);
PinItems railAsPins(const RailLayout& layout);
QStringList pinnedIds(const PinItems& items);
// The layout with the id appended as a single item; the same list when it is already pinned.
RailLayout railWithPin(const RailLayout& layout, const QString& scenarioId);
// The layout without the id wherever it stands; a folder left empty goes. The same list when absent.
RailLayout railWithoutPin(const RailLayout& layout, const QString& scenarioId);

// ---- state

struct ControlPinsState {
    PinItems items = {};
    // Scenario id -> its pin record, in insertion order; only ids that occur in `items`.
    std::vector<std::pair<QString, contracts::ControlPinPayload>> pins = {};
    bool loaded = false;

    bool isPinned(const QString& scenarioId) const;
    const contracts::ControlPinPayload* pinOf(const QString& scenarioId) const;
    bool operator==(const ControlPinsState& other) const;
};

class ControlPinsController : public state::Notifier<ControlPinsState> {
public:
    using Edit = std::function<RailLayout(RailLayout)>;

    ControlPinsController();
    ~ControlPinsController() override;

    ControlPinsState build() override;

    QCoro::Task<> pin(contracts::ControlPinPayload record);
    QCoro::Task<> unpin(QString scenarioId);
    // Keeps the record for its tile until the backend names it, then edits.
    QCoro::Task<> pinWith(contracts::ControlPinPayload record, Edit edit);
    // Applies the edit to the rail form of the items; saves when it changed something.
    QCoro::Task<> edit(Edit edit);
    // Shows the items at once and saves them; the failure reaches the caller after the rail went back.
    QCoro::Task<> set(PinItems items);

    // The records held for pins added here that no received list named yet.
    const std::map<QString, contracts::ControlPinPayload>& localPins() const { return local_; }

private:
    QCoro::Task<bool> load();
    void take(const contracts::ControlPinsPayload& record);
    void publish();
    void readTiles();
    void checkGone();
    void onUpdated(const Json& payload);
    void onReady(const contracts::ReadySnapshot& snapshot);

    net::GatewayFeature gateway_{QStringLiteral("controlPins")};
    PinItems serverItems_;
    std::vector<std::pair<QString, contracts::ControlPinPayload>> serverPins_;
    std::map<QString, contracts::ControlPinPayload> local_;
    bool loaded_ = false;
    struct Pending {
        std::uint64_t seq = 0;
        PinItems items;
    };
    std::optional<Pending> pending_;
    std::uint64_t editSeq_ = 0;
    // Counts every pushed or answered list that was taken; the bootstrap compares it with its mark.
    std::uint64_t updates_ = 0;
    // Counts the pushed lists; a save's answer applies only when none came after the save was sent.
    std::uint64_t pushes_ = 0;
    // The sequence number of the newest save whose answer was taken.
    std::uint64_t answered_ = 0;
    std::uint64_t bootstrapMark_ = 0;
    std::set<QString> requested_;
};

extern const state::NotifierProvider<ControlPinsController> controlPinsControllerProvider;

// ---- what the rail draws

struct PinTile {
    contracts::ControlPinPayload pin;
    contracts::ControlScenarioSummary summary;
    contracts::ControlPayload control;
    contracts::ServerPayload server;
    // The button's label, trimmed; the scenario's name when it has none.
    QString label() const;
    bool operator==(const PinTile&) const = default;
};

struct PinButtonEntry {
    PinTile tile;
    QString key() const { return rail::railServerPlace(tile.pin.scenarioId); }
    bool operator==(const PinButtonEntry&) const = default;
};

struct PinFolderEntry {
    // The stored folder's id, name and colour; its members are the visible tiles' ids.
    contracts::ServerFolderPayload folder;
    std::vector<PinTile> tiles;
    QString folderKey() const { return rail::railFolderKey(folder); }
    QString key() const { return rail::railFolderPlace(folderKey()); }
    bool operator==(const PinFolderEntry&) const = default;
};

using PinEntry = std::variant<PinButtonEntry, PinFolderEntry>;
QString pinEntryKey(const PinEntry& entry);

// Tiles of the pins that are shown: a known control and server, and a scenario that is enabled, has a
// button and may be pressed by the user.
std::map<QString, PinTile> pinTilesOf(
    const ControlPinsState& pins,
    const std::map<QString, std::vector<contracts::ControlScenarioSummary>>& lists,
    const std::map<QString, contracts::ControlPayload>& controls,
    const json::List<contracts::ServerPayload>& servers);
std::vector<PinEntry> pinEntriesOf(const PinItems& items, const std::map<QString, PinTile>& tiles);

// How a folder's buttons last ran: the first running one makes it running, else any failure makes it
// failed, else it is quiet. Text form "PinFolderState." and the name.
enum class PinFolderState { running, failed, quiet };
PinFolderState pinFolderState(const PinFolderEntry& entry);
QString pinFolderStateText(PinFolderState state);

// The folder's name, trimmed, or the labels of its buttons.
QString pinFolderTitle(const PinFolderEntry& entry, const i18n::Translator& tr);
QString pinFolderButtons(const PinFolderEntry& entry, const i18n::Translator& tr);

extern const state::Provider<std::map<QString, PinTile>> controlPinTilesProvider;
extern const state::Provider<std::vector<PinEntry>> controlPinEntriesProvider;
extern const state::ProviderFamily<std::optional<PinFolderEntry>, QString> controlPinFolderProvider;

// ---- open folders

// Kept per signed-in user: "control.pins.open.v1." followed by the user id.
QString pinFoldersOpenKey(const QString& userId);

extern const state::Provider<platform::Preferences*> pinPreferencesProvider;

class PinFoldersOpen : public rail::OpenFolders {
public:
    QSet<QString> build() override;

protected:
    platform::Preferences* preferences() override;
};

extern const state::NotifierProvider<PinFoldersOpen> pinFoldersOpenProvider;

// ---- the console's hand-over to the rail

// The pins section of the rail that is mounted now registers a carry here; the console's button row asks
// it to take a button pulled out of the row. `carry` is false when no section is mounted or it declines;
// once it took the button, `done` is called exactly once when that carry ends: dropped, cancelled, or its
// section gone.
class PinRailDock {
public:
    using Carry = std::function<bool(const contracts::ControlPinPayload&, const PinTile&, QPoint global,
                                     std::function<void()> done)>;
    void mount(const void* section, Carry carry);
    void unmount(const void* section);
    bool mounted() const { return section_ != nullptr; }
    bool carry(const contracts::ControlPinPayload& pin, const PinTile& tile, QPoint global,
               std::function<void()> done = {}) const;

private:
    const void* section_ = nullptr;
    Carry carry_;
};

extern const state::Provider<std::shared_ptr<PinRailDock>> pinRailDockProvider;

}  // namespace talemo::control
