#pragma once

// The direct-chat folders of the account: the list the server last confirmed, with the saves, deletions
// and reorders still in flight laid over it, and the folder tab the user chose.

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/contracts/social.gen.h"
#include "core/json/json_fwd.h"
#include "core/json/list.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/folders/folder_rules.h"

namespace talemo::net {
class GatewayFeature;
}  // namespace talemo::net

namespace talemo::contracts {
struct ReadySnapshot;
}  // namespace talemo::contracts

namespace talemo::folders {

struct DmFoldersState {
    json::List<contracts::DmFolderPayload> folders = {};  // display order, in-flight changes applied
    bool loaded = false;                                  // a folder list came from the server
    bool operator==(const DmFoldersState&) const = default;
};

// The failure is the server's "Folder not found".
bool isFolderGone(std::exception_ptr error);

class DmFoldersController : public state::Notifier<DmFoldersState> {
public:
    DmFoldersController();
    ~DmFoldersController() override;

    DmFoldersState build() override;

    // Saves a folder; an existing one shows its new form at once. Yields the folder as the server stored it.
    QCoro::Task<contracts::DmFolderPayload> save(contracts::DmFolderPayload folder);
    // Saves the changed published folder when the change makes a difference.
    QCoro::Task<> edit(QString folderId,
                       std::function<contracts::DmFolderPayload(contracts::DmFolderPayload)> change);
    // Hides the folder at once; a folder already gone counts as deleted.
    QCoro::Task<> remove(QString folderId);
    QCoro::Task<> reorder(QStringList orderedIds);

    // How many folder changes were learnt from the server (events and confirmed operations).
    int changeCount() const { return seq_; }

private:
    QCoro::Task<bool> load();
    void takeSnapshot(const contracts::ReadySnapshot& snapshot);
    void onUpdated(const Json& payload);
    void onDeleted(const Json& payload);
    void onReordered(const Json& payload);
    void upsert(const contracts::DmFolderPayload& folder, const std::optional<QStringList>& orderedIds);
    void drop(const QString& id);
    void publish();

    std::unique_ptr<net::GatewayFeature> gateway_;
    json::List<contracts::DmFolderPayload> folders_;
    bool loaded_ = false;
    int seq_ = 0;
    int seqAtBootstrap_ = 0;
    std::map<QString, std::pair<int, contracts::DmFolderPayload>> pendingEdits_;
    std::map<QString, int> pendingDeletes_;
    std::optional<std::pair<int, QStringList>> pendingOrder_;
    int ops_ = 0;
};

extern const state::NotifierProvider<DmFoldersController> dmFoldersControllerProvider;

// The chosen folder tab; none is the all-chats tab. Falls back to none when the folder is no longer listed.
class SelectedDmFolder : public state::Notifier<std::optional<QString>> {
public:
    std::optional<QString> build() override;
    void select(std::optional<QString> folderId);
};

extern const state::NotifierProvider<SelectedDmFolder> selectedDmFolderProvider;

extern const state::Provider<DmFolderLimits> dmFolderLimitsProvider;

}  // namespace talemo::folders
