#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/contracts/profile.gen.h"
#include "core/state/async_provider.h"

namespace talemo::i18n {
class Translator;
}

namespace talemo::accounts {

using contracts::ProfileLinkPayload;
using contracts::ProfileLinkService;

// The catalogue of the outside services a profile links to.
// The canonical handle of what the user typed or pasted: scheme, "www.", the service's own address
// prefix, YouTube's "@" and trailing slashes are dropped; a site address gets "https://".
QString normalizeHandle(ProfileLinkService service, const QString& text);
bool validHandle(ProfileLinkService service, const QString& handle);
// The address prefix (host and path start, without scheme); empty for a site.
QString startFor(ProfileLinkService service, const QString& handle);
// The address to open.
QString href(ProfileLinkService service, const QString& handle);
QString href(const ProfileLinkPayload& link);
// The shown name: fixed for the outside services, "profile.site" for a site.
QString serviceWords(const i18n::Translator& tr, ProfileLinkService service);
// The text shown for a link: a site without "https://" and one trailing "/"; "@" + handle for YouTube.
QString linkName(const ProfileLinkPayload& link);

// The service's own web hosts (lower case): the hosts of the web address and of the REST endpoint, each
// also with "www." in front.
QSet<QString> ownWebHosts();
// The user id of a profile link ("talemo://u/<id>", or "https://<own host>/u/<id>"); none otherwise.
std::optional<QString> profileIdFromHref(const QString& text);
// Up to 3 distinct user ids of profile links in a message, in order; links inside code are ignored.
QStringList profileIdsIn(const QString& text);
// Up to 3 codes that `codeOf` finds in the links of a message text, in order, each unlike the earlier ones
// under `sameCode`; links inside fenced blocks and code spans are ignored, and a text without "://" has none.
QStringList linkedCodesIn(const QString& text,
                          const std::function<std::optional<QString>(const QString&)>& codeOf,
                          Qt::CaseSensitivity sameCode = Qt::CaseSensitive);
// The user id of a launch argument: a profile link, or any address with a "user" query parameter.
std::optional<QString> profileIdFromLaunch(const std::optional<QString>& text);
// The web address of a user's profile.
QString profileUrl(const QString& userId);

// A user's public profile; null without a request when the server lacks the "profiles" feature. One
// cached entry per id, refetched only when invalidated.
extern const state::AsyncProviderFamily<std::optional<contracts::UserProfilePayload>, QString>
    userProfileProvider;

}  // namespace talemo::accounts
