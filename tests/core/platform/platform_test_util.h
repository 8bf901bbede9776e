#pragma once

// Small helpers of the platform tests: whole-file reads and writes, and a scoped TALEMO_PROFILE.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace talemo::test {

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The file's bytes; empty when it cannot be read.
inline QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Sets TALEMO_PROFILE for its lifetime (a null value unsets it) and unsets it afterwards.
struct ProfileEnv {
    explicit ProfileEnv(const QByteArray& value) {
        if (value.isNull()) {
            qunsetenv("TALEMO_PROFILE");
        } else {
            qputenv("TALEMO_PROFILE", value);
        }
    }
    ~ProfileEnv() { qunsetenv("TALEMO_PROFILE"); }
    ProfileEnv(const ProfileEnv&) = delete;
    ProfileEnv& operator=(const ProfileEnv&) = delete;
};

}  // namespace talemo::test
