#pragma once

// The full profile: the large profile dialog of a person (banner, avatar and name, status, the action row,
// and the tabs profile, mutual servers and mutual friends), opened from the profile card, from a mutual
// friend and from every place that opens a user's profile.

#include <QCoroTask>

#include "core/contracts/user.gen.h"

class QWidget;

namespace talemo::members {

// Opens the dialog on the window of `context` (route "full-profile-route"); completes when it closes.
QCoro::Task<> showFullProfile(QWidget* context, contracts::ServerMemberPayload member);

}  // namespace talemo::members
