#pragma once

// The safes of the signed-in account (the conversations of kind "safe"): handed over by the direct chats'
// loads, kept current from the safe events and the activity of their messages, and changed by creating,
// deleting and pinning (deletes and pins optimistic, restored on failure through `state::withRollback`).

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "core/contracts/social.gen.h"
#include "core/json/json_fwd.h"
#include "core/json/list.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::net {
class GatewayFeature;
}  // namespace talemo::net

namespace talemo::safes {

struct SafeNewVault;

struct SafesState {
    json::List<contracts::DmPayload> safes = {};
    bool operator==(const SafesState&) const = default;
};

class SafesController : public state::Notifier<SafesState> {
public:
    SafesController();
    ~SafesController() override;

    SafesState build() override;

    QCoro::Task<contracts::DmPayload> createSafe(QString title, SafeNewVault vault);
    QCoro::Task<> deleteSafe(QString conversationId);

    QStringList safePinnedOrder() const;
    QCoro::Task<> setSafePins(QStringList ordered);
    QCoro::Task<> pinSafe(QString conversationId);
    QCoro::Task<> unpinSafe(QString conversationId);

    void replace(json::List<contracts::DmPayload> safes);
    // Notes a new message of a safe; false when the conversation is no safe.
    bool noteActivity(const QString& id, const std::optional<QString>& createdAt, const QString& messageId);
    std::optional<contracts::DmPayload> find(const QString& id) const;

private:
    void upsert(const contracts::DmPayload& dm);
    void forgetSafe(const QString& id);
    void applyPins(const QStringList& ordered);
    void restore(const QString& id, const std::optional<contracts::DmPayload>& removed,
                 std::optional<std::size_t> at);

    std::unique_ptr<net::GatewayFeature> gateway_;
};

extern const state::NotifierProvider<SafesController> safesProvider;
// The safes as shown: pinned first, then the freshest (an unsent message counts as fresh as it is), then
// title and id. Rebuilt when the safes or their unsent messages change.
extern const state::Provider<json::List<contracts::DmPayload>> safesListProvider;
// One safe by conversation id, none when it is not (or no longer) listed.
extern const state::ProviderFamily<std::optional<contracts::DmPayload>, QString> safeOfProvider;

}  // namespace talemo::safes
