#pragma once

// The process's own figures as the start-up benchmark reads them, header-only (QtCore alone) for the host
// program and the benchmark's plain window.

#include <QByteArray>
#include <QFile>
#include <QSet>

namespace talemo::platform {

// VmRSS of /proc/self/status in kB; 0 when it cannot be read.
inline long residentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// The shared objects mapped into the process: the distinct files of /proc/self/maps named *.so*.
inline int sharedObjectCount() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return 0;
    QSet<QByteArray> files;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash < 0) continue;
        const QByteArray path = line.mid(slash);
        if (path.contains(".so")) files.insert(path);
    }
    return int(files.size());
}

}  // namespace talemo::platform
