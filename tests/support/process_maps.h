#pragma once

#include <QFile>

namespace talemo::test {

// Whether this process has mapped a file whose path contains `file` ("libmpv.so"): what a test of the
// libraries opened on their first use asks.
inline bool processMapped(const char* file) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(file);
}

}  // namespace talemo::test
