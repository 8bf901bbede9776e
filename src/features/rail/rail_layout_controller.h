#pragma once

// The layout of the server rail as the backend stores it per account, with the user's own edit shown at
// once while it is being saved; the rail entries built from it; and the folders the user has expanded.

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/contracts/server.gen.h"
#include "core/json/json_fwd.h"
#include "core/json/list.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/rail/rail_rules.h"

namespace talemo::net {
class GatewayFeature;
}  // namespace talemo::net

namespace talemo::contracts {
struct ReadySnapshot;
}  // namespace talemo::contracts

namespace talemo::i18n {
class Translator;
}  // namespace talemo::i18n

namespace talemo::platform {
class Preferences;
}  // namespace talemo::platform

namespace talemo::rail {

struct RailLayoutState {
    RailLayout items = {};  // the pending edit while there is one, else the backend's last layout
    bool loaded = false;    // a layout came from the backend
    bool operator==(const RailLayoutState& other) const {
        return loaded == other.loaded && sameRailLayout(items, other.items);
    }
};

class RailLayoutController : public state::Notifier<RailLayoutState> {
public:
    RailLayoutController();
    ~RailLayoutController() override;

    RailLayoutState build() override;

    // Applies `change` to the layout normalised against `serverIds` (joined servers in server-list order)
    // and saves the result when it differs.
    QCoro::Task<> edit(QStringList serverIds, std::function<RailLayout(RailLayout)> change);
    // Shows `layout` at once and saves it; the failure reaches the caller after the rail went back.
    QCoro::Task<> set(RailLayout layout);

private:
    QCoro::Task<bool> load();
    void takeSnapshot(const contracts::ReadySnapshot& snapshot);
    void onUpdated(const Json& payload);
    void publish();

    std::unique_ptr<net::GatewayFeature> gateway_;
    RailLayout serverItems_;
    bool loaded_ = false;
    std::optional<std::pair<int, RailLayout>> pending_;
    int editSeq_ = 0;
    int revision_ = 0;
    int revisionAtLoad_ = 0;
};

extern const state::NotifierProvider<RailLayoutController> railLayoutControllerProvider;
// Rail folders are available once the layout came from the backend.
extern const state::Provider<bool> railFoldersSupportedProvider;

// One entry of the rail: a server by itself, or a folder with its servers in folder order.
struct RailServerEntry {
    contracts::ServerPayload server;
    QString key() const { return railServerPlace(server.id); }
    bool operator==(const RailServerEntry&) const = default;
};
struct RailFolderEntry {
    contracts::ServerFolderPayload folder;
    std::vector<contracts::ServerPayload> servers;
    QString key() const { return railFolderKey(folder); }
    bool operator==(const RailFolderEntry&) const = default;
};
using RailEntry = std::variant<RailServerEntry, RailFolderEntry>;

// The entries of the rail from the joined servers and a layout (plain servers while it is not loaded).
std::vector<RailEntry> railEntriesOf(const json::List<contracts::ServerPayload>& servers,
                                     const RailLayoutState& layout);

// The names of a folder's servers in folder order ("A, B", or "A, B and 3 more"), and the folder's title:
// its trimmed name, or those names when it has none.
QString railFolderServers(const RailFolderEntry& entry, const i18n::Translator& tr);
QString railFolderTitle(const RailFolderEntry& entry, const i18n::Translator& tr);

extern const state::Provider<std::vector<RailEntry>> railEntriesProvider;
extern const state::ProviderFamily<std::optional<RailFolderEntry>, QString> railFolderEntryProvider;
// The server open in the main view; none while a call room's channel of it is open.
extern const state::Provider<std::optional<QString>> railOpenServerProvider;

// The preferences the open folders are kept in; tests put their own in its place.
extern const state::Provider<platform::Preferences*> railPreferencesProvider;

inline constexpr const char* kRailFoldersOpenKey = "rail.folders.open.v1";

// The open folders with `folderId` opened when closed and closed when open; the same set for an empty id or
// one of a folder without an id yet ("new:").
QSet<QString> railFoldersToggled(QSet<QString> open, const QString& folderId);
// Writes the open folders sorted under `key`; a failure is logged as "<tag> save.error: ...".
void storeRailFoldersOpen(platform::Preferences* prefs, const QString& key, const QSet<QString>& open,
                          const QString& tag);
// The open set once the stored list is read: the stored ids and those opened before the read finished.
QSet<QString> openFoldersRestored(const QStringList& stored, const QSet<QString>& openedMeanwhile);
// The open ids that are still folders of a loaded list (folder ids; ids of unsaved folders are none);
// none when all of them are.
std::optional<QSet<QString>> openFoldersPruned(const QSet<QString>& open, const QSet<QString>& folderIds);

// The ids of a rail section's open folders, kept sorted in the preferences per signed-in user under the
// section's key followed by "." and the user id, and pruned to the folders of every loaded list. Signed
// out, the set lives in memory only.
class OpenFolders : public state::Notifier<QSet<QString>> {
public:
    void toggle(const QString& folderId);

protected:
    // Reads the signed-in user's stored set (the preferences serve from memory, so a toggle never comes
    // before the read). `legacyKey`, when given, is read for a user who has no list of their own yet.
    QSet<QString> restore(const QString& baseKey, const QString& tag, const QString& legacyKey = {});
    // Called with the folder ids of each loaded list.
    void prune(const QSet<QString>& folderIds);
    virtual platform::Preferences* preferences() = 0;

private:
    void store(QSet<QString> next);
    QString key_;
    QString tag_;
    bool restored_ = false;
};

class RailFoldersOpen : public OpenFolders {
public:
    QSet<QString> build() override;

protected:
    platform::Preferences* preferences() override;
};

extern const state::NotifierProvider<RailFoldersOpen> railFoldersOpenProvider;

}  // namespace talemo::rail
