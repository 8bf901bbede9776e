#pragma once

// Operations on a control channel as a whole: reading, renaming and duplicating it, blocks, the live feed,
// the console, the connections to the outside service and the journal of console and scenario actions.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/json/value.h"
#include "core/net/gateway/gateway_area.h"
#include "core/state/provider.h"

namespace talemo::contracts {
struct ControlPayload;
struct ChannelPayload;
struct ControlFeedLine;
struct ControlConnectionPayload;
struct ControlTestResult;
struct ControlJournalRow;
}  // namespace talemo::contracts

namespace talemo::net {

// Its own results, declared in control_results.records: include "core/net/ops/control_results.gen.h" to use
// them.
struct ControlJournalPage;

// One request header of an HTTP connection. Its value may be a credential: the type has no text form.
struct ControlConnectionHeader {
    QString name = {};
    std::optional<QString> value = std::nullopt;  // none: sent with the name only
    bool operator==(const ControlConnectionHeader&) const = default;
};

// What "control:connection:set" sends beside the connection's kind and port. The password (and any secret
// among the headers and settings) is passed on to the server as given: nothing here keeps, logs or prints
// it, and the type has no text form.
struct ControlConnectionSettings {
    std::optional<QString> host = std::nullopt;      // sent only when given
    bool clearHost = false;                          // sends "host": null, whatever `host` holds
    std::optional<QString> password = std::nullopt;  // the outside service's password as the user entered it
    std::optional<QString> controlHost = std::nullopt;  // the host shared by the control's connections
    std::optional<json::Object> config = std::nullopt;  // settings by kind
    std::optional<std::vector<ControlConnectionHeader>> headers = std::nullopt;
};

class ControlOps : public GatewayArea {
public:
    using GatewayArea::GatewayArea;

    QCoro::Task<contracts::ControlPayload> getControl(QString channelId);
    QCoro::Task<> renameControl(QString channelId, QString name);
    // The new control channel. `block` (none: no block) is left out entirely when `withoutBlocks` marks a
    // gateway that does not announce "controlBlocks".
    // Whether the server lets the user make one more control: none when it does, else its refusal code
    // ("control_error" when it gives none).
    QCoro::Task<std::optional<QString>> checkCreateControl(QString serverId);
    QCoro::Task<contracts::ChannelPayload> duplicateControl(QString channelId, QString name,
                                                            std::optional<QString> categoryId,
                                                            bool withConnections, bool withAccess,
                                                            bool withScenarios, std::optional<QString> block,
                                                            bool withoutBlocks = false);
    // Moves the controls into `block`; none takes them out of any block.
    QCoro::Task<> setControlBlock(QString serverId, QStringList channelIds, std::optional<QString> block);
    QCoro::Task<std::vector<contracts::ControlFeedLine>> controlFeedHistory(QString channelId);
    // The acknowledged data, unread.
    QCoro::Task<Json> leaveControlFeed(QString channelId);
    // Sends a console command over the connection of `kind`; 15 s. The acknowledged data, unread.
    QCoro::Task<Json> sendControlConsole(QString channelId, QString kind, QString text, QString clientId);
    QCoro::Task<contracts::ControlConnectionPayload> setControlConnection(
        QString channelId, QString kind, std::int64_t port, ControlConnectionSettings settings = {});
    // The acknowledged data, unread.
    QCoro::Task<Json> removeControlConnection(QString channelId, QString kind);
    // 15 s.
    QCoro::Task<contracts::ControlTestResult> testControlConnection(QString channelId, QString kind);
    // Never fails on the shape of the reply: anything but an object is an empty page.
    QCoro::Task<ControlJournalPage> controlJournal(QString channelId,
                                                   std::optional<QString> userId = std::nullopt,
                                                   std::optional<QString> scenarioId = std::nullopt,
                                                   std::optional<QString> before = std::nullopt);
};

// The area on the container's gateway port.
extern const state::Provider<ControlOps> controlOpsProvider;

}  // namespace talemo::net
