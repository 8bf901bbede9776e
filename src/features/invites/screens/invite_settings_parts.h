#pragma once

// What the settings of a new link and the edit form of an invite share: the roles a link may give, the
// lifetime an existing invite is shown with, and the small widgets both are made of (a switch row, a pick
// chip, the back arrow, the phone title block).

#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/contracts/invite_link_settings.h"
#include "core/contracts/server.gen.h"
#include "core/contracts/user.gen.h"
#include "core/i18n/translator.h"
#include "features/preferences/local_nicknames.h"
#include "shared/widgets/chrome_button.h"

class QVBoxLayout;
class QWidget;

namespace talemo::ui {
class AppIcon;
class ClassicSwitch;
class TextBox;
}  // namespace talemo::ui

namespace talemo::invites {

// The roles a link may give: none without the server's detail or without "manage_roles"; else the roles
// below the user's highest one (the owner stands above all), highest first, that grant only basic rights.
std::vector<contracts::RolePayload> offeredInviteRoles(const contracts::ServerDetailPayload* detail,
                                                       const std::optional<QString>& selfId);

// The lifetime option an invite of `maxAgeSeconds` is shown with: none for an endless one, else the first
// of 0.5, 1, 6, 12, 24 and 168 hours that lasts at least as long (168 for anything longer).
std::optional<double> inviteExpiryOption(std::optional<std::int64_t> maxAgeSeconds);

// A row of a title, a hint under it and a switch; a tap anywhere flips it. Without an action it is inert
// and drawn at 45 %.
class InviteToggleRow : public ui::ChromeButton {
public:
    InviteToggleRow(const QString& title, const QString& hint, bool value, std::function<void(bool)> onChange,
                    QWidget* parent = nullptr);
};

// A chip to pick (a role, a person): selected it shows a check and the highlight ink on a 10 % accent
// tint inside an accent border; else the colour's dot (when given; an invalid colour draws the faint ink)
// and the plain label inside a line.
class InvitePickChip : public ui::ChromeButton {
public:
    InvitePickChip(const QString& label, bool selected, std::function<void()> onTap,
                   std::optional<QColor> colour = std::nullopt, QWidget* parent = nullptr);
};

// The left arrow of 18 in a 36 box (32 with `box`), its text as the tooltip.
ui::ChromeButton* makeInviteBackButton(const QString& tooltip, std::function<void()> onTap, int box = 36);

// The phone title block: the title (18, w500, up to two lines, "modal-title") and the subtitle under it.
QWidget* makeInviteSheetTitle(const QString& title, const QString& subtitle = {});

// The settings of a new link, over the state its dialog keeps: every change goes through `onChange`.
struct InviteSettingsInputs {
    contracts::InviteLinkSettings draft;
    bool restrictToPeople = false;
    bool creating = false;
    std::optional<QString> error;
    const contracts::ServerDetailPayload* detail = nullptr;  // the server's detail when on screen
    QString serverName;
    std::optional<contracts::ChannelPayload> channel;
    std::optional<QString> selfId;
    std::vector<contracts::UserPayload> friends;
    preferences::NicknameMap nicknames;
    bool phone = false;
};
struct InviteSettingsActions {
    std::function<void(contracts::InviteLinkSettings, bool restrictToPeople)> onChange;
    // The settings to make the new link with (roles no longer offered and unchosen people left out).
    std::function<void(contracts::InviteLinkSettings)> onCreate;
    std::function<void()> onBack;
};
// The subtitle of the step: the server's name, and " · " and the channel ("#" before a text channel's).
QString inviteSettingsSubtitle(const QString& serverName,
                               const std::optional<contracts::ChannelPayload>& channel);
// Fills `into` with the step (head, choices, error, buttons).
void fillInviteSettingsStep(QVBoxLayout* into, const i18n::Translator& tr, const InviteSettingsInputs& in,
                            const InviteSettingsActions& act);
// The settings a creation sends: the chosen roles that are still offered; the people only while the
// switch is on.
contracts::InviteLinkSettings inviteSettingsToSend(const InviteSettingsInputs& in);

}  // namespace talemo::invites
