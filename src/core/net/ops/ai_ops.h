#pragma once

// Operations of the AI assistant: chats and their history, models and the user's own providers, consent
// and usage, prompts and image requests (answered by pushed events), stopping an answer, and the two
// operations of the tool-using agent.

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/net/gateway/gateway_area.h"
#include "core/state/provider.h"

namespace talemo::contracts {
struct AiChatPayload;
struct AiMessagePayload;
struct AiModelPayload;
struct AiProviderPayload;
struct AiUsagePayload;
struct AgentStepResult;
struct AgentTurn;
struct AgentToolDef;
}  // namespace talemo::contracts

namespace talemo::net {

// Its own results, declared in ai_results.records: include "core/net/ops/ai_results.gen.h" to use them.
struct AiSendAnswer;
struct AiProviderTestAnswer;

// How long one agent step is waited for.
inline constexpr std::chrono::milliseconds kAgentStepTimeout{120'000};

class AiOps : public GatewayArea {
public:
    using GatewayArea::GatewayArea;

    QCoro::Task<std::vector<contracts::AiChatPayload>> aiChats() const;
    QCoro::Task<std::vector<contracts::AiMessagePayload>> aiHistory(QString chatId) const;
    QCoro::Task<std::vector<contracts::AiModelPayload>> aiModels() const;
    QCoro::Task<std::vector<contracts::AiProviderPayload>> aiProviderList() const;
    QCoro::Task<contracts::AiUsagePayload> aiUsage() const;
    // When the user gave consent (ISO-8601), none when there is no consent.
    QCoro::Task<std::optional<QString>> aiConsent() const;
    // Grants (true) or revokes consent; the consent time now.
    QCoro::Task<std::optional<QString>> aiConsentSet(bool granted) const;
    // Without a model the server picks its default.
    QCoro::Task<contracts::AiChatPayload> aiChatCreate(std::optional<QString> model = std::nullopt) const;
    QCoro::Task<contracts::AiChatPayload> aiChatRename(QString chatId, QString title) const;
    QCoro::Task<> aiChatDelete(QString chatId) const;
    // The answer arrives afterwards as the pushed events "ai:delta", "ai:message" and "ai:error".
    QCoro::Task<AiSendAnswer> aiSend(QString chatId, QString content,
                                     std::optional<QString> model = std::nullopt) const;
    QCoro::Task<AiSendAnswer> aiImage(QString chatId, QString prompt) const;
    // Whether an answer was stopped.
    QCoro::Task<bool> aiStop(QString chatId) const;
    // One model step of the agent over its conversation so far, with the tools it may call.
    QCoro::Task<contracts::AgentStepResult> aiAgentStep(QString model,
                                                        std::vector<contracts::AgentTurn> messages,
                                                        std::vector<contracts::AgentToolDef> tools) const;
    // Stores one turn of the agent in a chat; `role` is "user" or "assistant". The stored message.
    QCoro::Task<contracts::AiMessagePayload> aiAgentLog(
        QString chatId, QString content, QString role, std::optional<QString> model = std::nullopt,
        std::optional<std::int64_t> tokensIn = std::nullopt,
        std::optional<std::int64_t> tokensOut = std::nullopt) const;
    // Adds (no id) or changes a provider. An empty `apiKey` keeps the stored key: it is sent only when the
    // user typed one, and only inside this request.
    QCoro::Task<contracts::AiProviderPayload> aiProviderSet(std::optional<QString> id, QString name,
                                                            QString dialect, QString baseUrl, QString apiKey,
                                                            QStringList models) const;
    QCoro::Task<> aiProviderDelete(QString id) const;
    QCoro::Task<AiProviderTestAnswer> aiProviderTest(QString id) const;
};

// The area on the container's gateway port.
extern const state::Provider<AiOps> aiOpsProvider;

}  // namespace talemo::net
