#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

#include "core/json/hashing.h"

namespace talemo::json {

// An immutable list shared between copies: copying a record copies a pointer, and the list is a read-only
// view of the stored elements (there is no way to change them through it). A default list is empty and
// holds no storage.
template <class T>
class List {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = const_iterator;
    using size_type = std::size_t;

    List() = default;
    List(std::vector<T> items)
        : items_(items.empty() ? nullptr : std::make_shared<const std::vector<T>>(std::move(items))) {}
    List(std::initializer_list<T> items) : List(std::vector<T>(items)) {}
    // Shares storage made elsewhere (stored without copying).
    explicit List(std::shared_ptr<const std::vector<T>> items) : items_(std::move(items)) {}

    const std::vector<T>& items() const { return items_ ? *items_ : noItems(); }
    std::vector<T> toVector() const { return items(); }

    std::size_t size() const { return items().size(); }
    bool empty() const { return items().empty(); }
    const_iterator begin() const { return items().begin(); }
    const_iterator end() const { return items().end(); }
    const T& operator[](std::size_t i) const { return items()[i]; }
    const T& at(std::size_t i) const { return items().at(i); }
    const T& front() const { return items().front(); }
    const T& back() const { return items().back(); }

    // New lists; this one is unchanged.
    List appended(T item) const {
        std::vector<T> copy = items();
        copy.push_back(std::move(item));
        return List(std::move(copy));
    }
    List replacedAt(std::size_t i, T item) const {
        std::vector<T> copy = items();
        copy.at(i) = std::move(item);
        return List(std::move(copy));
    }
    List removedAt(std::size_t i) const {
        std::vector<T> copy = items();
        copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(i));
        return List(std::move(copy));
    }

    // Element by element, in order.
    bool operator==(const List& other) const { return items_ == other.items_ || items() == other.items(); }

    std::size_t hash() const {
        std::size_t h = 0x115e;
        for (const T& item : items()) h = hashCombine(h, hashOf(item));
        return h;
    }

private:
    static const std::vector<T>& noItems() {
        static const std::vector<T> none;
        return none;
    }

    std::shared_ptr<const std::vector<T>> items_;
};

}  // namespace talemo::json
