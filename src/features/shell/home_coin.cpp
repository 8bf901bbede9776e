#include "features/shell/home_coin.h"

#include "core/state/ref.h"
#include "features/view/view_controller.h"

namespace talemo::shell {

const state::Provider<std::shared_ptr<HomeCoin>> homeCoinProvider("homeCoinProvider", [](state::Ref& ref) {
    return std::make_shared<HomeCoin>(ref);
});

HomeCoin::HomeCoin(state::Ref& ref) : container_(ref.container()), alive_(ref.aliveToken()) {}

void HomeCoin::bootDefault() {
    if (!alive_) return;
    auto& view = container_.read(view::viewControllerProvider.notifier());
    if (view.state().view != view::AppView::homeFriends) return;
    if (const std::optional<QString> dm = defaultDm()) view.selectDm(*dm);
}

}  // namespace talemo::shell
