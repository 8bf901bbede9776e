// Typed operations: the AI assistant.
#include "core/net/ops/ai_ops.h"

#include "core/contracts/ai.gen.h"
#include "core/net/gateway/gateway_ops.h"
#include "core/net/ops/ai_results.gen.h"

namespace talemo::net {

using namespace contracts;
using ops::Payload;

namespace {

// The value under `key` when the data is a map; null otherwise. For the fields read leniently.
const Json& lenientField(const Json& data, const char* key) {
    static const Json none;
    return data.is_object() ? ops::field(data, key) : none;
}

// "consentAt": the consent time when it is a text, none otherwise.
std::optional<QString> readConsentAt(const Json& data) {
    const Json& v = lenientField(data, "consentAt");
    if (!v.is_string()) return std::nullopt;
    return QString::fromStdString(v.get<std::string>());
}

bool readStopped(const Json& data) {
    const Json& v = lenientField(data, "stopped");
    return v.is_boolean() && v.get<bool>();
}

Json chatOf(const QString& chatId) {
    return Payload().put("chatId", chatId);
}

}  // namespace

AiProviderTestAnswer AiProviderTestAnswer::fromJson(const Json& data) {
    const std::int64_t ms = ops::requiredWholeNumber(data, "latencyMs");
    const Json& reply = ops::field(data, "reply");
    return {ms, reply.is_string() ? QString::fromStdString(reply.get<std::string>()) : QString()};
}

const state::Provider<AiOps> aiOpsProvider = ops::areaProvider<AiOps>("aiOpsProvider");

QCoro::Task<std::vector<AiChatPayload>> AiOps::aiChats() const {
    return request(QStringLiteral("ai:chats"), Payload(), &ops::readList<AiChatPayload>);
}

QCoro::Task<std::vector<AiMessagePayload>> AiOps::aiHistory(QString chatId) const {
    return request(QStringLiteral("ai:history"), chatOf(chatId), &ops::readList<AiMessagePayload>);
}

QCoro::Task<std::vector<AiModelPayload>> AiOps::aiModels() const {
    return request(QStringLiteral("ai:models"), Payload(), &ops::readList<AiModelPayload>);
}

QCoro::Task<std::vector<AiProviderPayload>> AiOps::aiProviderList() const {
    return request(QStringLiteral("ai:provider:list"), Payload(), &ops::readList<AiProviderPayload>);
}

QCoro::Task<AiUsagePayload> AiOps::aiUsage() const {
    return request(QStringLiteral("ai:usage:get"), Payload(), &ops::readRecord<AiUsagePayload>);
}

QCoro::Task<std::optional<QString>> AiOps::aiConsent() const {
    return request(QStringLiteral("ai:consent:get"), Payload(), &readConsentAt);
}

QCoro::Task<std::optional<QString>> AiOps::aiConsentSet(bool granted) const {
    return request(QStringLiteral("ai:consent:set"), Payload().put("granted", granted), &readConsentAt);
}

QCoro::Task<AiChatPayload> AiOps::aiChatCreate(std::optional<QString> model) const {
    return request(QStringLiteral("ai:chat:create"), Payload().putIfGiven("model", model),
                   &ops::readRecord<AiChatPayload>);
}

QCoro::Task<AiChatPayload> AiOps::aiChatRename(QString chatId, QString title) const {
    return request(QStringLiteral("ai:chat:rename"), Payload().put("chatId", chatId).put("title", title),
                   &ops::readRecord<AiChatPayload>);
}

QCoro::Task<> AiOps::aiChatDelete(QString chatId) const {
    return requestNone(QStringLiteral("ai:chat:delete"), chatOf(chatId));
}

QCoro::Task<AiSendAnswer> AiOps::aiSend(QString chatId, QString content, std::optional<QString> model) const {
    return request(QStringLiteral("ai:send"),
                   Payload().put("chatId", chatId).put("content", content).putIfGiven("model", model),
                   &ops::readRecord<AiSendAnswer>);
}

QCoro::Task<AiSendAnswer> AiOps::aiImage(QString chatId, QString prompt) const {
    return request(QStringLiteral("ai:image"), Payload().put("chatId", chatId).put("prompt", prompt),
                   &ops::readRecord<AiSendAnswer>);
}

QCoro::Task<bool> AiOps::aiStop(QString chatId) const {
    return request(QStringLiteral("ai:stop"), chatOf(chatId), &readStopped);
}

QCoro::Task<AgentStepResult> AiOps::aiAgentStep(QString model, std::vector<AgentTurn> messages,
                                                std::vector<AgentToolDef> tools) const {
    // A model step may think and call providers for long: the wait is two minutes, so that a step the
    // server still works on (and charges for) is not given up early.
    return request(QStringLiteral("ai:agent:step"),
                   Payload().put("model", model).put("messages", messages).put("tools", tools),
                   &ops::readRecord<AgentStepResult>, kAgentStepTimeout);
}

QCoro::Task<AiMessagePayload> AiOps::aiAgentLog(QString chatId, QString content, QString role,
                                                std::optional<QString> model,
                                                std::optional<std::int64_t> tokensIn,
                                                std::optional<std::int64_t> tokensOut) const {
    return request(QStringLiteral("ai:agent:log"),
                   Payload()
                       .put("chatId", chatId)
                       .put("role", role)
                       .put("content", content)
                       .putIfGiven("tokensIn", tokensIn)
                       .putIfGiven("tokensOut", tokensOut)
                       .putIfGiven("model", model),
                   &ops::readRecord<AiMessagePayload>);
}

QCoro::Task<AiProviderPayload> AiOps::aiProviderSet(std::optional<QString> id, QString name, QString dialect,
                                                    QString baseUrl, QString apiKey,
                                                    QStringList models) const {
    Payload payload;
    payload.putIfGiven("id", id).put("name", name).put("dialect", dialect).put("baseUrl", baseUrl);
    // An empty key field means "keep the stored key".
    if (!apiKey.isEmpty()) payload.put("apiKey", apiKey);
    payload.put("models", models);
    return request(QStringLiteral("ai:provider:set"), payload, &ops::readRecord<AiProviderPayload>);
}

QCoro::Task<> AiOps::aiProviderDelete(QString id) const {
    return requestNone(QStringLiteral("ai:provider:delete"), Payload().put("id", id));
}

QCoro::Task<AiProviderTestAnswer> AiOps::aiProviderTest(QString id) const {
    return request(QStringLiteral("ai:provider:test"), Payload().put("id", id),
                   &AiProviderTestAnswer::fromJson);
}

}  // namespace talemo::net
