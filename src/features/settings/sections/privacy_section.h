#pragma once

// The settings' privacy section: the level of every privacy field with the levels it allows, the exception
// lists of direct messages, calls and video calls while their level is not everyone, and the blocked users.
// It changes nothing itself: every change goes through the privacy controller, and a control shows the new
// value once the server's reply has replaced the state.

#include <QSet>
#include <QString>
#include <functional>
#include <vector>

#include "core/contracts/privacy.gen.h"
#include "core/contracts/user.gen.h"
#include "features/preferences/privacy/privacy_controller.h"
#include "features/settings/kit/settings_kit.h"
#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::ui {
class ChromeButton;
}

namespace talemo::friends {
struct FriendsState;
}

namespace talemo::settings {

// The fields in the order a layout shows them (desktop: search first; phone: friend requests first), leaving
// out `voice` and `links` while their levels are absent.
std::vector<preferences::PrivacySettingField> privacyFieldsShown(
    const contracts::PrivacySettingsPayload& settings, bool phone);
// The levels a field offers, in the order of its select.
std::vector<contracts::PrivacyLevel> privacyLevelsOffered(preferences::PrivacySettingField field);
// The exception scope of `dms`, `calls` and `videoCalls`; none for the other fields.
std::optional<contracts::PrivacyExceptionScope> privacyScopeOf(preferences::PrivacySettingField field);
const char* privacyLevelName(contracts::PrivacyLevel level);
const char* privacyScopeName(contracts::PrivacyExceptionScope scope);
// The users of a scope's exception list.
const json::List<contracts::UserPayload>& privacyExceptionsOf(
    const contracts::PrivacySettingsPayload& settings, contracts::PrivacyExceptionScope scope);

// Whom an exception picker offers: the direct-chat peers, then the friends (a friend already listed keeps
// the chat's place and takes the friends-list record), without the service's system account and the ids
// left out, and when the search text (trimmed, lower-cased) is not empty only those whose user name
// contains it.
std::vector<contracts::UserPayload> privacyExceptionCandidates(const friends::FriendsState& friends,
                                                               const QSet<QString>& leaveOut,
                                                               const QString& search);

class PrivacySettingsTab : public ui::Screen {
public:
    explicit PrivacySettingsTab(QWidget* parent = nullptr);
    // The controls whose request is running (their keys); they take no press until it ends.
    const QSet<QString>& busy() const { return busy_; }

protected:
    void bind() override;
    void refresh() override;

private:
    void build();
    // The phone form: level rows, the exceptions blocks, the blocked users in a card list.
    void buildPhone();
    // The level select of a field: a pick other than the shown level asks the controller for it.
    SettingsSelect* levelSelect(preferences::PrivacySettingField field, contracts::PrivacyLevel level,
                                SettingsSelectOptions look);
    // A field's row with its select, its value marker and, at nobody, its note; the level shown.
    contracts::PrivacyLevel addFieldRow(QVBoxLayout* column,
                                        const contracts::PrivacySettingsPayload& settings,
                                        preferences::PrivacySettingField field, bool phone);
    // The "x" that removes one exception (held while its request runs).
    ui::ChromeButton* removeExceptionButton(contracts::PrivacyExceptionScope scope, const QString& userId,
                                            int boxSize, int iconSize);
    void pickException(contracts::PrivacyExceptionScope scope);
    // Runs one controller call for the control `key`: the control is disabled while it runs, and a
    // failure is logged with `logArea` and told with "privacy.saveFailed".
    // `start` makes the request, only once the control is known not to be busy.
    void runFor(const QString& key, const QString& logArea, const std::function<QCoro::Task<>()>& start);

    QSet<QString> busy_;
    std::optional<preferences::PrivacyState> shownState_;
    QString shownBusy_;
};

QWidget* makePrivacySection(QWidget* parent);

}  // namespace talemo::settings
