#pragma once

// Sharing an answer into a direct chat or a server text channel (an ordinary message marked "chat" as its
// AI source), and reporting an answer as a support ticket.

#include <QCoroTask>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "core/contracts/ai.gen.h"
#include "core/contracts/server.gen.h"
#include "core/contracts/social.gen.h"
#include "core/json/list.h"

namespace talemo::i18n {
class Translator;
}  // namespace talemo::i18n

namespace talemo::ai {

// A direct chat an answer may go to, with the name it is listed under.
struct AiShareDm {
    QString conversationId;
    QString label;
    bool operator==(const AiShareDm&) const = default;
};
// The direct chats in their order: a chat with another user under the peer's name, a notes-to-self chat
// under its own title (it holds the user as its peer); safes are left out, their messages are sealed.
std::vector<AiShareDm> aiShareDms(const json::List<contracts::DmPayload>& dms,
                                  const std::optional<QString>& selfId, const i18n::Translator& tr);

// The channels an answer may go to: text channels with a conversation whose sending is not refused.
std::vector<contracts::ChannelPayload> aiShareChannels(const json::List<contracts::ChannelPayload>& channels);

// True when the message was queued, false when queueing failed, none when the menu was dismissed.
QCoro::Task<std::optional<bool>> showAiShareMenu(QWidget* context, QRectF anchor, QString text);
QCoro::Task<> showAiAnswerReport(QWidget* context, contracts::AiMessagePayload answer,
                                 std::optional<QString> question);

}  // namespace talemo::ai
