#include "core/logging/app_logger.h"

#include <mutex>
#include <vector>

namespace talemo::logging {
namespace {

struct Registry {
    std::mutex mutex;
    Level level = Level::info;
    std::uint64_t nextId = 1;
    std::vector<std::pair<std::uint64_t, AppLogger::Listener>> listeners;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: logging works during static teardown
    return *r;
}

}  // namespace

const char* levelName(Level level) {
    switch (level) {
        case Level::fine:
            return "FINE";
        case Level::info:
            return "INFO";
        case Level::warning:
            return "WARNING";
        case Level::severe:
            return "SEVERE";
    }
    return "INFO";
}

void Logger::log(Level level, const QString& message, const QString& error, const QString& stack) const {
    if (static_cast<int>(level) < static_cast<int>(AppLogger::rootLevel())) return;
    AppLogger::publish(LogRecord{level, message, name_, QDateTime::currentDateTime(), error, stack});
}

const Logger& AppLogger::root() {
    static const Logger* logger = new Logger(QStringLiteral("talemo"));
    return *logger;
}

Level AppLogger::rootLevel() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.level;
}

void AppLogger::setRootLevel(Level level) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.level = level;
}

std::uint64_t AppLogger::addListener(Listener listener) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const auto id = r.nextId++;
    r.listeners.emplace_back(id, std::move(listener));
    return id;
}

void AppLogger::removeListener(std::uint64_t id) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.listeners, [id](const auto& entry) { return entry.first == id; });
}

void AppLogger::publish(const LogRecord& record) {
    std::vector<Listener> copy;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        copy.reserve(r.listeners.size());
        for (const auto& entry : r.listeners) copy.push_back(entry.second);
    }
    // Walk a copy: a listener may add or remove listeners while it runs.
    for (const auto& listener : copy) listener(record);
}

}  // namespace talemo::logging
