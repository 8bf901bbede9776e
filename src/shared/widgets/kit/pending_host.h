#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "core/state/provider_subscription.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::ui {

// Wraps the signed-in application shell and opens what a link left pending once the shell is up and the
// gateway is connected: after the first frame, whenever something becomes pending and whenever the gateway
// connects. One is on screen at a time; one that became pending meanwhile opens next. Its container is its
// window's: it starts watching once placed there.
class PendingHost : public Screen {
public:
    struct Pending {
        // Listens to the pending value; `arrived` is called whenever one becomes pending.
        std::function<state::ProviderSubscription(state::ProviderContainer&, std::function<void()> arrived)>
            watch;
        // Takes the pending value out of memory; none when nothing is pending.
        std::function<std::optional<QString>(state::ProviderContainer&)> take;
        // Shows a taken value and completes when what it showed is closed.
        std::function<QCoro::Task<>(QString)> open;
        // Called after what `open` showed was closed by the user (not when the program quits meanwhile).
        std::function<void(state::ProviderContainer&, const QString&)> closed;
        // The log line of a failed `open`.
        QString logLine;
    };

    PendingHost(QWidget* child, Pending pending, QWidget* parent = nullptr);
    ~PendingHost() override;

    bool busy() const { return busy_; }

protected:
    void bind() override;
    void refresh() override {}

private:
    void tryShow();

    Pending pending_;
    bool busy_ = false;
    bool quitting_ = false;
    std::vector<state::ProviderSubscription> subscriptions_;
};

}  // namespace talemo::ui
