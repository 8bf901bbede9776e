#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/logging/app_logger.h"

namespace talemo::test {

// Collects the root logger's records while it lives.
class LogCapture {
public:
    LogCapture() {
        id_ = logging::AppLogger::addListener([this](const logging::LogRecord& r) { records.push_back(r); });
    }
    ~LogCapture() { logging::AppLogger::removeListener(id_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Messages that contain `part`, in order.
    QStringList matching(const QString& part) const {
        QStringList out;
        for (const auto& r : records) {
            if (r.message.contains(part)) out << r.message;
        }
        return out;
    }
    bool contains(const QString& part) const { return !matching(part).isEmpty(); }
    bool has(const QString& message) const { return find(message).has_value(); }
    std::optional<logging::LogRecord> find(const QString& message) const {
        for (const auto& r : records) {
            if (r.message == message) return r;
        }
        return std::nullopt;
    }
    void clear() { records.clear(); }

    std::vector<logging::LogRecord> records;

private:
    std::uint64_t id_ = 0;
};

}  // namespace talemo::test
