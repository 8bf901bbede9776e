#pragma once

#include <concepts>
#include <exception>
#include <memory>
#include <stdexcept>

namespace talemo::state {

// The state of a value loaded asynchronously: loading, data or error. While it reloads (and after a failed
// reload) the previous data stays readable through value(). Cheap to copy (the data is shared).
template <class T>
class AsyncValue {
public:
    AsyncValue() = default;  // loading, no data

    static AsyncValue loading(std::shared_ptr<const T> previous = {}) {
        AsyncValue v;
        v.data_ = std::move(previous);
        return v;
    }
    static AsyncValue data(T value) { return data(std::make_shared<const T>(std::move(value))); }
    static AsyncValue data(std::shared_ptr<const T> value) {
        AsyncValue v;
        v.loading_ = false;
        v.data_ = std::move(value);
        return v;
    }
    static AsyncValue error(std::exception_ptr error, std::shared_ptr<const T> previous = {}) {
        AsyncValue v;
        v.loading_ = false;
        v.error_ = std::move(error);
        v.data_ = std::move(previous);
        return v;
    }

    bool isLoading() const { return loading_; }
    bool hasError() const { return !loading_ && error_ != nullptr; }
    bool hasData() const { return !loading_ && error_ == nullptr; }
    // Loading while holding the data of an earlier build.
    bool isReloading() const { return loading_ && data_ != nullptr; }

    // The data; while loading or after an error, the previous data; null when there is none.
    const T* value() const { return data_.get(); }
    const std::shared_ptr<const T>& sharedValue() const { return data_; }
    const std::exception_ptr& error() const { return error_; }

    // The current data; rethrows the error, throws std::logic_error while loading.
    const T& requireValue() const {
        if (hasError()) std::rethrow_exception(error_);
        if (loading_) throw std::logic_error("state: value still loading");
        return *data_;
    }

    friend bool operator==(const AsyncValue& a, const AsyncValue& b) {
        if (a.loading_ != b.loading_ || a.error_ != b.error_) return false;
        if (a.data_ == b.data_) return true;
        if (!a.data_ || !b.data_) return false;
        if constexpr (std::equality_comparable<T>) {
            return *a.data_ == *b.data_;
        } else {
            return false;
        }
    }

private:
    std::shared_ptr<const T> data_;
    std::exception_ptr error_;
    bool loading_ = true;
};

}  // namespace talemo::state
