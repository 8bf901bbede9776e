#pragma once

// The dialog that invites people into a server: it makes (or reuses) a week-long link at once, shows it with
// copy, and lists the user's direct-chat partners and friends, each with Send, which posts the link into
// their direct chat.

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/contracts/invite.gen.h"
#include "core/contracts/invite_link_settings.h"
#include "core/contracts/social.gen.h"
#include "core/contracts/user.gen.h"
#include "core/i18n/translator.h"
#include "features/preferences/local_nicknames.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/screen.h"

class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace talemo::ui {
class Layer;
class InputGroup;
class AppButton;
}  // namespace talemo::ui

namespace talemo::invites {

// The people to offer a link to, in order: the direct-chat partners in the list's order, then the friends
// by user name (lower case); each person once. Left out: the user, the server's members, the people the user
// blocked, system and deleted accounts and "Удалённый аккаунт". With a search text (trimmed, any case), only
// people whose user name, display name or own nickname contains it.
std::vector<contracts::UserPayload> inviteRecipients(const std::vector<contracts::DmPayload>& dms,
                                                     const std::vector<contracts::UserPayload>& friends,
                                                     const preferences::NicknameMap& nicknames,
                                                     const QSet<QString>& memberIds, const QString& search,
                                                     const std::optional<QString>& selfId,
                                                     const QSet<QString>& blockedIds = {});

// The line under a link: "invite.hint.never" or "invite.hint.expires", and "invite.hint.uses" with a limit.
QString inviteHintText(const i18n::Translator& tr, std::optional<double> expiryHours,
                       std::optional<std::int64_t> maxUses);
// A lifetime as offered: none "inviteNever"; 0.5, 1, 6, 12 and 24 hours their own texts; any other "7 days".
QString inviteExpiryLabel(const i18n::Translator& tr, std::optional<double> hours);
// A use limit as offered: none "inviteNoLimit", 1 "inviteUses1", else "inviteUsesN" with the count.
QString inviteUsesLabel(const i18n::Translator& tr, std::optional<std::int64_t> uses);

// The lifetimes a link is offered with (0.5, 1, 6, 12, 24 and 168 hours, then never: -1), as select
// options.
std::vector<ui::AppSelectOption> inviteLifetimeOptions(const i18n::Translator& tr);
// The use limits offered (none: -1, then 1, 5, 10, 25, 50, 100), only those above `used`, and `current`
// when it is not among them, in ascending order.
std::vector<ui::AppSelectOption> inviteUseLimitOptions(const i18n::Translator& tr, std::int64_t used = 0,
                                                       std::optional<std::int64_t> current = std::nullopt);

// Opens the dialog for a server (and a channel the link lands in, or "").
void showInviteDialog(QWidget* from, const QString& serverId, const QString& channelId);
// Makes showInviteDialog the shell's invite opener.
void registerInviteDialog();

class InviteDialog : public ui::Screen {
public:
    InviteDialog(const QWidget* context, ui::Layer& layer, QString serverId, QString channelId,
                 QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    static QCoro::Task<> create(QPointer<InviteDialog> self, contracts::InviteLinkSettings settings,
                                bool reuse);
    static QCoro::Task<> send(QPointer<InviteDialog> self, contracts::UserPayload person);
    // Makes a link with `settings` unless one is being made; the first link and its retry reuse one.
    void start(contracts::InviteLinkSettings settings, bool reuse);
    void copy();
    void fillLink();
    void fillPeople();
    void fillSettings();
    void showStep(bool settings);

    QPointer<ui::Layer> layer_;
    QString serverId_;
    QString channelId_;
    bool phone_ = false;
    QVBoxLayout* column_ = nullptr;
    QWidget* linkStep_ = nullptr;
    QWidget* settingsStep_ = nullptr;
    QVBoxLayout* settingsColumn_ = nullptr;
    ui::InputGroup* search_ = nullptr;
    QWidget* people_ = nullptr;
    QScrollArea* peopleScroll_ = nullptr;
    QVBoxLayout* peopleColumn_ = nullptr;
    QWidget* linkBox_ = nullptr;
    QVBoxLayout* linkColumn_ = nullptr;
    QWidget* copyButton_ = nullptr;
    QTimer* copiedTimer_ = nullptr;

    std::optional<contracts::InvitePayload> invite_;
    // The settings of the link on show, and those being chosen on the settings step.
    contracts::InviteLinkSettings applied_{.expiryHours = 168};
    contracts::InviteLinkSettings draft_{.expiryHours = 168};
    bool restrictToPeople_ = false;
    bool settingsOpen_ = false;
    bool creating_ = true;
    std::exception_ptr linkError_;
    std::optional<QString> settingsError_;
    bool copied_ = false;
    QSet<QString> sent_;
    QSet<QString> sending_;
    QString shownPeople_;
    QString shownLink_;
    QString shownSettings_;
};

}  // namespace talemo::invites
