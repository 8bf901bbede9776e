#pragma once

// The profile panel beside a direct chat: the servers the user shares with the person, and a strip of the
// latest media of the chat with their total. One controller per (chat, person), kept for the session, so a
// reopened panel shows the last data at once while it refreshes.

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/conversation.gen.h"
#include "core/contracts/server.gen.h"
#include "core/json/json_fwd.h"
#include "core/state/clock.h"
#include "core/state/notifier.h"

namespace talemo::friends {

struct DmProfileKey {
    QString conversationId;
    QString peerId;
    bool operator==(const DmProfileKey&) const = default;
    std::size_t hash() const { return qHash(conversationId) * 31 + qHash(peerId); }
};

struct DmProfileData {
    std::optional<std::vector<contracts::MutualServerPayload>> servers = std::nullopt;  // none until loaded
    std::optional<std::vector<contracts::ConversationMediaItemPayload>> media = std::nullopt;  // newest first
    int mediaTotal = 0;
    bool operator==(const DmProfileData&) const = default;
};

class DmProfileController : public state::Notifier<DmProfileData> {
public:
    static constexpr int stripSize = 6;

    explicit DmProfileController(DmProfileKey key);
    ~DmProfileController() override;
    DmProfileData build() override;

    const DmProfileKey& key() const { return key_; }
    // The panel was shown: the shared servers always refresh, the media when never loaded or stale.
    void opened();
    // Never throw; a failure is logged and keeps the state. Only the newest call of each kind writes.
    QCoro::Task<> refreshServers();
    QCoro::Task<> refreshMedia();
    // Media of the chat changed while its panel was not shown.
    void markMediaStale() { mediaStale_ = true; }

private:
    // A message of this chat changed the media: refreshed at most once a second while the chat is open,
    // else marked stale for the next opening.
    void mediaTouched();
    void onMessage(const Json& payload);
    void onDeleted(const Json& payload);
    void dropSubscriptions();

    static QCoro::Task<> loadServers(DmProfileController* self, state::AliveToken alive, int seq);
    static QCoro::Task<> loadMedia(DmProfileController* self, state::AliveToken alive, int seq);

    DmProfileKey key_;
    int serversSeq_ = 0;
    int mediaSeq_ = 0;
    bool mediaStale_ = false;
    std::optional<std::chrono::milliseconds> lastMediaAt_;
    std::unique_ptr<state::ClockTimer> mediaTimer_;
    std::vector<std::function<void()>> subscriptions_;
};

extern const state::NotifierProviderFamily<DmProfileController, DmProfileKey> dmProfileProvider;

}  // namespace talemo::friends
