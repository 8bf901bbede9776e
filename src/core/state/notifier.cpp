#include "core/state/notifier.h"

#include <stdexcept>
#include <string>

#include "core/state/provider_element.h"

namespace talemo::state::detail {

NotifierCore::NotifierCore() = default;
NotifierCore::~NotifierCore() = default;

bool NotifierCore::mounted() const {
    return ref_ && ref_->mounted();
}

AliveToken NotifierCore::aliveToken() const {
    return ref_ ? ref_->aliveToken() : AliveToken();
}

const Ref& NotifierCore::ref() const {
    if (!ref_) throw std::logic_error("state: controller used outside its provider");
    return *ref_;
}

const void* NotifierCore::stateValue() const {
    if (!mounted()) throw std::logic_error("state: controller used outside its provider");
    const auto& value = element_->latest();
    if (!value)
        throw std::logic_error(std::string("state: ") + element_->name() + ": no state (read before build)");
    return value.get();
}

void NotifierCore::setStateValue(std::shared_ptr<const void> value) {
    if (!element_) throw std::logic_error("state: controller used outside its provider");
    element_->setValue(std::move(value));
}

void attachNotifier(NotifierCore& notifier, Element& element) {
    notifier.element_ = &element;
    notifier.ref_.emplace(element.shared_from_this(), element.lifeToken());
}

}  // namespace talemo::state::detail
