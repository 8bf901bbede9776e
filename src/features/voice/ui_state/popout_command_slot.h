#pragma once

// The main window keeps one handler for the messages of the stream pop-out window, shared by the
// process. During an account switch two containers live side by side, each with its voice controller: a
// handler is installed with an owner token, and only that owner can clear it, so the old container's
// disposal leaves the new container's handler in place.

#include <QString>
#include <cstdint>
#include <functional>

namespace talemo::voice {

class PopoutCommandSlot {
public:
    using Handler = std::function<void(const QString& message, const QString& argument)>;
    // Replaces any handler; returns the new owner's token (never 0).
    static std::uint64_t install(Handler handler);
    // Clears the handler only while `owner` installed the one in place; true when it did.
    static bool clear(std::uint64_t owner);
    // Hands a message to the handler in place; false without one.
    static bool deliver(const QString& message, const QString& argument);
    static std::uint64_t owner();
};

}  // namespace talemo::voice
