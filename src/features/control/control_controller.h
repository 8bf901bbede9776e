#pragma once

// The control channels of one account: loads their control records and the live feed of the channels a
// screen holds, follows the control events, keeps the console history (sealed, per user), sends console
// lines and runs the control operations. One per account container (controlControllerProvider); every
// control screen of the account watches its state and calls it.
//
// A screen gets it from its window's container:
//   auto& controls = container.read(control::controlControllerProvider.notifier());
//   controls.holdFeed(channelId);  controls.load(channelId);  ... controls.releaseFeed(channelId);
//   const ControlFeed* feed = controls.feed(channelId);   // its store's change sets drive the list
// and watches `controlControllerProvider` (ControlState: controls, loading, errors, history, the feed
// revisions) with select semantics.

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/control/control.gen.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/ops/control_ops.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/control/control_feed.h"
#include "features/control/control_state.h"

namespace talemo::contracts {
struct ChannelPayload;
struct ControlTestResult;
}  // namespace talemo::contracts

namespace talemo::control {

class ControlHistoryStore;

class ControlController : public state::Notifier<ControlState> {
public:
    ControlController();
    ~ControlController() override;

    ControlState build() override;

    // ---- reading
    // The channel's live feed, or null before its first line.
    const ControlFeed* feed(const QString& channelId) const;
    // The channel's feed in order (empty when none).
    std::vector<contracts::ControlFeedLine> feedOf(const QString& channelId) const;
    bool feedHeld(const QString& channelId) const;

    // ---- channels
    // Loads the control record and, for a held feed, the recent lines. Never fails; failures land in
    // `errors`. A load asked for while one runs runs once after it.
    QCoro::Task<> load(QString channelId);
    // Drops the channel's control and feed; a load in flight for it no longer applies.
    void forget(const QString& channelId);
    void holdFeed(const QString& channelId);
    // At the last release the server is told ("control:feed:leave") when it announces "controlFeedLeave".
    void releaseFeed(const QString& channelId);

    // ---- console
    // Records the text in the history and sends it over the connection of `kind`; the line and its answer
    // come back as feed events. Gateway failures reach the caller.
    QCoro::Task<> send(QString channelId, QString kind, QString text);
    // The client id of the next console line: "ctl-" + ms since the epoch + "-" + a counter that starts at a
    // random value per controller.
    QString nextClientId();

    // ---- operations (gateway failures reach the caller; "reloads" awaits load after success)
    QCoro::Task<contracts::ControlConnectionPayload> setConnection(QString channelId, QString kind,
                                                                   std::int64_t port,
                                                                   net::ControlConnectionSettings settings);
    QCoro::Task<> removeConnection(QString channelId, QString kind);
    QCoro::Task<contracts::ControlTestResult> test(QString channelId, QString kind);
    QCoro::Task<> setBlock(QString serverId, QStringList channelIds, std::optional<QString> block);
    QCoro::Task<std::vector<contracts::ControlQuickCommand>> setQuickCommands(
        QString channelId, std::vector<contracts::ControlQuickCommand> commands);
    QCoro::Task<> rename(QString channelId, QString name);
    QCoro::Task<contracts::ChannelPayload> duplicate(QString channelId, std::optional<QString> block,
                                                     std::optional<QString> categoryId, bool omitBlock,
                                                     QString name, bool withAccess, bool withConnections,
                                                     bool withScenarios);

    // Reloads after each.
    QCoro::Task<> setRights(QString channelId, std::vector<contracts::ControlRightsRow> rows);
    QCoro::Task<> setAccess(QString channelId, QString level, QString roleId);

    // The short code of a failure (errors/control_error_text.h).
    static QString errorCode(const std::exception_ptr& failure);

private:
    struct Private;
    void onFeed(const Json& payload);
    void onState(const Json& payload);
    void onUpdated(const Json& payload);
    void onChannelGone(const Json& payload);
    void onConnection(bool served, bool ready);
    QCoro::Task<> loadOnce(QString channelId);
    QCoro::Task<> restoreHistory(QString channelId);
    void saveHistory();
    void applyStates(const QString& channelId, const std::vector<contracts::ControlConnectionState>& states,
                     const std::optional<std::vector<contracts::ControlMachineState>>& machines);
    void touchFeed(const QString& channelId);
    void change(ControlState next);
    ControlFeed& feedFor(const QString& channelId);

    net::GatewayFeature gateway_{QStringLiteral("control")};
    std::unique_ptr<Private> d_;
};

// One per account container; not disposed automatically.
extern const state::NotifierProvider<ControlController> controlControllerProvider;

// ---- the rules of the controller, for its tables

// A connection of a fresh answer against the stored one of its kind: the stored state, error times and
// commands stay when the stored `updatedAt` is strictly later.
contracts::ControlConnectionPayload newerConnection(const contracts::ControlPayload* stored,
                                                    const contracts::ControlConnectionPayload& fetched);
// True only when both texts read as times and the first is strictly after the second.
bool isLater(const std::optional<QString>& first, const std::optional<QString>& second);
// The control with the states of one "control:state" event applied.
contracts::ControlPayload withStates(
    const contracts::ControlPayload& control, const std::vector<contracts::ControlConnectionState>& states,
    const std::optional<std::vector<contracts::ControlMachineState>>& machines);
// The word of the channel dot: the connections' states, then each machine's ("connected" when online).
QString controlDotState(const contracts::ControlPayload& control);

}  // namespace talemo::control
