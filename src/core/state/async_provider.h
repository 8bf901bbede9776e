#pragma once

#include <QCoroTask>
#include <functional>
#include <memory>
#include <type_traits>

#include "core/state/async_value.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"

namespace talemo::state {

namespace detail {

// Waits for one build's task and stores its outcome, unless that build was superseded or disposed.
template <class T>
QCoro::Task<> completeAsyncBuild(QCoro::Task<T> task, AliveToken build, std::shared_ptr<Element> element,
                                 std::shared_ptr<const T> previous) {
    std::shared_ptr<const AsyncValue<T>> outcome;
    try {
        outcome = std::make_shared<const AsyncValue<T>>(AsyncValue<T>::data(co_await std::move(task)));
    } catch (...) {
        outcome =
            std::make_shared<const AsyncValue<T>>(AsyncValue<T>::error(std::current_exception(), previous));
    }
    if (build.alive()) setValue(*element, std::move(outcome));
}

template <class T, class Start>
void startAsyncBuild(Element& element, Ref& ref, const Start& start) {
    auto earlier = std::static_pointer_cast<const AsyncValue<T>>(latestValue(element));
    std::shared_ptr<const T> previous = earlier ? earlier->sharedValue() : nullptr;
    setValue(element, std::make_shared<const AsyncValue<T>>(AsyncValue<T>::loading(previous)));
    try {
        spawn(completeAsyncBuild<T>(start(), ref.aliveToken(), sharedOf(element), previous),
              QString::fromUtf8(nameOf(element)));
    } catch (...) {
        setValue(element, std::make_shared<const AsyncValue<T>>(
                              AsyncValue<T>::error(std::current_exception(), previous)));
    }
}

template <class T>
std::shared_ptr<const Recipe> valueRecipe(AsyncValue<T> value) {
    auto shared = std::make_shared<const AsyncValue<T>>(std::move(value));
    return makeRecipe([shared](Element& element, Ref&, const FamilyArg*) { setValue(element, shared); });
}

}  // namespace detail

template <class T, class K>
class AsyncProviderFamily;

// A value loaded by a coroutine, provided as AsyncValue<T>: loading at first (and on each rebuild, keeping
// the previous data), then data, or error when the task throws. The build takes Ref by value; watch only
// before its first co_await; test ref.mounted() after each co_await (a superseded build's result is dropped
// anyway).
template <class T>
class AsyncProvider : public ProviderListenable<AsyncValue<T>> {
    static_assert(!std::is_void_v<T>, "AsyncProvider needs a value type");

public:
    using Build = std::function<QCoro::Task<T>(Ref)>;

    AsyncProvider(const char* name, Build build, Disposal disposal = Disposal::keepAlive)
        : ProviderListenable<AsyncValue<T>>(
              detail::makeDef<AsyncValue<T>>(name, disposal, recipeOf(std::move(build))), nullptr) {}

    Override overrideWith(Build build) const { return Override(*this, recipeOf(std::move(build))); }
    Override overrideWithValue(AsyncValue<T> value) const {
        return Override(*this, detail::valueRecipe<T>(std::move(value)));
    }

private:
    template <class, class>
    friend class AsyncProviderFamily;
    AsyncProvider(std::shared_ptr<const detail::ProviderDef> def,
                  std::shared_ptr<const detail::FamilyArg> arg)
        : ProviderListenable<AsyncValue<T>>(std::move(def), std::move(arg)) {}

    static std::shared_ptr<const detail::Recipe> recipeOf(Build build) {
        return detail::makeRecipe(
            [build = std::move(build)](detail::Element& element, Ref& ref, const detail::FamilyArg*) {
                detail::startAsyncBuild<T>(element, ref, [&] { return build(ref); });
            });
    }
};

// One AsyncProvider per key; the build takes (Ref, K) by value.
template <class T, class K>
class AsyncProviderFamily {
public:
    using Build = std::function<QCoro::Task<T>(Ref, K)>;

    AsyncProviderFamily(const char* name, Build build, Disposal disposal = Disposal::keepAlive)
        : def_(detail::makeDef<AsyncValue<T>>(
              name, disposal,
              detail::makeRecipe([build = std::move(build)](detail::Element& element, Ref& ref,
                                                            const detail::FamilyArg* arg) {
                  detail::startAsyncBuild<T>(element, ref, [&] { return build(ref, detail::keyOf<K>(arg)); });
              }))) {}

    AsyncProvider<T> operator()(K key) const {
        return AsyncProvider<T>(def_, detail::makeArg(std::move(key)));
    }

private:
    std::shared_ptr<const detail::ProviderDef> def_;
};

}  // namespace talemo::state
