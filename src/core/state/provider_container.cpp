#include "core/state/provider_container.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "core/state/container_state.h"
#include "core/state/microtask.h"

namespace talemo::state {
namespace detail {
namespace {

std::uint64_t nextOwnerId() {
    static std::uint64_t next = 0;
    return ++next;
}

ProviderKey keyOf(const ProviderBase& provider) {
    return ProviderKey{provider.def(), provider.arg()};
}

// Dependents go before what they watch; otherwise the order is the caller's. `visiting` stops at the
// cycles a failed circular build leaves behind.
void disposeWithDependents(Element& element, std::unordered_set<Element*>& visiting) {
    if (element.disposed() || !visiting.insert(&element).second) return;
    const auto edges = element.dependents();
    for (const auto& edge : edges)
        if (edge->active) disposeWithDependents(*edge->dependent, visiting);
    element.dispose();
}

}  // namespace

ContainerState::ContainerState(ProviderContainer& owner, std::vector<Override> overrides)
    : owner_(&owner), id_(nextOwnerId()) {
    for (const auto& item : overrides) {
        if (!overrides_.emplace(keyOf(item.provider()), item.recipe()).second)
            throw std::logic_error(std::string("state: ") + item.provider().name() + " overridden twice");
    }
}

ContainerState::~ContainerState() {
    dispose();
}

Element& ContainerState::lookup(const ProviderBase& provider) {
    if (disposed_)
        throw std::logic_error(std::string("state: container used after dispose (") + provider.name() + ")");
    ProviderKey key = keyOf(provider);
    if (const auto it = elements_.find(key); it != elements_.end()) return *it->second;
    auto recipe = provider.def()->recipe;
    if (const auto it = overrides_.find(key); it != overrides_.end()) recipe = it->second;
    auto element = std::make_shared<Element>(*this, key, std::move(recipe));
    elements_.emplace(std::move(key), element);
    element->scheduleDisposeCheck();  // read once and never listened to: an auto-dispose value goes again
    return *element;
}

Element* ContainerState::find(const ProviderBase& provider) const {
    if (disposed_)
        throw std::logic_error(std::string("state: container used after dispose (") + provider.name() + ")");
    const auto it = elements_.find(keyOf(provider));
    return it == elements_.end() ? nullptr : it->second.get();
}

void ContainerState::enqueue(Element& element) {
    pending_.push_back(element.weak_from_this());
    if (flushScheduled_) return;
    flushScheduled_ = true;
    scheduleMicrotask([weak = weak_from_this()] {
        // Held for the whole flush: a listener may destroy the container.
        if (const auto self = weak.lock(); self && !self->disposed_) self->flush();
    });
}

void ContainerState::flush() {
    while (!pending_.empty() && !disposed_) {
        std::vector<std::shared_ptr<Element>> batch;
        for (const auto& weak : pending_)
            if (auto element = weak.lock()) batch.push_back(std::move(element));
        pending_.clear();
        std::sort(batch.begin(), batch.end(),
                  [](const auto& a, const auto& b) { return a->sequence() < b->sequence(); });
        batch.erase(std::unique(batch.begin(), batch.end()), batch.end());
        for (const auto& element : batch) {
            if (disposed_) break;
            // Unlistened values are rebuilt when read.
            if (element->disposed() || !element->stale() || !element->hasListeners()) continue;
            const auto builds = element->buildCount();
            try {
                element->refresh();
            } catch (...) {
                logStateFailure("rebuild.failed", *element, std::current_exception());
                continue;
            }
            if (element->buildCount() != builds && element->error())
                logStateFailure("rebuild.failed", *element, element->error());
        }
    }
    flushScheduled_ = false;
}

void ContainerState::remove(Element& element) {
    const auto keep = element.shared_from_this();
    elements_.erase(element.key());
    keep->dispose();
}

void ContainerState::dispose() {
    if (disposed_) return;
    const auto self = weak_from_this().lock();  // an onDispose callback may destroy the container
    disposed_ = true;
    alive_.end();
    std::vector<std::shared_ptr<Element>> all;
    all.reserve(elements_.size());
    for (const auto& [key, element] : elements_) all.push_back(element);
    // Reverse creation order (never-built elements last).
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        const auto sa = a->sequence(), sb = b->sequence();
        if ((sa == 0) != (sb == 0)) return sb == 0;
        return sa > sb;
    });
    std::unordered_set<Element*> visiting;
    for (const auto& element : all) disposeWithDependents(*element, visiting);
    elements_.clear();
    pending_.clear();
}

}  // namespace detail

ProviderContainer::ProviderContainer(std::vector<Override> overrides)
    : state_(std::make_shared<detail::ContainerState>(*this, std::move(overrides))) {}

ProviderContainer::~ProviderContainer() {
    state_->dispose();
}

bool ProviderContainer::exists(const ProviderBase& provider) const {
    return state_->find(provider) != nullptr;
}

void ProviderContainer::invalidate(const ProviderBase& provider) {
    if (auto* element = state_->find(provider)) element->markDirty();
}

void ProviderContainer::dispose() {
    state_->dispose();
}

bool ProviderContainer::disposed() const {
    return state_->disposed();
}

OwnerToken ProviderContainer::ownerToken() const {
    return state_->ownerToken();
}

}  // namespace talemo::state
