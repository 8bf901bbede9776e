#pragma once

// The settings' notifications and sessions sections, as dialogs until the settings screen holds them: the
// switches of the notification preferences (shared by the user's devices) and of system notifications on
// this machine; and the signed-in sessions with the one a sign-in notice points to marked.

#include <QString>
#include <optional>

class QWidget;

namespace talemo::state {
class ProviderContainer;
}  // namespace talemo::state

namespace talemo::notifications {

void openNotificationSettings(QWidget* from);
// Marks the session of sessionsHighlightProvider (taking it) for a few seconds, or says it is gone.
void openSessionsSettings(QWidget* from);
// The "not me" of a sign-in notice: points the sessions at that session (none: nothing marked) and opens
// them.
void openSessionsAt(QWidget* from, state::ProviderContainer& graph, const std::optional<QString>& sessionId);

}  // namespace talemo::notifications
