#pragma once

// The forward dialog: the user picks up to ten destinations (the own favourites chat, titled self chats,
// direct chats and the writable text channels of every server) and either forwards messages of one
// conversation to all of them with one gateway call, or, given a share text, posts that text (after an
// optional caption) into each of them as an ordinary message.
//
// Sending again after a failure is safe: a forward keeps its client id only while the targets, the caption
// and the hide-sender flag stay as they were (the server answers a repeated id with the first result, so
// a changed forward needs a new one), and a share remembers the posts already made and does not repeat
// them.

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>
#include <set>
#include <vector>

#include "core/contracts/server.gen.h"
#include "core/contracts/social.gen.h"
#include "core/contracts/user.gen.h"

class QWidget;

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::chat {

inline constexpr int kMaxForwardTargets = 10;

enum class ForwardTargetKind { favorites, selfChat, dm, channel };

struct ForwardTarget {
    ForwardTargetKind kind = ForwardTargetKind::dm;
    QString key;  // the conversation id; "favorites" for the favourites chat before it exists
    QString label;
    std::optional<QString> conversationId;
    std::optional<contracts::UserPayload> user;
    std::optional<QString> serverId;
    std::optional<QString> serverName;
    std::optional<QString> serverIconId;
    std::optional<QString> channelId;
    bool operator==(const ForwardTarget&) const = default;
};

struct ForwardSection {
    std::optional<QString> label;  // none: the chats section
    std::vector<ForwardTarget> targets;
    bool operator==(const ForwardSection&) const = default;
};

struct ForwardChannelGroup {
    std::vector<ForwardTarget> channels;
    contracts::ServerPayload server;
};

struct ForwardResult {
    int failed = 0;
    int forwarded = 0;
    std::optional<ForwardTarget> single;
    bool operator==(const ForwardResult&) const = default;
};

// The filter and grouping of the targets: the chats section (favourites, self chats, direct chats) and one
// section per server, each keeping the targets whose label (or, for channels, server name) contains the
// trimmed, lowercased query.
std::vector<ForwardSection> forwardSections(const std::vector<ForwardTarget>& dms,
                                            const ForwardTarget& favorites, const QString& query,
                                            const std::vector<ForwardTarget>& selfChats,
                                            const std::vector<ForwardChannelGroup>& groups);

// The channels of a server detail that a forward may go to, in the detail's order: text channels with a
// conversation whose canSendMessages is not false.
std::vector<contracts::ChannelPayload> writableChannels(const contracts::ServerDetailPayload& detail);

// The client id of one forward: the same id while the attempt is the same (targets in order, caption as
// typed, hide-sender flag), a new one once any of them changed.
class ForwardClientIds {
public:
    QString idFor(const QStringList& targets, const QString& caption, bool hideSender);

private:
    std::optional<QString> id_;
    QStringList targets_;
    QString caption_;
    bool hideSender_ = false;
};

// Opens the dialog (a modal 440 wide over `context`'s window) for the messages of `conversationId`, or,
// with `share`, to post that text. After it closes: a single successful forward opens its target; a
// failure shows "message.forward.partialFail", several successes "message.forward.done". Returns the
// result, none when the dialog was closed otherwise.
QCoro::Task<std::optional<ForwardResult>> showForwardDialog(QWidget* context, QString conversationId,
                                                            QStringList messageIds,
                                                            std::optional<QString> share = std::nullopt);

// Opens a target's conversation (a channel of its server, or the direct chat).
void openForwardTarget(state::ProviderContainer& container, const ForwardTarget& target);

}  // namespace talemo::chat
