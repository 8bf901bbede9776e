#pragma once

#include <QByteArray>
#include <QString>

namespace talemo::platform {

// The outcome of reading a stored value: its bytes, "absent" (nothing stored) apart from "could not read".
struct ReadResult {
    enum class Status { ok, absent, failed };
    Status status = Status::absent;
    QByteArray data;
    QString error;  // set when failed

    bool ok() const { return status == Status::ok; }
    bool absent() const { return status == Status::absent; }
    bool failed() const { return status == Status::failed; }
};

}  // namespace talemo::platform
