#pragma once

// Control blocks: named groups of control channels inside one category, which exist while a control
// channel carries the name in its `controlBlock`. And the name a copy of a control is offered.

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace talemo::contracts {
struct ServerDetailPayload;
}

namespace talemo::control {

// The distinct block names of the category (none: the channels without a category), in the order their
// first members take when the channels are sorted by position. Names compare exactly.
QStringList controlBlocksIn(const contracts::ServerDetailPayload* detail,
                            const std::optional<QString>& categoryId);

// The suggested name of a copy: a trailing run of digits counts up from its value plus one (any length;
// leading zeros dropped), a name without one gets " 2" and up; the first that is not taken. With a `limit`
// (characters), the name is cut before its number so that the whole fits, and the cut name must be free too.
QString nextControlName(const QString& name, const QSet<QString>& taken, int limit = 0);

// A run of decimal digits plus one ("0099" gives "100").
QString incrementedDigits(const QString& digits);

}  // namespace talemo::control
