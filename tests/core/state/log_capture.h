#pragma once

#include <QString>
#include <QStringList>

#include "core/logging/app_logger.h"

namespace talemo::test {

// Collects the messages logged on the root logger while it lives.
class LogCapture {
public:
    LogCapture() {
        id_ = logging::AppLogger::addListener(
            [this](const logging::LogRecord& r) { messages.push_back(r.message); });
    }
    ~LogCapture() { logging::AppLogger::removeListener(id_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool contains(const QString& part) const {
        for (const auto& m : messages)
            if (m.contains(part)) return true;
        return false;
    }

    QStringList messages;

private:
    std::uint64_t id_ = 0;
};

}  // namespace talemo::test
