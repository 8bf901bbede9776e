#include "core/platform/lazy_library.h"

#include <dlfcn.h>

#include <QElapsedTimer>

#include "core/logging/app_logger.h"
#include "core/state/worker.h"

namespace talemo::platform {

namespace {

std::mutex reporterLock;

LazyLibrary::MissingReporter& missingReporter() {
    static LazyLibrary::MissingReporter* reporter = new LazyLibrary::MissingReporter;  // for the process
    return *reporter;
}

}  // namespace

LazyLibrary::LazyLibrary(const char* name, const char* file) : name_(name), file_(file) {}

void LazyLibrary::setMissingReporter(MissingReporter reporter) {
    std::lock_guard hold(reporterLock);
    missingReporter() = std::move(reporter);
}

QString LazyLibrary::file() const {
    {
        std::lock_guard hold(lock_);
        if (!testFile_.isEmpty()) return testFile_;
    }
    const QString variable = QStringLiteral("TALEMO_LIBRARY_") + QString::fromLatin1(name_).toUpper();
    const QString chosen = qEnvironmentVariable(variable.toLatin1().constData());
    return chosen.isEmpty() ? QString::fromLatin1(file_) : chosen;
}

bool LazyLibrary::load() {
    const State now = state_.load(std::memory_order_acquire);
    if (now != State::untried) return now == State::open;
    const QString path = file();
    std::unique_lock hold(lock_);
    if (state_.load(std::memory_order_relaxed) != State::untried) return loaded();
    QElapsedTimer elapsed;
    elapsed.start();
    // Its symbols stay out of the global scope: the client reaches them only through `symbol`.
    void* handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error_ = QStringLiteral("the library %1 is missing (%2)")
                     .arg(path, why ? QString::fromLocal8Bit(why) : QStringLiteral("not found"));
        state_.store(State::failed, std::memory_order_release);
        logging::AppLogger::root().warning(
            QStringLiteral("library.load.failed %1: %2").arg(QString::fromLatin1(name_), error_));
        const QString text = error_;
        hold.unlock();
        MissingReporter reporter;
        {
            std::lock_guard holdReporter(reporterLock);
            reporter = missingReporter();
        }
        if (reporter) reporter(path, text);
        return false;
    }
    handle_ = handle;
    everOpened_.store(handle, std::memory_order_release);
    state_.store(State::open, std::memory_order_release);
    logging::AppLogger::root().info(QStringLiteral("library.loaded %1 file=%2 ms=%3")
                                        .arg(QString::fromLatin1(name_), path)
                                        .arg(elapsed.elapsed()));
    return true;
}

QCoro::Task<bool> LazyLibrary::loadInWorker() {
    const State now = state_.load(std::memory_order_acquire);
    if (now != State::untried) co_return now == State::open;
    auto loading = state::runInWorker([this] { return load(); });
    co_return co_await std::move(loading);
}

void* LazyLibrary::symbol(const char* name) {
    if (!load()) return nullptr;
    void* handle = nullptr;
    {
        std::lock_guard hold(lock_);
        handle = handle_;
    }
    return handle ? dlsym(handle, name) : nullptr;
}

void* LazyLibrary::symbolOfAnyLoad(const char* name) {
    if (void* opened = everOpened_.load(std::memory_order_acquire)) return dlsym(opened, name);
    return symbol(name);
}

QString LazyLibrary::missingText() const {
    std::lock_guard hold(lock_);
    return error_;
}

void LazyLibrary::setFileForTests(const QString& file) {
    std::lock_guard hold(lock_);
    testFile_ = file;
}

void LazyLibrary::resetForTests() {
    std::lock_guard hold(lock_);
    handle_ = nullptr;  // a library once open stays mapped: players made from it may still run (everOpened_)
    error_.clear();
    state_.store(State::untried, std::memory_order_release);
}

}  // namespace talemo::platform
