#pragma once

#include <QString>

namespace talemo::logs {

// The text with credentials, safe data, secret and user-written fields, long opaque blobs, e-mail and IP
// addresses and home-folder user names replaced by short markers ("‹токен›", "‹скрыто›", …). Pure.
QString scrubLog(const QString& text);

}  // namespace talemo::logs
