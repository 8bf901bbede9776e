#pragma once

// The process's word that memory is short for a while (a call shows video): the caches of what can be made
// again (decoded pictures) then give back what no screen shows. UI thread only.

#include <functional>
#include <memory>

namespace talemo::state {

class MemoryPressure {
public:
    // Held while the memory is short: the first hold starts it, the last one to go ends it.
    [[nodiscard]] static std::shared_ptr<void> hold();
    static bool high();
    // `onChange(high)` runs when the memory turns short and when it no longer is; the returned function
    // stops it.
    [[nodiscard]] static std::function<void()> listen(std::function<void(bool)> onChange);
};

}  // namespace talemo::state
