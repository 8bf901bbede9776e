#pragma once

#include <QString>

namespace talemo::media {

// Whether `address` begins with a scheme other than http and https ("file:", "data:", "ftp:", in any letter
// case): such an address names nothing of the server and is never joined to an endpoint nor fetched.
bool hasForeignScheme(const QString& address);

// An absolute address for a media path of the server: an address that starts with "http://" or "https://"
// (in any letter case) is returned unchanged, an address of another scheme (hasForeignScheme) gives an empty
// string, anything else is joined to the origin of the REST endpoint, with a "/" between them unless it
// starts with one.
QString resolveApiUrl(const QString& address);

}  // namespace talemo::media
