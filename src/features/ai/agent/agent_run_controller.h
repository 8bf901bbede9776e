#pragma once

// The agent's run loop: the question goes to the server's agent step with the tool table; the model
// answers with a final text or with tool calls, which the client runs itself (as the user, asking first for
// every tool that changes something) and feeds back, until a final text, eight model steps, a cancel or a
// failure. One run at a time in the whole account.

#include <QCoroTask>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/ai.gen.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::ai {

enum class AgentStepStatus { running, waitingConfirm, done, failed, denied };

struct AgentStepLog {
    QString tool;
    QString argsJson;
    AgentStepStatus status = AgentStepStatus::running;
    std::optional<QString> note = std::nullopt;

    AgentStepLog copyWith(AgentStepStatus next,
                          std::optional<std::optional<QString>> newNote = std::nullopt) const {
        AgentStepLog out = *this;
        out.status = next;
        if (newNote) out.note = *newNote;
        return out;
    }
    bool operator==(const AgentStepLog&) const = default;
};

struct AgentRunState {
    bool running = false;
    // "ai-chat", or the conversation id the composer ran the agent for.
    std::optional<QString> scope = std::nullopt;
    std::vector<AgentStepLog> steps = {};
    std::optional<int> pendingIndex = std::nullopt;
    // The user allowed every action of the current run.
    bool allowAll = false;
    bool operator==(const AgentRunState&) const = default;
};

struct AgentOutcome {
    std::optional<QString> text = std::nullopt;
    std::int64_t tokensIn = 0;
    std::int64_t tokensOut = 0;
    bool cancelled = false;
    // "busy", "limit", "provider" or "internal".
    std::optional<QString> error = std::nullopt;
};

// The most model steps of one run.
inline constexpr int kAgentMaxSteps = 8;
// History kept for the model, in UTF-16 units of the turns' content.
inline constexpr int kAgentHistoryBudget = 24000;

std::vector<contracts::AgentTurn> agentClipHistory(const std::vector<contracts::AgentTurn>& history);
QString agentSystemPrompt(const std::optional<QString>& displayName,
                          const std::optional<QString>& contextNote);
// The error code of a failed model step's text.
QString agentStepErrorCode(const QString& errorText);

class AgentRunController : public state::Notifier<AgentRunState> {
public:
    enum class Verdict { allow, allowAll, deny, cancelRun };

    AgentRunController();
    ~AgentRunController() override;
    AgentRunState build() override;

    QCoro::Task<AgentOutcome> run(QString model, QString prompt, QString scope,
                                  std::optional<QString> contextNote = std::nullopt,
                                  std::vector<contracts::AgentTurn> history = {});
    void resolveConfirm(bool approve, bool all = false);
    void cancel();

    struct Verdicts;

private:
    QCoro::Task<QString> execute(contracts::AgentToolCall call);
    void pushStep(AgentStepLog step);
    void setStep(int index, AgentStepLog step);
    void publish(AgentRunState next);

    std::shared_ptr<Verdicts> verdicts_;
    bool cancelled_ = false;
    // Set by an allow-all answer; ends with the run.
    bool allowAll_ = false;
};

extern const state::NotifierProvider<AgentRunController> agentRunControllerProvider;

}  // namespace talemo::ai
