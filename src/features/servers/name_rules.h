#pragma once

// The rules the server and channel dialogs apply to typed names, and the error keys of icon uploads.

#include <QString>
#include <exception>

namespace talemo::servers {

inline constexpr int kServerNameLimit = 100;  // code points
inline constexpr int kChannelNameLimit = 15;  // user-perceived characters

// Text channels have untitled names (lower case, words joined by hyphens); every other type keeps case
// and spaces.
bool titledChannelName(const QString& type);
// The name to send for a typed channel name.
QString normalizeChannelName(const QString& text, bool titled);
// The channel name field's text after each edit.
QString editChannelName(const QString& text, bool titled);
// The first `count` user-perceived characters of `text`.
QString firstGraphemes(const QString& text, int count);

// White-space runs become one space; the ends are trimmed.
QString normalizeServerName(const QString& text);
bool serverNameTooLong(const QString& name);
bool isServerNameTooLongError(const std::exception_ptr& error);

// "avatar.error.<code>" for the known upload refusals, "avatar.uploadFailed" otherwise.
QString avatarErrorKey(const QString& code);

}  // namespace talemo::servers
