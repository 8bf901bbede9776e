#include "core/platform/system_share.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <coroutine>
#include <exception>
#include <utility>

#include "core/platform/one_shot.h"

namespace talemo::platform {
namespace {

QCoro::Task<> clipboardShare(ShareParameters parameters) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const auto& f : parameters.files) urls << QUrl::fromLocalFile(f);
    if (!urls.isEmpty()) mime->setUrls(urls);
    if (!parameters.text.isEmpty()) mime->setText(parameters.text);
    QGuiApplication::clipboard()->setMimeData(mime);
    co_return;
}

// A one-shot signal: opened once; tells its hook (a waiter elsewhere) when it opens.
struct Gate {
    bool opened = false;
    std::function<void()> onOpen;
    void open() {
        if (opened) return;
        opened = true;
        if (onOpen) std::exchange(onOpen, {})();
    }
};

// Waits until `gate` opens or `limit` passes; true when it opened.
QCoro::Task<bool> waitFor(std::shared_ptr<Gate> gate, std::chrono::milliseconds limit) {
    if (gate->opened) co_return true;
    auto race = std::make_shared<OneShot<bool>>();
    gate->onOpen = [race] { race->fill(true); };
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [race] { race->fill(false); });
    timer.start(limit);
    auto awaiter = OneShot<bool>::wait(race);
    co_await awaiter;
    gate->onOpen = {};
    co_return gate->opened;
}

}  // namespace

SystemShare::SystemShare(ShareFunction share, std::chrono::milliseconds holdLimit)
    : share_(share ? std::move(share) : ShareFunction(&clipboardShare)), holdLimit_(holdLimit) {}

void SystemShare::setBusy(bool value) {
    if (busy_ == value) return;
    busy_ = value;
    busyChanges_.add(value);
}

void SystemShare::release(std::uint64_t generation) {
    if (generation_ == generation) setBusy(false);
}

QCoro::Task<bool> SystemShare::run(std::function<QCoro::Task<>()> action) {
    if (busy_) co_return false;
    const std::uint64_t g = ++generation_;
    setBusy(true);
    std::weak_ptr<const char> alive = alive_;
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [this, alive, g, timer] {
        if (!alive.expired()) release(g);
        timer->deleteLater();
    });
    timer->start(holdLimit_);
    QPointer<QTimer> held(timer);
    std::exception_ptr failure;
    try {
        auto task = action();
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (held) held->deleteLater();
    if (alive.expired()) {
        if (failure) std::rethrow_exception(failure);
        co_return true;
    }
    release(g);
    if (failure) std::rethrow_exception(failure);
    co_return true;
}

QCoro::Task<bool> SystemShare::share(std::function<std::optional<ShareParameters>()> build) {
    ShareFunction shareFn = share_;
    auto action = [build = std::move(build), shareFn]() -> QCoro::Task<> {
        auto parameters = build ? build() : std::nullopt;
        if (parameters) {
            auto task = shareFn(std::move(*parameters));
            co_await std::move(task);
        }
    };
    return run(action);
}

QCoro::Task<bool> SystemShare::runOver(std::function<QCoro::Task<>()> action) {
    auto outer = [action = std::move(action)]() -> QCoro::Task<> {
        auto inactive = std::make_shared<Gate>();
        auto resumed = std::make_shared<Gate>();
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        QMetaObject::Connection link;
        if (app) {
            link = QObject::connect(app, &QGuiApplication::applicationStateChanged,
                                    [inactive, resumed](Qt::ApplicationState s) {
                                        if (s != Qt::ApplicationActive) {
                                            inactive->open();
                                        } else if (inactive->opened) {
                                            resumed->open();
                                        }
                                    });
        }
        std::exception_ptr failure;
        try {
            auto task = action();
            co_await std::move(task);
            auto leaving = waitFor(inactive, kLeaveWait);
            const bool left = co_await std::move(leaving);
            if (left) {
                auto back = waitFor(resumed, kHoldLimit);
                co_await std::move(back);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        QObject::disconnect(link);
        if (failure) std::rethrow_exception(failure);
    };
    return run(outer);
}

const state::Provider<std::shared_ptr<SystemShare>> systemShareProvider(
    "systemShareProvider", [](state::Ref&) { return std::make_shared<SystemShare>(); });

void openFolder(const QString& path) {
    folderOpener(QUrl::fromLocalFile(path));
}

void openContainingFolder(const QString& filePath) {
    openFolder(QFileInfo(filePath).absolutePath());
}

state::Plug<void(const QUrl& url)> folderOpener([](const QUrl& url) { QDesktopServices::openUrl(url); });

}  // namespace talemo::platform
