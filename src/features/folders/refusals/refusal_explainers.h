#pragma once

// Refusals the user is told about: a pin beyond the pin limit, a folder beyond the folder limit or the
// chat limit of a folder, and a folder that no longer exists. Each explainer takes what it shows with when
// it is made, so it still explains a refusal that arrives after the calling view is gone.

#include <QString>
#include <exception>
#include <optional>

#include "core/i18n/translator.h"
#include "core/state/alive_token.h"

namespace talemo::state {
class ProviderContainer;
}  // namespace talemo::state

namespace talemo::ui {
class StatusToasts;
}  // namespace talemo::ui

namespace talemo::folders {

// The number N of a gateway refusal whose text holds "<prefix>N"; none for any other failure.
std::optional<int> refusalLimit(std::exception_ptr error, const QString& prefix);

// Why saving a name form failed: for a gateway refusal, the limit of "<limitPrefix>N" and the longest title
// of "title_too_long:N"; any other failure is logged as a warning, `logPrefix` followed by the reason.
struct NameRefusal {
    std::optional<int> limit;
    std::optional<int> titleLimit;
};
NameRefusal nameRefusal(std::exception_ptr failure, const QString& limitPrefix, const QString& logPrefix);

class PinLimitExplainer {
public:
    static PinLimitExplainer of(state::ProviderContainer& container);
    // Shows the pin limit for a "pin_limit:N" refusal and yields true; false for any other failure.
    bool operator()(std::exception_ptr error) const;

private:
    PinLimitExplainer(ui::StatusToasts* toasts, state::AliveToken alive, i18n::Translator tr);
    ui::StatusToasts* toasts_;
    state::AliveToken alive_;
    i18n::Translator tr_;
};

class FolderRefusalExplainer {
public:
    // `shown` tells whether the view that made the explainer is still there (none: always).
    static FolderRefusalExplainer of(state::ProviderContainer& container,
                                     std::optional<state::AliveToken> shown = std::nullopt);
    // Whether the failure was handled: pin limits as PinLimitExplainer, the folder limits and a gone
    // folder by their texts, anything else by `orElse` when given. Once the view is gone every failure but
    // a pin limit counts as handled and nothing is shown.
    bool operator()(std::exception_ptr error, std::optional<QString> orElse = std::nullopt) const;
    // The limit toasts, for a limit the client sees before asking: folders per user, chats of a folder.
    void folderLimit(int n) const;
    void chatsLimit(int n) const;

private:
    void show(const QString& text) const;
    FolderRefusalExplainer(PinLimitExplainer pins, ui::StatusToasts* toasts, state::AliveToken alive,
                           std::optional<state::AliveToken> shown, i18n::Translator tr);
    PinLimitExplainer pins_;
    ui::StatusToasts* toasts_;
    state::AliveToken alive_;
    std::optional<state::AliveToken> shown_;
    i18n::Translator tr_;
};

}  // namespace talemo::folders
