#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>

#include "shared/widgets/kit/pending_host.h"

namespace talemo::invites {

// Opens the invite preview of the pending invite around a full account's shell (see `ui::PendingHost`);
// a preview closed by a join or a dismissal settles the stored invite.
class PendingInviteHost : public ui::PendingHost {
public:
    // Shows the invite preview of a code and completes when it is closed.
    using Open = std::function<QCoro::Task<>(QString code)>;

    PendingInviteHost(QWidget* child, Open open, QWidget* parent = nullptr);
};

}  // namespace talemo::invites
