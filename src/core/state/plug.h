#pragma once

// A plug point: a function that a lower layer calls and a higher layer provides. The lower layer declares
// one object with the function's type and what a call does while nothing is registered; the higher layer
// (the start-up wiring, or a test's fake) registers the function with set() and takes it back with reset().
// Callers call the object itself, and may ask whether anything is registered (operator bool).
//
//     // The lower layer's header, and its source with the call's behaviour while nothing is registered:
//     extern state::Plug<bool(QWidget* from, const QUrl& url)> fileOpener;
//     state::Plug<bool(QWidget*, const QUrl&)> fileOpener([](QWidget*, const QUrl&) { return false; });
//     // The higher layer, once at start:
//     fileOpener.set([](QWidget* from, const QUrl& url) { ... return true; });
//     // A caller:
//     if (!fileOpener(this, url)) showNothingOpened();
//
// Without a declared behaviour, a call while nothing is registered does nothing and gives a value-
// initialised result (false, nullptr, an empty pointer). PlugTable is the same for a family of plug points
// named by the keys of an enumeration (the shell's slots, the kinds of row blocks); its behaviour while a
// key has nothing registered gets the key first.
//
// A call runs on its own handle of the registered function, so a function that registers another one (or
// resets its plug) while it runs stays alive until it returns. Plug points are process-wide and used from
// the UI thread.

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace talemo::state {

template <typename Signature>
class Plug;

template <typename R, typename... Args>
class Plug<R(Args...)> {
public:
    using Function = std::function<R(Args...)>;

    Plug() = default;
    explicit Plug(Function whileNone) : whileNone_(std::move(whileNone)) {}
    Plug(const Plug&) = delete;
    Plug& operator=(const Plug&) = delete;

    // Registers `fn` in place of the one before; an empty function is reset().
    void set(Function fn) { fn_ = fn ? std::make_shared<const Function>(std::move(fn)) : nullptr; }
    void reset() { fn_.reset(); }
    explicit operator bool() const { return fn_ != nullptr; }
    // The function registered now (empty when none), for a caller that keeps it past later set()s.
    Function registered() const { return fn_ ? *fn_ : Function(); }

    R operator()(Args... args) const {
        if (const std::shared_ptr<const Function> fn = fn_) return (*fn)(std::forward<Args>(args)...);
        if (whileNone_) return whileNone_(std::forward<Args>(args)...);
        return R();
    }

private:
    std::shared_ptr<const Function> fn_;
    Function whileNone_;
};

template <typename Key, typename Signature>
class PlugTable;

template <typename Key, typename R, typename... Args>
class PlugTable<Key, R(Args...)> {
public:
    using Function = std::function<R(Args...)>;
    using WhileNone = std::function<R(Key key, Args...)>;

    PlugTable() = default;
    explicit PlugTable(WhileNone whileNone) : whileNone_(std::move(whileNone)) {}
    PlugTable(const PlugTable&) = delete;
    PlugTable& operator=(const PlugTable&) = delete;

    // Registers `fn` for `key` in place of the one before; an empty function is reset(key).
    void set(Key key, Function fn) {
        if (fn) {
            fns_[key] = std::make_shared<const Function>(std::move(fn));
        } else {
            fns_.erase(key);
        }
    }
    void reset(Key key) { fns_.erase(key); }
    bool has(Key key) const { return fns_.count(key) > 0; }

    R operator()(Key key, Args... args) const {
        if (const auto found = fns_.find(key); found != fns_.end()) {
            const std::shared_ptr<const Function> fn = found->second;
            return (*fn)(std::forward<Args>(args)...);
        }
        if (whileNone_) return whileNone_(key, std::forward<Args>(args)...);
        return R();
    }

private:
    std::map<Key, std::shared_ptr<const Function>> fns_;
    WhileNone whileNone_;
};

}  // namespace talemo::state
