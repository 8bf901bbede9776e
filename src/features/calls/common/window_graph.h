#pragma once

#include <QPointer>
#include <QWidget>

#include "core/state/owner_token.h"
#include "core/state/provider_container.h"
#include "shared/widgets/kit/env.h"

namespace talemo::calls {

// The account graph a window shows, taken before a dialog and found again after it: meanwhile the window
// may have closed, or moved on to another account's graph, and that graph may have been disposed. The
// dialog's answer is acted on only in the graph it was asked in.
class WindowGraph {
public:
    explicit WindowGraph(const QWidget* context) : env_(context ? ui::findEnv(context) : nullptr) {
        if (env_ && env_->container()) account_ = env_->container()->ownerToken();
    }

    // The graph while the window still shows the one it showed when this was taken; else null.
    state::ProviderContainer* shown() const {
        state::ProviderContainer* now = env_ ? env_->container() : nullptr;
        if (!now || account_.isNull() || !account_.alive() || now->ownerToken() != account_) return nullptr;
        return now;
    }

private:
    QPointer<ui::Env> env_;
    state::OwnerToken account_;
};

}  // namespace talemo::calls
