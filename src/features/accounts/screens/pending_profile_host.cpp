#include "features/accounts/screens/pending_profile_host.h"

#include "core/state/provider_container.h"
#include "features/accounts/profile/pending_profile.h"

namespace talemo::accounts {

namespace {

ui::PendingHost::Pending pendingProfile(PendingProfileHost::Open open) {
    ui::PendingHost::Pending pending;
    pending.watch = [](state::ProviderContainer& graph, std::function<void()> arrived) {
        return graph.listen(pendingProfileProvider,
                            [arrived = std::move(arrived)](const std::optional<QString>*,
                                                           const std::optional<QString>& next) {
                                if (next) arrived();
                            });
    };
    pending.take = [](state::ProviderContainer& graph) {
        return graph.read(pendingProfileProvider.notifier()).take();
    };
    pending.open = std::move(open);
    pending.logLine = QStringLiteral("profiles pending.open");
    return pending;
}

}  // namespace

PendingProfileHost::PendingProfileHost(QWidget* child, Open open, QWidget* parent)
    : ui::PendingHost(child, pendingProfile(std::move(open)), parent) {}

}  // namespace talemo::accounts
