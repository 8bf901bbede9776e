#include "core/state/provider_element.h"

#include <QString>
#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/logging/app_logger.h"
#include "core/state/container_state.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "core/state/ref.h"

namespace talemo::state::detail {
namespace {

std::logic_error stateError(const Element& element, const char* what) {
    return std::logic_error(std::string("state: ") + element.name() + ": " + what);
}

template <class T>
void eraseOne(std::vector<std::shared_ptr<T>>& list, const T* item) {
    auto it = std::find_if(list.begin(), list.end(), [item](const auto& p) { return p.get() == item; });
    if (it != list.end()) list.erase(it);
}

}  // namespace

void logStateFailure(const char* event, const Element& element, const std::exception_ptr& error) {
    const QString text = errorText(error);
    logging::AppLogger::root().warning(QStringLiteral("state ") + QString::fromUtf8(event) +
                                           QLatin1Char(' ') + QString::fromUtf8(element.name()) +
                                           QStringLiteral(": ") + text,
                                       text);
}

Element::Element(ContainerState& container, ProviderKey key, std::shared_ptr<const Recipe> recipe)
    : container_(&container), key_(std::move(key)), recipe_(std::move(recipe)) {}

Element::~Element() = default;

void Element::refresh() {
    if (disposed_) throw stateError(*this, "used after dispose");
    if (mark_ == Mark::check) {
        // Something upstream may have changed: bring the watched values up to date; a change among them
        // marks this element dirty.
        if (checking_) throw stateError(*this, "circular dependency");
        checking_ = true;
        struct Reset {
            Element& element;
            ~Reset() {
                element.checking_ = false;
                element.endBusy();
            }
        } reset{*this};
        std::vector<std::shared_ptr<Element>> targets;
        targets.reserve(dependencies_.size());
        for (const auto& edge : dependencies_) targets.push_back(edge->target->shared_from_this());
        for (const auto& target : targets) {
            if (!target->disposed_) target->refresh();
            if (mark_ != Mark::check) break;
        }
        if (mark_ == Mark::check) mark_ = Mark::clean;
    }
    if (mark_ == Mark::dirty) rebuild();
}

const void* Element::read() {
    if (building_) throw stateError(*this, "circular dependency");
    refresh();
    if (error_) std::rethrow_exception(error_);
    if (!value_) throw stateError(*this, "built without a value");
    return value_.get();
}

void* Element::readController() {
    if (!building_) refresh();
    if (!controller_) {
        if (error_) std::rethrow_exception(error_);
        throw stateError(*this, "no controller");
    }
    return controller_.get();
}

void Element::rebuild() {
    if (building_) throw stateError(*this, "circular dependency");
    const auto self = shared_from_this();
    teardown();
    if (disposed_) return;  // an onDispose callback disposed the container
    const std::shared_ptr<const void> previous = value_;
    const bool hadValue = previous != nullptr && error_ == nullptr;
    buildAlive_.renew();
    Ref ref(self, buildAlive_.token());
    building_ = true;
    mark_ = Mark::clean;
    ++buildCount_;
    try {
        recipe_->build(*this, ref, key_.arg.get());
        error_ = nullptr;
    } catch (...) {
        error_ = std::current_exception();
        value_.reset();
    }
    building_ = false;
    if (disposed_) return;  // the build disposed its own container
    if (sequence_ == 0) sequence_ = container_->nextSequence();
    endBusy();
    if (!(hadValue && holds(previous))) notifyChanged(hadValue ? previous.get() : nullptr);
}

bool Element::holds(const std::shared_ptr<const void>& previous) const {
    if (!value_ || error_) return false;
    return previous == value_ || (key_.def->equals && key_.def->equals(previous.get(), value_.get()));
}

void Element::setValue(std::shared_ptr<const void> value) {
    if (disposed_) throw stateError(*this, "changed after dispose");
    if (building_) {
        value_ = std::move(value);
        error_ = nullptr;
        return;
    }
    const std::shared_ptr<const void> previous = std::move(value_);
    const bool hadValue = previous != nullptr && error_ == nullptr;
    value_ = std::move(value);
    error_ = nullptr;
    if (!(hadValue && holds(previous))) notifyChanged(hadValue ? previous.get() : nullptr);
}

void Element::notifyChanged(const void* previous) {
    const auto self = shared_from_this();
    // Dependents first, so that a listener reading them sees them stale and rebuilds them.
    const auto edges = dependents_;
    for (const auto& edge : edges) {
        if (!edge->active || !edge->seen) continue;
        bool changed = true;
        if (edge->changed && !error_) {
            try {
                changed = edge->changed(value_.get());
            } catch (...) {
                changed = true;  // the dependent's rebuild meets the failure itself
            }
        }
        if (changed) edge->dependent->markDirty();
    }
    if (error_ || !value_) return;
    const auto current = value_;  // stays alive even when a listener sets a newer value
    const auto listeners = listeners_;
    for (const auto& listener : listeners) {
        if (listener->closed) continue;
        try {
            listener->onChange(previous, current.get());
        } catch (...) {
            logStateFailure("listener.failed", *this, std::current_exception());
        }
    }
}

void Element::markDirty() {
    if (disposed_ || mark_ == Mark::dirty) return;
    const bool wasClean = mark_ == Mark::clean;
    mark_ = Mark::dirty;
    if (!building_) teardown();
    if (wasClean) {
        const auto edges = dependents_;
        for (const auto& edge : edges)
            if (edge->active) edge->dependent->markCheck();
    }
    if (!disposed_) container_->enqueue(*this);  // onDispose callbacks may have disposed the container
}

void Element::markCheck() {
    if (disposed_ || mark_ != Mark::clean) return;
    mark_ = Mark::check;
    const auto edges = dependents_;
    for (const auto& edge : edges)
        if (edge->active) edge->dependent->markCheck();
    container_->enqueue(*this);
}

void Element::teardown() {
    buildAlive_.end();
    auto callbacks = std::move(onDispose_);
    onDispose_.clear();
    for (const auto& callback : callbacks) {
        try {
            callback();
        } catch (...) {
            logStateFailure("dispose.failed", *this, std::current_exception());
        }
    }
    auto subscriptions = std::move(subscriptions_);
    subscriptions_.clear();
    for (const auto& subscription : subscriptions) subscription.close();
    auto dependencies = std::move(dependencies_);
    dependencies_.clear();
    for (const auto& edge : dependencies) {
        if (!edge->active) continue;
        edge->active = false;
        edge->target->removeDependent(*edge);
    }
}

Edge& Element::addDependency(Element& target) {
    if (!building_) throw stateError(*this, "watch outside build");
    auto edge = std::make_shared<Edge>(Edge{this, &target, {}, true, false});
    dependencies_.push_back(edge);
    target.dependents_.push_back(edge);
    return *edge;
}

void Element::completeDependency(Edge& edge, std::function<bool(const void*)> changed) {
    edge.changed = std::move(changed);
    edge.seen = true;
}

void Element::removeDependent(Edge& edge) {
    eraseOne(dependents_, &edge);
    if (dependents_.empty() && listeners_.empty()) scheduleDisposeCheck();
}

ProviderSubscription Element::subscribe(Listener listener, bool fireImmediately) {
    if (disposed_) throw stateError(*this, "used after dispose");
    if (!building_) refresh();
    auto record =
        std::make_shared<ListenerRecord>(ListenerRecord{std::move(listener), weak_from_this(), false});
    listeners_.push_back(record);
    if (fireImmediately && value_ && !error_) {
        const auto current = value_;
        try {
            record->onChange(nullptr, current.get());
        } catch (...) {
            logStateFailure("listener.failed", *this, std::current_exception());
        }
    }
    return ProviderSubscription(record);
}

void Element::unsubscribe(ListenerRecord& record) {
    eraseOne(listeners_, &record);
    if (listeners_.empty() && dependents_.empty()) scheduleDisposeCheck();
}

void Element::keepSubscription(const ProviderSubscription& subscription) {
    subscriptions_.push_back(subscription);
}

void Element::onDispose(std::function<void()> callback) {
    onDispose_.push_back(std::move(callback));
}

void Element::scheduleDisposeCheck() {
    if (key_.def->disposal != Disposal::autoDispose || disposed_ || disposeCheckScheduled_) return;
    disposeCheckScheduled_ = true;
    // After the checkpoint: a listener added again meanwhile (even from a microtask) keeps the element.
    scheduleAfterMicrotasks([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self || self->disposed_) return;
        self->disposeCheckScheduled_ = false;
        if (!self->listeners_.empty() || !self->dependents_.empty()) return;
        // A drain inside its own build (an event sent synchronously outside any event): check again after.
        if (self->busy()) {
            self->disposeCheckAfterBusy_ = true;
            return;
        }
        self->container_->remove(*self);
    });
}

void Element::endBusy() {
    if (!disposeCheckAfterBusy_ || busy()) return;
    disposeCheckAfterBusy_ = false;
    scheduleDisposeCheck();
}

void Element::dispose() {
    if (disposed_) return;
    const auto self = shared_from_this();
    disposed_ = true;
    life_.end();
    teardown();
    for (const auto& listener : listeners_) listener->closed = true;
    listeners_.clear();
    for (const auto& edge : dependents_) edge->active = false;
    dependents_.clear();
    value_.reset();
    error_ = nullptr;
    auto controller = std::move(controller_);
    controller.reset();  // the controller's destructor runs after the onDispose callbacks
}

// Operations used by the templates.

const void* readValue(Element& element) {
    return element.read();
}
std::shared_ptr<const void> latestValue(const Element& element) {
    return element.latest();
}
void setValue(Element& element, std::shared_ptr<const void> value) {
    element.setValue(std::move(value));
}
std::shared_ptr<void>& controllerSlot(Element& element) {
    return element.controller();
}
void* readController(Element& element) {
    return element.readController();
}
const char* nameOf(const Element& element) {
    return element.name();
}
std::shared_ptr<Element> sharedOf(Element& element) {
    return element.shared_from_this();
}

Element& lookup(ContainerState& container, const ProviderBase& provider) {
    return container.lookup(provider);
}
Element& lookupFrom(Element& from, const ProviderBase& provider) {
    return from.container().lookup(provider);
}
Edge& addDependency(Element& dependent, Element& target) {
    return dependent.addDependency(target);
}
void completeDependency(Edge& edge, std::function<bool(const void*)> changed) {
    edge.dependent->completeDependency(edge, std::move(changed));
}
ProviderSubscription subscribe(Element& target, Listener listener, bool fireImmediately) {
    return target.subscribe(std::move(listener), fireImmediately);
}
void keepSubscription(Element& owner, const ProviderSubscription& subscription) {
    owner.keepSubscription(subscription);
}

}  // namespace talemo::state::detail

namespace talemo::state {

void ProviderSubscription::close() const {
    if (!record_ || record_->closed) return;
    record_->closed = true;
    if (const auto element = record_->element.lock()) element->unsubscribe(*record_);
}

bool ProviderSubscription::closed() const {
    return !record_ || record_->closed;
}

}  // namespace talemo::state
