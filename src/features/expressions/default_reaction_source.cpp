#include "features/expressions/default_reaction_source.h"

namespace talemo::expressions {

const state::Provider<DefaultReactionSource> defaultReactionSourceProvider("defaultReactionSourceProvider",
                                                                           [](state::Ref&) {
                                                                               return DefaultReactionSource{};
                                                                           });

const state::Provider<std::optional<QString>> defaultQuickReactionProvider(
    "defaultQuickReactionProvider", [](state::Ref& ref) -> std::optional<QString> {
        const DefaultReactionSource source = ref.watch(defaultReactionSourceProvider);
        if (!source.installed()) return std::nullopt;
        return source.watch(ref);
    });

}  // namespace talemo::expressions
