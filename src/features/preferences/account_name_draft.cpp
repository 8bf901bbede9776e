#include "features/preferences/account_name_draft.h"

#include <memory>

#include "core/state/provider_container.h"
#include "core/state/provider_subscription.h"

namespace talemo::preferences {

const state::NotifierProvider<AccountNameDraft> accountNameDraftProvider("accountNameDraftProvider",
                                                                         state::Disposal::autoDispose);

void holdAccountNameDraft(state::ProviderContainer& graph, QObject* owner) {
    if (!owner) return;
    auto subscription = std::make_shared<state::ProviderSubscription>(
        graph.listen(accountNameDraftProvider, [](const auto*, const auto&) {}));
    QObject::connect(owner, &QObject::destroyed, [subscription] { subscription->close(); });
}

}  // namespace talemo::preferences
