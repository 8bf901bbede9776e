#pragma once

// The fixed table of tools the agent offers to the model: seven that read what the client knows or can
// fetch, fourteen that change something on the user's behalf (each asked for first). The tools act through
// the same controllers as the client's own dialogs, so an agent's action runs under the user's rights.
//
// Tool arguments come from a model that may have read anybody's messages: every argument is type-checked
// here, ids are never trusted beyond what the server itself checks, and a safe's conversation is refused.

#include <QCoroTask>
#include <QString>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>
#include "core/contracts/server.gen.h"

#include "core/json/json_fwd.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "core/state/ref.h"

namespace talemo::contracts {
struct MessagePayload;
}  // namespace talemo::contracts

namespace talemo::ai {

// The longest argument text the agent reads; a longer one counts as malformed.
inline constexpr int kAgentArgsLimit = 64 * 1024;
// Tool results are cut to this many UTF-16 units (then "…(truncated)").
inline constexpr int kAgentResultLimit = 6000;
inline constexpr int kAgentClipText = 400;

// A malformed or refused argument; its message goes to the model as the tool's error.
class AgentArgError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using AgentToolRun = std::function<QCoro::Task<QString>(state::Ref ref, Json args)>;

struct AgentToolSpec {
    QString name;
    QString description;
    Json parameters;
    bool needsConfirm = false;
    AgentToolRun run;
};

// In table order (the order the definitions are sent in).
const std::vector<AgentToolSpec>& agentTools();
// By name; null for an unknown one.
const AgentToolSpec* agentTool(const QString& name);

// The server details fetched by get_server during the current run, by server id.
using AgentServerDetailsState = std::map<QString, contracts::ServerDetailPayload>;

class AgentServerDetails : public state::Notifier<AgentServerDetailsState> {
public:
    AgentServerDetailsState build() override { return {}; }
    void put(contracts::ServerDetailPayload detail);
    void clear();
};

extern const state::NotifierProvider<AgentServerDetails> agentServerDetailsProvider;

// ---- helpers (exposed for their tables)
QString agentReqStr(const Json& args, const char* key);
std::optional<QString> agentOptStr(const Json& args, const char* key);
bool agentReqBool(const Json& args, const char* key);
int agentIntIn(const Json& args, int fallback, int max);
// Compact JSON, cut at kAgentResultLimit on a code point boundary.
QString agentJson(const Json& value);
// A text cut at kAgentClipText on a code point boundary, then "…".
QString agentClipText(const QString& text);
// The first `limit` UTF-16 units of `text`, one fewer when the cut would split a surrogate pair.
QString agentCutOnCodePoint(const QString& text, int limit);
Json agentMessageRow(const contracts::MessagePayload& message);
// The rows, from the end backwards as many as fit into the result limit (oldest dropped first).
Json agentFittingRows(const std::vector<Json>& rows);
// A channel permission overwrite row the tool passes on: an object with a known target type and effect, a
// known channel permission key and a non-empty target id; AgentArgError otherwise.
Json agentCheckedOverwrite(const Json& row);
const QStringList& agentChannelPermissionKeys();

}  // namespace talemo::ai
