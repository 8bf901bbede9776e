#pragma once

// The account's default quick reaction as the sticker settings show and change it. The reactions of the
// messages feature keep the value; the program's root installs a source here, so that the settings reach
// it without depending on the messages layers. Without a source the settings offer no such row.

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

#include "core/state/provider.h"

namespace talemo::expressions {

struct DefaultReactionSource {
    // The current default reaction, watched through the given build.
    std::function<QString(state::Ref& ref)> watch;
    // Shows the new reaction at once and sends it; fails (and puts the old one back) when refused.
    std::function<QCoro::Task<>(state::ProviderContainer& container, QString emoji)> set;
    bool installed() const { return watch && set; }
};

extern const state::Provider<DefaultReactionSource> defaultReactionSourceProvider;
// The default reaction through the installed source; none without one.
extern const state::Provider<std::optional<QString>> defaultQuickReactionProvider;

}  // namespace talemo::expressions
