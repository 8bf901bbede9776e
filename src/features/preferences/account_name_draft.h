#pragma once

// The unsaved username of the account settings: kept while the settings screen is open, so that it
// survives switching sections, and dropped when the screen closes.

#include <QObject>
#include <QString>
#include <optional>

#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::preferences {

class AccountNameDraft : public state::Notifier<std::optional<QString>> {
public:
    std::optional<QString> build() override { return std::nullopt; }
    void set(std::optional<QString> draft) { setState(std::move(draft)); }
};
// Disposed when nothing listens.
extern const state::NotifierProvider<AccountNameDraft> accountNameDraftProvider;

// Holds the draft of the graph while `owner` lives.
void holdAccountNameDraft(state::ProviderContainer& graph, QObject* owner);

}  // namespace talemo::preferences
