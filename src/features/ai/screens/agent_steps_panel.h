#pragma once

// The agent's steps while it works: one line per tool call with its state, a working line while the model
// thinks, and the confirmation card of a tool that changes something (allow, deny, allow all for this
// run). Shown by whoever owns the run's scope: the composer of the conversation ("compact"), or the AI chat.

#include <QString>
#include <optional>

#include <memory>

#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::ai {

class AgentStepsPanel : public ui::Screen {
public:
    // `scope`: only a run of this scope is shown (none: any run).
    AgentStepsPanel(bool compact, std::optional<QString> scope, QWidget* parent = nullptr);

protected:
    void refresh() override;
    void bind() override;

private:
    bool compact_;
    std::optional<QString> scope_;
    QVBoxLayout* rows_ = nullptr;
    QWidget* column_ = nullptr;
    std::unique_ptr<ui::KeyedList<QWidget>> rowsList_;
};

}  // namespace talemo::ai
