#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace talemo::logs {

using ZipEntries = std::vector<std::pair<QString, QByteArray>>;

// A zip archive of the entries, in order, each deflated, names in UTF-8.
QByteArray zipEntries(const ZipEntries& entries);
// The entries of an archive made by zipEntries (stored or deflated members); none when it does not read.
std::optional<ZipEntries> unzipEntries(const QByteArray& archive);

}  // namespace talemo::logs
