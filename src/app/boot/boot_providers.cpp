#include "app/boot/boot_providers.h"

#include <stdexcept>
#include <string>

namespace talemo::app {

namespace {
template <typename T>
typename state::Provider<T>::Build mustBeOverridden(const char* name) {
    return [name](state::Ref&) -> T {
        throw std::logic_error(std::string(name) + " must be overridden in main()");
    };
}
}  // namespace

const state::Provider<std::shared_ptr<OutboxStore>> outboxStoreProvider(
    "outboxStoreProvider", mustBeOverridden<std::shared_ptr<OutboxStore>>("outboxStoreProvider"));

}  // namespace talemo::app
