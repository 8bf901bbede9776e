#include "features/folders/dm_folders_controller.h"

#include <nlohmann/json.hpp>

#include "core/contracts/bootstrap.gen.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/ops/direct_chat_ops.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/bootstrap/bootstrap_load.h"

namespace talemo::folders {

using contracts::DmFolderPayload;

const state::NotifierProvider<DmFoldersController> dmFoldersControllerProvider("dmFoldersControllerProvider");
const state::NotifierProvider<SelectedDmFolder> selectedDmFolderProvider("selectedDmFolderProvider");
const state::Provider<DmFolderLimits> dmFolderLimitsProvider("dmFolderLimitsProvider",
                                                             [](state::Ref&) { return DmFolderLimits{}; });

namespace {

// A list of texts (elements that are not texts in their text form), or none when the value is no list.
std::optional<QStringList> idsOf(const Json& payload, const char* key) {
    if (!payload.is_object() || !payload.contains(key) || !payload[key].is_array()) return std::nullopt;
    QStringList out;
    for (const Json& element : payload[key]) {
        out.append(element.is_string() ? QString::fromStdString(element.get<std::string>())
                                       : QString::fromStdString(element.dump()));
    }
    return out;
}

}  // namespace

bool isFolderGone(std::exception_ptr error) {
    const auto refusal = net::gatewayRefusal(error);
    return refusal && refusal->contains(QStringLiteral("Folder not found"));
}

DmFoldersController::DmFoldersController()
    : gateway_(std::make_unique<net::GatewayFeature>(QStringLiteral("dmFolders"))) {}

DmFoldersController::~DmFoldersController() = default;

DmFoldersState DmFoldersController::build() {
    gateway_->attach(ref());
    const auto on = [&](const char* event, void (DmFoldersController::*handler)(const Json&)) {
        gateway_->on(event, [this, handler](const Json& payload) { (this->*handler)(payload); });
    };
    on("dms:folders:updated", &DmFoldersController::onUpdated);
    on("dms:folders:deleted", &DmFoldersController::onDeleted);
    on("dms:folders:reordered", &DmFoldersController::onReordered);
    bootstrap::loadOnBootstrap(
        ref(), *gateway_, aliveToken(), [this] { return load(); },
        [this](const contracts::ReadySnapshot& s) { takeSnapshot(s); });
    // A new bootstrap run: changes learnt after this point may be newer than its snapshot.
    bootstrap::onBootstrapRunStart(ref(), [this] { seqAtBootstrap_ = seq_; });
    return {};
}

QCoro::Task<bool> DmFoldersController::load() {
    auto ops = ref().read(net::directChatOpsProvider);
    try {
        auto step2 = state::owned(aliveToken(), ops.listDmFolders());
        auto list = co_await step2;
        folders_ = json::List<DmFolderPayload>(std::move(list));
        loaded_ = true;
        publish();
        co_return true;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        state::warnCaught(QStringLiteral("dmFolders load.error: "), std::current_exception());
        co_return false;
    }
}

void DmFoldersController::takeSnapshot(const contracts::ReadySnapshot& snapshot) {
    loaded_ = snapshot.dmFolders.has_value();
    folders_ = loaded_ ? json::List<DmFolderPayload>(*snapshot.dmFolders) : json::List<DmFolderPayload>();
    publish();
    if (loaded_ && seq_ != seqAtBootstrap_)
        state::spawnFor(aliveToken())(load(), QStringLiteral("dmFolders reload"));
}

void DmFoldersController::onUpdated(const Json& payload) {
    if (!payload.is_object() || !payload.contains("folder") || !payload["folder"].is_object()) return;
    loaded_ = true;
    ++seq_;
    upsert(DmFolderPayload::fromJson(payload["folder"]), idsOf(payload, "orderedIds"));
    publish();
}

void DmFoldersController::onDeleted(const Json& payload) {
    if (!payload.is_object() || !payload.contains("id") || !payload["id"].is_string()) return;
    ++seq_;
    drop(QString::fromStdString(payload["id"].get<std::string>()));
    if (const auto ids = idsOf(payload, "orderedIds")) folders_ = foldersInOrder(folders_, *ids);
    publish();
}

void DmFoldersController::onReordered(const Json& payload) {
    const auto ids = idsOf(payload, "orderedIds");
    if (!ids) return;
    ++seq_;
    folders_ = foldersInOrder(folders_, *ids);
    publish();
}

void DmFoldersController::upsert(const DmFolderPayload& folder,
                                 const std::optional<QStringList>& orderedIds) {
    bool found = false;
    for (std::size_t i = 0; i < folders_.size(); ++i) {
        if (folders_[i].id == folder.id) {
            folders_ = folders_.replacedAt(i, folder);
            found = true;
            break;
        }
    }
    if (!found) folders_ = folders_.appended(folder);
    if (orderedIds) folders_ = foldersInOrder(folders_, *orderedIds);
}

void DmFoldersController::drop(const QString& id) {
    std::vector<DmFolderPayload> kept;
    for (const auto& folder : folders_) {
        if (folder.id != id) kept.push_back(folder);
    }
    folders_ = json::List<DmFolderPayload>(std::move(kept));
}

void DmFoldersController::publish() {
    if (!mounted()) return;
    std::vector<DmFolderPayload> shown;
    for (const auto& folder : folders_) {
        if (pendingDeletes_.contains(folder.id)) continue;
        const auto edit = pendingEdits_.find(folder.id);
        shown.push_back(edit != pendingEdits_.end() ? edit->second.second : folder);
    }
    json::List<DmFolderPayload> list(std::move(shown));
    if (pendingOrder_) list = foldersInOrder(list, pendingOrder_->second);
    setState({.folders = list, .loaded = loaded_});
}

QCoro::Task<DmFolderPayload> DmFoldersController::save(DmFolderPayload folder) {
    auto ops = ref().read(net::directChatOpsProvider);
    if (folder.id.isEmpty()) {
        auto step3 = state::owned(aliveToken(), ops.saveDmFolder(folder));
        DmFolderPayload saved = co_await step3;
        ++seq_;
        upsert(saved, std::nullopt);
        publish();
        co_return saved;
    }
    const int number = ++ops_;
    const QString id = folder.id;
    pendingEdits_.insert_or_assign(id, std::make_pair(number, folder));
    publish();
    std::exception_ptr failure;
    std::optional<DmFolderPayload> saved;
    try {
        auto step4 = state::owned(aliveToken(), ops.saveDmFolder(folder));
        saved = co_await step4;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (saved) {
        ++seq_;
        upsert(*saved, std::nullopt);
    } else {
        state::warnCaught(QStringLiteral("dmFolders save.error: "), failure);
        if (isFolderGone(failure)) drop(id);
    }
    const auto own = pendingEdits_.find(id);
    if (own != pendingEdits_.end() && own->second.first == number) pendingEdits_.erase(own);
    publish();
    if (failure) std::rethrow_exception(failure);
    DmFolderPayload result = *saved;
    co_return result;
}

QCoro::Task<> DmFoldersController::edit(QString folderId,
                                        std::function<DmFolderPayload(DmFolderPayload)> change) {
    std::optional<DmFolderPayload> current;
    for (const auto& folder : state().folders) {
        if (folder.id == folderId) {
            current = folder;
            break;
        }
    }
    if (!current) co_return;
    DmFolderPayload next = change(*current);
    if (next == *current) co_return;
    auto step5 = save(std::move(next));
    co_await std::move(step5);
}

QCoro::Task<> DmFoldersController::remove(QString folderId) {
    auto ops = ref().read(net::directChatOpsProvider);
    const int number = ++ops_;
    pendingDeletes_[folderId] = number;
    publish();
    std::exception_ptr failure;
    try {
        auto step6 = state::owned(aliveToken(), ops.deleteDmFolder(folderId));
        co_await step6;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        ++seq_;
        drop(folderId);
    } else if (isFolderGone(failure)) {
        drop(folderId);
        failure = nullptr;
    } else {
        state::warnCaught(QStringLiteral("dmFolders delete.error: "), failure);
    }
    const auto own = pendingDeletes_.find(folderId);
    if (own != pendingDeletes_.end() && own->second == number) pendingDeletes_.erase(own);
    publish();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> DmFoldersController::reorder(QStringList orderedIds) {
    auto ops = ref().read(net::directChatOpsProvider);
    const int number = ++ops_;
    pendingOrder_ = std::make_pair(number, orderedIds);
    publish();
    std::exception_ptr failure;
    QStringList answer;
    try {
        auto step7 = state::owned(aliveToken(), ops.reorderDmFolders(orderedIds));
        answer = co_await step7;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        ++seq_;
        if (!answer.isEmpty()) folders_ = foldersInOrder(folders_, answer);
    } else {
        state::warnCaught(QStringLiteral("dmFolders reorder.error: "), failure);
    }
    if (pendingOrder_ && pendingOrder_->first == number) pendingOrder_.reset();
    publish();
    if (failure) std::rethrow_exception(failure);
}

std::optional<QString> SelectedDmFolder::build() {
    ref().listen(dmFoldersControllerProvider, [this](const DmFoldersState*, const DmFoldersState& next) {
        const auto& selected = state();
        if (!selected) return;
        for (const auto& folder : next.folders) {
            if (folder.id == *selected) return;
        }
        setState(std::nullopt);
    });
    return std::nullopt;
}

void SelectedDmFolder::select(std::optional<QString> folderId) {
    if (!folderId) {
        setState(std::nullopt);
        return;
    }
    for (const auto& folder : ref().read(dmFoldersControllerProvider).folders) {
        if (folder.id == *folderId) {
            setState(folderId);
            return;
        }
    }
}

}  // namespace talemo::folders
