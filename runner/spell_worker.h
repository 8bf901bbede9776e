#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "spell_checker.h"

namespace talemo::runner {

// The spell checker on a thread of its own, so that loading the dictionaries, checking a long text and
// building suggestions never hold the UI thread. Requests run one after another in the order given; each
// answer comes back on the UI thread (the thread that made the worker), through the callback given with the
// request. A check belongs to a field (a key the caller picks): a later check or a cancel of the same field
// drops the earlier one, which stops between two words if it is running and answers none. Made and used on
// the UI thread; its end waits for the word being checked.
class SpellWorker {
public:
    // Makes the engine, on the worker thread, before the first request runs.
    using EngineFactory = std::function<std::unique_ptr<SpellEngine>()>;

    explicit SpellWorker(EngineFactory factory);
    ~SpellWorker();
    SpellWorker(const SpellWorker&) = delete;
    SpellWorker& operator=(const SpellWorker&) = delete;

    // The misspelt words of `text` (no suggestions); none when a later check or a cancel of `field` dropped
    // this one.
    void check(QString text, QString field, std::function<void(std::optional<std::vector<SpellIssue>>)> done);
    // Drops the check of `field` that is waiting or running, if any.
    void cancel(const QString& field);
    void suggest(QString word, std::function<void(QStringList)> done);
    void languages(std::function<void(QStringList)> done);
    void add(QString word);

private:
    using Flag = std::shared_ptr<std::atomic<bool>>;
    struct Job {
        std::function<void(SpellEngine&, const std::function<bool()>& stop)> run;
        Flag dropped;                  // set when a later request replaced this one
        std::function<void()> onDrop;  // on the UI thread, for a dropped job that never ran to its end
    };
    void enqueue(Job job);
    void post(std::function<void()> onUiThread);
    void loop();

    EngineFactory factory_;
    QObject relay_;  // answers reach the UI thread through its event queue
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::atomic<bool> ending_{false};
    QHash<QString, Flag> latest_;  // UI thread: the newest check of each field
    std::thread thread_;
};

}  // namespace talemo::runner
