#pragma once

#include <memory>

namespace talemo::state {

namespace detail {
struct ListenerRecord;
}

// A listener added with listen(). Copies refer to the same listener. Closing it removes the listener (an
// auto-dispose provider whose last listener goes is disposed after the current microtask checkpoint); a
// listener added with ref.listen is also closed when that build of its provider ends.
class ProviderSubscription {
public:
    ProviderSubscription() = default;
    explicit ProviderSubscription(std::shared_ptr<detail::ListenerRecord> record)
        : record_(std::move(record)) {}

    void close() const;
    bool closed() const;

private:
    std::shared_ptr<detail::ListenerRecord> record_;
};

}  // namespace talemo::state
