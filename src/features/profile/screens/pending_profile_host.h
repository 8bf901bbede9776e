#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "core/state/provider_subscription.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::profile {

// Wraps the signed-in application shell and opens the pending profile once the shell is up and the
// gateway is connected: after the first frame, whenever a profile becomes pending and whenever the
// gateway connects. One profile is on screen at a time; one that became pending meanwhile opens next.
// Its container is its window's: it starts watching once placed there.
class PendingProfileHost : public ui::Screen {
public:
    // `open` shows the profile of a user id and completes when it is closed (`openProfileOf` of the
    // members subsystem's full profile).
    using Open = std::function<QCoro::Task<>(QString userId)>;

    PendingProfileHost(QWidget* child, Open open, QWidget* parent = nullptr);
    ~PendingProfileHost() override;

    bool busy() const { return busy_; }

protected:
    void bind() override;
    void refresh() override {}

private:
    void tryShow();

    Open open_;
    bool busy_ = false;
    std::vector<state::ProviderSubscription> subscriptions_;
};

}  // namespace talemo::profile
