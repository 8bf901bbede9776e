#pragma once

// The frame's interface-scale wrapper: it follows the settings' interface scale of its account's container
// and applies it, live, to the window it sits in while it is the view on screen. The window keeps its size
// on the screen; the content inside is laid out in fewer (or more) logical pixels and drawn scaled.

#include <QWidget>

#include "core/state/provider_subscription.h"

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::app {

class UiScaleScope : public QWidget {
public:
    UiScaleScope(state::ProviderContainer& graph, QWidget* child);
    ~UiScaleScope() override;

protected:
    bool event(QEvent* event) override;

private:
    void apply();

    state::ProviderContainer& graph_;
    state::ProviderSubscription scale_;
};

}  // namespace talemo::app
