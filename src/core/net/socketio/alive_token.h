#pragma once

#include <memory>

namespace talemo::net::socketio {

// Lets code that calls out (listeners, transport callbacks) find out afterwards whether the object that
// called was destroyed meanwhile: take a watch before the call, test `expired()` after it.
class AliveToken {
public:
    using Watch = std::weak_ptr<const char>;

    AliveToken() = default;
    AliveToken(const AliveToken&) = delete;
    AliveToken& operator=(const AliveToken&) = delete;

    Watch watch() const { return flag_; }

private:
    std::shared_ptr<const char> flag_ = std::make_shared<const char>(0);
};

}  // namespace talemo::net::socketio
