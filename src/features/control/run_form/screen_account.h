#pragma once

#include <QWidget>

#include "core/state/owner_token.h"
#include "core/state/provider_container.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::control {

// The container of `account` as `screen` reaches it after a wait (a modal's answer): that of the nearest
// bound ui::Screen it is part of, else that of its window. Null when the screen has gone, when it now shows
// another account (an account switch gives the window another container), or when the account has gone. A
// flow that asked a question reads its account again through this before it acts.
inline state::ProviderContainer* screenAccount(const QWidget* screen, const state::OwnerToken& account) {
    if (!screen || !account.alive()) return nullptr;
    state::ProviderContainer* current = nullptr;
    for (const QWidget* w = screen; w && !current; w = w->parentWidget())
        if (const auto* bound = dynamic_cast<const ui::Screen*>(w); bound && bound->bound())
            current = &bound->container();
    if (!current) {
        const ui::Env* env = ui::findEnv(screen);
        current = env ? env->container() : nullptr;
    }
    return current && current->ownerToken() == account ? current : nullptr;
}

}  // namespace talemo::control
