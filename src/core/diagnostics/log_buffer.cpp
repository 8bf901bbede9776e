#include "core/diagnostics/log_buffer.h"

#include <deque>
#include <mutex>

namespace talemo::diagnostics {
namespace {

struct Buffer {
    std::mutex mutex;
    bool installed = false;
    std::deque<logging::LogRecord> records;
};

Buffer& buffer() {
    static Buffer* b = new Buffer;  // never destroyed: records may arrive during static teardown
    return *b;
}

}  // namespace

void LogBuffer::install() {
    auto& b = buffer();
    {
        std::lock_guard lock(b.mutex);
        if (b.installed) return;
        b.installed = true;
    }
    logging::AppLogger::addListener([](const logging::LogRecord& record) {
        auto& b = buffer();
        std::lock_guard lock(b.mutex);
        if (b.records.size() == kCapacity) b.records.pop_front();
        b.records.push_back(record);
    });
}

std::vector<logging::LogRecord> LogBuffer::records() {
    auto& b = buffer();
    std::lock_guard lock(b.mutex);
    return {b.records.begin(), b.records.end()};
}

QString LogBuffer::text() {
    QString out;
    for (const auto& record : records()) out += logging::formatRecord(record);
    return out;
}

}  // namespace talemo::diagnostics
