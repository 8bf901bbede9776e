#pragma once

#include <QString>

namespace talemo::media {

// An absolute address for a media path of the server: an address that starts with "http://" or "https://"
// (in any letter case) is returned unchanged, anything else is joined to the origin of the REST endpoint,
// with a "/" between them unless it starts with one.
QString resolveApiUrl(const QString& address);

}  // namespace talemo::media
