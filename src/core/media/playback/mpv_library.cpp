// The functions of libmpv that the client calls, defined here and forwarded to the library once it is open,
// so that the client's library does not name libmpv as needed and its two hundred dependencies are mapped
// only when the first player is made.
#include "core/media/playback/mpv_library.h"

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/stream_cb.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <atomic>

#include "core/platform/lazy_library.h"
#include "core/state/named_pool.h"

namespace talemo::media {

platform::LazyLibrary& mpvLibrary() {
    static platform::LazyLibrary* library =
        new platform::LazyLibrary("mpv", "libmpv.so.2");  // for the process
    return *library;
}

QCoro::Task<bool> loadMpvInWorker() {
    return mpvLibrary().loadInWorker();
}

bool mpvLoaded() {
    return mpvLibrary().loaded();
}

QString mpvMissingText() {
    return mpvLibrary().missingText();
}

namespace {

// Players alive now (made by mpv_create, not yet ended by mpv_terminate_destroy), and a count of the times
// the last one ended: a release waits for the ending it was planned for to be still the last.
std::atomic<int> livePlayers{0};
std::atomic<unsigned> endings{0};
std::atomic<int> releaseDelayMs{2'000};

void playerMade() {
    livePlayers.fetch_add(1, std::memory_order_acq_rel);
    endings.fetch_add(1, std::memory_order_acq_rel);  // a release planned before is off
}

// Once no player has lived for the delay, the library's tree gives its code pages back (26 to 38 MB once a
// video has played); the next player reads them back from the files as it runs (from the system's file
// cache: a few milliseconds on the worker that makes it). The delay is short: a user who leaves the chat
// for a call is in the call within seconds, and the call is where the memory is needed.
void playerEnded() {
    if (livePlayers.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    const unsigned ending = endings.fetch_add(1, std::memory_order_acq_rel) + 1;
    QPointer<QCoreApplication> app = QCoreApplication::instance();
    if (!app) return;
    // Ended on a worker: the timer is started on the application's thread.
    QMetaObject::invokeMethod(
        app,
        [app, ending] {
            QTimer::singleShot(releaseDelayMs.load(std::memory_order_relaxed), app, [ending] {
                if (endings.load(std::memory_order_acquire) != ending) return;
                state::workerPool().start([ending] {
                    if (endings.load(std::memory_order_acquire) != ending) return;
                    mpvLibrary().releasePages();
                });
            });
        },
        Qt::QueuedConnection);
}

// The library's function, found once: the library is never closed, so a function found stays valid.
// libmpv's own threads call its public functions through these too (their references resolve to the
// definitions below), so they keep answering from the library as it was opened.
template <typename F>
F mpvFunction(const char* name, std::atomic<void*>& found) {
    void* fn = found.load(std::memory_order_acquire);
    if (!fn) {
        fn = mpvLibrary().symbolOfAnyLoad(name);
        if (fn) found.store(fn, std::memory_order_release);
    }
    return reinterpret_cast<F>(fn);
}

}  // namespace

void setMpvReleaseDelayForTests(std::chrono::milliseconds delay) {
    releaseDelayMs.store(static_cast<int>(delay.count()), std::memory_order_relaxed);
}

}  // namespace talemo::media

using talemo::media::mpvFunction;

// Each forwarder: the library's function when it is open, else the failure its callers already handle.
#define TALEMO_MPV_FORWARD(ret, name, params, args, otherwise)           \
    extern "C" ret name params {                                         \
        using Fn = ret(*) params;                                        \
        static std::atomic<void*> found{nullptr};                        \
        if (const Fn fn = mpvFunction<Fn>(#name, found)) return fn args; \
        return otherwise;                                                \
    }
#define TALEMO_MPV_FORWARD_VOID(name, params, args)               \
    extern "C" void name params {                                 \
        using Fn = void(*) params;                                \
        static std::atomic<void*> found{nullptr};                 \
        if (const Fn fn = mpvFunction<Fn>(#name, found)) fn args; \
    }

// A new player only from a library that is open now: after a failed load none is made.
extern "C" mpv_handle* mpv_create(void) {
    if (!talemo::media::mpvLibrary().load()) return nullptr;
    using Fn = mpv_handle* (*)(void);
    static std::atomic<void*> found{nullptr};
    const Fn fn = mpvFunction<Fn>("mpv_create", found);
    mpv_handle* made = fn ? fn() : nullptr;
    if (made) talemo::media::playerMade();
    return made;
}

extern "C" void mpv_terminate_destroy(mpv_handle* ctx) {
    using Fn = void (*)(mpv_handle*);
    static std::atomic<void*> found{nullptr};
    const Fn fn = mpvFunction<Fn>("mpv_terminate_destroy", found);
    if (!fn || !ctx) return;
    fn(ctx);
    talemo::media::playerEnded();
}

TALEMO_MPV_FORWARD(int, mpv_initialize, (mpv_handle * ctx), (ctx), MPV_ERROR_UNINITIALIZED)
TALEMO_MPV_FORWARD(const char*, mpv_error_string, (int error), (error), "the playback library is missing")
TALEMO_MPV_FORWARD_VOID(mpv_free, (void* data), (data))
TALEMO_MPV_FORWARD_VOID(mpv_free_node_contents, (mpv_node * node), (node))
TALEMO_MPV_FORWARD(int, mpv_set_option_string, (mpv_handle * ctx, const char* name, const char* data),
                   (ctx, name, data), MPV_ERROR_UNINITIALIZED)
TALEMO_MPV_FORWARD(int, mpv_command, (mpv_handle * ctx, const char** args), (ctx, args),
                   MPV_ERROR_UNINITIALIZED)
TALEMO_MPV_FORWARD(int, mpv_command_async, (mpv_handle * ctx, uint64_t reply_userdata, const char** args),
                   (ctx, reply_userdata, args), MPV_ERROR_UNINITIALIZED)
TALEMO_MPV_FORWARD(int, mpv_command_ret, (mpv_handle * ctx, const char** args, mpv_node* result),
                   (ctx, args, result), MPV_ERROR_UNINITIALIZED)
TALEMO_MPV_FORWARD(int, mpv_set_property, (mpv_handle * ctx, const char* name, mpv_format format, void* data),
                   (ctx, name, format, data), MPV_ERROR_UNINITIALIZED)
TALEMO_MPV_FORWARD(int, mpv_set_property_async,
                   (mpv_handle * ctx, uint64_t reply_userdata, const char* name, mpv_format format,
                    void* data),
                   (ctx, reply_userdata, name, format, data), MPV_ERROR_UNINITIALIZED)
TALEMO_MPV_FORWARD(int, mpv_set_property_string, (mpv_handle * ctx, const char* name, const char* data),
                   (ctx, name, data), MPV_ERROR_UNINITIALIZED)
TALEMO_MPV_FORWARD(int, mpv_get_property, (mpv_handle * ctx, const char* name, mpv_format format, void* data),
                   (ctx, name, format, data), MPV_ERROR_UNINITIALIZED)
TALEMO_MPV_FORWARD(char*, mpv_get_property_string, (mpv_handle * ctx, const char* name), (ctx, name), nullptr)
TALEMO_MPV_FORWARD(int, mpv_observe_property,
                   (mpv_handle * mpv, uint64_t reply_userdata, const char* name, mpv_format format),
                   (mpv, reply_userdata, name, format), MPV_ERROR_UNINITIALIZED)
TALEMO_MPV_FORWARD(int, mpv_request_log_messages, (mpv_handle * ctx, const char* min_level), (ctx, min_level),
                   MPV_ERROR_UNINITIALIZED)
TALEMO_MPV_FORWARD(mpv_event*, mpv_wait_event, (mpv_handle * ctx, double timeout), (ctx, timeout), nullptr)
TALEMO_MPV_FORWARD_VOID(mpv_set_wakeup_callback, (mpv_handle * ctx, void (*cb)(void* d), void* d),
                        (ctx, cb, d))
TALEMO_MPV_FORWARD(int, mpv_render_context_create,
                   (mpv_render_context * *res, mpv_handle* mpv, mpv_render_param* params), (res, mpv, params),
                   MPV_ERROR_UNINITIALIZED)
TALEMO_MPV_FORWARD_VOID(mpv_render_context_set_update_callback,
                        (mpv_render_context * ctx, mpv_render_update_fn callback, void* callback_ctx),
                        (ctx, callback, callback_ctx))
TALEMO_MPV_FORWARD(uint64_t, mpv_render_context_update, (mpv_render_context * ctx), (ctx), 0)
TALEMO_MPV_FORWARD(int, mpv_render_context_render, (mpv_render_context * ctx, mpv_render_param* params),
                   (ctx, params), MPV_ERROR_UNINITIALIZED)
TALEMO_MPV_FORWARD_VOID(mpv_render_context_free, (mpv_render_context * ctx), (ctx))
TALEMO_MPV_FORWARD(int, mpv_stream_cb_add_ro,
                   (mpv_handle * ctx, const char* protocol, void* user_data,
                    mpv_stream_cb_open_ro_fn open_fn),
                   (ctx, protocol, user_data, open_fn), MPV_ERROR_UNINITIALIZED)
