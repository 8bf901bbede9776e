#pragma once

// What the client does with a user id or a profile link on screen: confirm and open an outside link, open
// a user's full profile, copy or share the web address of a profile, and fetch a profile ahead of showing
// it. Each takes the widget it acts from; the account graph comes from that widget's window (ui::Env).

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>

#include "core/contracts/profile.gen.h"
#include "core/contracts/user.gen.h"
#include "core/i18n/translator.h"
#include "core/state/provider.h"

class QWidget;

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::accounts {

// The confirmation before an outside address opens: true only when the user chose to open it (keys
// "external-link-cancel" and "external-link-open"; any other way of closing gives false).
QCoro::Task<bool> confirmExternalLink(QWidget* context, i18n::Translator tr, QString address);

// Confirms, then opens the link's address through the shared external opener. Never reports an error.
QCoro::Task<> openProfileLink(QWidget* context, contracts::ProfileLinkPayload link);

// How the full profile of a user is shown; completes when it is closed. The members subsystem overrides
// it with its full profile (the desktop dialog "full-profile", the phone person sheet); until then a small
// modal names the user and shows the profile's links.
using FullProfileShower =
    std::function<QCoro::Task<>(QWidget* context, contracts::ServerMemberPayload member)>;
extern const state::Provider<FullProfileShower> fullProfileShowerProvider;
// The members subsystem registers its full profile here at start-up; the provider hands it out.
void setFullProfileShower(FullProfileShower shower);

// Opens the full profile of any user id; a user who does not exist (or whose account is deleted) gives the
// toast "profile.notFound". Completes when the profile is closed or the failure shown.
QCoro::Task<> openProfileOf(QWidget* context, QString userId);

// Puts the web address of a user's profile on the clipboard, then confirms with a toast.
QCoro::Task<> copyProfileLink(QWidget* context, QString userId);

// The forward dialog of the conversations: sends a text, messages or a share address to chats the user
// picks; gives the number of chats that received it (0 when closed without sending).
struct ForwardRequest {
    QString text;
    QStringList messageIds;
    QString shareUrl;
};
using ForwardDialog = std::function<QCoro::Task<int>(QWidget* context, ForwardRequest request)>;
// The start-up's root graph gives the conversations' forward dialog; without it nothing is forwarded (0,
// logged).
extern const state::Provider<ForwardDialog> forwardDialogProvider;

// Sends the web address of a user's profile through the forward dialog: true when at least one chat got it.
QCoro::Task<bool> shareContact(QWidget* context, QString userId);

// Invalidates the cached profile of a user so that its watchers fetch it again.
void refreshProfile(state::ProviderContainer& graph, const QString& userId);

// Refreshes the cached profile and waits for it, at most `limit`; every failure is swallowed. Called before
// a profile card opens so that it usually opens with its links present.
inline constexpr std::chrono::milliseconds kPrefetchLimit{400};
QCoro::Task<> prefetchProfile(QWidget* context, QString userId,
                              std::chrono::milliseconds limit = kPrefetchLimit);

}  // namespace talemo::accounts
