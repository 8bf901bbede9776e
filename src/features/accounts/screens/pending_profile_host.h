#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>

#include "shared/widgets/kit/pending_host.h"

namespace talemo::accounts {

// Opens the pending profile around the signed-in shell (see `ui::PendingHost`).
class PendingProfileHost : public ui::PendingHost {
public:
    // `open` shows the profile of a user id and completes when it is closed (`openProfileOf` of the
    // members subsystem's full profile).
    using Open = std::function<QCoro::Task<>(QString userId)>;

    PendingProfileHost(QWidget* child, Open open, QWidget* parent = nullptr);
};

}  // namespace talemo::accounts
