#include "features/friends/screens/friends_screens.h"

#include <QPointer>
#include <QTimer>

#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/friends/screens/dm_profile_panel.h"
#include "features/friends/screens/friends_now_column.h"
#include "features/friends/screens/friends_view.h"
#include "features/friends/screens/new_dm_dialog.h"
#include "features/friends/screens/self_chat_forms.h"
#include "features/view/view_controller.h"
#include "shared/shell_slots/shell_slots.h"

namespace talemo::friends {

namespace {

QCoro::Task<> newSelfChatTask(QPointer<QWidget> from, state::ProviderContainer* graph) {
    // The form makes the chat in the account that opened it; the chat is selected there, while it lasts.
    auto form = state::owned(graph->ownerToken(), showNewSelfChat(from));
    const auto made = co_await form;
    if (!made || !from) co_return;
    graph->read(view::viewControllerProvider.notifier()).selectDm(made->conversationId);
}

}  // namespace

void registerFriendsScreens() {
    using shell_slots::ShellOpener;
    using shell_slots::ShellSlot;
    shell_slots::shellSlotMakers.set(ShellSlot::friendsView,
                                     [](state::ProviderContainer&, const shell_slots::ShellSlotArgs&,
                                        QWidget* parent) -> QWidget* { return new FriendsView(parent); });
    shell_slots::shellSlotMakers.set(ShellSlot::dmProfilePanel,
                                     [](state::ProviderContainer&, const shell_slots::ShellSlotArgs&,
                                        QWidget* parent) -> QWidget* { return new DmProfilePanel(parent); });
    shell_slots::shellSlotMakers.set(
        ShellSlot::friendsNowColumn,
        [](state::ProviderContainer&, const shell_slots::ShellSlotArgs&, QWidget* parent) -> QWidget* {
            return new FriendsVoiceColumn(parent);
        });
    shell_slots::shellOpeners.set(ShellOpener::newDirectChat, [](state::ProviderContainer&, QWidget* from,
                                                                 const shell_slots::ShellSlotArgs&) {
        if (from) showNewDmDialog(from);
    });
    shell_slots::shellOpeners.set(ShellOpener::addFriend, [](state::ProviderContainer& graph, QWidget* from,
                                                             const shell_slots::ShellSlotArgs&) {
        // The friends home on its pending tab, where the add-friend card is; its field
        // takes the focus once the home is on screen.
        graph.read(friendsTabProvider.notifier()).select(FriendsTabKind::pending);
        graph.read(view::viewControllerProvider.notifier()).openFriends();
        if (!from) return;
        QPointer<QWidget> window(from->window());
        QTimer::singleShot(0, window, [window] {
            if (!window) return;
            if (auto* home = window->findChild<FriendsView*>()) home->showAddForm();
        });
    });
    shell_slots::shellOpeners.set(ShellOpener::newSelfChat, [](state::ProviderContainer& graph, QWidget* from,
                                                               const shell_slots::ShellSlotArgs&) {
        if (from)
            state::spawnFor(graph.ownerToken())(newSelfChatTask(from, &graph),
                                                QStringLiteral("selfChat new"));
    });
}

}  // namespace talemo::friends
