#pragma once

// The settings' notifications section: system notifications on this machine (a local setting) and the
// account's per-kind notification preferences, which the server keeps and the preferences controller
// changes one kind at a time.

#include <utility>
#include <vector>

#include "core/contracts/notification.gen.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::notifications {
struct NotificationPrefsState;
}

namespace talemo::settings {

// The rows to show for a preferences record, in order; reactions only when the record has a value for it.
std::vector<std::pair<contracts::NotificationPrefKind, ui::AppIconName>> notificationPrefRowsFor(
    const contracts::NotificationPrefsPayload& prefs);
// The value a row shows (an absent reactions value counts as on).
bool notificationPrefValue(const contracts::NotificationPrefsPayload& prefs,
                           contracts::NotificationPrefKind kind);
const char* notificationPrefKindName(contracts::NotificationPrefKind kind);

class NotificationsSection : public ui::Screen {
public:
    explicit NotificationsSection(QWidget* parent = nullptr);

protected:
    void bind() override;
    void refresh() override;

private:
    void build();
    // The phone form: the note, the rows block with touch switches, the hint.
    void buildPhone();
    // One empty, zero-sized marker per row kind, named after the value shown.
    static QWidget* markersOf(const notifications::NotificationPrefsState& s);
    void flip(contracts::NotificationPrefKind kind, bool on);
    QString shape_;
};

QWidget* makeNotificationsSection(QWidget* parent);

}  // namespace talemo::settings
