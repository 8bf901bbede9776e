#include "features/conversations/data/composer_drafts.h"

#include <QDateTime>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/json/codec.h"
#include "core/logging/app_logger.h"
#include "core/platform/preferences.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/outbox/outbox_journal.h"
#include "features/conversations/outbox/outbox_store.h"

namespace talemo::conversations {

namespace {

constexpr std::size_t maxStoredDrafts = 200;
const QString inheritedKey = QStringLiteral("classic.composerDrafts.v1");

const logging::Logger& log() {
    return logging::AppLogger::root();
}

class PrefsDraftStore : public ComposerDraftStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        auto& prefs = platform::Preferences::instance();
        if (prefs.unreadable())
            throw std::runtime_error("preferences: the stored preferences could not be read");
        co_return prefs.text(key);
    }
    QCoro::Task<> write(QString key, QString value) override {
        if (!platform::Preferences::instance().setText(key, value)) {
            throw std::runtime_error("preferences: the drafts could not be stored");
        }
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        if (!platform::Preferences::instance().remove(key)) {
            throw std::runtime_error("preferences: the drafts could not be removed");
        }
        co_return;
    }
};

std::optional<ComposerDraft> draftOf(const Json& value) {
    if (!value.is_object() || !value.contains("t") || !value["t"].is_string()) return std::nullopt;
    ComposerDraft d;
    d.text = QString::fromStdString(value["t"].get<std::string>());
    if (value.contains("a") && value["a"].is_array()) {
        std::vector<contracts::AttachmentPayload> attachments;
        for (const Json& a : value["a"]) {
            try {
                attachments.push_back(contracts::AttachmentPayload::fromJson(a));
            } catch (...) {
                // an attachment that does not read is left out
            }
        }
        d.attachments = json::List<contracts::AttachmentPayload>(std::move(attachments));
    }
    if (value.contains("f") && value["f"].is_array()) {
        for (const Json& f : value["f"]) {
            if (f.is_object()) d.files.append(QString::fromStdString(f.dump()));
        }
    }
    if (value.contains("k") && value["k"].is_string() && !value["k"].get<std::string>().empty()) {
        d.key = QString::fromStdString(value["k"].get<std::string>());
    }
    if (d.empty()) return std::nullopt;
    return d;
}

Json jsonOf(const ComposerDraft& d) {
    Json out{{"t", d.text.toStdString()}};
    if (!d.attachments.empty()) {
        Json a = Json::array();
        for (const auto& x : d.attachments) a.push_back(x.toJson());
        out["a"] = std::move(a);
    }
    if (!d.files.isEmpty()) {
        Json f = Json::array();
        for (const QString& x : d.files) f.push_back(Json::parse(x.toStdString()));
        out["f"] = std::move(f);
    }
    if (d.key) out["k"] = d.key->toStdString();
    return out;
}

// The drafts of a stored record in their order; none for no text; a record that does not decode holds none.
// `at` gets when each was put on the device, where the record tells.
std::vector<std::pair<QString, ComposerDraft>> decode(const std::optional<QString>& text,
                                                      std::map<QString, std::int64_t>* at = nullptr) {
    std::vector<std::pair<QString, ComposerDraft>> out;
    if (!text || text->isEmpty()) return out;
    try {
        const Json value = json::parseJson(text->toStdString());
        if (!value.is_object()) return out;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key().empty()) continue;
            if (auto d = draftOf(it.value())) {
                const QString id = QString::fromStdString(it.key());
                const Json& v = it.value();
                if (at && v.contains("s") && v["s"].is_number_integer())
                    (*at)[id] = v["s"].get<std::int64_t>();
                out.emplace_back(id, std::move(*d));
            }
        }
    } catch (...) {
        state::warnCaught(QStringLiteral("composerDrafts.decode.failed: "), std::current_exception());
        out.clear();
    }
    return out;
}

}  // namespace

struct ComposerDrafts::WriteChain {
    std::deque<std::function<QCoro::Task<>()>> queue;
    bool running = false;
};

bool ComposerDraft::empty() const {
    return text.trimmed().isEmpty() && attachments.empty() && files.isEmpty();
}

QString composerDraftsKeyFor(const QString& userId) {
    return QStringLiteral("classic.composerDrafts.v2.") + userId;
}

const state::Provider<std::shared_ptr<ComposerDraftStore>> composerDraftStoreProvider(
    "composerDraftStoreProvider",
    [](state::Ref&) -> std::shared_ptr<ComposerDraftStore> { return std::make_shared<PrefsDraftStore>(); });

const state::NotifierProvider<ComposerDrafts> composerDraftsProvider("composerDraftsProvider");

ComposerDrafts::ComposerDrafts() : writes_(std::make_shared<WriteChain>()) {}

ComposerDrafts::~ComposerDrafts() = default;

std::map<QString, ComposerDraft> ComposerDrafts::build() {
    const auto& auth = ref().read(accounts::authControllerProvider);
    userId_ = auth.user ? std::optional<QString>(auth.user->id) : std::nullopt;
    if (userId_) {
        inherited_ = Inherited::handOver;
    } else if (auth.resolved) {
        dropInherited();
    }
    ref().listen(accounts::authControllerProvider,
                 [this](const accounts::AuthState*, const accounts::AuthState& next) {
                     follow(next.user ? std::optional<QString>(next.user->id) : std::nullopt, next.resolved,
                            next.lastSignOut == accounts::SignOutKind::explicitSignOut);
                 });
    ref().onDispose([this] {
        if (retry_) retry_->stop();
    });
    load();
    return {};
}

void ComposerDrafts::follow(const std::optional<QString>& userId, bool resolved, bool explicitSignOut) {
    if (inherited_ == Inherited::undecided) {
        if (userId) {
            inherited_ = Inherited::handOver;
        } else if (resolved) {
            dropInherited();
        }
    }
    if (userId == userId_) return;
    if (userId_ && !userId && explicitSignOut) {
        auto store = ref().read(composerDraftStoreProvider);
        const QString key = composerDraftsKeyFor(*userId_);
        enqueue([store, key] { return store->remove(key); });
    }
    userId_ = userId;
    device_.clear();
    deviceAt_.clear();
    touchedBeforeLoad_.clear();
    forgotten_.clear();
    lockedOut_.clear();
    offDevice_.clear();
    loaded_ = false;
    readFailed_ = false;
    if (retry_) retry_->stop();
    setState({});
    load();
}

void ComposerDrafts::load() {
    ++generation_;
    if (!userId_) {
        loaded_ = true;
        return;
    }
    // Not inside build: the read may finish at once, and its drafts must land after the first state.
    auto alive = aliveToken();
    state::scheduleMicrotask([this, alive, userId = *userId_, generation = generation_] {
        if (alive) {
            const state::Owner owner(aliveToken());
            state::spawnFor(owner)(hydrate(this, alive, userId, generation),
                                   QStringLiteral("composerDrafts load"));
        }
    });
}

QCoro::Task<> ComposerDrafts::hydrate(ComposerDrafts* self, state::AliveToken alive, QString userId,
                                      int generation) {
    auto store = self->ref().read(composerDraftStoreProvider);
    const bool handOver = self->inherited_ == Inherited::handOver;
    std::optional<QString> own;
    std::optional<QString> old;
    bool failed = false;
    bool ownRead = false;
    try {
        auto readOwn = state::owned(alive, store->read(composerDraftsKeyFor(userId)));
        own = co_await readOwn;
        ownRead = true;
        if (handOver) {
            auto readOld = state::owned(alive, store->read(inheritedKey));
            old = co_await readOld;
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        state::warnCaught(QStringLiteral("composerDrafts.read.failed: "), std::current_exception());
        // The old record failing counts as absent; the account's own failing keeps everything in memory.
        failed = !ownRead;
    }
    // A draft that went out as a message may still be stored beside it (the process ended between the two
    // writes): the outbox's journals tell which, and those drafts go.
    std::vector<SentDraft> sent;
    const auto outbox = failed ? nullptr : OutboxStore::shared();
    if (outbox) {
        const OutboxFuture<std::vector<SentDraft>> asking = outbox->sentDrafts(userId);
        auto answered = state::owned(alive, asking.settled());
        co_await answered;
        if (!asking.hasError()) sent = asking.value();
    }
    if (self->generation_ != generation || self->userId_ != userId) co_return;
    if (failed) {
        // What is stored may hold drafts the memory does not: keep the memory, write nothing, read again.
        self->readFailed_ = true;
        self->loaded_ = true;
        self->retryLater();
        co_return;
    }
    const bool wasFailed = self->readFailed_;
    self->readFailed_ = false;
    // An account's draft wins over an inherited one of the same conversation.
    std::map<QString, std::int64_t> storedAt;
    std::vector<std::pair<QString, ComposerDraft>> merged = decode(old, &storedAt);
    for (auto& [id, d] : decode(own, &storedAt)) {
        std::erase_if(merged, [&id = id](const auto& e) { return e.first == id; });
        merged.emplace_back(id, std::move(d));
    }
    const auto before = merged.size();
    // A message that took its conversation's draft supersedes the drafts of it stored before it went out.
    std::erase_if(merged, [&](const auto& e) {
        const auto at = storedAt.find(e.first);
        const std::int64_t stored = at == storedAt.end() ? 0 : at->second;
        return std::any_of(sent.begin(), sent.end(), [&](const SentDraft& s) {
            return supersedesDraft(s, e.first, e.second.text, stored);
        });
    });
    const bool droppedSent = merged.size() != before;
    if (droppedSent)
        log().info(QStringLiteral("composerDrafts.sentDropped n=") + QString::number(before - merged.size()));
    for (const auto& [id, d] : merged) {
        if (self->touchedBeforeLoad_.contains(id) || self->offDevice_.contains(id)) continue;
        const bool held = std::any_of(self->device_.begin(), self->device_.end(),
                                      [&id = id](const auto& e) { return e.first == id; });
        if (held) continue;
        self->device_.insert(self->device_.begin(), {id, d});
        if (const auto at = storedAt.find(id); at != storedAt.end()) self->deviceAt_[id] = at->second;
    }
    auto next = self->state();
    for (const auto& [id, d] : self->device_) {
        if (!next.count(id) && !self->touchedBeforeLoad_.contains(id)) next.emplace(id, d);
    }
    self->setState(std::move(next));
    self->loaded_ = true;
    bool settled = false;
    if (handOver && self->inherited_ == Inherited::handOver) {
        self->inherited_ = Inherited::settled;
        settled = true;
    }
    const bool hadOld = old.has_value();
    if ((settled && hadOld) || !self->touchedBeforeLoad_.isEmpty() || wasFailed || droppedSent)
        self->persist();
    if (settled && hadOld) self->enqueue([store] { return store->remove(inheritedKey); });
    // The drafts are stored without those that went out: the outbox may let go of its notes of them.
    if (outbox) outbox->draftsSettled(userId);
}

void ComposerDrafts::retryLater() {
    if (!retry_) {
        auto alive = aliveToken();
        retry_ = ref().read(state::clockProvider)->createTimer([this, alive] {
            if (alive && readFailed_) load();
        });
    }
    retry_->stop();
    retry_->start(composerDraftsReadRetry);
}

void ComposerDrafts::putDevice(const QString& conversationId, const ComposerDraft& draft) {
    if (!loaded_ || readFailed_) touchedBeforeLoad_.insert(conversationId);
    std::erase_if(device_, [&](const auto& e) { return e.first == conversationId; });
    deviceAt_.erase(conversationId);
    if (!draft.empty()) {
        device_.emplace_back(conversationId, draft);
        deviceAt_[conversationId] = QDateTime::currentMSecsSinceEpoch();
    }
}

void ComposerDrafts::save(const QString& conversationId, const ComposerDraft& draft) {
    if (forgotten_.contains(conversationId) || lockedOut_.contains(conversationId)) return;
    auto next = state();
    if (draft.empty()) {
        next.erase(conversationId);
    } else {
        next.insert_or_assign(conversationId, draft);
    }
    if (!offDevice_.contains(conversationId)) {
        putDevice(conversationId, draft);
        persist();
    }
    setState(std::move(next));
}

void ComposerDrafts::stash(const QString& conversationId, const ComposerDraft& draft) {
    if (forgotten_.contains(conversationId) || offDevice_.contains(conversationId)) return;
    putDevice(conversationId, draft);
    persist();
}

std::optional<ComposerDraft> ComposerDrafts::onDevice(const QString& conversationId) const {
    for (const auto& [id, d] : device_) {
        if (id == conversationId) return d;
    }
    return std::nullopt;
}

void ComposerDrafts::reopen(const QString& conversationId) {
    if (!state().count(conversationId)) return;
    auto next = state();
    next.erase(conversationId);
    setState(std::move(next));
}

void ComposerDrafts::forget(const QString& conversationId) {
    save(conversationId, ComposerDraft{});
    forgotten_.insert(conversationId);
}

void ComposerDrafts::keepOffDevice(const QSet<QString>& conversationIds) {
    offDevice_ = conversationIds;
    const auto before = device_.size();
    std::erase_if(device_, [&](const auto& e) { return offDevice_.contains(e.first); });
    if (device_.size() != before) persist();
}

void ComposerDrafts::lockOut(const QString& conversationId) {
    lockedOut_.insert(conversationId);
    reopen(conversationId);
}

void ComposerDrafts::letIn(const QString& conversationId) {
    lockedOut_.remove(conversationId);
}

void ComposerDrafts::persist() {
    if (!userId_ || !loaded_ || readFailed_) return;
    while (device_.size() > maxStoredDrafts) device_.erase(device_.begin());
    Json record = Json::object();
    for (const auto& [id, d] : device_) {
        Json value = jsonOf(d);
        if (const auto at = deviceAt_.find(id); at != deviceAt_.end()) value["s"] = at->second;
        record[id.toStdString()] = std::move(value);
    }
    auto store = ref().read(composerDraftStoreProvider);
    const QString key = composerDraftsKeyFor(*userId_);
    const QString text = QString::fromStdString(record.dump());
    enqueue([store, key, text] { return store->write(key, text); });
}

void ComposerDrafts::dropInherited() {
    inherited_ = Inherited::settled;
    auto store = ref().read(composerDraftStoreProvider);
    enqueue([store] { return store->remove(inheritedKey); });
}

namespace {

QCoro::Task<> drainWrites(std::shared_ptr<void> keep, std::deque<std::function<QCoro::Task<>()>>* queue,
                          bool* running) {
    while (!queue->empty()) {
        auto action = std::move(queue->front());
        queue->pop_front();
        try {
            auto step = action();
            co_await std::move(step);
        } catch (...) {
            state::warnCaught(QStringLiteral("composerDrafts.write.failed: "), std::current_exception());
        }
    }
    *running = false;
    (void)keep;
}

}  // namespace

void ComposerDrafts::enqueue(std::function<QCoro::Task<>()> action) {
    writes_->queue.push_back(std::move(action));
    if (writes_->running) return;
    writes_->running = true;
    state::spawnFor(aliveToken())(drainWrites(writes_, &writes_->queue, &writes_->running),
                                  QStringLiteral("composerDrafts write"));
}

QCoro::Task<> removeAccountDrafts(std::shared_ptr<ComposerDraftStore> store, QString userId) {
    auto remove = store->remove(composerDraftsKeyFor(userId));
    co_await std::move(remove);
}

}  // namespace talemo::conversations
