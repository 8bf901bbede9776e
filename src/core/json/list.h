#pragma once

#include <algorithm>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/json/hashing.h"

namespace talemo::json {

// An immutable list shared between copies: copying a record copies a pointer, and the list is a read-only
// view of the stored elements (there is no way to change them through it). A default list is empty and
// holds no storage.
//
// The elements sit in a balanced tree of small blocks shared between lists: a new list made by
// appended, replacedAt or removedAt copies one block of elements and the nodes on the way to it
// (logarithmic in the size), and shares every other block with the list it came from. Indexing is
// logarithmic too; iteration walks block by block.
template <class T>
class List {
public:
    class Storage;
    class const_iterator;
    class Builder;

    using value_type = T;
    using iterator = const_iterator;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = const T&;
    using const_reference = const T&;

    List() = default;
    List(std::vector<T> items) : root_(fromVector(std::move(items))) {}
    List(std::initializer_list<T> items) : root_(fromRange(items.begin(), items.size())) {}
    List(const List& other) noexcept : root_(other.root_) { retain(root_); }
    List(List&& other) noexcept : root_(std::exchange(other.root_, nullptr)) {}
    List& operator=(const List& other) noexcept {
        List(other).swap(*this);
        return *this;
    }
    List& operator=(List&& other) noexcept {
        List(std::move(other)).swap(*this);
        return *this;
    }
    ~List() { release(root_); }
    void swap(List& other) noexcept { std::swap(root_, other.root_); }

    // The shared storage (a range of the elements, convertible to a std::vector); lists that share their
    // storage give the same object.
    const Storage& items() const { return root_ ? *root_ : Storage::none(); }
    std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

    std::size_t size() const { return root_ ? root_->size_ : 0; }
    bool empty() const { return size() == 0; }
    const_iterator begin() const { return const_iterator(root_, 0); }
    const_iterator end() const { return const_iterator(root_, size()); }
    const T& operator[](std::size_t i) const { return root_->get(i); }
    const T& at(std::size_t i) const {
        if (i >= size()) throw std::out_of_range("json::List::at");
        return root_->get(i);
    }
    const T& front() const { return root_->get(0); }
    const T& back() const { return root_->get(size() - 1); }

    // New lists; this one is unchanged.
    List appended(T item) const {
        if (!root_) return List(Storage::leafOf(std::move(item)));
        Storage* overflow = nullptr;
        Storage* root = root_->appended(item, overflow);
        if (root == nullptr) {
            retain(root_);
            root = Storage::innerOf({root_, overflow});
        }
        return List(root);
    }
    List replacedAt(std::size_t i, T item) const {
        if (i >= size()) throw std::out_of_range("json::List::replacedAt");
        return List(root_->replaced(i, item));
    }
    List removedAt(std::size_t i) const {
        if (i >= size()) throw std::out_of_range("json::List::removedAt");
        return List(Storage::collapse(root_->removed(i)));
    }

    // Element by element, in order.
    // Blocks both lists share are equal without a look at their elements, so a list compared with the one it
    // was made from by replacedAt costs one block's elements and the nodes on the way to it.
    bool operator==(const List& other) const {
        if (root_ == other.root_) return true;
        if (size() != other.size()) return false;
        return Storage::template sameAs<void (*)(std::size_t)>(root_, other.root_, nullptr);
    }

    // Calls changed(i) for every index whose element differs between the two lists, looking only into the
    // blocks they do not share. Both lists must have the same length and the same tree shape (one made from
    // the other by replacedAt); false, with nothing reported, when they do not.
    template <class F>
    bool forEachChange(const List& other, F changed) const {
        if (size() != other.size()) return false;
        if (root_ == other.root_) return true;
        if (!Storage::sameShape(root_, other.root_)) return false;
        Storage::sameAs(root_, other.root_, &changed);
        return true;
    }

    std::size_t hash() const {
        std::size_t h = 0x115e;
        for (const T& item : *this) h = hashCombine(h, hashOf(item));
        return h;
    }

private:
    explicit List(Storage* root) : root_(root) {}

    static void retain(const Storage* node) noexcept {
        if (node) node->refs_.fetch_add(1, std::memory_order_relaxed);
    }
    static void release(const Storage* node) noexcept { Storage::release(node); }

    static Storage* fromVector(std::vector<T>&& items) {
        Builder builder(items.size());
        for (T& item : items) builder.push_back(std::move(item));
        return std::move(builder).take();
    }
    static Storage* fromRange(const T* items, std::size_t count) {
        Builder builder(count);
        for (std::size_t i = 0; i < count; ++i) builder.push_back(items[i]);
        return std::move(builder).take();
    }

    Storage* root_ = nullptr;
};

// One node of the tree: a block of elements (height 0) or of children with the running count of the
// elements below them. Blocks are allocated at their exact size and never change once shared.
template <class T>
class List<T>::Storage {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const_iterator begin() const { return const_iterator(size_ ? this : nullptr, 0); }
    const_iterator end() const { return const_iterator(size_ ? this : nullptr, size_); }
    const T& operator[](std::size_t i) const { return get(i); }
    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

private:
    friend class List;
    friend class const_iterator;
    friend class Builder;

    struct Child {
        std::size_t end;  // elements in this child and the ones before it
        Storage* node;
    };

    // Elements per block: blocks under a kilobyte (the heap serves those from its quick lists), at most 64
    // elements.
    static constexpr std::size_t leafCapacity() {
        return std::clamp<std::size_t>((1000 - itemsOffset()) / sizeof(T), 1, 64);
    }
    static constexpr std::size_t branching = 32;

    explicit Storage(std::uint8_t height) : height_(height) {}
    ~Storage() = default;

    static const Storage& none() {
        static const Storage empty(0);
        return empty;
    }

    static constexpr std::size_t itemsOffset() {
        return (sizeof(Storage) + alignof(T) - 1) / alignof(T) * alignof(T);
    }
    static constexpr std::size_t childrenOffset() {
        return (sizeof(Storage) + alignof(Child) - 1) / alignof(Child) * alignof(Child);
    }
    T* items() { return std::launder(reinterpret_cast<T*>(reinterpret_cast<char*>(this) + itemsOffset())); }
    const T* items() const {
        return std::launder(reinterpret_cast<const T*>(reinterpret_cast<const char*>(this) + itemsOffset()));
    }
    Child* children() {
        return std::launder(reinterpret_cast<Child*>(reinterpret_cast<char*>(this) + childrenOffset()));
    }
    const Child* children() const {
        return std::launder(
            reinterpret_cast<const Child*>(reinterpret_cast<const char*>(this) + childrenOffset()));
    }

    // A block of `capacity` elements with none constructed yet, or a node of `capacity` children.
    static Storage* allocate(std::uint8_t height, std::size_t capacity) {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        const std::size_t bytes =
            height == 0 ? itemsOffset() + capacity * sizeof(T) : childrenOffset() + capacity * sizeof(Child);
        return new (::operator new(bytes)) Storage(height);
    }

    // Drops one reference. The last one frees the node by the function stored when it was made, so that a
    // list can be destroyed where T is only declared (as with std::shared_ptr).
    static void release(const Storage* node) noexcept {
        if (node == nullptr || node->refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        node->destroy_(const_cast<Storage*>(node));
    }
    static void destroy(Storage* self) noexcept {
        if (self->height_ == 0) {
            std::destroy_n(self->items(), self->count_);
        } else {
            for (std::size_t i = 0; i < self->count_; ++i) release(self->children()[i].node);
        }
        self->~Storage();
        ::operator delete(self);
    }

    // Frees a block under construction when making it fails.
    struct Guard {
        Storage* node;
        ~Guard() {
            if (node) release(node);
        }
        Storage* take() { return std::exchange(node, nullptr); }
    };

    template <class Make>
    void emplaceItem(Make&& make) {
        new (items() + count_) T(std::forward<Make>(make)());
        ++count_;
        ++size_;
    }
    void pushItem(T&& item) {
        new (items() + count_) T(std::move(item));
        ++count_;
        ++size_;
    }
    void pushItem(const T& item) {
        new (items() + count_) T(item);
        ++count_;
        ++size_;
    }
    // Takes over one reference of `child`.
    void pushChild(Storage* child) {
        size_ += child->size_;
        children()[count_] = Child{size_, child};
        ++count_;
    }

    static Storage* leafOf(T&& item) {
        Guard leaf{allocate(0, 1)};
        leaf.node->pushItem(std::move(item));
        return leaf.take();
    }
    // A node over `nodes` (one reference of each is taken over).
    static Storage* innerOf(std::initializer_list<Storage*> nodes) {
        Storage* node = allocate(static_cast<std::uint8_t>((*nodes.begin())->height_ + 1), nodes.size());
        for (Storage* child : nodes) node->pushChild(child);
        return node;
    }

    // The child that holds element i, and i within it.
    std::size_t childAt(std::size_t& i) const {
        const Child* c = children();
        std::size_t k = 0;
        while (c[k].end <= i) ++k;
        if (k > 0) i -= c[k - 1].end;
        return k;
    }

    const T& get(std::size_t i) const {
        const Storage* node = this;
        while (node->height_ > 0) node = node->children()[node->childAt(i)].node;
        return node->items()[i];
    }

    // The block that holds element i, and the index of its first element.
    const Storage* leafAt(std::size_t i, std::size_t& first) const {
        const Storage* node = this;
        first = 0;
        while (node->height_ > 0) {
            const std::size_t before = i;
            node = node->children()[node->childAt(i)].node;
            first += before - i;
        }
        return node;
    }

    // A copy of this node's children, with child `replace` (if any) replaced by `with` (taken over) and
    // child `skip` (if any) left out; room for `extra` more.
    Storage* copyChildren(std::size_t replace, Storage* with, std::size_t skip, std::size_t extra) const {
        Storage* node = allocate(height_, count_ + extra);
        for (std::size_t k = 0; k < count_; ++k) {
            if (k == skip) continue;
            Storage* child = children()[k].node;
            if (k == replace) {
                child = with;
            } else {
                retain(child);
            }
            node->pushChild(child);
        }
        return node;
    }

    // A copy of this block's elements with element `replace` (if any) set to `with` and element `skip`
    // (if any) left out; `with` appended when `append`.
    Storage* copyItems(std::size_t replace, const T* with, std::size_t skip, bool append) const {
        Guard leaf{allocate(0, count_ + (append ? 1 : 0))};
        for (std::size_t k = 0; k < count_; ++k) {
            if (k == skip) continue;
            leaf.node->pushItem(k == replace ? *with : items()[k]);
        }
        if (append) leaf.node->pushItem(*with);
        return leaf.take();
    }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // This node with `item` appended, or null when it has no room: then `overflow` is a new node of the
    // same height that holds only `item`.
    Storage* appended(const T& item, Storage*& overflow) const {
        if (height_ == 0) {
            if (count_ < leafCapacity()) return copyItems(npos, &item, npos, true);
            overflow = leafOf(T(item));
            return nullptr;
        }
        Storage* below = nullptr;
        Storage* last = children()[count_ - 1].node->appended(item, below);
        if (last != nullptr) return copyChildren(count_ - 1, last, npos, 0);
        if (count_ < branching) {
            Storage* node = copyChildren(npos, nullptr, npos, 1);
            node->pushChild(below);
            return node;
        }
        overflow = innerOf({below});
        return nullptr;
    }

    Storage* replaced(std::size_t i, const T& item) const {
        if (height_ == 0) return copyItems(i, &item, npos, false);
        const std::size_t k = childAt(i);
        return copyChildren(k, children()[k].node->replaced(i, item), npos, 0);
    }

    // This node without element i, or null when nothing would be left.
    Storage* removed(std::size_t i) const {
        if (height_ == 0) return count_ == 1 ? nullptr : copyItems(npos, nullptr, i, false);
        const std::size_t k = childAt(i);
        Storage* child = children()[k].node->removed(i);
        if (child != nullptr) return copyChildren(k, child, npos, 0);
        return count_ == 1 ? nullptr : copyChildren(npos, nullptr, k, 0);
    }

    // Whether the trees have the same heights and child counts (elements at the same places).
    static bool sameShape(const Storage* a, const Storage* b) {
        if (a == b) return true;
        if (!a || !b || a->height_ != b->height_ || a->count_ != b->count_ || a->size_ != b->size_)
            return false;
        if (a->height_ == 0) return true;
        for (std::size_t k = 0; k < a->count_; ++k) {
            if (a->children()[k].end != b->children()[k].end) return false;
            if (!sameShape(a->children()[k].node, b->children()[k].node)) return false;
        }
        return true;
    }

    // Whether two trees of the same size hold equal elements; shared nodes are equal at once. With a
    // `changed` callback and shapes that agree, every element that differs is told (by index) and the walk
    // goes on; without one it stops at the first difference.
    template <class F>
    static bool sameAs(const Storage* a, const Storage* b, F* changed, std::size_t first = 0) {
        if (a == b) return true;
        if (!a || !b) return false;
        if (a->height_ == b->height_ && a->count_ == b->count_) {
            bool same = true;
            if (a->height_ == 0) {
                for (std::size_t k = 0; k < a->count_; ++k) {
                    if (a->items()[k] == b->items()[k]) continue;
                    same = false;
                    if (!changed) return false;
                    (*changed)(first + k);
                }
                return same;
            }
            bool shaped = true;
            for (std::size_t k = 0; k < a->count_ && shaped; ++k)
                shaped = a->children()[k].end == b->children()[k].end;
            if (shaped) {
                for (std::size_t k = 0; k < a->count_; ++k) {
                    const std::size_t start = k == 0 ? 0 : a->children()[k - 1].end;
                    if (sameAs(a->children()[k].node, b->children()[k].node, changed, first + start))
                        continue;
                    same = false;
                    if (!changed) return false;
                }
                return same;
            }
        }
        return std::equal(a->begin(), a->end(), b->begin());
    }

    // A root with a single child gives way to the child.
    static Storage* collapse(Storage* root) {
        while (root != nullptr && root->height_ > 0 && root->count_ == 1) {
            Storage* child = root->children()[0].node;
            retain(child);
            release(root);
            root = child;
        }
        return root;
    }

    mutable std::atomic<std::uint32_t> refs_{1};
    std::uint8_t height_;
    std::uint16_t count_ = 0;
    std::size_t size_ = 0;
    void (*destroy_)(Storage*) noexcept = &Storage::destroy;
};

// Builds a list element by element, filling blocks in place and joining full runs of blocks into nodes as
// it goes (no list of all the blocks is kept).
template <class T>
class List<T>::Builder {
public:
    // `expected`: how many elements will come (a hint; fewer or more are fine).
    explicit Builder(std::size_t expected = 0) : remaining_(expected) {}
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    ~Builder() {
        Storage::release(leaf_);
        for (std::size_t h = 0; h < kLevels; ++h) {
            for (std::size_t k = 0; k < counts_[h]; ++k) Storage::release(levels_[h][k]);
        }
    }

    void push_back(T item) {
        emplace_with([&item]() -> T&& { return std::move(item); });
    }
    // Appends the element `make()` returns, made in its place (nothing is added when it throws).
    template <class Make>
    void emplace_with(Make&& make) {
        if (leaf_ == nullptr || leaf_->count_ == capacity_) {
            if (leaf_ != nullptr) add(0, std::exchange(leaf_, nullptr));
            capacity_ =
                remaining_ > 0 ? std::min(remaining_, Storage::leafCapacity()) : Storage::leafCapacity();
            leaf_ = Storage::allocate(0, capacity_);
        }
        leaf_->emplaceItem(std::forward<Make>(make));
        if (remaining_ > 0) --remaining_;
    }

    List build() && { return List(std::move(*this).take()); }

private:
    friend class List;

    // Enough levels for any list that fits in memory (32^7 blocks).
    static constexpr std::size_t kLevels = 7;

    // Adds a finished node of height h; a full run of them becomes one node of height h + 1.
    void add(std::size_t h, Storage* node) {
        if (h + 1 >= kLevels) {
            Storage::release(node);
            throw std::length_error("json::List: too many elements");
        }
        levels_[h][counts_[h]++] = node;
        if (counts_[h] == Storage::branching) add(h + 1, join(h));
    }
    // The nodes waiting at height h as one node.
    Storage* join(std::size_t h) {
        Storage* node = Storage::allocate(static_cast<std::uint8_t>(h + 1), counts_[h]);
        for (std::size_t k = 0; k < counts_[h]; ++k) node->pushChild(levels_[h][k]);
        counts_[h] = 0;
        return node;
    }

    Storage* take() && {
        // A block made for an element whose making threw holds nothing: an empty list has no storage.
        if (leaf_ != nullptr && leaf_->count_ == 0) Storage::release(std::exchange(leaf_, nullptr));
        if (leaf_ != nullptr) add(0, std::exchange(leaf_, nullptr));
        // Join what waits at each height, lowest first, until one node is left: every block ends up at the
        // same depth.
        for (std::size_t h = 0; h + 1 < kLevels; ++h) {
            bool above = false;
            for (std::size_t up = h + 1; up < kLevels; ++up) above = above || counts_[up] > 0;
            if (counts_[h] == 0) {
                if (!above) return nullptr;
                continue;
            }
            if (counts_[h] == 1 && !above) return std::exchange(levels_[h][--counts_[h]], nullptr);
            add(h + 1, join(h));
        }
        return nullptr;
    }

    Storage* leaf_ = nullptr;
    std::size_t capacity_ = 0;  // of leaf_
    std::size_t remaining_;
    Storage* levels_[kLevels][Storage::branching]{};
    std::size_t counts_[kLevels]{};
};

// A position in a list: random access (jumps are logarithmic; a step is constant time amortised, since the
// iterator keeps its path down the tree and moves along it into the neighbouring block).
template <class T>
class List<T>::const_iterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;

    const T& operator*() const { return block_[index_ - first_]; }
    const T* operator->() const { return &**this; }
    const T& operator[](difference_type n) const { return *(*this + n); }

    const_iterator& operator++() {
        ++index_;
        seek();
        return *this;
    }
    const_iterator operator++(int) {
        const_iterator was = *this;
        ++*this;
        return was;
    }
    const_iterator& operator--() {
        --index_;
        seek();
        return *this;
    }
    const_iterator operator--(int) {
        const_iterator was = *this;
        --*this;
        return was;
    }
    const_iterator& operator+=(difference_type n) {
        index_ = static_cast<std::size_t>(static_cast<difference_type>(index_) + n);
        seek();
        return *this;
    }
    const_iterator& operator-=(difference_type n) { return *this += -n; }
    friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
    friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
    friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
        return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }
    friend std::strong_ordering operator<=>(const const_iterator& a, const const_iterator& b) {
        return a.index_ <=> b.index_;
    }

private:
    friend class List;
    friend class Storage;

    const_iterator(const Storage* root, std::size_t index) : root_(root), index_(index) { seek(); }

    // Nodes above a block the iterator keeps its path through. Every tree fits: the Builder stops below 32^7
    // blocks, and appending makes a tree taller only once its last subtree is full, so a height past 8 would
    // take more than 32^8 blocks. Past it, the iterator still works by seeking from the root at each block.
    static constexpr std::size_t kPath = 8;

    // Finds the block of the current element when it lies outside the one at hand. A step into the next or
    // the previous block moves along the kept path (constant time amortised over a walk); other jumps
    // descend from the root.
    void seek() {
        if (root_ == nullptr || index_ >= root_->size_) return;
        if (block_ != nullptr) {
            if (index_ >= first_ && index_ - first_ < count_) return;
            if (index_ == first_ + count_ && stepBlock(true)) return;
            if (index_ + 1 == first_ && stepBlock(false)) return;
        }
        const bool keep = root_->height_ <= kPath;
        const Storage* node = root_;
        std::size_t i = index_;
        first_ = 0;
        for (std::size_t d = 0; node->height_ > 0; ++d) {
            const std::size_t before = i;
            const std::size_t k = node->childAt(i);
            if (keep) {
                path_[d] = node;
                slots_[d] = static_cast<std::uint8_t>(k);
            }
            first_ += before - i;
            node = node->children()[k].node;
        }
        block_ = node->items();
        count_ = node->count_;
    }

    // Moves to the next (or previous) block that holds an element, by the kept path; false when the path was
    // not kept or there is no such block.
    bool stepBlock(bool forward) {
        const std::size_t depth = root_->height_;
        if (depth == 0 || depth > kPath) return false;
        do {
            // Up to the nearest node with a neighbouring child on that side, then down its edge.
            std::size_t d = depth;
            for (;;) {
                if (d == 0) return false;
                --d;
                if (forward ? slots_[d] + 1u < path_[d]->count_ : slots_[d] > 0) break;
            }
            slots_[d] = static_cast<std::uint8_t>(forward ? slots_[d] + 1 : slots_[d] - 1);
            const Storage* node = path_[d]->children()[slots_[d]].node;
            for (++d; d < depth; ++d) {
                path_[d] = node;
                slots_[d] = static_cast<std::uint8_t>(forward ? 0 : node->count_ - 1);
                node = node->children()[slots_[d]].node;
            }
            if (forward) {
                first_ += count_;
            } else {
                first_ -= node->count_;
            }
            block_ = node->items();
            count_ = node->count_;
        } while (count_ == 0);
        return true;
    }

    const Storage* root_ = nullptr;
    std::size_t index_ = 0;
    const T* block_ = nullptr;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    // The nodes from the root down to the current block's parent, and the child taken in each.
    const Storage* path_[kPath]{};
    std::uint8_t slots_[kPath]{};
};

}  // namespace talemo::json
