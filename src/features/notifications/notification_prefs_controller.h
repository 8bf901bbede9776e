#pragma once

// The user's choice, per kind, of which notifications may alert (direct messages, mentions and replies,
// reactions, calls, friend requests). Kept on the server and shared by the user's devices: loaded at start
// (from the ready snapshot or "notifications:prefs:get", retried while connected), followed through
// "notifications:prefs:updated", and changed one kind at a time. A change shows at once and travels to the
// server in the order it was made; a refused one falls back to the server's value.

#include <QCoroTask>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/contracts/notification.gen.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::net {
class GatewayFeature;
}  // namespace talemo::net

namespace talemo::notifications {

struct NotificationPrefsState {
    // The server's last confirmed preferences with every change still travelling laid over them.
    contracts::NotificationPrefsPayload prefs = {};
    // The server has confirmed preferences once (load, snapshot, event or change).
    bool loaded = false;
    // The last load failed (until the next confirmation or reload).
    bool loadFailed = false;
    bool operator==(const NotificationPrefsState&) const = default;
};

class NotificationPrefsController : public state::Notifier<NotificationPrefsState> {
public:
    NotificationPrefsController();
    ~NotificationPrefsController() override;

    NotificationPrefsState build() override;

    // Shows the choice at once and completes when the server has answered it; fails with the server's
    // error when the change was refused (the choice then shows the confirmed value again).
    QCoro::Task<> setKind(contracts::NotificationPrefKind kind, bool on);
    // Loads the preferences again, once (the retry of a failed load).
    QCoro::Task<> reload();

    struct Turn;

private:
    void runBootstrap();
    QCoro::Task<bool> load();
    void confirmed(contracts::NotificationPrefsPayload prefs);
    void publish();

    std::unique_ptr<net::GatewayFeature> gateway_;
    contracts::NotificationPrefsPayload confirmed_ = {};
    bool loaded_ = false;
    bool loadFailed_ = false;
    // The choices still travelling, in the order they were made (one per kind), and how many changes of
    // each kind are not finished.
    std::vector<std::pair<contracts::NotificationPrefKind, bool>> overrides_;
    std::map<contracts::NotificationPrefKind, int> inFlight_;
    // The last queued change; the next one waits for it.
    std::shared_ptr<Turn> chainEnd_;
};

extern const state::NotifierProvider<NotificationPrefsController> notificationPrefsControllerProvider;

}  // namespace talemo::notifications
