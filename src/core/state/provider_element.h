#pragma once

// Internal: the value of one provider in one container, and the dependency graph between them. Included
// only by the container's sources.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "core/state/alive_token.h"
#include "core/state/provider_base.h"
#include "core/state/provider_subscription.h"

namespace talemo::state::detail {

class ContainerState;
class Element;

// Logs a failure of a build, listener or onDispose callback: "state <event> <provider>: <error>".
void logStateFailure(const char* event, const Element& element, const std::exception_ptr& error);

// A provider identity inside a container: its definition and, for a family member, its key.
struct ProviderKey {
    std::shared_ptr<const ProviderDef> def;
    std::shared_ptr<const FamilyArg> arg;

    friend bool operator==(const ProviderKey& a, const ProviderKey& b) {
        if (a.def != b.def) return false;
        if (!a.arg || !b.arg) return a.arg == b.arg;
        return a.arg->equals(*b.arg);
    }
};

struct ProviderKeyHash {
    std::size_t operator()(const ProviderKey& key) const {
        const std::size_t h = std::hash<const void*>{}(key.def.get());
        return key.arg ? hashCombine(h, key.arg->hash()) : h;
    }
};

// `dependent`'s current build watches `target`.
class Edge {
public:
    Element* dependent;
    Element* target;
    std::function<bool(const void*)> changed;  // null: every change of the target counts
    bool active = true;
    bool seen = false;  // the dependent has read the value; changes before that are already in what it read
};

struct ListenerRecord {
    Listener onChange;
    std::weak_ptr<Element> element;
    bool closed = false;
};

class Element : public std::enable_shared_from_this<Element> {
public:
    Element(ContainerState& container, ProviderKey key, std::shared_ptr<const Recipe> recipe);
    ~Element();

    const char* name() const { return key_.def->name; }
    const ProviderKey& key() const { return key_; }
    ContainerState& container() const { return *container_; }
    std::uint64_t sequence() const { return sequence_; }
    bool disposed() const { return disposed_; }
    bool building() const { return building_; }
    // Building or bringing its dependencies up to date: never disposed meanwhile.
    bool busy() const { return building_ || checking_; }
    bool stale() const { return mark_ != Mark::clean; }
    bool hasListeners() const { return !listeners_.empty(); }
    std::uint64_t buildCount() const { return buildCount_; }
    const std::exception_ptr& error() const { return error_; }
    const std::vector<std::shared_ptr<Edge>>& dependents() const { return dependents_; }

    // Makes the value current: rebuilds when a watched value changed or the provider was invalidated.
    // Build errors are kept, not thrown.
    void refresh();
    // refresh, then the value; rethrows the error of a failed build.
    const void* read();
    void* readController();
    const std::shared_ptr<const void>& latest() const { return value_; }
    void setValue(std::shared_ptr<const void> value);
    std::shared_ptr<void>& controller() { return controller_; }

    // A watched value changed, or invalidate: ends the current build now, rebuilds later.
    void markDirty();

    Edge& addDependency(Element& target);
    void completeDependency(Edge& edge, std::function<bool(const void*)> changed);
    ProviderSubscription subscribe(Listener listener, bool fireImmediately);
    void unsubscribe(ListenerRecord& record);
    void keepSubscription(const ProviderSubscription& subscription);
    void onDispose(std::function<void()> callback);

    // The alive token of the element as a whole (a Notifier's ref).
    AliveToken lifeToken() const { return life_.token(); }

    void scheduleDisposeCheck();
    void dispose();

private:
    enum class Mark { clean, check, dirty };

    void rebuild();
    // Whether the current value equals `previous` (so nobody needs to be told).
    bool holds(const std::shared_ptr<const void>& previous) const;
    void markCheck();
    void teardown();
    void notifyChanged(const void* previous);
    void removeDependent(Edge& edge);
    void endBusy();

    ContainerState* container_;
    ProviderKey key_;
    std::shared_ptr<const Recipe> recipe_;
    std::uint64_t sequence_ = 0;  // order of the first build's end; 0 before it
    std::uint64_t buildCount_ = 0;
    Mark mark_ = Mark::dirty;
    bool building_ = false;
    bool checking_ = false;
    bool disposed_ = false;
    bool disposeCheckScheduled_ = false;
    bool disposeCheckAfterBusy_ = false;

    std::shared_ptr<const void> value_;
    std::exception_ptr error_;
    std::shared_ptr<void> controller_;
    Lifetime life_;
    Lifetime buildAlive_;  // the current build's ref is mounted while this lives

    std::vector<std::shared_ptr<Edge>> dependencies_;  // this element's current build watches these
    std::vector<std::shared_ptr<Edge>> dependents_;    // builds that watch this element
    std::vector<std::shared_ptr<ListenerRecord>> listeners_;
    std::vector<std::function<void()>> onDispose_;
    std::vector<ProviderSubscription> subscriptions_;
};

}  // namespace talemo::state::detail
