#pragma once

// Scripted stand-ins of the recorder's capture and recording files, and of the note player's engine.
#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QSet>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

#include "core/contracts/voice_capture_error.h"
#include "features/chat/voice_notes/voice_capture.h"
#include "features/chat/voice_notes/voice_note_player.h"
#include "features/chat/voice_notes/voice_note_storage.h"
#include "manual_clock.h"

namespace talemo::chat {

using ms = std::chrono::milliseconds;
using namespace std::chrono_literals;

struct CaptureScript {
    std::optional<int> devices = 1;
    std::optional<voice_notes::VoiceCaptureFailure> startFails = std::nullopt;
    // With a clock: counting the devices takes this long on it, and the capture notes when it was started
    // and stopped.
    test::ManualClock* clock = nullptr;
    ms countTakes = 0ms;
};

class ScriptedCapture : public VoiceCapture {
public:
    explicit ScriptedCapture(CaptureScript script) : script_(script) {}
    QCoro::Task<std::optional<int>> inputDeviceCount() override {
        if (script_.clock && script_.countTakes > 0ms) {
            auto promise = std::make_shared<QPromise<void>>();
            promise->start();
            QFuture<void> done = promise->future();
            std::unique_ptr<state::ClockTimer> timer =
                script_.clock->createTimer([promise] { promise->finish(); });
            timer->start(script_.countTakes);
            co_await done;
        }
        co_return script_.devices;
    }
    QCoro::Task<> start(QString path) override {
        if (script_.clock) startedAt = script_.clock->monotonicNow();
        if (script_.startFails) throw contracts::VoiceCaptureError(*script_.startFails);
        path_ = path;
        co_return;
    }
    void onLevel(std::function<void(double)> listener) override { level = std::move(listener); }
    QCoro::Task<> stop() override {
        if (script_.clock) stoppedAt = script_.clock->monotonicNow();
        stopped = true;
        co_return;
    }
    std::optional<ms> startedAt, stoppedAt;
    QCoro::Task<> cancel() override {
        cancelled = true;
        co_return;
    }
    void dispose() override { disposed = true; }

    std::function<void(double)> level;
    bool stopped = false, cancelled = false, disposed = false;

private:
    CaptureScript script_;
    QString path_;
};

// Files of takes in memory: every new path exists with `size` bytes and probes as `probe` (or as the
// time recorded when none is scripted).
class MemoryStorage : public VoiceNoteStorage {
public:
    QString newPath(const QString& owner, const QString& ext) override {
        const QString path = QStringLiteral("/notes/%1_%2.%3").arg(owner).arg(++made).arg(ext);
        files.insert(path);
        return path;
    }
    bool exists(const QString& path) const override { return files.contains(path); }
    std::int64_t sizeOf(const QString& path) const override { return files.contains(path) ? size : 0; }
    std::optional<ms> probeDuration(const QString& path) const override {
        if (beforeProbe) beforeProbe();  // on the worker that probes (a slow file)
        if (!files.contains(path)) return std::nullopt;
        return probe;
    }
    void remove(const QString& path) override {
        if (files.remove(path)) removed.push_back(path);
    }
    void sweep(const QString&, const QSet<QString>&) override {}

    QSet<QString> files;
    std::vector<QString> removed;
    int made = 0;
    std::int64_t size = 24000;
    std::optional<ms> probe = 4000ms;
    std::function<void()> beforeProbe;
};

// Plays nothing: records what the player asked, and lets the test report positions and the end.
class ScriptedEngine : public VoiceNoteEngine {
public:
    void setEvents(Events e) override { events = std::move(e); }
    void open(const QString& source, ms start) override {
        opened.emplace_back(source, start);
        // A fetch refused before `open` returns reports its failure from inside it.
        if (failOpenWith && events.openFailed) events.openFailed(*failOpenWith);
    }
    void play() override { playing = true; }
    void pause() override { playing = false; }
    void seek(ms position) override { seeks.push_back(position); }
    void setRate(double r) override { rate = r; }
    void setOutput(const std::optional<QString>& device) override { outputs.push_back(device); }
    void stop() override {
        playing = false;
        ++stops;
    }

    Events events;
    std::optional<QString> failOpenWith;
    std::vector<std::pair<QString, ms>> opened;
    std::vector<ms> seeks;
    std::vector<std::optional<QString>> outputs;
    bool playing = false;
    double rate = 1;
    int stops = 0;
};

}  // namespace talemo::chat
