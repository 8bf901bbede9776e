#include "features/rail/rail_layout_controller.h"

#include <QStringList>
#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "core/contracts/bootstrap.gen.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/ops/server_ops.h"
#include "core/platform/preferences.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/bootstrap/bootstrap_load.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"

namespace talemo::rail {

const state::NotifierProvider<RailLayoutController> railLayoutControllerProvider(
    "railLayoutControllerProvider");

const state::Provider<bool> railFoldersSupportedProvider("railFoldersSupportedProvider", [](state::Ref& ref) {
    return ref.select(railLayoutControllerProvider, [](const RailLayoutState& s) { return s.loaded; });
});

RailLayoutController::RailLayoutController()
    : gateway_(std::make_unique<net::GatewayFeature>(QStringLiteral("railLayout"))) {}

RailLayoutController::~RailLayoutController() = default;

RailLayoutState RailLayoutController::build() {
    gateway_->attach(ref());
    gateway_->on("servers:layout:updated", [this](const Json& payload) { onUpdated(payload); });
    bootstrap::loadOnBootstrap(
        ref(), *gateway_, aliveToken(), [this] { return load(); },
        [this](const contracts::ReadySnapshot& s) { takeSnapshot(s); });
    bootstrap::onBootstrapRunStart(ref(), [this] { revisionAtLoad_ = revision_; });
    return {};
}

QCoro::Task<bool> RailLayoutController::load() {
    auto ops = ref().read(net::serverOpsProvider);
    auto loading = bootstrap::loadRecord<contracts::RailLayoutPayload>(
        aliveToken(), [ops] { return ops.getRailLayout(); },
        [this](contracts::RailLayoutPayload layout) {
            serverItems_ = layout.items;
            loaded_ = true;
            publish();
        },
        QStringLiteral("railLayout load.error: "));
    co_return co_await std::move(loading);
}

void RailLayoutController::takeSnapshot(const contracts::ReadySnapshot& snapshot) {
    // Each snapshot decides: one without a layout makes the rail not loaded again (plain servers, no
    // folders), as the backend of that connection offers no layout.
    loaded_ = snapshot.railLayout.has_value();
    serverItems_ = loaded_ ? snapshot.railLayout->items : RailLayout();
    publish();
    if (snapshot.railLayout && revision_ != revisionAtLoad_)
        state::spawnFor(aliveToken())(load(), QStringLiteral("railLayout reload"));
}

void RailLayoutController::onUpdated(const Json& payload) {
    const auto layout = bootstrap::pushedRecord<contracts::RailLayoutPayload>(
        payload, QStringLiteral("railLayout event.error: "));
    if (!layout) return;
    loaded_ = true;
    ++revision_;
    serverItems_ = layout->items;
    publish();
}

void RailLayoutController::publish() {
    if (!mounted()) return;
    setState({.items = pending_ ? pending_->second : serverItems_, .loaded = loaded_});
}

QCoro::Task<> RailLayoutController::edit(QStringList serverIds,
                                         std::function<RailLayout(RailLayout)> change) {
    const RailLayout base = railLayoutFor(state().items, serverIds);
    const RailLayout next = change(base);
    if (sameRailLayout(next, base)) co_return;
    auto step3 = set(next);
    co_await std::move(step3);
}

QCoro::Task<> RailLayoutController::set(RailLayout layout) {
    auto ops = ref().read(net::serverOpsProvider);
    const int seq = ++editSeq_;
    pending_ = std::make_pair(seq, layout);
    publish();
    std::exception_ptr failure;
    try {
        contracts::RailLayoutPayload sent;
        sent.items = layout;
        auto step4 = state::owned(aliveToken(), ops.setRailLayout(sent));
        contracts::RailLayoutPayload answer = co_await step4;
        ++revision_;
        serverItems_ = answer.items;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        state::warnCaught(QStringLiteral("railLayout set.error: "), failure);
        if (state::caughtAs<net::GatewayException>(failure))
            state::spawnFor(aliveToken())(load(), QStringLiteral("railLayout reload"));
    }
    if (pending_ && pending_->first == seq) pending_.reset();
    publish();
    if (failure) std::rethrow_exception(failure);
}

// ---- entries

std::vector<RailEntry> railEntriesOf(const json::List<contracts::ServerPayload>& servers,
                                     const RailLayoutState& layout) {
    std::vector<RailEntry> out;
    if (!layout.loaded) {
        for (const auto& server : servers) out.emplace_back(RailServerEntry{server});
        return out;
    }
    std::map<QString, const contracts::ServerPayload*> byId;
    QStringList ids;
    for (const auto& server : servers) {
        byId.emplace(server.id, &server);
        ids.append(server.id);
    }
    for (const auto& item : railLayoutFor(layout.items, ids)) {
        if (item.folder) {
            RailFolderEntry entry{*item.folder, {}};
            for (const QString& id : item.folder->serverIds) entry.servers.push_back(*byId.at(id));
            out.emplace_back(std::move(entry));
        } else if (item.serverId) {
            out.emplace_back(RailServerEntry{*byId.at(*item.serverId)});
        }
    }
    return out;
}

QString railFolderServers(const RailFolderEntry& entry, const i18n::Translator& tr) {
    QStringList names;
    for (const auto& server : entry.servers) names.append(server.name);
    return railFolderServersLine(names, [&tr](const QString& a, const QString& b, int n) {
        return tr.t("serverFolder.autoName", {{"a", a}, {"b", b}, {"n", QString::number(n)}});
    });
}

QString railFolderTitle(const RailFolderEntry& entry, const i18n::Translator& tr) {
    const QString name = entry.folder.name.trimmed();
    return name.isEmpty() ? railFolderServers(entry, tr) : name;
}

const state::Provider<std::vector<RailEntry>> railEntriesProvider("railEntriesProvider", [](state::Ref& ref) {
    const auto servers = ref.select(servers::serversControllerProvider,
                                    [](const servers::ServersState& s) { return s.servers; });
    return railEntriesOf(servers, ref.watch(railLayoutControllerProvider));
});

const state::ProviderFamily<std::optional<RailFolderEntry>, QString> railFolderEntryProvider(
    "railFolderEntryProvider",
    [](state::Ref& ref, const QString& key) -> std::optional<RailFolderEntry> {
        for (const auto& entry : ref.watch(railEntriesProvider)) {
            if (const auto* folder = std::get_if<RailFolderEntry>(&entry); folder && folder->key() == key) {
                return *folder;
            }
        }
        return std::nullopt;
    },
    state::Disposal::autoDispose);

const state::Provider<std::optional<QString>> railOpenServerProvider(
    "railOpenServerProvider", [](state::Ref& ref) -> std::optional<QString> {
        const auto place = ref.select(view::viewControllerProvider, [](const view::ViewState& v) {
            if (v.view != view::AppView::server)
                return std::pair<std::optional<QString>, std::optional<QString>>();
            return std::make_pair(v.serverId, v.channelId);
        });
        if (!place.first) return std::nullopt;
        if (place.second) {
            const auto channels =
                ref.select(servers::serverChannelsProvider,
                           [](const servers::ServerChannelsState& s) { return s.channels; });
            for (const auto& channel : channels) {
                if (channel.id == *place.second && channel.callRoomId) return std::nullopt;
            }
        }
        return place.first;
    });

// ---- open folders

const state::Provider<platform::Preferences*> railPreferencesProvider(
    "railPreferencesProvider", [](state::Ref&) { return &platform::Preferences::instance(); });

const state::NotifierProvider<RailFoldersOpen> railFoldersOpenProvider("railFoldersOpenProvider");

QSet<QString> RailFoldersOpen::build() {
    // Before lists were kept per user, one list served every account: it seeds a user's own list once.
    QSet<QString> stored =
        restore(QString::fromLatin1(kRailFoldersOpenKey), QStringLiteral("railFoldersOpen"),
                QString::fromLatin1(kRailFoldersOpenKey));
    ref().listen(railLayoutControllerProvider, [this](const RailLayoutState*, const RailLayoutState& next) {
        if (!next.loaded) return;
        QSet<QString> folderIds;
        for (const auto& item : next.items)
            if (item.folder && !item.folder->id.isEmpty()) folderIds.insert(item.folder->id);
        prune(folderIds);
    });
    return stored;
}

platform::Preferences* RailFoldersOpen::preferences() {
    return ref().read(railPreferencesProvider);
}

QSet<QString> openFoldersRestored(const QStringList& stored, const QSet<QString>& openedMeanwhile) {
    QSet<QString> out(stored.begin(), stored.end());
    out.unite(openedMeanwhile);
    return out;
}

std::optional<QSet<QString>> openFoldersPruned(const QSet<QString>& open, const QSet<QString>& folderIds) {
    QSet<QString> kept = open;
    kept.intersect(folderIds);
    if (kept.size() == open.size()) return std::nullopt;
    return kept;
}

QSet<QString> OpenFolders::restore(const QString& baseKey, const QString& tag, const QString& legacyKey) {
    tag_ = tag;
    restored_ = false;
    const std::optional<QString> user = ref().watch(accounts::selfUserIdProvider);
    key_ = user && !user->isEmpty() ? baseKey + u'.' + *user : QString();
    QStringList stored;
    if (!key_.isEmpty()) {
        try {
            if (platform::Preferences* prefs = preferences()) {
                std::optional<QStringList> own = prefs->textList(key_);
                if (!own && !legacyKey.isEmpty()) own = prefs->textList(legacyKey);
                stored = own.value_or(QStringList());
            }
        } catch (...) {
            state::warnCaught(tag + QStringLiteral(" restore.error: "), std::current_exception());
        }
    }
    restored_ = true;
    // A rebuild (another user) starts from the stored set alone: nothing was opened since it began.
    return openFoldersRestored(stored, {});
}

void OpenFolders::prune(const QSet<QString>& folderIds) {
    if (!restored_ || state().isEmpty()) return;
    if (auto kept = openFoldersPruned(state(), folderIds)) store(std::move(*kept));
}

void OpenFolders::toggle(const QString& folderId) {
    if (folderId.isEmpty() || folderId.startsWith(QStringLiteral("new:"))) return;
    store(railFoldersToggled(state(), folderId));
}

void OpenFolders::store(QSet<QString> next) {
    setState(next);
    if (key_.isEmpty()) return;
    platform::Preferences* prefs = nullptr;
    try {
        prefs = preferences();
    } catch (...) {
        state::warnCaught(tag_ + QStringLiteral(" save.error: "), std::current_exception());
        return;
    }
    storeRailFoldersOpen(prefs, key_, next, tag_);
}

QSet<QString> railFoldersToggled(QSet<QString> open, const QString& folderId) {
    if (folderId.isEmpty() || folderId.startsWith(QStringLiteral("new:"))) return open;
    if (open.contains(folderId)) {
        open.remove(folderId);
    } else {
        open.insert(folderId);
    }
    return open;
}

void storeRailFoldersOpen(platform::Preferences* prefs, const QString& key, const QSet<QString>& open,
                          const QString& tag) {
    QStringList sorted(open.begin(), open.end());
    std::sort(sorted.begin(), sorted.end());
    try {
        if (prefs && !prefs->setTextList(key, sorted)) {
            logging::AppLogger::root().warning(tag + QStringLiteral(" save.error: not stored"));
        }
    } catch (...) {
        state::warnCaught(tag + QStringLiteral(" save.error: "), std::current_exception());
    }
}

}  // namespace talemo::rail
