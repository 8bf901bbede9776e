#pragma once

// The settings' notifications and sessions sections, in the settings screen: the
// switches of the notification preferences (shared by the user's devices) and of system notifications on
// this machine; and the signed-in sessions with the one a sign-in notice points to marked.

#include <QString>
#include <optional>

class QWidget;

namespace talemo::state {
class ProviderContainer;
}  // namespace talemo::state

namespace talemo::notifications {

// The bodies of the settings' notifications and sessions sections; the sessions mark the session of
// sessionsHighlightProvider (taking it) for a few seconds, or say it is gone.
QWidget* makeNotificationSettingsSection(QWidget* parent);
QWidget* makeSessionsSection(QWidget* parent);

}  // namespace talemo::notifications
