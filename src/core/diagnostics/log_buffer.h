#pragma once

#include <QString>
#include <cstddef>
#include <vector>

#include "core/logging/app_logger.h"

namespace talemo::diagnostics {

// The last records of the root stream, kept in memory for the log viewer and log bundles (also when the
// log file could not be opened).
class LogBuffer {
public:
    static constexpr std::size_t kCapacity = 4000;

    // The first call subscribes the buffer to the root stream; later calls do nothing.
    static void install();
    // The kept records, oldest first.
    static std::vector<logging::LogRecord> records();
    // The kept records in the log file's line format.
    static QString text();
};

}  // namespace talemo::diagnostics
