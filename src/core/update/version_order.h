#pragma once

#include <QString>

namespace talemo::update {

// The order of version texts: "v" dropped, build metadata after "+" ignored, numeric core parts (a part that
// is not a number counts as 0, a missing one as 0), then a pre-release part after "-" sorts before its
// release, its dotted identifiers compared as numbers or texts. -1, 0 or 1.
int compareVersions(const QString& a, const QString& b);
bool isNewerVersion(const QString& a, const QString& b);
// The version has a pre-release part.
bool isPrerelease(const QString& version);
// `current` is known and `candidate` is older.
bool isDowngrade(const QString& candidate, const QString& current);

}  // namespace talemo::update
