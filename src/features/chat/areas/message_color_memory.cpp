#include "features/chat/areas/message_color_memory.h"

#include <nlohmann/json.hpp>

#include "core/json/codec.h"
#include "core/logging/app_logger.h"
#include "core/platform/message_color_store.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"

namespace talemo::chat {

namespace {

std::vector<RememberedColor> capped(std::vector<RememberedColor> list) {
    if (list.size() > kMessageColorMemoryLimit)
        list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(kMessageColorMemoryLimit));
    return list;
}

std::vector<RememberedColor> without(const std::vector<RememberedColor>& list, const QString& userId,
                                     const QString& conversationId) {
    std::vector<RememberedColor> out;
    for (const auto& e : list)
        if (e.userId != userId || e.conversationId != conversationId) out.push_back(e);
    return out;
}

// One stored text for every account of the profile: each entry names its user.
std::shared_ptr<platform::MessageColorStore> storeOf(const state::Ref& ref) {
    return ref.read(platform::messageColorStoreProvider);
}

}  // namespace

Json RememberedColor::toJson() const {
    return Json{
        {"a", userId.toStdString()}, {"c", conversationId.toStdString()}, {"k", colorKey.toStdString()}};
}

std::optional<RememberedColor> RememberedColor::fromJson(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    auto text = [&json](const char* key) -> QString {
        const auto at = json.find(key);
        if (at == json.end() || !at->is_string()) return {};
        return QString::fromStdString(at->get<std::string>());
    };
    RememberedColor out{text("a"), text("c"), text("k")};
    if (out.userId.isEmpty() || out.conversationId.isEmpty() || out.colorKey.isEmpty()) return std::nullopt;
    return out;
}

std::optional<QString> MessageColorMemoryState::colorFor(const QString& userId,
                                                         const QString& conversationId) const {
    for (const auto& e : entries)
        if (e.userId == userId && e.conversationId == conversationId) return e.colorKey;
    return std::nullopt;
}

QString MessageColorMemory::keyOf(const QString& userId, const QString& conversationId) {
    return userId + QLatin1Char('/') + conversationId;
}

MessageColorMemoryState MessageColorMemory::build() {
    // The reading starts once the notifier is built (its state and alive token exist then).
    auto alive = aliveToken();
    state::scheduleMicrotask([this, alive] {
        if (alive) {
            const state::Owner owner(aliveToken());
            state::spawnFor(owner)(hydrate(), QStringLiteral("messageColorMemory hydrate"));
        }
    });
    return {};
}

void MessageColorMemory::remember(const QString& userId, const QString& conversationId,
                                  const QString& colorKey) {
    std::vector<RememberedColor> next = without(state().entries, userId, conversationId);
    next.push_back({userId, conversationId, colorKey});
    next = capped(std::move(next));
    if (!state().hydrated) touched_.insert(keyOf(userId, conversationId));
    if (next == state().entries) return;
    setState({std::move(next), state().hydrated});
    persist();
}

void MessageColorMemory::forget(const QString& userId, const QString& conversationId) {
    if (!state().hydrated) touched_.insert(keyOf(userId, conversationId));
    std::vector<RememberedColor> next = without(state().entries, userId, conversationId);
    if (next.size() == state().entries.size()) return;
    setState({std::move(next), state().hydrated});
    persist();
}

QCoro::Task<> MessageColorMemory::hydrate() {
    std::vector<RememberedColor> stored;
    try {
        const auto store = storeOf(ref());
        auto reading = state::owned(aliveToken(), store->read());
        const std::optional<QString> text = co_await reading;
        if (text) {
            const Json list = json::parseJson(text->toStdString());
            if (list.is_array()) {
                for (const auto& item : list)
                    if (auto entry = RememberedColor::fromJson(item)) stored.push_back(*entry);
            }
        }
    } catch (const std::exception& error) {
        logging::AppLogger::root().warning(QStringLiteral("messageColorMemory.read.failed: ") +
                                           QString::fromUtf8(error.what()));
        stored.clear();
    }
    std::vector<RememberedColor> merged;
    for (const auto& e : stored)
        if (!touched_.contains(keyOf(e.userId, e.conversationId))) merged.push_back(e);
    for (const auto& e : state().entries) merged.push_back(e);
    const bool anyTouched = !touched_.isEmpty();
    touched_.clear();
    setState({capped(std::move(merged)), true});
    if (anyTouched) persist();
}

void MessageColorMemory::persist() {
    if (!state().hydrated) return;
    Json list = Json::array();
    for (const auto& e : state().entries) list.push_back(e.toJson());
    const QString text = QString::fromStdString(list.dump());
    auto run = [](std::shared_ptr<platform::MessageColorStore> store, QString body) -> QCoro::Task<> {
        try {
            auto writing = store->write(std::move(body));
            co_await writing;
        } catch (const std::exception& error) {
            logging::AppLogger::root().warning(QStringLiteral("messageColorMemory.write.failed: ") +
                                               QString::fromUtf8(error.what()));
        }
    };
    state::spawnFor(aliveToken())(run(storeOf(ref()), text), QStringLiteral("messageColorMemory write"));
}

const state::NotifierProvider<MessageColorMemory> messageColorMemoryProvider("messageColorMemoryProvider");

}  // namespace talemo::chat
