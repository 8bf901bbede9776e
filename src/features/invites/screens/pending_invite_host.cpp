#include "features/invites/screens/pending_invite_host.h"

#include "core/state/provider_container.h"
#include "features/invites/pending_invite.h"

namespace talemo::invites {

namespace {

ui::PendingHost::Pending pendingInvite(PendingInviteHost::Open open) {
    ui::PendingHost::Pending pending;
    pending.watch = [](state::ProviderContainer& graph, std::function<void()> arrived) {
        return graph.listen(pendingInviteProvider,
                            [arrived = std::move(arrived)](const std::optional<QString>*,
                                                           const std::optional<QString>& next) {
                                if (next) arrived();
                            });
    };
    pending.take = [](state::ProviderContainer& graph) {
        return graph.read(pendingInviteProvider.notifier()).take();
    };
    pending.open = std::move(open);
    pending.closed = [](state::ProviderContainer& graph, const QString& code) {
        graph.read(pendingInviteProvider.notifier()).settled(code);
    };
    pending.logLine = QStringLiteral("invites pending.open");
    return pending;
}

}  // namespace

PendingInviteHost::PendingInviteHost(QWidget* child, Open open, QWidget* parent)
    : ui::PendingHost(child, pendingInvite(std::move(open)), parent) {}

}  // namespace talemo::invites
