#pragma once

#include <functional>
#include <memory>

namespace talemo::net {

// A cancellation handle: the owner calls cancel(); a request that carries the token is aborted with a
// cancellation error (and one started afterwards fails at once).
class CancelToken {
public:
    static std::shared_ptr<CancelToken> create() { return std::make_shared<CancelToken>(); }

    void cancel() {
        if (cancelled_) return;
        cancelled_ = true;
        auto handler = std::move(onCancel_);
        onCancel_ = nullptr;
        if (handler) handler();
    }
    bool isCancelled() const { return cancelled_; }

    // Used by the request that carries the token; an empty function removes the handler.
    void setHandler(std::function<void()> handler) { onCancel_ = std::move(handler); }

private:
    bool cancelled_ = false;
    std::function<void()> onCancel_;
};

}  // namespace talemo::net
