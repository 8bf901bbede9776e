#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/json/compact_integer.h"
#include "core/json/compact_text.h"
#include "core/json/optional.h"

namespace talemo::json {

// The "clear this field" argument of a record's copyWith.
struct ClearTag {
    explicit constexpr ClearTag(int) {}
};
inline constexpr ClearTag clear{0};

// One argument of a record's copyWith: keep the field (the default), set it, or clear it. Clearing applies
// to optional fields only; a field that always holds a value keeps it when told to clear. Made implicitly
// from a value, from `clear` and from std::nullopt (clear), so that changes read
//     record.copyWith({.content = QString("hi"), .editedAt = clear});
template <class T>
class Change {
public:
    constexpr Change() = default;
    constexpr Change(ClearTag) : state_(State::clear) {}
    constexpr Change(std::nullopt_t) : state_(State::clear) {}
    // Sets the field when the optional holds a value, clears it when not.
    Change(std::optional<T> value) : value_(std::move(value)), state_(value_ ? State::set : State::clear) {}
    // The same from an optional record field.
    Change(const Optional<T>& value) : Change(static_cast<std::optional<T>>(value)) {}
    // The same from an optional text kept compact.
    Change(const OptionalText& value) requires std::same_as<T, QString>
        : Change(static_cast<std::optional<QString>>(value)) {}
    template <class U>
    requires(std::constructible_from<T, U&&> && !std::same_as<std::remove_cvref_t<U>, Change> &&
             !std::same_as<std::remove_cvref_t<U>, ClearTag> &&
             !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> &&
             !std::same_as<std::remove_cvref_t<U>, std::optional<T>> &&
             !std::same_as<std::remove_cvref_t<U>, Optional<T>>) Change(U&& value)
        : value_(std::in_place, std::forward<U>(value)), state_(State::set) {}

    bool keeps() const { return state_ == State::keep; }
    bool clears() const { return state_ == State::clear; }
    bool sets() const { return state_ == State::set; }
    // The new value; only when sets().
    const T& value() const { return *value_; }

    // A field that always holds a value: set replaces it, keep and clear leave it.
    void applyTo(T& field) const {
        if (state_ == State::set) field = *value_;
    }
    // An optional field: set replaces it, clear empties it, keep leaves it.
    void applyTo(std::optional<T>& field) const {
        if (state_ == State::set) {
            field = *value_;
        } else if (state_ == State::clear) {
            field.reset();
        }
    }
    void applyTo(Optional<T>& field) const {
        if (state_ == State::set) {
            field = *value_;
        } else if (state_ == State::clear) {
            field.reset();
        }
    }
    // A text field kept compact (core/json/compact_text.h).
    void applyTo(Text& field) const requires std::same_as<T, QString> {
        if (state_ == State::set) field = *value_;
    }
    void applyTo(OptionalText& field) const requires std::same_as<T, QString> {
        if (state_ == State::set) {
            field = *value_;
        } else if (state_ == State::clear) {
            field.reset();
        }
    }
    // An optional integer kept compact (core/json/compact_integer.h).
    void applyTo(OptionalInteger& field) const requires std::same_as<T, std::int64_t> {
        if (state_ == State::set) {
            field = *value_;
        } else if (state_ == State::clear) {
            field.reset();
        }
    }

private:
    enum class State : unsigned char { keep, set, clear };
    std::optional<T> value_;
    State state_ = State::keep;
};

}  // namespace talemo::json

namespace talemo {
// Lets code anywhere in the client write `.field = clear` in a copyWith argument.
using json::clear;
}  // namespace talemo
