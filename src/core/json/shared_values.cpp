#include "core/json/shared_values.h"

#include <vector>

namespace talemo::json {

namespace {

std::vector<void (*)()>& threadPools() {
    thread_local std::vector<void (*)()> pools;
    return pools;
}

}  // namespace

void detail::registerSharedValuesPool(void (*clear)()) {
    threadPools().push_back(clear);
}

void releaseSharedValues() {
    for (void (*clear)() : threadPools()) clear();
}

}  // namespace talemo::json
