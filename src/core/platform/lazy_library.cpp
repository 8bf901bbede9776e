#include "core/platform/lazy_library.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include <QElapsedTimer>

#include "core/logging/app_logger.h"
#include "core/platform/file_pages.h"
#include "core/state/worker.h"

namespace talemo::platform {

namespace {

std::mutex reporterLock;

LazyLibrary::MissingReporter& missingReporter() {
    static LazyLibrary::MissingReporter* reporter = new LazyLibrary::MissingReporter;  // for the process
    return *reporter;
}

// The files the process has mapped as shared objects now.
std::vector<std::string> loadedObjects() {
    std::vector<std::string> files;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            if (info->dlpi_name && info->dlpi_name[0])
                static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
            return 0;
        },
        &files);
    std::sort(files.begin(), files.end());
    return files;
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
    const std::vector<std::string> before = loadedObjects();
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
    // The files as the kernel names their mappings (links resolved). A load of a library this process
    // mapped before (after a test's reset) maps nothing new and keeps the files of that load.
    const std::vector<std::string> after = loadedObjects();
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    if (!added.empty()) {
        files_.clear();
        for (const std::string& file : added) {
            char* real = realpath(file.c_str(), nullptr);
            files_.emplace_back(real ? real : file.c_str());
            std::free(real);
        }
        std::sort(files_.begin(), files_.end());
    }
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

LazyLibrary::Residence LazyLibrary::residence() const {
    std::vector<std::string> files;
    {
        std::lock_guard hold(lock_);
        files = files_;
    }
    if (files.empty()) return {};
    const FileResidence held = fileResidence(files);
    return {held.resident, held.releasable};
}

std::size_t LazyLibrary::releasePages() {
    std::vector<std::string> files;
    {
        std::lock_guard hold(lock_);
        if (state_.load(std::memory_order_relaxed) != State::open) return 0;
        files = files_;
    }
    if (files.empty()) return 0;
    const std::size_t released = releaseFilePages(files);
    logging::AppLogger::root().info(QStringLiteral("library.pages.released %1 files=%2 kib=%3")
                                        .arg(QString::fromLatin1(name_))
                                        .arg(files.size())
                                        .arg(released / 1024));
    return released;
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
