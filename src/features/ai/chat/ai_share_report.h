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
#include "core/json/list.h"

namespace talemo::ai {

// The channels an answer may go to: text channels with a conversation whose sending is not refused.
std::vector<contracts::ChannelPayload> aiShareChannels(const json::List<contracts::ChannelPayload>& channels);

// True when the message was queued, false when queueing failed, none when the menu was dismissed.
QCoro::Task<std::optional<bool>> showAiShareMenu(QWidget* context, QRectF anchor, QString text);
QCoro::Task<> showAiAnswerReport(QWidget* context, contracts::AiMessagePayload answer,
                                 std::optional<QString> question);

}  // namespace talemo::ai
