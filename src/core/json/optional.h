#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

namespace talemo::json {

// A nested record that may be absent, held by pointer: an absent one takes the room of one pointer, a
// present one lives in storage shared between copies (copying a record that holds one copies no fields).
// Reads like std::optional<T> (has_value, operator bool, *, ->, value, value_or, == std::nullopt) and is
// assigned from a T, a std::optional<T> or std::nullopt. Changing the value through a non-const access
// first gives this holder a copy of its own when the value is shared, so other holders never see it.
template <class T>
class Optional {
public:
    using value_type = T;

    constexpr Optional() noexcept = default;
    constexpr Optional(std::nullopt_t) noexcept {}
    Optional(const T& value) : box_(new Box{value}) {}
    Optional(T&& value) : box_(new Box{std::move(value)}) {}
    Optional(const std::optional<T>& value) : box_(value ? new Box{*value} : nullptr) {}
    Optional(std::optional<T>&& value) : box_(value ? new Box{std::move(*value)} : nullptr) {}
    Optional(const Optional& other) noexcept : box_(other.box_) { retain(); }
    Optional(Optional&& other) noexcept : box_(std::exchange(other.box_, nullptr)) {}
    ~Optional() { release(box_); }

    Optional& operator=(const Optional& other) noexcept {
        Optional(other).swap(*this);
        return *this;
    }
    Optional& operator=(Optional&& other) noexcept {
        Optional(std::move(other)).swap(*this);
        return *this;
    }
    Optional& operator=(std::nullopt_t) noexcept {
        reset();
        return *this;
    }
    Optional& operator=(const T& value) {
        Optional(value).swap(*this);
        return *this;
    }
    Optional& operator=(T&& value) {
        Optional(std::move(value)).swap(*this);
        return *this;
    }
    Optional& operator=(const std::optional<T>& value) {
        Optional(value).swap(*this);
        return *this;
    }
    Optional& operator=(std::optional<T>&& value) {
        Optional(std::move(value)).swap(*this);
        return *this;
    }

    // A present value made in its place from what `make()` returns.
    template <class Make>
    static Optional made(Make&& make) {
        Optional holder;
        holder.box_ = new Box{std::forward<Make>(make)()};
        return holder;
    }

    bool has_value() const noexcept { return box_ != nullptr; }
    explicit operator bool() const noexcept { return box_ != nullptr; }

    const T& operator*() const& { return box_->value; }
    const T* operator->() const { return &box_->value; }
    T& operator*() & { return own(); }
    T* operator->() { return &own(); }
    const T& value() const& {
        if (!box_) throw std::bad_optional_access();
        return box_->value;
    }
    T& value() & {
        if (!box_) throw std::bad_optional_access();
        return own();
    }
    template <class U>
    T value_or(U&& fallback) const {
        return box_ ? box_->value : static_cast<T>(std::forward<U>(fallback));
    }

    void reset() noexcept { release(std::exchange(box_, nullptr)); }
    template <class... Args>
    T& emplace(Args&&... args) {
        Optional(T(std::forward<Args>(args)...)).swap(*this);
        return box_->value;
    }
    void swap(Optional& other) noexcept { std::swap(box_, other.box_); }

    // A std::optional holding a copy of the value.
    operator std::optional<T>() const { return box_ ? std::optional<T>(box_->value) : std::nullopt; }

    friend bool operator==(const Optional& a, const Optional& b) {
        if (a.box_ == b.box_) return true;
        if (!a.box_ || !b.box_) return false;
        return a.box_->value == b.box_->value;
    }
    friend bool operator==(const Optional& a, std::nullopt_t) noexcept { return !a.box_; }
    friend bool operator==(const Optional& a, const T& b) { return a.box_ && a.box_->value == b; }
    friend bool operator==(const Optional& a, const std::optional<T>& b) {
        if (!a.box_ || !b) return !a.box_ && !b;
        return a.box_->value == *b;
    }

private:
    struct Box {
        T value;
        std::atomic<std::size_t> refs{1};
    };

    void retain() const noexcept {
        if (box_) box_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    static void release(Box* box) noexcept {
        if (box && box->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete box;
    }
    // The value, held by this holder alone.
    T& own() {
        if (box_->refs.load(std::memory_order_acquire) != 1) Optional(box_->value).swap(*this);
        return box_->value;
    }

    Box* box_ = nullptr;
};

}  // namespace talemo::json
