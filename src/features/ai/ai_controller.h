#pragma once

// Everything the client knows about the user's AI chats: the chats kept on the server, the messages of the
// open chat, the models and the user's own providers, the day's usage, the answer being streamed, the last
// error and the timing of answers' thoughts. Every change goes through the gateway and comes back in an
// acknowledgement or a pushed event ("ai:delta", "ai:message", "ai:chat", "ai:chat:deleted", "ai:usage",
// "ai:error"). The chats live on the server; the client never stores them.
//
// The open chat's messages are a keyed store beside the state: a delta patches its one message in place,
// and watchers get one change set per turn, so a burst of deltas costs one re-layout.

#include <QCoroTask>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/ai.gen.h"
#include "core/state/clock.h"
#include "core/state/keyed_store.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::net {
class GatewayFeature;
}  // namespace talemo::net

namespace talemo::ai {

struct AiState {
    bool loaded = false;
    std::vector<contracts::AiChatPayload> chats = {};
    std::optional<QString> activeChatId = std::nullopt;
    std::optional<QString> streamingMessageId = std::nullopt;
    std::optional<contracts::AiUsagePayload> usage = std::nullopt;
    std::vector<contracts::AiModelPayload> models = {};
    std::vector<contracts::AiProviderPayload> providers = {};
    // "limit", "imageLimit", "provider", "internal", "busy" or the server's code.
    std::optional<QString> lastError = std::nullopt;
    // Messages whose thought has begun and not ended, with the local time it began.
    std::map<QString, QDateTime> thinkStartedAt = {};
    // Messages whose thought has ended: whole seconds, at least 1.
    std::map<QString, int> thinkSeconds = {};
    // Grows whenever the open chat's message list is replaced or changes its order.
    std::uint64_t messagesEpoch = 0;

    const contracts::AiChatPayload* activeChat() const;
    bool operator==(const AiState&) const = default;
};

// Change flags of the message store.
inline constexpr state::ChangeFlags kAiContentChanged = 1u << 0;
inline constexpr state::ChangeFlags kAiRecordChanged = 1u << 1;

// One message of the open chat with its place in the list.
struct AiMessageRow {
    contracts::AiMessagePayload message;
    std::int64_t place = 0;
};

using AiMessageStore = state::KeyedStore<QString, AiMessageRow>;

// Chat order: the later `updatedAt` first; chats whose time does not parse after all others; ties by their
// former place.
std::vector<contracts::AiChatPayload> aiChatsByTime(const std::vector<contracts::AiChatPayload>& chats);
// The chats with one touched at `time` (moved by time when it is later than its own).
std::vector<contracts::AiChatPayload> aiTouched(const std::vector<contracts::AiChatPayload>& chats,
                                                const QString& chatId, const QString& time);
// The chat first, then every other chat in its place.
std::vector<contracts::AiChatPayload> aiWithChat(const std::vector<contracts::AiChatPayload>& chats,
                                                 const contracts::AiChatPayload& chat);
// The list with the asked question U and the answer placeholder A (the message already there, or a new
// empty one) moved to its end.
std::vector<contracts::AiMessagePayload> aiWithAsked(const std::vector<contracts::AiMessagePayload>& messages,
                                                     const contracts::AiMessagePayload& asked,
                                                     const QString& answerId);
std::optional<QDateTime> parseAiTime(const QString& text);

class AiController : public state::Notifier<AiState> {
public:
    static constexpr std::chrono::seconds kStopFallback{3};

    AiController();
    ~AiController() override;
    AiState build() override;

    // The open chat's messages, oldest first.
    const AiMessageStore& messageStore() const { return *messages_; }
    std::vector<contracts::AiMessagePayload> messages() const;

    QCoro::Task<> ensureLoaded();
    QCoro::Task<bool> refresh();
    QCoro::Task<> refreshProviders();
    // The user's own providers: add (no id) or change one (an empty key keeps the stored key), delete one,
    // and try one; each change ends with a reload of the providers and models. They throw on failure.
    QCoro::Task<> setProvider(std::optional<QString> id, QString name, QString dialect, QString baseUrl,
                              QString apiKey, QStringList models);
    QCoro::Task<> deleteProvider(QString id);
    // The provider's answer time in milliseconds.
    QCoro::Task<std::int64_t> testProvider(QString id);
    // Opens a chat and loads its history; throws when the history could not be loaded.
    QCoro::Task<> selectChat(QString chatId);
    QCoro::Task<> newChat();
    QCoro::Task<> renameChat(QString chatId, QString title);
    QCoro::Task<> deleteChat(QString chatId);
    QCoro::Task<> send(QString content, std::optional<QString> model = std::nullopt);
    QCoro::Task<> sendImage(QString prompt);
    QCoro::Task<> sendAgent(QString content, std::optional<QString> model = std::nullopt);
    QCoro::Task<> stopStreaming();
    AiState clearError();
    AiState reportLocalError(QString code);
    bool modelSupportsTools(const std::optional<QString>& modelId = std::nullopt) const;

    struct Clock;

private:
    // Failures are logged; with `rethrow` they also reach the caller.
    QCoro::Task<> loadHistory(QString chatId, bool rethrow = false);
    QCoro::Task<QString> ensureChat(std::optional<QString> model);
    void asked(const QString& chatId, const contracts::AiMessagePayload& user, const QString& answerId);
    void setModelOf(const QString& chatId, const QString& model);
    void removeChat(const QString& chatId);
    void replaceMessages(const std::vector<contracts::AiMessagePayload>& list);
    void appendMessage(const contracts::AiMessagePayload& message);
    void startBootstrap();

    void onDelta(const contracts::AiDeltaPayload& delta);
    void onMessage(const contracts::AiMessagePayload& message);
    void onChat(const contracts::AiChatPayload& chat);
    void onChatDeleted(const Json& payload);
    void onError(const contracts::AiErrorPayload& error);
    void noteEndedEarly(const QString& messageId);

    void feedThink(const QString& messageId, const QString& delta, AiState& next);
    void finishThink(const QString& messageId, AiState& next);
    void closeThink(const QString& messageId, Clock& clock, AiState& next);
    void publish(AiState next);

    std::unique_ptr<net::GatewayFeature> gateway_;
    std::unique_ptr<AiMessageStore> messages_;
    const state::KeyedOrder<QString>* order_ = nullptr;
    std::map<QString, std::unique_ptr<Clock>> clocks_;
    std::int64_t nextPlace_ = 0;
    bool refreshing_ = false;
    std::unique_ptr<state::ClockTimer> stopTimer_;
    std::optional<QString> stopFor_;
    // Answers that ended (finished or failed) before their question's acknowledgement arrived: the
    // acknowledgement must not mark them streaming again.
    QSet<QString> endedEarly_;
};

extern const state::NotifierProvider<AiController> aiControllerProvider;

}  // namespace talemo::ai
